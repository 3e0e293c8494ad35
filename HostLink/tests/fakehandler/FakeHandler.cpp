// A handler plug-in stand-in for HostLink's tests: the nine exports (one
// left out when built with FAKE_NO_ERRMSG), a scripted task text and
// answers, and a record of what HostLink handed over. The test binds the
// FakeHandler_ controls from the same loaded file.
#include "common/abi/HandlerLinkApi.h"

#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#define FAKE_EXPORT extern "C" __attribute__((visibility("default")))

namespace {
// Guards all the variables below, since the manager's calls and the test's control calls may come
// from different threads.
std::mutex g_mx;
std::string g_task;
int g_getTaskResult = 0;   // used when the text fits
// Nonzero makes QJ_HandlerGetTask refuse every size, which lets a test reach the caller's upper
// limit.
int g_alwaysTooSmall = 0;
int g_readyResult = 0, g_readyStatus = 0, g_startResult = 0, g_setTaskResult = 0, g_resultResult = 0;
std::vector<int> g_sizes;
std::string g_init, g_setTask, g_siteResult;
std::vector<std::string> g_queried;
int g_starts = 0, g_units = 0;
} // namespace

// Puts back the answers and empties the records. The default task is valid JSON with no sites, so
// an unscripted exchange still parses.
FAKE_EXPORT void FakeHandler_Reset()
{
    std::lock_guard<std::mutex> l(g_mx);
    g_task = "{\"SiteInfo\":[]}";
    g_getTaskResult = g_alwaysTooSmall = g_readyResult = g_readyStatus = g_startResult = g_setTaskResult =
        g_resultResult = 0;
    g_sizes.clear();
    g_init.clear();
    g_setTask.clear();
    g_siteResult.clear();
    g_queried.clear();
    g_starts = g_units = 0;
}

// Changes the answers only: the records go on growing across calls, so a test that wants fresh
// sizes or counts calls FakeHandler_Reset first.
FAKE_EXPORT void FakeHandler_Script(const char* task, int alwaysTooSmall, int readyResult, int readyStatus,
                                    int startResult)
{
    std::lock_guard<std::mutex> l(g_mx);
    g_task = task ? task : "";
    g_alwaysTooSmall = alwaysTooSmall;
    g_readyResult = readyResult;
    g_readyStatus = readyStatus;
    g_startResult = startResult;
}

// Copies the record named "init", "settask", "result", "sizes" (decimal,
// comma-separated), "queried" (aliases, comma-separated) or "counts"
// ("starts,units") into the buffer.
FAKE_EXPORT void FakeHandler_Record(const char* what, char* buffer, int size)
{
    std::lock_guard<std::mutex> l(g_mx);
    std::string out;
    // An unknown name matches none of the tests below and gives an empty text.
    const std::string w = what;
    if (w == "init") out = g_init;
    if (w == "settask") out = g_setTask;
    if (w == "result") out = g_siteResult;
    if (w == "sizes")
        for (int s : g_sizes) out += (out.empty() ? "" : ",") + std::to_string(s);
    if (w == "queried")
        for (const std::string& a : g_queried) out += (out.empty() ? "" : ",") + a;
    if (w == "counts") out = std::to_string(g_starts) + "," + std::to_string(g_units);
    // Cuts the record to the buffer's size and terminates it, so a caller needs a buffer large
    // enough for the longest record it compares.
    std::snprintf(buffer, size_t(size), "%s", out.c_str());
}

FAKE_EXPORT int __stdcall QJ_HandlerInit(const char* json)
{
    std::lock_guard<std::mutex> l(g_mx);
    g_init = json ? json : "";
    return 0;
}

FAKE_EXPORT int __stdcall QJ_HandlerUnit(int)
{
    std::lock_guard<std::mutex> l(g_mx);
    ++g_units;
    return 0;
}

FAKE_EXPORT int __stdcall QJ_HandlerSetTask(const char* json)
{
    std::lock_guard<std::mutex> l(g_mx);
    g_setTask = json ? json : "";
    return g_setTaskResult;
}

FAKE_EXPORT int __stdcall QJ_HandlerGetTask(char* buffer, int size)
{
    std::lock_guard<std::mutex> l(g_mx);
    // Noted before the size check, so refused attempts appear in the record too.
    g_sizes.push_back(size);
    // The terminating zero counts: a text of 3000 bytes needs a size of at least 3001, so 1024 and
    // 2048 get -2 and 4096 succeeds.
    if (g_alwaysTooSmall || g_task.size() + 1 > size_t(size)) return -2;
    std::memcpy(buffer, g_task.c_str(), g_task.size() + 1);
    return g_getTaskResult;
}

FAKE_EXPORT int __stdcall QJ_HandlerStartTask(int)
{
    std::lock_guard<std::mutex> l(g_mx);
    ++g_starts;
    return g_startResult;
}

// Writes the scripted status whatever the result is, so a test can pair a failure with any status.
// The status pointer must be valid.
FAKE_EXPORT int __stdcall QJ_HandlerQueryICReady(const char* alias, int* status)
{
    std::lock_guard<std::mutex> l(g_mx);
    g_queried.push_back(alias ? alias : "");
    *status = g_readyStatus;
    return g_readyResult;
}

FAKE_EXPORT int __stdcall QJ_HandlerSetSiteResult(const char* json)
{
    std::lock_guard<std::mutex> l(g_mx);
    g_siteResult = json ? json : "";
    return g_resultResult;
}

#ifndef FAKE_NO_ERRMSG
// Built out in the second variant so that the binding of the exports meets a missing name.
FAKE_EXPORT int __stdcall QJ_HandlerGetErrMsg(char*, int) { return 0; }
#endif

FAKE_EXPORT int __stdcall QJ_HandlerSetCallBack(const char*, void*, void*) { return 0; }
