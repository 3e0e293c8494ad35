// Service start and stop, settings, the log and the message callback.
#include "CMesInfc.h"

#include "CDlgConnectorCtl.h"

#include "common/JsonText.h"
#include "common/platform/IniFile.h"
#include "common/platform/TimeUtil.h"

#include <chrono>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {
constexpr uint32_t kDefaultPort = 60000;

// Resolves links, since the /proc exe link that KillOwnServers compares with names the real file.
// A path that does not exist gives an empty string.
std::string RealPath(const std::string& path)
{
    char buf[PATH_MAX];
    return ::realpath(path.c_str(), buf) ? std::string(buf) : std::string();
}
} // namespace

CMesInfc::CMesInfc() { ResetProjInfo(); }

CMesInfc::~CMesInfc()
{
    // The worker and the link's thread call into this object.
    m_closing = 1;
    // The worker is stopped first, while the link and the site records it may use still exist; the
    // sites go last.
    if (m_taskWorker.IsRunning()) {
        m_stopRequest = 1;
        m_taskWorker.Stop();
    }
    m_tcp.Close();
    std::lock_guard<std::mutex> l(m_sitesLock);
    m_sites.clear();
}

void CMesInfc::MesLog(const char* fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    m_log.VLog(fmt, ap);
    va_end(ap);
}

uint32_t CMesInfc::ServicePort()
{
    const char* own = std::getenv("MP_HOSTLINK_PORT");
    if (own && *own) {
        const long port = std::strtol(own, nullptr, 10);
        // Accepts 1 to 65533. Text without leading digits parses as 0 and falls through to the
        // default, while "60010x" still gives 60010.
        if (port > 0 && port < 65534) return uint32_t(port);
    }
    return kDefaultPort;
}

// Run by the constructor and again by MesStartService, so a new service does not show the texts of
// the project loaded before.
void CMesInfc::ResetProjInfo()
{
    for (CString& t : m_projInfo.text) t.Empty();
    m_projInfo.adpRealNum = 0;
    m_projInfo.adapterOrg = 0;
    m_projInfo.projFlags = 1;
}

void CMesInfc::SetMsgHandler(MesMsgHandler handler, void* para)
{
    MesLog("Call SetMsgHandler, MsgHandlePtr:0x%llX, ParaPtr:0x%llX", (unsigned long long)(uintptr_t)handler,
           (unsigned long long)(uintptr_t)para);
    // The parameter is stored before the handler. SendMsg loads them the other way round, so once
    // it sees a newly set handler, that handler's parameter is already in place.
    m_msgPara = para;
    m_msgHandler = handler;
}

void CMesInfc::SendMsg(const char* name, const std::string& text)
{
    // Loaded once into a local, so a reset to null between the test and the call cannot lead to a
    // call through null.
    MesMsgHandler h = m_msgHandler.load();
    if (h) h(m_msgPara.load(), name, text.c_str());
}

void CMesInfc::PrepareStart(CDlgConnectorCtl* dlg, const std::string& folder)
{
    m_folder = folder;
    MesLog("InitActivX, MsgHandlePtr Reset");
    m_dlg = dlg;
    if (dlg) dlg->SetMesInfc(this);
    // A handler registered before the start is dropped here, so the MES program has to call
    // SetMsgHandler after it.
    m_msgHandler = nullptr;
    m_msgPara = nullptr;
}

void CMesInfc::OpenLogFile(bool bracket)
{
    SYSTEMTIME st;
    GetLocalTime(&st);
    char stamp[64];
    // Padding keeps the stamps equally wide (month 3 prints as 03), so the files sort by time. The
    // closing bracket tells the logs of MesStartService from those of MesStartServiceNotConnect.
    std::snprintf(stamp, sizeof stamp, bracket ? "%d%02d%02d_%02d%02d%02d]" : "%d%02d%02d_%02d%02d%02d", st.wYear,
                  st.wMonth, st.wDay, st.wHour, st.wMinute, st.wSecond);
    // The log folder is not made: without it the lines reach only the
    // debugger output.
    m_log.Open(m_folder + "/log/meslog_" + stamp + ".txt");
}

// ---------------------------------------------------------------- settings

void CMesInfc::ReadSettings()
{
    const std::string file = m_folder + "/mes/HostLink.ini";
    const char* f = file.c_str();
    // The second argument is the value used when the key is absent, so a missing file gives a
    // complete set of defaults.
    auto num = [&](const char* key, int def) { return int(GetPrivateProfileInt("Config", key, def, f)); };
    auto text = [&](const char* key) {
        // Holds 259 characters and the terminator, which is the limit for a text setting.
        char buf[260] = {};
        GetPrivateProfileString("Config", key, "", buf, sizeof buf, f);
        return CString(buf);
    };
    m_cfg.demoEn = num("DemoEn", 0);
    m_cfg.verboseEn = num("VerboseEn", 0);
    const uint32_t stop = uint32_t(num("StopWhenFailCnt", 0));
    // Zero, also the default, stands for no limit. SiteScanAndConnect copies the value into each
    // site record, so a changed setting reaches the sites only with the next scan.
    m_cfg.stopWhenFailCnt = stop == 0 ? kMesNoFailLimit : stop;
    m_cfg.automaticEn = num("AutomaticEn", 0);
    m_cfg.intervalQuery = num("IntervalQuery", 0);
    m_cfg.waitCylinderUp = num("WaitcylinderUp", 200);
    m_cfg.swapSkt = num("SwapSKT1234_5678", 1);
    m_cfg.clearMultiPylon = num("ClearMultiPylonWhenStartServer", 1);
    m_cfg.sitesGroup = text("SitesGroup");
    m_cfg.sitesAutoMap = text("SitesAutoMap");
    // Stored in one byte, so only 0 to 255 keep their value.
    m_cfg.maxSiteNum = uint8_t(num("MAXSiteNum", 9));
    m_cfg.electricInsertionCheck = uint8_t(num("ElectricInsertionCheck", 0));
    m_cfg.ipAddr = text("IPAddr");
    m_cfg.ipPort = num("IPPort", 0);
}

// Two kinds of failure are kept apart: -1 when the file, the list or the alias is missing, and
// 0xFF when the alias is found but its mask cannot be read. The first entry whose alias matches
// decides, with case ignored.
int CMesInfc::AdpEnConfigMask(const std::string& alias) const
{
    std::ifstream in(m_folder + "/mes/AdpEnConfig.Json", std::ios::binary);
    if (!in) return -1;
    std::stringstream s;
    s << in.rdbuf();
    const std::string text = s.str();
    Json::Value root;
    if (!ParseJsonText(text.data(), text.size(), root) || !root.isObject()) return -1;
    const Json::Value& list = root["SiteSKTActive"];
    if (!list.isArray()) return -1;
    for (const Json::Value& e : list) {
        if (!e.isObject() || !e["SiteAlias"].isString()) continue;
        if (::strcasecmp(e["SiteAlias"].asCString(), alias.c_str()) != 0) continue;
        const Json::Value& active = e["Active"];
        // A number is taken as the mask itself; unreadable text is 0xFF.
        if (active.isIntegral()) return int(active.asLargestInt() & 0xFF);
        if (!active.isString()) return 0xFF;
        const std::string v = active.asString();
        char* end = nullptr;
        // Text is hexadecimal with or without 0x, so "10" gives 16 while the bare number 10 stays
        // 10. "1FF" is above one byte and "0G" leaves a character unread; both give 0xFF.
        const unsigned long m = std::strtoul(v.c_str(), &end, 16);
        if (v.empty() || (end && *end) || m > 0xFF) return 0xFF;
        return int(m);
    }
    return -1;
}

// ---------------------------------------------------------------- service

int CMesInfc::KillOwnServers()
{
    const std::string own = RealPath(m_serverPath);
    // Without an executable at that path there is nothing to compare with, so no process is
    // touched.
    if (own.empty()) return 0;
    const uid_t uid = ::getuid();
    const pid_t self = ::getpid();
    std::vector<pid_t> ended;
    if (DIR* d = ::opendir("/proc")) {
        while (dirent* e = ::readdir(d)) {
            char* end = nullptr;
            const long pid = std::strtol(e->d_name, &end, 10);
            // Skips entries of /proc that are not processes, such as "sys", which parses as 0, and
            // this process itself.
            if (pid <= 0 || *end || pid == self) continue;
            const std::string dir = std::string("/proc/") + e->d_name;
            struct stat st {};
            if (::stat(dir.c_str(), &st) != 0 || st.st_uid != uid) continue;
            char exe[PATH_MAX];
            // readlink writes no terminator; the byte held back here takes the one set below.
            const ssize_t n = ::readlink((dir + "/exe").c_str(), exe, sizeof exe - 1);
            if (n <= 0) continue;
            exe[n] = 0;
            // The full path has to match, so a server of the same name started from another folder
            // keeps running.
            if (own != exe) continue;
            if (::kill(pid_t(pid), SIGKILL) == 0) ended.push_back(pid_t(pid));
        }
        ::closedir(d);
    }
    // A killed program lets go of its port when it is gone; its executable
    // link vanishes then (also while it waits to be reaped).
    for (pid_t pid : ended) {
        const std::string exe = "/proc/" + std::to_string(pid) + "/exe";
        char buf[PATH_MAX];
        // At most 100 rounds of 20 ms, about 2 seconds for each process, so one that does not go
        // cannot block the start for good.
        for (int i = 0; i < 100 && ::readlink(exe.c_str(), buf, sizeof buf) > 0; ++i) Sleep(20);
    }
    return int(ended.size());
}

// Returns 1 only when the server runs and at least one site is connected. Each failure on the way
// logs its reason and returns 0.
int CMesInfc::MesStartService()
{
    int ret = 0;
    // The lambda captures nothing; the object travels as the owner argument and is cast back
    // inside.
    m_handlerLog.SetCallback(this, [](void* owner, const std::string& line) {
        static_cast<CMesInfc*>(owner)->m_log.WriteDirect(line);
    });
    m_handleMng.SetLogSink(&m_handlerLog);
    OpenLogFile(true);
    ResetProjInfo();
    // Has to come before the PluginMode and IsTcpMode questions below, which choose between the
    // plug-in and the TCP link.
    m_handleMng.LoadConfig(m_folder);
    m_serverPath = m_folder + "/MultiPylon";
    MesLog("HostLink Dll Version : %s", kVersion);
    MesLog("Call MesStartService: ServerPath=%s", m_serverPath.c_str());
    ReadSettings();
    if (!m_dlg) {
        MesLog("MultiPylon.exe Start Failed");
        MesLog("MesStartService End, Ret=%d", ret);
        return ret;
    }
    CConnectorCtl& ctl = m_dlg->Ctl();
    if (m_cfg.automaticEn != 0) {
        MesLog("Automatic is enabled.");
        if (m_handleMng.PluginMode()) {
            if (m_handleMng.LoadHandlerDll(m_folder) != 0) {
                MesLog("Handler资源初始化失败");
                MesLog("MesStartService End, Ret=%d", ret);
                return ret;
            }
        } else {
            MesLog(m_handleMng.IsTcpMode() ? "SProtocal Enable" : "HostLink Automatic Enable");
            MesLog("Init TCP Sever For Automatic...");
            if (m_tcp.Start(this) != 0) {
                MesLog("%s", m_tcp.LastError().c_str());
                MesLog("Init TCP Sever Socket For Automatic Failed");
                MesLog("MesStartService End, Ret=%d", ret);
                return ret;
            }
            MesLog("Init TCP Sever For Automatic");
        }
    }
    MesLog("ConnectorCtlVerbose:%s", m_cfg.verboseEn ? "TRUE" : "FALSE");
    ctl.EnVerbose(m_cfg.verboseEn);
    MesLog("ConnectorCtlDemoEn:%s", m_cfg.demoEn ? "TRUE" : "FALSE");
    ctl.SetDemo(m_cfg.demoEn);
    ctl.SetServerPort(ServicePort());
    // A server left from an earlier run could still hold the port, so it is ended, and waited for,
    // before the launch. Only the value 1 asks for this.
    if (m_cfg.clearMultiPylon == 1) {
        KillOwnServers();
        MesLog("Kill MultPylon.exe First...");
    }
    MesLog("Launch MultPylon.exe...");
    const long r = ctl.StartServer(m_serverPath);
    MesLog("MultPylon.exe Launch Rtn:%d", int(r));
    if (r != 0) {
        m_serviceStarted = 0;
        MesLog("MultiPylon.exe Start Failed");
    } else {
        // Set before the scan, so MesCheckService can read 1 while sites are still being searched;
        // a scan without sites takes it back.
        m_serviceStarted = 1;
        // Finding no site also comes back as -1, so this test covers both an error and an empty
        // result.
        if (SiteScanAndConnect() < 0) {
            ctl.CloseServer();
            m_serviceStarted = 0;
            MesLog("None Sites are connected, Please confirm the programmers are started");
        } else {
            ret = 1;
        }
    }
    MesLog("MesStartService End, Ret=%d", ret);
    return ret;
}

// Launches the server without scanning for sites, and sets up neither the handler plug-in nor the
// TCP link, whatever AutomaticEn says.
int CMesInfc::MesStartServiceNotConnect()
{
    OpenLogFile(false);
    m_serverPath = m_folder + "/MultiPylon";
    MesLog("HostLink Dll Version : %s", kVersion);
    MesLog("Call MesStartServiceNotConnect: ServerPath=%s", m_serverPath.c_str());
    ReadSettings();
    int ret = 0;
    if (m_dlg) {
        CConnectorCtl& ctl = m_dlg->Ctl();
        ctl.EnVerbose(m_cfg.verboseEn);
        ctl.SetDemo(m_cfg.demoEn);
        ctl.SetServerPort(ServicePort());
        if (m_cfg.clearMultiPylon == 1) {
            KillOwnServers();
            MesLog("Kill MultPylon.exe First...");
        }
        ret = ctl.StartServer(m_serverPath) == 0 ? 1 : 0;
    }
    m_serviceStarted = ret;
    MesLog("MesStartServiceNotConnect End, Ret=%d", ret);
    return ret;
}

// Returns 1 even when no service was started; the log is closed in either case.
int CMesInfc::MesStopService()
{
    MesLog("Call MesStopService");
    if (Started()) {
        // Production is stopped while the sites and the server it works with are still there.
        MesStopProject();
        {
            // The lock covers only the clearing. Held during CloseServer, it could block a
            // callback that needs the site records.
            std::lock_guard<std::mutex> l(m_sitesLock);
            m_sites.clear();
        }
        if (m_dlg) {
            m_dlg->Ctl().CloseServer();
            m_dlg->Ctl().EnVerbose(0);
        }
        if (m_cfg.automaticEn != 0) {
            // Makes the same choice as MesStartService, from the same settings, so what was opened
            // there is what gets released here.
            if (HandlerActive()) {
                MesLog("Handler资源释放");
                m_handleMng.Unit();
            } else {
                m_tcp.Close();
                MesLog("Uninit TCP Sever For Automatic");
            }
        }
        m_serviceStarted = 0;
    }
    MesLog("MesStopService End, Ret=%d", 1);
    m_log.Close();
    return 1;
}

int CMesInfc::MesCheckService()
{
    MesLog("Call MesCheckService");
    // Reports the flag kept by the start and stop calls; the server process itself is not asked.
    const int r = m_serviceStarted.load();
    MesLog("MesCheckService End Ret=%d", r);
    return r;
}
