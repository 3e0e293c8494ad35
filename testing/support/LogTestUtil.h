// Shared pieces of the logging tests: a temporary program folder, a fixed log
// clock, a sink that records lines, and a reset of the process-wide state.
#pragma once

#include "common/platform/AppDir.h"
#include "common/CBaseView.h"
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

struct TempDir {
    fs::path path;
    TempDir()
    {
        char tmpl[] = "/tmp/mp_log_XXXXXX";
        path = ::mkdtemp(tmpl);
    }
    ~TempDir()
    {
        std::error_code ec;
        // Undo read-only folders a test made, then remove everything.
        for (auto it = fs::recursive_directory_iterator(path, ec); !ec && it != fs::recursive_directory_iterator();
             it.increment(ec))
            if (!it->is_symlink()) fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
        fs::remove_all(path, ec);
    }
    std::string str() const { return path.string(); }
};

inline std::string ReadAll(const fs::path& p)
{
    std::ifstream f(p, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

inline void WriteAll(const fs::path& p, const std::string& bytes)
{
    std::ofstream(p, std::ios::binary) << bytes;
}

// 2024/03/05 08:07:06.045 unless a test moves it.
inline SYSTEMTIME& FixedTime()
{
    static SYSTEMTIME st{2024, 3, 2, 5, 8, 7, 6, 45};
    return st;
}
inline void FixedClock(SYSTEMTIME* st) { *st = FixedTime(); }

struct Line {
    int level;
    std::string text;
};

class CaptureSink : public CBaseView {
public:
    void Print(int level, const char* fmt, ...) override
    {
        char buf[4096];
        va_list ap;
        va_start(ap, fmt);
        std::vsnprintf(buf, sizeof buf, fmt, ap);
        va_end(ap);
        std::lock_guard<std::mutex> l(mx);
        lines.push_back({level, buf});
    }
    void SetProgress(uint32_t current, uint32_t total) override
    {
        std::lock_guard<std::mutex> l(mx);
        progress.emplace_back(current, total);
    }
    std::mutex mx;
    std::vector<Line> lines;
    std::vector<std::pair<uint32_t, uint32_t>> progress;
};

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
    std::vector<Line> lines;
    std::vector<std::string> progress;
};

// Every test starts from the state of a fresh process, with the program
// folder in its own temporary folder.
class LogFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        Reset();
        SetAppDir(tmp.str());
        fs::create_directories(tmp.path / "data");
        CLogMsg::SetLogClock(FixedClock);
    }
    void TearDown() override { Reset(); }
    static void Reset()
    {
        CLogMsg::CloseLog();
        CLogMsg::SetClosing(0);
        CLogMsg::SetRollOverLimit(0);
        CLogMsg().EnableTimeStamp(1);
        CLogMsg::SetLogClock(nullptr);
        SetServerMode(0);
        SetRemoteOutput(nullptr);
        SetMsgBoxHook(nullptr);
        FixedTime() = SYSTEMTIME{2024, 3, 2, 5, 8, 7, 6, 45};
    }
    TempDir tmp;
};
} // namespace logtest
