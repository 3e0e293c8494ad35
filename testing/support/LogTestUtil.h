// Shared pieces of the logging tests: a temporary program folder, a fixed log
// clock and a remote client that records what it is sent.
#pragma once

#include "common/platform/AppDir.h"
#include "LogCapture.h"
#include "TempDir.h"
#include "common/CLogMsg.h"
#include "common/platform/MsgBoxHook.h"
#include "common/RemoteOutput.h"
#include "common/platform/TimeUtil.h"

#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace logtest {
namespace fs = std::filesystem;

using support::LogCapture;
using support::LogLine;
using support::ReadFile;
using support::TempDir;
using support::WriteFile;

// 2024/03/05 08:07:06.045 unless a test moves it.
inline SYSTEMTIME& FixedTime()
{
    static SYSTEMTIME st{2024, 3, 2, 5, 8, 7, 6, 45};
    return st;
}
inline void FixedClock(SYSTEMTIME* st) { *st = FixedTime(); }

class CaptureRemote : public IRemoteOutput {
public:
    void Output(const char* target, int level, const char* text) override
    {
        std::lock_guard<std::mutex> l(mx);
        lines.push_back({level, std::string(target) + "|" + text});
    }
    void SetProgress(const char* target, uint32_t current, uint32_t total) override
    {
        std::lock_guard<std::mutex> l(mx);
        progress.push_back(std::string(target) + "|" + std::to_string(current) + "/" + std::to_string(total));
    }
    std::mutex mx;
    std::vector<LogLine> lines;
    std::vector<std::string> progress;
};

// The program folder in a temporary folder of the test's own, with its data
// folder, and the log clock fixed (the rest of the process-wide state is
// reset around every test).
class LogFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        FixedTime() = SYSTEMTIME{2024, 3, 2, 5, 8, 7, 6, 45};
        SetAppDir(tmp.str());
        fs::create_directories(tmp.path / "data");
        CLogMsg::SetLogClock(FixedClock);
    }
    TempDir tmp{"mp_log"};
};
} // namespace logtest
