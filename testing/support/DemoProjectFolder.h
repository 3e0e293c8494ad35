// A program folder of a test's or a demo's own with the demo flash project
// (made by the project maker) loaded into the global project.
#pragma once

#include "common/platform/AppDir.h"
#include "project/CProjInfo.h"
#include "projmaker/DemoProjects.h"
#include "site/CReporter.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

// The folder becomes the program folder (with the buffer library linked in
// from the build's program folder); the project's buffer holds a pattern of
// patternBytes. With keepAppDir the program folder stays where it is.
class DemoProjectFolder {
public:
    explicit DemoProjectFolder(const char* tag = "sitejob", uint64_t patternBytes = 0x10000, bool keepAppDir = false)
    {
        std::string tmpl = (std::filesystem::temp_directory_path() / (std::string("mp_") + tag + "_XXXXXX")).string();
        std::vector<char> buf(tmpl.begin(), tmpl.end());
        buf.push_back('\0');
        if (!::mkdtemp(buf.data())) return;
        path = buf.data();
        // The build's program folder: given, or beside the folder of this program.
        const char* bin = std::getenv("MP_BIN_DIR");
        const std::string binDir = keepAppDir ? AppDir() : std::string(bin ? bin : AppDir() + "/../bin");
        if (!keepAppDir) {
            SetAppDir(path);
            std::ofstream(path + "/MultiCfg.ini") << "[Buffer]\nBuffPath=" << path << "/buf\n";
        }
        std::error_code ec;
        std::filesystem::create_symlink(binDir + "/DataPane.so", path + "/DataPane.so", ec);
        std::filesystem::create_directories(path + "/buf");
        std::filesystem::create_directories(path + "/log/SysLog");
        DemoProjectSpec spec;
        DemoSpecByName("flash", spec);
        spec.patternBytes = patternBytes;
        pattern = spec.patternBytes;
        CString error;
        const CString file((path + "/flash.pyj").c_str());
        made = MakeProject(file, spec, CString(binDir + "/../Pylon"), error);
        if (made == 0) loaded = GProjInfo().LoadProjectFile(file);
    }
    ~DemoProjectFolder()
    {
        GProjInfo().Reset();
        CReporter::GetInstance().ResetProject();
        std::error_code ec;
        if (!path.empty()) std::filesystem::remove_all(path, ec);
    }
    bool Ok() const { return made == 0 && loaded == 0; }
    // The byte the project's buffer holds at an address.
    uint8_t Byte(uint64_t address) const { return DemoPattern(address, pattern); }

    std::string path;
    uint64_t pattern = 0;
    int made = -1;
    int loaded = -1;
};

