// The remote commands HostLink sends and the export bodies built on them.
#include "CMesInfc.h"

#include "CDlgConnectorCtl.h"
#include "VariantStream.h"

#include "common/platform/MsgBoxHook.h"
#include "common/platform/TimeUtil.h"

#include <json/json.h>

#include <glob.h>
#include <strings.h>

using connector::QjVariant;

namespace {
constexpr const char* kNoSites = "没有站点被连接,请确认站点是否打开并且已经连接到PC上";
constexpr int kPollMs = 200;
// Limit for replies to DoCustom requests. Loading a project and preparing the sites pass 0 instead
// and wait as long as the server runs.
constexpr int kReplyWaitMs = 5000;

} // namespace

// The caller clears the flag before it sends the command. Cleared afterwards, a quick reply would
// be wiped out and the wait would miss it.
bool CMesInfc::WaitFlag(const std::atomic<int>& flag, int limitMs, const char* what)
{
    for (int waited = 0;; waited += kPollMs) {
        // Tested before the limit, so a reply during the last sleep still counts. With 5000 ms
        // there are 25 sleeps and 26 tests. Only the sleeps are counted, so the real wait can be a
        // little longer.
        if (flag.load()) return true;
        if (limitMs > 0 && waited >= limitMs) return false;
        if (!m_dlg || !m_dlg->Ctl().ServerRunning()) {
            // The program that would answer is gone: the wait cannot end
            // otherwise.
            MesLog("MultiPylon Exited While Waiting %s", what);
            // Read once more, because the reply may have come in between the first test and the
            // end of the server.
            return flag.load() != 0;
        }
        Sleep(kPollMs);
    }
}

// Returns the number of sites, at least 1, or -1. The old list is dropped first, so after a failed
// scan no site is listed.
int CMesInfc::SiteScanAndConnect()
{
    {
        std::lock_guard<std::mutex> l(m_sitesLock);
        m_sites.clear();
    }
    CSerial payload;
    QjVariant in, out;
    // With no group set, the input variant goes out as constructed and the scan names no sites.
    if (!m_cfg.sitesGroup.IsEmpty()) {
        MesLog("SitesGroup=%s", m_cfg.sitesGroup.GetString());
        ListToStream(m_cfg.sitesGroup, payload);
        if (ToVariant(payload, in) != 0) {
            MesLog("%s", kNoSites);
            ShowMessageBox(kNoSites, "", MB_OK);
            return -1;
        }
    }
    MesLog("Do ScanandConnectSites...");
    const long n = m_dlg ? m_dlg->Ctl().ServerDoCmd("SiteScanAndConnect", in, &out) : -1;
    // Does not return: a negative count runs on into the next test, so the user sees both
    // messages.
    if (n < 0) {
        MesLog("连接站点出错");
        ShowMessageBox("连接站点出错", "", MB_OK);
    }
    if (n <= 0) {
        MesLog("%s", kNoSites);
        ShowMessageBox(kNoSites, "", MB_OK);
        return -1;
    }
    std::vector<MesSiteInfo> sites;
    // The reply holds three texts for each site, in the order read here. They go into a local
    // list, so a reply that ends early throws and leaves m_sites empty instead of half filled.
    try {
        CSerial reply;
        // Thrown to share the handler below with a reply that is too short.
        if (FromVariant(out, reply) != 0) throw CQJException();
        for (long i = 0; i < n; ++i) {
            MesSiteInfo s;
            s.devSN = ReadStreamText(reply).str();
            s.type = ReadStreamText(reply).str();
            s.alias = ReadStreamText(reply).str();
            s.failLimit = m_cfg.stopWhenFailCnt;
            sites.push_back(std::move(s));
        }
    } catch (const CQJException&) {
        MesLog("获取连接站点信息错误");
        ShowMessageBox("获取连接站点信息错误", "", MB_OK);
        return -1;
    }
    // Joined before the list is moved into m_sites, since it cannot be relied on afterwards. Two
    // sites give "A|B".
    std::string aliases;
    for (const MesSiteInfo& s : sites) aliases += (aliases.empty() ? "" : "|") + s.alias;
    {
        // Taken only for the move. The scan and the message boxes above run unlocked, so callbacks
        // are not held up by them.
        std::lock_guard<std::mutex> l(m_sitesLock);
        m_sites = std::move(sites);
    }
    MesLog("Scan And Connect Sites Cnt=%d", int(n));
    MesLog("Connected Sites=%s", aliases.c_str());
    return int(n);
}

int CMesInfc::SetProjectParameter(const char* name, const char* value)
{
    CSerial p;
    // A null name or value is sent as an empty text, because a std::string must not be built from
    // null.
    p << std::string(name ? name : "") << std::string(value ? value : "");
    const int r = m_dlg ? m_dlg->SendCommand("SetProjectParamter", &p, nullptr) : -1;
    if (r != 0) {
        MesLog("Set Project Parameter Failed, Rtn=%d", r);
        return -1;
    }
    return 0;
}

int CMesInfc::OperationCode(const CString& mode)
{
    if (mode.CompareNoCase("Program") == 0) return 66;
    if (mode.CompareNoCase("Erase") == 0) return 65;
    if (mode.CompareNoCase("BlankCheck") == 0) return 53;
    if (mode.CompareNoCase("Verify") == 0) return 67;
    if (mode.CompareNoCase("Secure") == 0) return 63;
    // An unknown or empty mode counts as Program. MesLoadProject leaves the mode empty, so this is
    // an ordinary case.
    return 66;
}

int CMesInfc::SetAutoSensorDevCmd(const std::string& devSN)
{
    CSerial p;
    // The third value is the byte count of what follows: 4 for the one uint32_t here, 0 in
    // GetAdapterUID and GetSiteAllSktInfo, which add nothing.
    p << devSN << uint32_t(0x20000004) << uint32_t(4) << uint32_t(OperationCode(JobMode()));
    const int r = m_dlg ? m_dlg->SendCommand("DoCustom", &p, nullptr) : -1;
    if (r != 0) {
        MesLog("SetAutoSensorDevCmd Error, Rtn=%d", r);
        return -1;
    }
    return 0;
}

int CMesInfc::GetProjectInfoExt()
{
    CSerial reply;
    if (!m_dlg || m_dlg->SendCommand("GetProjectInfoExt", nullptr, &reply) != 0) return -1;
    // Filled completely before it replaces m_projInfo, so a failed or short reply leaves the last
    // good record in place.
    ProjInfoExt info;
    try {
        for (int i = 0; i < 8; ++i) info.text[i] = ReadStreamText(reply);
        reply >> info.adpRealNum >> info.projFlags >> info.adapterOrg;
        // The ninth text is optional: it is read only when bytes are left, and otherwise stays
        // empty without counting as an error.
        if (reply.GetLength() > 0) info.text[8] = ReadStreamText(reply);
    } catch (const CQJException&) {
        return -1;
    }
    m_projInfo = info;
    MesLog("ProjInfoExt AdpRealNum=%d", m_projInfo.adpRealNum);
    // Sockets are swapped only when the setting asks for it and the project's adapter number is
    // not 1. With the setting at 1, a number of 2 gives 1 and a number of 1 gives 0.
    m_swapSkt = (m_cfg.swapSkt != 0 && m_projInfo.adpRealNum != 1) ? 1 : 0;
    return 0;
}

int CMesInfc::LoadProjectCmd(const char* path)
{
    m_funcMode.Empty();
    // Cleared before the command goes out, because the result arrives on another thread and may be
    // there before SendCommand returns.
    m_loadArrived = 0;
    {
        std::lock_guard<std::mutex> l(m_sitesLock);
        m_projOp = ProjOp::Busy;
    }
    CSerial p;
    p << std::string(path ? path : "");
    const int r = m_dlg ? m_dlg->SendCommand("LoadProject", &p, nullptr) : -1;
    if (r != 0) {
        MesLog("Load Project Failed, Rtn=%d", r);
        return -1;
    }
    return 0;
}

int CMesInfc::InitSiteEnv()
{
    m_initArrived = 0;
    const int r = m_dlg ? m_dlg->SendCommand("InitSiteEnv", nullptr, nullptr) : -1;
    if (r != 0) {
        MesLog("Init All Sites Environment Failed, Rtn=%d", r);
        return -1;
    }
    MesLog("Waiting SiteEnvInit OK.....");
    // No time limit: the calling thread stays here until the sites report or the server program
    // ends.
    if (!WaitFlag(m_initArrived, 0, "SiteEnvInit")) return -1;
    MesLog("Waiting SiteEnvInit Done");
    return 0;
}

// Returns 1 only when the project was loaded with success and the sites were then prepared. It
// blocks through both waits.
int CMesInfc::MesLoadProject(const char* path)
{
    int ret = 0;
    MesLog("Call MesLoadProject");
    m_projectPath = path ? path : "";
    {
        std::lock_guard<std::mutex> l(m_sitesLock);
        // The text belongs to the project loaded before and must not be handed out for the new
        // one.
        m_checksumExtJson.clear();
    }
    if (!Started()) {
        MesLog("Please Start Server First");
    } else {
        MesLog("Start LoadProject,ProjName=%s", m_projectPath.c_str());
        // The flag says only that a result has come. Whether the load passed is in m_projOp, read
        // below under the lock.
        if (LoadProjectCmd(m_projectPath.c_str()) == 0 && WaitFlag(m_loadArrived, 0, "LoadProject")) {
            bool pass;
            {
                std::lock_guard<std::mutex> l(m_sitesLock);
                pass = m_projOp == ProjOp::Ok;
            }
            MesLog("Project Load Done, Rtn=%d, IsProjectLoadPass=%d", 0, pass ? 1 : 0);
            if (pass) {
                MesLog("InitAllSiteEnv---------");
                if (InitSiteEnv() == 0) {
                    MesLog("InitAllSiteEnv Done");
                    ret = 1;
                }
            }
        }
    }
    MesLog("MesLoadProject End Ret=%d", ret);
    return ret;
}

int CMesInfc::MesLoadProjectWithLot(const char* path, const char* funcMode, int)
{
    const int r = MesLoadProject(path);
    // Has to follow the load, because LoadProjectCmd empties m_funcMode. It is set even when the
    // load failed.
    m_funcMode = funcMode ? funcMode : "";
    return r;
}

// A return of 1 means that the server took the command, not that the project exists; the outcome
// is not waited for. Until it comes, m_projOp is Busy.
int CMesInfc::MesCreateProject(const char* t1, const char* t2, const char* t3, int v1, int v2)
{
    MesLog("Call MesCreateProject");
    int ret = 0;
    if (!Started()) {
        MesLog("Please Start Server First");
    } else {
        {
            std::lock_guard<std::mutex> l(m_sitesLock);
            m_projOp = ProjOp::Busy;
        }
        CSerial p;
        // The order and the 32-bit width of the values form the layout of the message, so both
        // have to stay as they are.
        p << std::string(t1 ? t1 : "") << std::string(t2 ? t2 : "") << std::string(t3 ? t3 : "") << int32_t(v1)
          << int32_t(v2);
        if (m_dlg && m_dlg->SendCommand("CreateProject", &p, nullptr) == 0) {
            ret = 1;
        } else {
            MesLog("Create Project Failed, Rtn=%d", -1);
            MesLog("Create Project Failed, ErrCode=%d", -1);
        }
    }
    MesLog("MesCreateProject End Ret=%d", ret);
    return ret;
}

// Works as MesCreateProject does, with two texts and no numbers, and also returns before the
// outcome is known.
int CMesInfc::MesCreateProjectByTemplate(const char* t1, const char* t2)
{
    MesLog("Call MesCreateProjectByTemplate");
    int ret = 0;
    if (!Started()) {
        MesLog("Please Start Server First");
    } else {
        {
            std::lock_guard<std::mutex> l(m_sitesLock);
            m_projOp = ProjOp::Busy;
        }
        CSerial p;
        p << std::string(t1 ? t1 : "") << std::string(t2 ? t2 : "");
        if (m_dlg && m_dlg->SendCommand("CreateProjectByTemplate", &p, nullptr) == 0) {
            ret = 1;
        } else {
            MesLog("Create Project Failed, Rtn=%d", -1);
            MesLog("Create Project Failed, ErrCode=%d", -1);
        }
    }
    MesLog("MesCreateProject End Ret=%d", ret);
    return ret;
}

int CMesInfc::MesSetProjectParameter(const char* name, const char* value)
{
    MesLog("Call MesSetProjectParameter");
    if (!Started()) {
        MesLog("Please Start Server First");
        return 0;
    }
    // The helper answers 0 or -1, while the exports answer 1 or 0, so the result is turned round
    // here.
    if (SetProjectParameter(name, value) != 0) {
        MesLog("Set ProjectParameter Failed, Name=%s, Value=%s, Ret=%d", name ? name : "", value ? value : "", -1);
        return 0;
    }
    return 1;
}

int CMesInfc::MesLoadPartitionTable(const char* path)
{
    const std::string p = path ? path : "";
    size_t cut = p.rfind('\\');
    if (cut == std::string::npos) cut = p.rfind('/');
    std::string name = cut == std::string::npos ? p : p.substr(cut + 1);
    const size_t dot = name.rfind('.');
    if (dot != std::string::npos) name.resize(dot);
    std::string value;
    if (::strcasecmp(name.c_str(), "*") != 0) {
        value = "{PTBFile}{" + p + "}";
    } else {
        glob_t g{};
        const int r = ::glob(p.c_str(), GLOB_NOSORT, nullptr, &g);
        std::string found;
        if (r == 0 && g.gl_pathc > 0) {
            // Only one file is used. With GLOB_NOSORT the matches are unsorted, so with several in
            // the folder the choice is not the first by name.
            found = g.gl_pathv[0];
            const size_t s = found.rfind('/');
            if (s != std::string::npos) found = found.substr(s + 1);
        }
        ::globfree(&g);
        // Without a match nothing is sent and the table set before stays in force.
        if (found.empty()) return 0;
        const size_t back = p.rfind('\\');
        const size_t sep = back != std::string::npos ? back : p.rfind('/');
        const std::string folder = sep == std::string::npos ? std::string() : p.substr(0, sep);
        value = "{PTBFile}{" + folder + (back != std::string::npos ? "\\" : "/") + found + "}";
    }
    return MesSetProjectParameter("PartitionTable", value.c_str());
}

int CMesInfc::MesLoadSNC(const char* path, int reInitIndex, int startIndex, int totalNum, int programIndex)
{
    if (!path) return 0;
    Json::Value root;
    root["SNCPath"] = path;
    root["ReInitIndex"] = reInitIndex;
    root["StartIndex"] = startIndex;
    root["TotalNum"] = totalNum;
    root["ProgramIndex"] = programIndex;
    CSerial p;
    // The five values travel as one JSON text, unlike the other commands, which stream their
    // values one by one.
    p << Json::StyledWriter().write(root);
    const int r = m_dlg ? m_dlg->SendCommand("SetSNStrategy", &p, nullptr) : -1;
    if (r != 0) {
        MesLog("Load SNC File Failed, Rtn=%d", r);
        return 0;
    }
    return 1;
}

int CMesInfc::MesGetChecksum(unsigned long long* checksum)
{
    MesLog("Call MesGetChecksum");
    int ret = 0;
    if (checksum) {
        // A failed refresh is only logged. The checksum then comes from the record of the last
        // successful one; an empty text there gives 0.
        if (GetProjectInfoExt() != 0) MesLog("Get Project Extend Information Failed");
        if (!m_projInfo.text[0].IsEmpty()) {
            *checksum = std::strtoull(m_projInfo.text[0].GetString(), nullptr, 16);
            ret = 1;
        }
    }
    MesLog("MesGetChecksum End Ret=%d", ret);
    return ret;
}

int CMesInfc::MesGetProjectInfo(char* buffer, int size, int* needed)
{
    MesLog("Call MesGetProjectInfo");
    int ret = 0;
    if (buffer) {
        if (GetProjectInfoExt() != 0) {
            MesLog("Get Project Extend Information Failed");
        } else {
            const CString& info = m_projInfo.text[8];
            // The length without the terminator, set even when the buffer is too small, so the
            // caller can try again with one byte more. A text of 100 characters needs a size of
            // 101.
            if (needed) *needed = info.GetLength();
            if (info.GetLength() < size) {
                std::memcpy(buffer, info.GetString(), size_t(info.GetLength()) + 1);
                ret = 1;
            } else {
                MesLog("Please alloc more memory for saving the project information");
            }
        }
    }
    MesLog("MesGetProjectInfo End Ret=%d", ret);
    return ret;
}

int CMesInfc::QueryStatus(const std::string& devSN, uint32_t* status)
{
    CSerial p, reply;
    p << devSN;
    const int r = m_dlg ? m_dlg->SendCommand("QueryStatus", &p, &reply) : -1;
    if (r != 0) {
        MesLog("Query Status Failed, Rtn=%d", r);
        return -1;
    }
    try {
        // Written only on success, so the caller must not use the value after -1. The pointer is
        // not tested and must not be null.
        reply >> *status;
    } catch (const CQJException&) {
        return -1;
    }
    return 0;
}

int CMesInfc::DoJob(const std::string& devSN, const char* command)
{
    CSerial p;
    p << devSN << std::string(command ? command : "");
    // Zero means that the job was accepted. Its result comes later through OnSetJobResult,
    // possibly before this call returns, which is why SendJob marks the site busy first.
    return m_dlg && m_dlg->SendCommand("DoJob", &p, nullptr) == 0 ? 0 : -1;
}

int CMesInfc::SetAdapterEn(const std::string& devSN, uint32_t mask)
{
    CSerial p;
    p << devSN << mask;
    const int r = m_dlg ? m_dlg->SendCommand("SetAdapterEn", &p, nullptr) : -1;
    if (r != 0) {
        MesLog("Set Adapter Enable Flag Failed, Rtn=%d", r);
        return -1;
    }
    return 0;
}

int CMesInfc::GetReportJson(std::vector<uint8_t>& report)
{
    report.clear();
    if (!m_dlg) return -1;
    QjVariant in = QjVariant::Bytes(nullptr, 0), out;
    const long r = m_dlg->Ctl().ServerDoCmd("GetReportJson", in, &out);
    if (r != 0) {
        MesLog("Get Report Failed, Rtn=%d", int(r));
        return -1;
    }
    // A reply of another type leaves the report empty and still returns 0, so callers have to test
    // for an empty report as well.
    if (out.vt == connector::VT_ARRAY_UI1_) report = out.bytes;
    return 0;
}

int CMesInfc::GetAdapterUID(const std::string& devSN)
{
    // There is one flag for all sites, so requests for two sites must not overlap: the first reply
    // would end both waits.
    m_adpUidArrived = 0;
    CSerial p;
    p << devSN << uint32_t(0x20000501) << uint32_t(0);
    const int r = m_dlg ? m_dlg->SendCommand("DoCustom", &p, nullptr) : -1;
    if (r != 0) {
        MesLog("Get Adapter UID Failed, Rtn=%d", r);
        return -1;
    }
    return WaitFlag(m_adpUidArrived, kReplyWaitMs, "AdapterUID") ? 0 : -1;
}

int CMesInfc::GetSiteAllSktInfo(const std::string& devSN, uint32_t tag)
{
    m_adpInfoArrived = 0;
    CSerial p;
    p << devSN << tag << uint32_t(0);
    const int r = m_dlg ? m_dlg->SendCommand("DoCustom", &p, nullptr) : -1;
    if (r != 0) {
        MesLog("Get Adapter Information Failed, Rtn=%d", r);
        return -1;
    }
    const int ret = WaitFlag(m_adpInfoArrived, kReplyWaitMs, "AdapterInfo") ? 0 : -1;
    // Locked only after the wait; the event thread needs the same lock for the site records. The
    // mask is rebuilt even after a timeout, from what the record holds then.
    std::lock_guard<std::mutex> l(m_sitesLock);
    if (MesSiteInfo* s = FindSite(devSN)) {
        uint32_t mask = 0;
        // Bit i stands for socket i, counted as present when its limited value is not negative.
        // Sockets 0 and 2 give 0x05.
        for (int i = 0; i < s->socketCount && i < kMesMaxSockets; ++i)
            if (s->skt[i].limited >= 0) mask |= 1u << i;
        s->presentMask = mask;
        MesLog("Site[%s]GetAdapterEnPut=0x%02X", s->alias.c_str(), mask);
        // With no socket reported present, all eight are assumed to be, so the site is not left
        // without sockets. The return value still tells whether the reply came.
        if (mask == 0) {
            s->presentMask = 0xFF;
            MesLog("Site[%s] All Adapter Not Input, Used 0xFF", s->alias.c_str());
        }
    }
    return ret;
}
