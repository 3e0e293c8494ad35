// The adapter-counter check of the operation window: every connected
// site's adapter counters are refreshed on the programmer, the adapters
// whose insertion count has reached the notify threshold are collected into
// the adapter-counter notification JSON, and with the brand "Belmoric" the
// operator is shown the notification and must confirm it. With the system
// log on, every connected site visited writes the event "RECORDSITESINFO"
// with the record of all connected sites and their adapters. While a check
// runs the device manager's adapter-notification pass flag is 0, and site
// jobs wait for it to be 1 again.
#pragma once

#include "common/platform/CString.h"

#include <json/json.h>

#include <cstdint>
#include <functional>
#include <string>

class CDevMng;
class CLogMsg;
class CSysLog;
struct SITEINFO;

class CAdapterNotify {
public:
    // [ADPNOTIFY] of the settings.
    struct Settings {
        int notifyEn = 1;
        int absEn = 0;
        uint32_t absValue = 40000;
        uint32_t percentValue = 70;
    };
    // Shows the notification with the JSON text and returns once the
    // operator confirmed it (a blocking call to the GUI thread).
    using ShowNotification = std::function<void(const std::string& json)>;

    CAdapterNotify(CDevMng& manager, CLogMsg& log) : m_mng(manager), m_log(log) {}
    // The system log the events go to (none: no events). Not owned.
    void SetSysLog(CSysLog* sysLog) { m_sysLog = sysLog; }

    static Settings SettingsOf(const CDevMng& manager);
    // The threshold of one adapter: the absolute value, or percent of the
    // limit (computed in 64 bits: limit x percent does not fit in 32).
    static uint64_t Threshold(uint32_t limit, const Settings& settings);
    // Appends the site to root["AdapterInfo"] when found is (or becomes) 1;
    // its adapters at or over their threshold go into its "Adapters". 0.
    static int BuildAdapterNotifyJson(const SITEINFO& site, const Settings& settings, Json::Value& root,
                                      int& found);
    // The whole check (pass flag 0, refresh, collect, show, pass flag 1).
    // The JSON of the last check that found something stays in LastJson.
    // Always 0.
    int CheckAdapterCounters(const ShowNotification& show);
    const std::string& LastJson() const { return m_json; }

private:
    CDevMng& m_mng;
    CLogMsg& m_log;
    CSysLog* m_sysLog = nullptr;
    std::string m_json;
};
