// Shared pieces of the data-buffer tests: a private program folder holding
// the buffer library (the real one when built, else the stand-in) and the
// buffer folder setting, and objects whose log lines are kept.
#pragma once

#include "common/platform/AppDir.h"
#include "LogCapture.h"
#include "MemBuffer.h"
#include "MsgBoxRecorder.h"
#include "TempDir.h"
#include "common/CLogMsg.h"
#include "project/CProjDataMultiBuffer.h"
#include "common/platform/IniFile.h"
#include "common/platform/MsgBoxHook.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace buftest {

namespace fs = std::filesystem;

inline std::string PlugDir() { return MP_TEST_PLUG_DIR; }

// The real library when the build made it, so the tests exercise it; the
// stand-in otherwise.
inline std::string DataPaneLibrary()
{
    if (const char* bin = std::getenv("MP_BIN_DIR")) {
        std::string p = std::string(bin) + "/DataPane.so";
        if (fs::exists(p)) return p;
    }
    return PlugDir() + "/FakeDataPane.so";
}

using support::Captured;
using support::MemBuffer;
using CapturedLog = Captured<CLogMsg>;
using TestBuffer = Captured<CProjDataMultiBuffer>;

// A program folder of the test's own with the library linked in as
// DataPane.so, a buffer folder and the setting that points at it. Message
// boxes are answered and recorded.
class ProgramFolder {
public:
    explicit ProgramFolder(const std::string& library = DataPaneLibrary())
    {
        fs::create_symlink(library, root + "/DataPane.so");
        fs::create_directory(root + "/buf");
        CIniFile ini;
        ini.Set("Buffer", "BuffPath", root + "/buf");
        ini.Save(root + "/MultiCfg.ini");
        SetAppDir(root);
    }
    std::string WriteFile(const std::string& name, const std::string& text) const { return dir.File(name, text); }

    support::TempDir dir{"mp-databuf"};
    const std::string root = dir.str();
    support::MsgBoxRecorder boxes{IDOK};
};

} // namespace buftest
