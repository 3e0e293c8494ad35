/*
 * Leads an automation handler through a programming job over a serial line. Init reads the JSON
 * settings and opens the port, GetTask fetches the socket enables of the modules, StartTask
 * reports readiness, QueryICReady polls for inserted chips and SetSiteResult sends the outcome.
 * Callers name a site by its alias, which m_siteMap turns into a module letter and ModuleId into
 * the bus id. QueryICReady depends on the module list from GetTask and on the flag set by
 * StartTask; GetTask clears that flag, so StartTask has to follow it.
 */
#include "CHandlerCtx.h"

#include "common/JsonText.h"

#include <json/json.h>

#include <cstring>
#include <ctime>
#include <strings.h>

CHandlerCtx::CHandlerCtx() = default;

CHandlerCtx::~CHandlerCtx()
{
    m_bus.Close();
    m_log.Close();
}

// The letters carry on from the hexadecimal digits: 'A' is 65 and 65 - 55 = 10, so module A also
// prints as A with %X. Only the first character counts.
int CHandlerCtx::ModuleId(const std::string& module)
{
    if (module.empty() || module[0] < 'A' || module[0] > 'Z') return -1;
    return module[0] - 55;
}

// The log is opened first so that refused settings are recorded. The old port and site map are
// dropped before the JSON is checked, so a failed call does not leave the plug-in running on
// earlier settings. Returns -1 for refused JSON, otherwise the result of opening the port.
int CHandlerCtx::Init(const char* json)
{
    const std::time_t now = std::time(nullptr);
    std::tm t{};
    localtime_r(&now, &t);
    char stamp[16];
    std::strftime(stamp, sizeof stamp, "%H-%M-%S", &t);
    m_log.Open(m_libFolder + "/../Log/HandlerLinkMsg_" + stamp + ".log");

    if (m_portOpen.load()) m_bus.Close();
    m_portOpen = 0;
    m_siteMap.clear();

    const std::string text = json ? json : "";
    Json::Value root;
    if (!ParseJsonText(text.data(), text.size(), root) || !root.isObject()) {
        m_log.Log("解析初始化参数Json字符串失败");
        return -1;
    }
    if (!root["Protocal"].isString() || root["Protocal"].asString() != "HandlerLink") {
        m_log.Log("Dll只支持HandlerLink协议，请确认调用的Dll是否正确");
        return -1;
    }
    // A whole number is accepted even when written as 5.0. Text, true or false, fractions and
    // absent entries all become 0.
    auto num = [](const Json::Value& v) { return v.isIntegral() ? int(v.asLargestInt()) : 0; };
    m_version = num(root["Version"]);
    const Json::Value& para = root["ProtocalPara"].isObject() ? root["ProtocalPara"] : Json::Value::nullSingleton();
    m_commType = "UART";
    m_commUartPort = num(para["CommUartPort"]);
    m_commTimeout = num(para["CommTimeout"]);
    m_commRetryCnt = num(para["CommRetryCnt"]);
    m_commRetryTimeWait = num(para["CommRetryTimeWait"]);
    m_dumpPackEn = num(para["DumpPackEn"]);
    m_protocalNegotiationEn = num(para["ProtocalNegotiationEn"]);
    m_ignoreCheck = 1;

    const Json::Value& map = root["SiteMap"];
    if (!map.isNull() && !map.isArray()) {
        // A map of another shape is refused rather than leaving a plug-in
        // that reports ready with its port closed.
        m_log.Log("请确认指定的站点映射表是否正确");
        return -1;
    }
    m_log.Log("有%d组站点映射", int(map.size()));
    for (const Json::Value& e : map) {
        if (!e.isObject()) continue;
        const std::string alias = e["SiteAlias"].isString() ? e["SiteAlias"].asString() : std::string();
        const std::string module = e["AutoModule"].isString() ? e["AutoModule"].asString() : std::string();
        // A repeated alias keeps its last module. An absent module is stored as empty text and is
        // refused later by ModuleId.
        m_siteMap[alias] = module;
    }
    PrintSettings();

    UartSettings s;
    s.port = m_commUartPort;
    s.baud = 115200;
    s.parity = 1;
    s.stopBits = 0;
    s.dataBits = 8;
    s.handshake = 0;
    s.timeout = m_commTimeout;
    s.retries = m_commRetryCnt;
    s.retryWait = m_commRetryTimeWait;
    m_started = 0;
    // The line settings, the dump flag and the port table have to be in place before Open, which
    // applies them.
    m_bus.SetLine(s);
    m_bus.m_dumpEn = m_dumpPackEn;
    m_bus.SetPortTable(m_libFolder + "/../data/ComPorts.ini");
    const int r = m_bus.Open(m_commUartPort);
    if (r == 0) m_portOpen = 1;
    return r;
}

void CHandlerCtx::PrintSettings()
{
    m_log.Log("************HandlerLink 设定*******************");
    m_log.Log("内部版本:%d", m_version);
    m_log.Log("COM口:%d", m_commUartPort);
    m_log.Log("等待超时时间:%d", m_commTimeout);
    m_log.Log("Retry次数:%d", m_commRetryCnt);
    m_log.Log("Retry之前的延时:%d", m_commRetryTimeWait);
    m_log.Log("通信协议版本协商功能是否开启:%s", m_protocalNegotiationEn ? "是" : "否");
    m_log.Log("是否忽略校验值:%d", m_ignoreCheck);
    m_log.Log("-----站点映射信息------");
    for (const auto& [alias, module] : m_siteMap)
        m_log.Log("编程器站点别名:%s <---> 自动化模组编号:%s", alias.c_str(), module.c_str());
    m_log.Log("*********************************************");
}

// The log stays open and the site map is kept; only the port is closed.
int CHandlerCtx::Unit()
{
    m_bus.Close();
    m_portOpen = 0;
    return 0;
}

// Returns 0 with the JSON in buffer, -1 when the enable query fails and -2 when the buffer is
// absent or too small. In the last case the module list has already been renewed.
int CHandlerCtx::GetTask(char* buffer, int size)
{
    if (m_protocalNegotiationEn == 1) {
        m_modules.clear();
        m_log.Log("----请求自动化设备告知当前使用的协议版本----");
        {
            std::lock_guard<std::mutex> l(m_lock);
            m_bus.GetHandlerLinkVersion(m_protoVersion);
        }
        m_log.Log("-----------------------------------------");
    } else {
        // Without negotiation the version is taken as 1.0, minor first, which makes QueryICReady
        // use the plain query.
        m_protoVersion[0] = 0;
        m_protoVersion[1] = 1;
    }
    m_modules.clear();
    m_log.Log("----请求自动化设备告知站点使能设置情况----");
    uint8_t enables[32] = {};
    // Goes in as the room in enables and comes back as the number of modules reported.
    int count = int(sizeof enables);
    int r;
    {
        std::lock_guard<std::mutex> l(m_lock);
        m_started = 0;
        r = m_bus.QueryModuleEn(enables, &count);
    }
    if (r != 0) {
        m_log.Log("获取自动化设备站点设置情况失败");
        return -1;
    }
    for (int i = 0; i < count; ++i) {
        // Entry 0 is A, entry 1 is B and so on. QueryICReady relies on this order when it turns a
        // module id into an index.
        const std::string name(1, char('A' + i));
        m_modules.emplace_back(name, enables[i]);
        m_log.Log("自动化模组:%s, 座子使能:0x%02X", name.c_str(), enables[i]);
    }
    m_log.Log("-----------------------------------------");

    Json::Value root;
    Json::Value& list = root["SiteInfo"];
    list = Json::Value(Json::arrayValue);
    for (const auto& [name, enable] : m_modules) {
        bool mapped = false;
        // The whole map is searched without stopping at a match, because several aliases may share
        // a module and each gets its own entry.
        for (const auto& [alias, module] : m_siteMap) {
            if (module != name) continue;
            mapped = true;
            char hex[8];
            // The enables travel as text of two hex digits: 15 becomes 0F.
            std::snprintf(hex, sizeof hex, "%02X", unsigned(enable) & 0xFF);
            Json::Value e;
            e["SiteAlias"] = alias;
            e["SKTActive"] = hex;
            list.append(e);
        }
        if (!mapped) m_log.Log("找不到与自动化模组%s对应的烧录器别名映射，请在映射表中添加", name.c_str());
    }
    const std::string json = Json::StyledWriter().write(root);
    m_log.Log("自动化任务数据:%s", json.c_str());
    // One byte more is needed for the terminating zero, so 100 characters need a size of 101. A
    // negative size is refused before the cast, which would turn it into a huge one.
    if (!buffer || size < 0 || json.size() + 1 > size_t(size)) return -2;
    std::memcpy(buffer, json.c_str(), json.size() + 1);
    return 0;
}

int CHandlerCtx::StartTask()
{
    m_log.Log("告知Handler可以编程器初始化完毕，可以开始放置芯片");
    int r;
    {
        std::lock_guard<std::mutex> l(m_lock);
        r = m_bus.SetModuleInitReady();
    }
    if (r == 0)
        m_started = 1;
    else
        m_log.Log("通知Handler编程器初始化完毕出现错误，错误码=%d", r);
    return r;
}

int CHandlerCtx::SiteModuleId(const std::string& alias)
{
    auto it = m_siteMap.find(alias);
    if (it == m_siteMap.end()) {
        m_log.Log("找不到与站点别名%s对应的自动化模组", alias.c_str());
        return -1;
    }
    const int id = ModuleId(it->second);
    if (id < 0) m_log.Log("自动化模组%s的数组索引查询失败", it->second.c_str());
    return id;
}

// Returns 1 with the chip mask in status, 0 while there is nothing to report (not started, module
// disabled or unknown, chips not in) and -1 for an unmapped alias or a failed exchange. status is
// zeroed first, so it stays 0 unless the result is 1.
int CHandlerCtx::QueryICReady(const char* alias, int* status)
{
    if (status) *status = 0;
    const int id = SiteModuleId(alias ? alias : "");
    if (id < 0) return -1;
    // Undoes the offset of ModuleId: id 10 (A) is entry 0, id 12 (C) is entry 2.
    const size_t index = size_t(id - 10);
    if (!m_started.load() || index >= m_modules.size() || m_modules[index].second == 0) return 0;
    uint8_t ready = 0, chips = 0;
    int r;
    // The extended query is used from version 1.1 on. The array holds minor then major: {1, 1} and
    // {0, 2} qualify, {0, 1} does not.
    const bool ext = m_protoVersion[1] >= 2 || (m_protoVersion[1] == 1 && m_protoVersion[0] != 0);
    if (ext) {
        {
            std::lock_guard<std::mutex> l(m_lock);
            r = m_bus.QueryModuleReadyExt(uint8_t(id), &ready, &chips);
        }
        m_log.Log("自动化模组%X的芯片放入结果,Ret=%d,Ready=%d,ICStatus:0x%02X", unsigned(id), r, ready, chips);
    } else {
        {
            std::lock_guard<std::mutex> l(m_lock);
            r = m_bus.QueryModuleReady(uint8_t(id), &ready);
        }
        m_log.Log("自动化模组%X的芯片放入结果,Ret=%d,Ready=%d", unsigned(id), r, ready);
        // The plain query gives no mask of single chips, so all eight bits are reported as set.
        chips = 0xFF;
    }
    if (r != 0) {
        m_log.Log("查询模组IC是否放入失败，返回值%d", r);
        return -1;
    }
    if (ready != 1) return 0;
    if (status) *status = chips;
    return 1;
}

int CHandlerCtx::SetSiteResult(const char* json)
{
    const std::string text = json ? json : "";
    Json::Value root;
    if (!ParseJsonText(text.data(), text.size(), root) || !root.isObject()) return -1;
    const std::string alias = root["SiteAlias"].isString() ? root["SiteAlias"].asString() : std::string();
    uint32_t mask = 0;
    const Json::Value& list = root["ICResult"];
    if (list.isArray()) {
        for (const Json::Value& e : list) {
            if (!e.isObject() || !e["Result"].isString() || !e["SKT"].isIntegral()) continue;
            if (::strcasecmp(e["Result"].asCString(), "PASS") != 0) continue;
            // Sockets count from 1: SKT 1 sets bit 0 and SKT 3 sets bit 2, so both passing gives
            // 0x05. The remainder keeps the shift below 32, where it would be undefined. A socket
            // that is absent or did not pass leaves its bit at 0.
            mask |= 1u << (uint32_t(e["SKT"].asLargestInt() - 1) % 32);
        }
    }
    m_log.Log("烧录软件告知自动化烧录结果%s:0x%02X", alias.c_str(), mask);
    const int id = SiteModuleId(alias);
    if (id < 0) return -1;
    m_log.Log("SetDoneSite Start: SiteIdx=0x%02X,Result=0x%02X", unsigned(id), mask);
    int r;
    {
        std::lock_guard<std::mutex> l(m_lock);
        r = m_bus.SetModuleReady(uint8_t(id), uint8_t(mask & 0xFF));
    }
    m_log.Log("SetDoneSite End: SiteIdx=0x%02X, Ret=%d", unsigned(id), r);
    return r;
}

int CHandlerCtx::SetCallBack(const char* name)
{
    // The 16 characters compared include the terminating zero after the 15 letters, so just this
    // exact name is refused. Other names and null give 0.
    return name && std::strncmp(name, "TellSiteICReady", 16) == 0 ? -1 : 0;
}
