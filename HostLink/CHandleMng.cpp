/*
 * Reads the automation settings, binds the exports of a handler plug-in and trades JSON text with
 * it. LoadConfig has to run before LoadHandlerDll, because the protocol name picks the library and
 * the settings and site map go into the initialisation JSON. StartTask then fetches the handler's
 * task text, merges it with the connected sites in BuildTaskJson, hands the result back and starts
 * the transport. QueryICReady and SetSiteResult work on one site at a time, named by its alias.
 * Without the function pointers they need, these calls return -1 and do nothing.
 */
#include "CHandleMng.h"

#include "common/JsonText.h"
#include "common/platform/DynLib.h"
#include "common/platform/IniFile.h"
#include "common/platform/MsgBoxHook.h"

#include <json/json.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>

// The text is formatted here and passed on through "%s", so a percent sign in an alias or in JSON
// is not read as a format again. Text of 4096 bytes or more is dropped whole, not cut.
void CHandleMng::Log(const char* fmt, ...)
{
    if (!m_log) return;
    char buf[4096];
    va_list ap;
    va_start(ap, fmt);
    const int n = std::vsnprintf(buf, sizeof buf, fmt, ap);
    va_end(ap);
    if (n < 0 || size_t(n) >= sizeof buf) return;
    m_log->PrintLog(0, "%s", buf);
}

// Walks the text one character at a time, collecting into alias before the first comma of a pair
// and into module after it. For "<A,M1>x<B><A,M2>" the x lies outside a pair, B has no module and
// the second A replaces the first, so the result is A with M2.
std::map<std::string, std::string> CHandleMng::ParseSiteMap(const std::string& text)
{
    std::map<std::string, std::string> map;
    std::string alias, module;
    bool inside = false, afterComma = false;
    // Also resets the collecting state, so the next pair starts with its alias again even when
    // this one was incomplete.
    auto store = [&] {
        if (!alias.empty() && !module.empty()) map[alias] = module;
        alias.clear();
        module.clear();
        afterComma = false;
    };
    for (char c : text) {
        // Does not clear what is already collected: "<A<B,M>" gives the alias "AB".
        if (c == '<') {
            inside = true;
            continue;
        }
        if (c == '>') {
            store();
            inside = false;
            continue;
        }
        if (!inside) continue;
        if (c == ',') {
            afterComma = true;   // later commas are skipped
            continue;
        }
        (afterComma ? module : alias) += c;
    }
    // Stores a last pair that the text leaves open: "<A,M" still maps A to M. After a closed pair
    // both strings are empty and nothing is added.
    store();
    return map;
}

// m_autoEn is set before any check, so it holds the file's value even when the result is -1. The
// old site map is cleared up front, so a failed load leaves no sites from an earlier one.
int CHandleMng::LoadConfig(const std::string& folder)
{
    const std::string file = folder + "/MultiCfg.ini";
    const char* f = file.c_str();
    char buf[512] = {};
    m_autoEn = int(GetPrivateProfileInt("Automatic", "AutoEn", 0, f));
    GetPrivateProfileString("Automatic", "AutoProtocal", "HandlerLink", buf, sizeof buf, f);
    const std::string protocol = buf;
    m_siteMap.clear();
    if (protocol.empty()) {
        m_protocol.clear();
        return -1;
    }
    if (protocol == "KProtocal") {
        m_protocol = "KProtocal";
    } else if (protocol == "HandlerLink") {
        m_protocol = "HandlerLink";
        GetPrivateProfileString("HandlerLink", "Comm", "UART", buf, sizeof buf, f);
        // Comm only has to be non-empty; its value is not kept. At this return the protocol is
        // already "HandlerLink", while the numeric settings still hold their former values.
        if (buf[0] == 0) return -1;
        auto num = [&](const char* key) { return unsigned(GetPrivateProfileInt("HandlerLink", key, 1, f)); };
        m_settings.commUartPort = num("CommUartPort");
        m_settings.commTimeout = num("CommTimeout");
        m_settings.commRetryCnt = num("CommRetryCnt");
        m_settings.commRetryTimeWait = num("CommRetryTimeWait");
        m_settings.dumpPackEn = num("DumpPackEn");
        m_settings.protocalNegotiationEn = num("ProtocalNegotiationEn");
    } else {
        // Any other non-empty name is stored as "SProtocal", so IsTcpMode and PluginMode need to
        // compare with that one name only.
        m_protocol = "SProtocal";
    }
    char map[4096] = {};
    GetPrivateProfileString("AutoSiteMap", "SiteMap", "", map, sizeof map, f);
    m_siteMap = ParseSiteMap(map);
    return 0;
}

// Picks the library by protocol, then resolves the exports straight into the member pointers.
// "SProtocal" has no library, so its path stays empty and the call ends in the error branch with
// -1.
int CHandleMng::LoadHandlerDll(const std::string& folder)
{
    if (m_autoEn == 0) return 0;
    std::string path;
    if (m_protocol == "KProtocal")
        path = folder + "/Handler/KProtocal.so";
    else if (m_protocol == "HandlerLink")
        path = folder + "/Handler/HandlerLink.so";
    void* lib = path.empty() ? nullptr : LoadLibrary(path.c_str());
    if (!lib) {
        Log("加载Handler的Dll出错=0x%X,DllPath:%s", unsigned(errno), path.c_str());
        return -1;
    }
    m_library = lib;
    struct Export {
        const char* name;
        void** slot;
    };
    // Ties each export name to the member it fills, so that one loop binds them with one failure
    // path. A new export needs a line here and a member of the matching type.
    const Export exports[] = {
        {"QJ_HandlerInit", reinterpret_cast<void**>(&m_init)},
        {"QJ_HandlerUnit", reinterpret_cast<void**>(&m_unit)},
        {"QJ_HandlerSetTask", reinterpret_cast<void**>(&m_setTask)},
        {"QJ_HandlerGetTask", reinterpret_cast<void**>(&m_getTask)},
        {"QJ_HandlerStartTask", reinterpret_cast<void**>(&m_startTask)},
        {"QJ_HandlerQueryICReady", reinterpret_cast<void**>(&m_queryICReady)},
        {"QJ_HandlerSetSiteResult", reinterpret_cast<void**>(&m_setSiteResult)},
        {"QJ_HandlerGetErrMsg", reinterpret_cast<void**>(&m_getErrMsg)},
        {"QJ_HandlerSetCallBack", reinterpret_cast<void**>(&m_setCallBack)},
    };
    for (const Export& e : exports) {
        *e.slot = GetProcAddress(lib, e.name);
        if (!*e.slot) {
            char text[128];
            // The offset 3 skips the "QJ_" prefix: the message for the first entry reads "Export
            // HandlerInit failed".
            std::snprintf(text, sizeof text, "Export %s failed", e.name + 3);
            Log("%s", text);
            ShowMessageBox(text, "", MB_OK);
            return -1;
        }
    }
    // Only HandlerLink is initialised, and the plug-in's own result becomes the result of the
    // load. For KProtocal the exports stay bound, a message is logged and the result is 0.
    if (m_protocol == "HandlerLink") return HandlerInit();
    Log("当前不支持%s协议，请联系我们", m_protocol.c_str());
    return 0;
}

// The site map is written as an array with one object per alias, in alias order because std::map
// iterates sorted: "<B,2><A,1>" lists A first.
std::string CHandleMng::InitJson() const
{
    Json::Value root;
    root["Protocal"] = m_protocol;
    root["Version"] = 2;
    Json::Value& para = root["ProtocalPara"];
    para["CommUartPort"] = Json::UInt(m_settings.commUartPort);
    para["CommTimeout"] = Json::UInt(m_settings.commTimeout);
    para["CommRetryCnt"] = Json::UInt(m_settings.commRetryCnt);
    para["CommRetryTimeWait"] = Json::UInt(m_settings.commRetryTimeWait);
    para["ProtocalNegotiationEn"] = Json::UInt(m_settings.protocalNegotiationEn);
    para["DumpPackEn"] = int(m_settings.dumpPackEn);
    // An empty map stays a null member.
    Json::Value& map = root["SiteMap"];
    for (const auto& [alias, module] : m_siteMap) {
        Json::Value e;
        e["SiteAlias"] = alias;
        e["AutoModule"] = module;
        map.append(e);
    }
    return Json::StyledWriter().write(root);
}

// The JSON lives in a local string, so the pointer given to the plug-in is valid only during the
// call.
int CHandleMng::HandlerInit()
{
    if (!m_init) return -1;
    const std::string json = InitJson();
    return m_init(json.c_str());
}

int CHandleMng::Unit() { return m_unit ? m_unit(0) : 0; }

// For each site the handler lists, the sockets it wants are cut down to those present on the
// connected site of the same alias. SKTActive "0F" with an adapterEn of 0x05 gives "05". The
// output string is written only on success; a refusal leaves it as it was.
int CHandleMng::BuildTaskJson(const std::string& handlerJson, const HandlerTask& task, std::string& out)
{
    Json::Value in;
    if (!ParseJsonText(handlerJson.data(), handlerJson.size(), in) || !in.isObject()) {
        Log("设置自动化任务数据错误，请确定任务数据有效, %s", handlerJson.c_str());
        return -1;
    }
    std::vector<std::pair<std::string, unsigned>> matched;
    const Json::Value& list = in["SiteInfo"];
    // A missing SiteInfo is no error: the loop is skipped and the task goes out with an empty site
    // list.
    if (list.isArray()) {
        for (const Json::Value& e : list) {
            if (!e.isObject()) continue;
            const std::string alias = e["SiteAlias"].isString() ? e["SiteAlias"].asString() : std::string();
            unsigned mask = 0;
            // Reads at most two hex digits, so "1FF" gives 0x1F. A missing or unreadable value
            // leaves the mask at 0, meaning no active socket.
            if (e["SKTActive"].isString()) std::sscanf(e["SKTActive"].asCString(), "%02X", &mask);
            bool found = false;
            // The search goes on after a match, so two connected sites with the same alias yield
            // two entries.
            for (const HandlerTaskSite& s : task.sites) {
                if (s.alias != alias) continue;
                found = true;
                matched.emplace_back(alias, mask & s.adapterEn);
                Log("自动扫描到的站点中与机械手设置的站点别名匹配,站点别名:%s", alias.c_str());
            }
            // An unknown alias is tolerated while none of its sockets is active. With an active
            // socket the whole task is refused, not just this site.
            if (!found && mask != 0) {
                Log("自动扫描到的站点中没有出现机械手设置的站点别名%s，请确认", alias.c_str());
                return -1;
            }
        }
    }
    Json::Value root;
    Json::Value& sites = root["SiteInfo"];
    // Makes the member an array at once, so that no match is written as an empty list and not as
    // null.
    sites = Json::Value(Json::arrayValue);
    for (const auto& [alias, mask] : matched) {
        char hex[8];
        std::snprintf(hex, sizeof hex, "%02X", mask & 0xFF);
        Json::Value e;
        e["SiteAlias"] = alias;
        e["SKTActive"] = hex;
        sites.append(e);
    }
    Json::Value& proj = root["ProjInfo"];
    proj["ProjPath"] = task.projPath;
    proj["ChipName"] = task.chipName;
    proj["Manufacturer"] = task.manufacturer;
    proj["Package"] = task.package;
    proj["Adapter"] = task.adapter;
    proj["CheckSum"] = task.checkSum;
    proj["CheckSumType"] = task.checkSumType;
    root["Coordinate"] = task.coordinate;
    out = Json::StyledWriter().write(root);
    return 0;
}

// The three pointers are checked together before the first call, so the exchange is not begun when
// a later step could not be made.
int CHandleMng::StartTask(const HandlerTask& task)
{
    if (!m_getTask || !m_setTask || !m_startTask) return -1;
    Log("请求handler返回任务数据...");
    int size = 1024;
    std::unique_ptr<char[]> buf(new (std::nothrow) char[size_t(size)]());
    if (!buf) return -1;
    int r;
    // The result -2 asks for a larger buffer. The size doubles from 1024, so ten doublings reach 1
    // MiB, and a handler that still answers -2 there has been asked eleven times. Another non-zero
    // result is returned to the caller as it is.
    while ((r = m_getTask(buf.get(), size)) == -2) {
        // A handler that keeps asking for more is refused at 1 MiB.
        if (size >= kMaxTaskBuffer) return -1;
        size *= 2;
        buf.reset(new (std::nothrow) char[size_t(size)]());
        if (!buf) return -1;
    }
    if (r != 0) return r;
    // Ends the text even when the handler filled the buffer to its last byte, since it is read as
    // a C string next.
    buf[size_t(size) - 1] = 0;
    Log("获取handler任务数据完成");
    Log("设置handler任务数据...");
    std::string json;
    r = BuildTaskJson(buf.get(), task, json);
    // The task is handed over only when it could be built; both kinds of failure share the log
    // line and return below, and the handler is then not started.
    if (r == 0) r = m_setTask(json.c_str());
    if (r != 0) {
        Log("设置handler任务数据失败,Ret:%d", r);
        return r;
    }
    Log("设置handler任务数据完成");
    Log("请求handler开始搬送芯片");
    r = m_startTask(0);
    Log("请求handler开始搬送芯片完成");
    return r;
}

// The plug-in writes to a local that starts at 0, so status may be null and the caller gets 0 when
// nothing was written. A negative result is a failure, 1 means the chips are in place and 0 not
// yet; other values are returned without a log line.
int CHandleMng::QueryICReady(const std::string& alias, int* status)
{
    if (!m_queryICReady) return -1;
    Log("请求handler确认站点%s,IC是否放入", alias.c_str());
    int st = 0;
    const int r = m_queryICReady(alias.c_str(), &st);
    if (status) *status = st;
    if (r < 0) {
        Log("Handler确认站点%sIC放入失败,返回值:%d", alias.c_str(), r);
    } else if (r == 1) {
        Log("Handler确认站点%sIC放入成功，IC放置状态0x%04X", alias.c_str(), unsigned(st));
    } else if (r == 0) {
        Log("Handler确认站点%sIC还未放好", alias.c_str());
    }
    return r;
}

// The list has eight entries whatever the states are, numbered from 1 by array position; the index
// field of a socket is not read. With status 3 and errCode 0x1A, skt[2] becomes SKT 3, "FAIL",
// "001A". An unexpected status is logged and sent as "NULL", like an unused socket.
int CHandleMng::SetSiteResult(const HandlerSiteResult& result)
{
    if (!m_setSiteResult) return -1;
    Json::Value root;
    root["SiteAlias"] = result.alias;
    Json::Value& list = root["ICResult"];
    for (int k = 0; k < 8; ++k) {
        const HandlerSiteResult::Socket& s = result.skt[k];
        const char* text = "NULL";
        if (s.status == 2)
            text = "PASS";
        else if (s.status == 3)
            text = "FAIL";
        else if (s.status != 0)
            Log("站点%s的SKT%d的结果状态%d不对，请确认", result.alias.c_str(), k + 1, s.status);
        char code[16];
        // Four digits are the minimum, not a limit: 0x12345 is written as "12345". The buffer
        // holds the eight digits a 32-bit code can need.
        std::snprintf(code, sizeof code, "%04X", s.errCode);
        Json::Value e;
        e["SKT"] = k + 1;
        e["Result"] = text;
        e["ErrorCode"] = code;
        list.append(e);
    }
    const std::string json = Json::StyledWriter().write(root);
    Log("请求handler将站点%s中的IC取走", result.alias.c_str());
    Log("%s", json.c_str());
    const int r = m_setSiteResult(json.c_str());
    if (r == 0)
        Log("Handler取走站点%s IC成功", result.alias.c_str());
    else
        Log("Handler取走站点%s IC失败", result.alias.c_str());
    return r;
}
