// The one handler context of HandlerLink: the settings of the last
// initialisation, the site map (programmer site alias -> automation module
// 'A', 'B' ...), the module list of the last enable query, the serial line
// to the handler and the plug-in log. Every export works on it; every serial
// command runs under its lock.
#pragma once

#include "CHandlerBus.h"
#include "CHandlerLinkLog.h"

#include <atomic>
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

class CHandlerCtx {
public:
    CHandlerCtx();
    ~CHandlerCtx();
    CHandlerCtx(const CHandlerCtx&) = delete;
    CHandlerCtx& operator=(const CHandlerCtx&) = delete;

    int Init(const char* json);
    int Unit();
    int GetTask(char* buffer, int size);
    int StartTask();
    int QueryICReady(const char* alias, int* status);
    int SetSiteResult(const char* json);
    static int SetCallBack(const char* name);

    // 'A'..'Z' give 10..35; -1 for any other first character.
    static int ModuleId(const std::string& module);
    // The plug-in's folder (set by the library on load).
    void SetLibraryFolder(const std::string& folder) { m_libFolder = folder; }

private:
    void PrintSettings();
    // The module id of the site's module; -1 with the log line.
    int SiteModuleId(const std::string& alias);

    std::string m_commType;
    int m_commUartPort = 0;
    int m_dumpPackEn = 0;
    int m_commRetryCnt = 0;
    int m_commTimeout = 0;
    int m_commRetryTimeWait = 0;
    int m_ignoreCheck = 0;
    std::map<std::string, std::string> m_siteMap;
    int m_protocalNegotiationEn = 0;
    int m_version = 0;
    CHandlerLinkLog m_log;
    std::string m_libFolder;
    CHandlerBus m_bus{m_log};
    std::vector<std::pair<std::string, int>> m_modules;
    std::mutex m_lock;
    std::atomic<int> m_started{0};
    std::atomic<int> m_portOpen{0};
    uint8_t m_protoVersion[2] = {0, 1};   // minor, major
};
