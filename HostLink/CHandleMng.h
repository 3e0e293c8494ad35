// The handler manager: reads the automation settings of MultiCfg.ini,
// decides whether a handler plug-in drives the automatic handler, binds the
// plug-in of the Handler folder and turns HostLink's production steps into
// its calls: the task exchange at project start, the per-site question
// whether the chips are in place, and the per-site result.
//
// Threads: StartTask runs on the caller of the project start, QueryICReady
// on the production task worker, SetSiteResult on the event thread. No lock
// is taken here; the plug-in serialises its own line.
#pragma once

#include "CHandlerLog.h"

#include "common/abi/HandlerLinkApi.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

struct HandlerTaskSite {
    std::string devSN;
    std::string alias;
    uint32_t adapterEn = 0;   // present mask of an initialised site, else 0
};

// What the project start hands to the handler.
struct HandlerTask {
    std::string coordinate;
    std::vector<HandlerTaskSite> sites;
    std::string projPath, chipName, manufacturer, package, adapter, checkSum, checkSumType;
};

// One site's job result: per socket its state (0 none, 2 pass, 3 fail) and
// error code.
struct HandlerSiteResult {
    std::string alias;
    struct Socket {
        int index = 0;
        int status = 0;
        uint32_t errCode = 0;
    } skt[8];
};

class CHandleMng {
public:
    // The task text is asked for in a buffer that doubles up to this size.
    static constexpr int kMaxTaskBuffer = 1 << 20;

    CHandleMng() = default;
    CHandleMng(const CHandleMng&) = delete;
    CHandleMng& operator=(const CHandleMng&) = delete;

    void SetLogSink(CHandlerLog* log) { m_log = log; }
    // Reads folder/MultiCfg.ini: 0, or -1 when AutoProtocal or Comm is empty.
    int LoadConfig(const std::string& folder);
    bool IsTcpMode() const { return m_autoEn != 0 && m_protocol == "SProtocal"; }
    // The plug-in drives the handler (AutoEn set, protocol not "SProtocal").
    bool PluginMode() const { return m_autoEn != 0 && m_protocol != "SProtocal"; }
    // Binds (and for HandlerLink initialises) the plug-in: 0 or -1; 0 at
    // once when AutoEn is 0.
    int LoadHandlerDll(const std::string& folder);
    int HandlerInit();
    // The initialisation JSON HandlerInit hands over.
    std::string InitJson() const;
    int StartTask(const HandlerTask& task);
    int QueryICReady(const std::string& alias, int* status);
    int SetSiteResult(const HandlerSiteResult& result);
    // QJ_HandlerUnit(0) when bound.
    int Unit();

    int AutoEn() const { return m_autoEn; }
    const std::string& Protocol() const { return m_protocol; }
    const std::map<std::string, std::string>& SiteMap() const { return m_siteMap; }
    struct Settings {
        unsigned commUartPort = 1, dumpPackEn = 1, commRetryCnt = 1, commTimeout = 1, commRetryTimeWait = 1,
                 protocalNegotiationEn = 1;
    };
    const Settings& HandlerSettings() const { return m_settings; }

    // The site map text: "<alias,module>" pairs; stray text and incomplete
    // pairs are skipped, a repeated alias takes the later module.
    static std::map<std::string, std::string> ParseSiteMap(const std::string& text);
    // Step 2 of StartTask: the handler's task text checked against the
    // connected sites and turned into the task JSON; 0 or -1.
    int BuildTaskJson(const std::string& handlerJson, const HandlerTask& task, std::string& out);

private:
    void Log(const char* fmt, ...) __attribute__((format(printf, 2, 3)));

    int m_autoEn = 0;
    std::string m_protocol;
    Settings m_settings;
    std::map<std::string, std::string> m_siteMap;

    QJ_HandlerInit_t m_init = nullptr;
    QJ_HandlerUnit_t m_unit = nullptr;
    QJ_HandlerSetTask_t m_setTask = nullptr;
    QJ_HandlerGetTask_t m_getTask = nullptr;
    QJ_HandlerStartTask_t m_startTask = nullptr;
    QJ_HandlerQueryICReady_t m_queryICReady = nullptr;
    QJ_HandlerSetSiteResult_t m_setSiteResult = nullptr;
    QJ_HandlerGetErrMsg_t m_getErrMsg = nullptr;
    QJ_HandlerSetCallBack_t m_setCallBack = nullptr;

    CHandlerLog* m_log = nullptr;
    void* m_library = nullptr;   // never unloaded
};
