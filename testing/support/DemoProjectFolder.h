// A program folder of a test's or a demo's own with a demo project (made by
// the project maker; the flash one unless named) loaded into the global
// project.
#pragma once

#include "common/platform/AppDir.h"
#include "project/CProjInfo.h"
#include "projmaker/DemoProjects.h"
#include "site/CReporter.h"
#include "TempDir.h"

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

// The folder becomes the program folder (with the buffer library linked in
// from the build's program folder); the project's buffer holds a pattern of
// patternBytes. With keepAppDir the program folder stays where it is.
class DemoProjectFolder {
public:
    // checksum: the one the project keeps; none: its buffer's, as the chip's
    // checksum plug-in gives it.
    explicit DemoProjectFolder(const char* tag = "sitejob", uint64_t patternBytes = 0x10000, bool keepAppDir = false,
                               std::optional<uint64_t> checksum = std::nullopt)
        : DemoProjectFolder(tag, "flash", patternBytes, keepAppDir, checksum)
    {
    }
    // The demo project of that name ("flash", "password", "emmc") as it is.
    DemoProjectFolder(const char* tag, const char* demo) : DemoProjectFolder(tag, demo, 0, false, std::nullopt) {}
    ~DemoProjectFolder()
    {
        GProjInfo().Reset();
        CReporter::GetInstance().ResetProject();
    }
    // Makes the folder the program folder (unless kept) and loads the project
    // into the global project; again after the process-wide state was reset.
    int Load()
    {
        if (!m_keepAppDir) {
            SetAppDir(path);
            support::WriteFile(path + "/MultiCfg.ini", "[Buffer]\nBuffPath=" + path + "/buf\n");
        }
        loaded = GProjInfo().LoadProjectFile(File());
        return loaded;
    }
    bool Ok() const { return made == 0 && loaded == 0; }
    // The byte the project's buffer holds at an address.
    uint8_t Byte(uint64_t address) const { return DemoPattern(address, pattern); }

    std::string path;
    uint64_t pattern = 0;
    int made = -1;
    int loaded = -1;

private:
    // patternBytes 0: the demo's own buffer.
    DemoProjectFolder(const char* tag, const char* demo, uint64_t patternBytes, bool keepAppDir,
                      std::optional<uint64_t> checksum)
        : m_dir(std::string("mp_") + tag), m_demo(demo), m_keepAppDir(keepAppDir)
    {
        path = m_dir.str();
        if (path.empty()) return;
        // The build's program folder: given, or beside the folder of this program.
        const char* bin = std::getenv("MP_BIN_DIR");
        const std::string binDir = keepAppDir ? AppDir() : std::string(bin ? bin : AppDir() + "/../bin");
        std::error_code ec;
        std::filesystem::create_symlink(binDir + "/DataPane.so", path + "/DataPane.so", ec);
        std::filesystem::create_directories(path + "/buf");
        std::filesystem::create_directories(path + "/log/SysLog");
        DemoProjectSpec spec;
        DemoSpecByName(CString(demo), spec);
        if (patternBytes) spec.patternBytes = patternBytes;
        spec.checksum = checksum;
        pattern = spec.patternBytes;
        CString error;
        made = MakeProject(File(), spec, CString(binDir + "/../Pylon"), error);
        if (made == 0) Load();
    }

    CString File() const { return CString((path + "/" + m_demo + ".pyj").c_str()); }

    support::TempDir m_dir;
    std::string m_demo;
    bool m_keepAppDir;
};
