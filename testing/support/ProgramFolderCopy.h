// A test's program folder takes what it needs of the build's program folder
// as a copy of its own: a setting, log or record that the test or the
// program writes there must never reach the build's folder, as it would
// through a link.
#pragma once

#include "common/platform/AppDir.h"

#include <cstdlib>
#include <filesystem>
#include <string>

namespace support {

// Gives folder/<entry> the entry of the build's program folder bin (a file,
// or a folder with all it holds): folders are made anew, libraries (".so",
// which nothing writes) are linked, every other file is copied (again, when
// a test of the same folder copied it before). False when the entry is not
// there or cannot be copied.
inline bool CopyProgramEntry(const std::string& bin, const std::string& folder, const std::string& entry)
{
    namespace fs = std::filesystem;
    std::error_code ec;
    const fs::path from = fs::absolute(fs::path(bin) / entry, ec);
    const fs::path to = fs::path(folder) / entry;
    const fs::file_status status = fs::status(from, ec);
    if (ec || !fs::exists(status)) return false;
    fs::create_directories(to.parent_path(), ec);
    if (fs::is_directory(status)) {
        fs::create_directories(to, ec);
        if (ec) return false;
        for (const fs::directory_entry& e : fs::directory_iterator(from, ec))
            if (!CopyProgramEntry(bin, folder, (fs::path(entry) / e.path().filename()).string())) return false;
        return !ec;
    }
    if (from.extension() != ".so") {
        fs::copy_file(from, to, fs::copy_options::overwrite_existing, ec);
        return !ec;
    }
    if (fs::is_symlink(to, ec) && fs::read_symlink(to, ec) == from) return true;
    fs::create_symlink(from, to, ec);
    return !ec;
}

// The folder becomes a program folder with the build's generators (its
// "sngen" folder, linked) and is made the program folder: the numbers its
// hosts give out are in the ledger of its own tmp folder, never in the
// build's. False when the build's folder is not known.
inline bool UseFolderWithGenerators(const std::string& folder)
{
    const char* bin = std::getenv("MP_BIN_DIR");
    if (!bin || !CopyProgramEntry(bin, folder, "sngen")) return false;
    SetAppDir(folder);
    return true;
}

} // namespace support
