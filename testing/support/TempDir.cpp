/*
 * Makes a uniquely named folder with mkdtemp and deletes its tree on destruction. A failure to
 * make it is carried as an empty path, which tells the destructor there is nothing to remove.
 * Entries are written through WriteFile, which also creates parent folders.
 */
#include "TempDir.h"

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace support {

fs::path TempDir::Make(const std::string& tag)
{
    std::error_code ec;
    fs::path base = fs::temp_directory_path(ec);   // TMPDIR first, else /tmp
    if (ec) base = "/tmp";
    std::string pattern = (base / (tag + "-XXXXXX")).string();
    // mkdtemp replaces the X's in place, so it needs a writable, null-terminated copy.
    std::vector<char> buf(pattern.begin(), pattern.end());
    buf.push_back('\0');
    return ::mkdtemp(buf.data()) ? fs::path(buf.data()) : fs::path();
}

// The class declares path before m_text, so path is ready when m_text is built from it.
TempDir::TempDir(const std::string& tag) : path(Make(tag)), m_text(path.string()) {}

// The walk skips symlinks because changing permissions follows them and could alter a target
// outside the folder.
TempDir::~TempDir()
{
    if (m_text.empty()) return;
    std::error_code ec;
    // A test may leave folders it made read-only; open them up first.
    for (auto it = fs::recursive_directory_iterator(path, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec))
        if (!it->is_symlink(ec)) fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
    fs::remove_all(path, ec);
}

std::string TempDir::File(const std::string& name, const std::string& content) const
{
    std::string p = *this / name;
    WriteFile(p, content);
    return p;
}

std::string ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

bool WriteFile(const std::string& path, const std::string& content)
{
    std::error_code ec;
    const fs::path parent = fs::path(path).parent_path();
    // A bare file name has an empty parent, so there is no folder to create.
    if (!parent.empty()) fs::create_directories(parent, ec);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(content.data(), std::streamsize(content.size()));
    return bool(out);
}

} // namespace support
