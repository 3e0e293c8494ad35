/*
 * Keeps the one shared report model: the heading texts with the logger, the per-site counts, and
 * the sources the report writers read. Each of these three groups has its own mutex. A site must
 * pass through AddSite before UpdateBottomBoard or UpdateSite can change its record; readers then
 * get copies, or visit the records in place under the lock. UpdateSite logs while it holds the
 * report lock, so the information lock may be taken inside the report lock, and taking them the
 * other way round would risk a deadlock.
 */
#include "CReporter.h"
#include "devlink/SITEINFO.h"

#include "common/CLogMsg.h"
#include "common/ReturnCodes.h"
#include "common/platform/TimeUtil.h"

#include <json/json.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <new>

CReporter& CReporter::GetInstance()
{
    // Built on the first call, which C++ makes thread-safe, and destroyed at program exit.
    static CReporter instance;
    return instance;
}

CReporter::~CReporter()
{
    // At exit the model lets go of its logger before the logger's owner goes.
    {
        // The block releases the lock before ResetProject, which locks the same non-recursive
        // mutex.
        std::lock_guard<std::mutex> l(m_infoLock);
        m_log = nullptr;
    }
    ResetProject();
}

void CReporter::Log(int level, const char* fmt, ...) const
{
    // The text is formatted before the lock is taken and cut at 2047 characters. It then travels
    // as a "%s" argument, so a percent sign in it is not read as a format again. PrintLog runs
    // under the information lock: a logger that called a project-information getter from there
    // would block on itself.
    char text[2048];
    va_list ap;
    va_start(ap, fmt);
    std::vsnprintf(text, sizeof text, fmt, ap);
    va_end(ap);
    std::lock_guard<std::mutex> l(m_infoLock);
    if (m_log) m_log->PrintLog(level, "%s", text);
}

void CReporter::SetLogger(CLogMsg* log)
{
    std::lock_guard<std::mutex> l(m_infoLock);
    m_log = log;
}

// ---- Project information

CString CReporter::WithoutLogin(const CString& path)
{
    const std::string& p = path.str();
    const size_t scheme = p.find("://");
    if (scheme == std::string::npos) return path;
    const size_t hostStart = scheme + 3;
    const size_t hostEnd = p.find_first_of("/\\", hostStart);
    // Searching backwards from the end of the host part takes the last '@' there, so a password
    // may contain one, and an '@' in a folder or file name is left alone.
    const size_t at = p.rfind('@', hostEnd == std::string::npos ? std::string::npos : hostEnd);
    if (at == std::string::npos || at < hostStart) return path;
    return CString(p.substr(0, hostStart) + p.substr(at + 1));
}

void CReporter::AttachProject(const CProjInfo* project)
{
    // Only the pointer is kept. AppendFileImports reads the project under this lock, so attaching
    // null before the project goes away waits for a report that is still reading it.
    std::lock_guard<std::mutex> l(m_sourceLock);
    m_project = project;
}

void CReporter::AttachDevices(CDevMng* manager)
{
    std::lock_guard<std::mutex> l(m_sourceLock);
    m_devices = manager;
}

void CReporter::SetClock(Clock clock)
{
    std::lock_guard<std::mutex> l(m_sourceLock);
    m_clock = std::move(clock);
}

SYSTEMTIME CReporter::Now() const
{
    // The clock is copied out and called without the lock, so it may take its time or call back
    // into the model.
    Clock clock;
    {
        std::lock_guard<std::mutex> l(m_sourceLock);
        clock = m_clock;
    }
    SYSTEMTIME st{};
    if (clock) st = clock();
    else GetLocalTime(&st);
    return st;
}

void CReporter::ResetProject()
{
    // Clear takes and releases both locks itself, so it must run before the information lock is
    // taken here. The logger stays attached.
    Clear();
    std::lock_guard<std::mutex> l(m_infoLock);
    m_info = ReportProjectInfo();
    m_manufacture.Empty();
}

void CReporter::SetProjectLoadInfo(const CString& projectPath)
{
    const SYSTEMTIME st = Now();
    // The zeroed buffer is offered one byte short, so the name ends in a zero even when it is cut.
    char host[256] = {};
    ::gethostname(host, sizeof host - 1);
    std::lock_guard<std::mutex> l(m_infoLock);
    // The project name goes into reports, events and remote replies: an FTP
    // path keeps its host and file but not the login.
    m_info.projectName = WithoutLogin(projectPath);
    m_info.timeWhenLoad.Format("%d/%02d/%02d %02d:%02d:%02d", st.wYear, st.wMonth, st.wDay, st.wHour, st.wMinute,
                               st.wSecond);
    m_info.execPC = host;
}

void CReporter::SetProjectBuildInfo(const CString& version, const CString& time, const CString& author,
                                    const CString& description, const CString& buildOn, CLogMsg* log)
{
    std::lock_guard<std::mutex> l(m_infoLock);
    m_info.buildVersion = version;
    m_info.buildTime = time;
    m_info.author = author;
    m_info.description = description;
    m_info.buildOn = buildOn;
    // The logger is replaced along with the build texts; null silences the model's own lines.
    m_log = log;
}

void CReporter::SetProjectChecksum(const CString& checksum, const CString& type)
{
    std::lock_guard<std::mutex> l(m_infoLock);
    m_info.checksum = checksum;
    m_info.checksumType = type;
}

void CReporter::SetProjectChipInfo(const CString& manufacture, const CString& chipName, const CString& package,
                                   const CString& adapter)
{
    std::lock_guard<std::mutex> l(m_infoLock);
    // Held apart from m_info, so SetProjectInfo does not change it and GetProjectInfo does not
    // return it.
    m_manufacture = manufacture;
    m_info.chipName = chipName;
    m_info.package = package;
    m_info.adapter = adapter;
}

void CReporter::SetFuncMode(const CString& funcMode, const CString& commandSequence)
{
    std::lock_guard<std::mutex> l(m_infoLock);
    m_info.funcMode = funcMode;
    m_info.commandSequence = commandSequence;
}

void CReporter::SetCurrentTime(const CString& time)
{
    std::lock_guard<std::mutex> l(m_infoLock);
    m_info.currentTime = time;
}

void CReporter::SetProjectInfo(const ReportProjectInfo& info)
{
    std::lock_guard<std::mutex> l(m_infoLock);
    m_info = info;
}

ReportProjectInfo CReporter::GetProjectInfo() const
{
    std::lock_guard<std::mutex> l(m_infoLock);
    return m_info;
}

CString CReporter::GetProjectName() const { std::lock_guard<std::mutex> l(m_infoLock); return m_info.projectName; }
CString CReporter::GetBuildVersion() const { std::lock_guard<std::mutex> l(m_infoLock); return m_info.buildVersion; }
CString CReporter::GetManufacture() const { std::lock_guard<std::mutex> l(m_infoLock); return m_manufacture; }
CString CReporter::GetChipName() const { std::lock_guard<std::mutex> l(m_infoLock); return m_info.chipName; }
CString CReporter::GetPackage() const { std::lock_guard<std::mutex> l(m_infoLock); return m_info.package; }
CString CReporter::GetAdapter() const { std::lock_guard<std::mutex> l(m_infoLock); return m_info.adapter; }
CString CReporter::GetChecksum() const { std::lock_guard<std::mutex> l(m_infoLock); return m_info.checksum; }
CString CReporter::GetChecksumType() const { std::lock_guard<std::mutex> l(m_infoLock); return m_info.checksumType; }

// ---- Site statistics

int CReporter::AddSite(const SITEINFO* site)
{
    if (!site) return rcode::report::kNoRecord;
    std::lock_guard<std::mutex> l(m_reportLock);
    if (m_reportMap.count(site->strSN)) return rcode::kOk;
    try {
        SiteReport& r = m_reportMap[site->strSN];
        r.sn = site->strSN;
        r.alias = site->strAlias;
        r.sockets = site->sktCount;
    } catch (const std::bad_alloc&) {
        // The map entry exists before its texts are copied, so a failed copy must not leave a
        // half-filled record behind. If the insertion itself failed, this erases nothing.
        m_reportMap.erase(site->strSN);
        return rcode::report::kNoMemory;
    }
    return rcode::kOk;
}

BottomBoardInfo CReporter::BottomBoardOf(const SITEINFO& site)
{
    BottomBoardInfo b;
    b.state = site.iBottomBoard;
    // Copies all 16 bytes and then forces the last to zero, so at most 15 characters of the name
    // are kept.
    std::memcpy(b.name, site.szBottomName, sizeof b.name);
    b.name[sizeof b.name - 1] = 0;
    // A site without a fitted board (state 0, or never read) keeps no
    // serial: its record would otherwise show a board "[0]".
    b.serial = site.iBottomBoard == 1 ? site.qwBottomUID : UINT64_MAX;
    return b;
}

void CReporter::UpdateBottomBoard(const CString& siteSN, const BottomBoardInfo& board)
{
    std::lock_guard<std::mutex> l(m_reportLock);
    auto it = m_reportMap.find(siteSN);
    // A new record starts with the all-bits-set serial, so reporting "no board" to it changes
    // nothing, not even the state.
    if (it == m_reportMap.end() || it->second.bottomBoard.serial == board.serial) return;
    it->second.bottomBoard = board;
}

int CReporter::UpdateSite(const CString& siteSN, const uint32_t* codes, const AdapterRecord* adapters, int count)
{
    std::lock_guard<std::mutex> l(m_reportLock);
    auto it = m_reportMap.find(siteSN);
    if (it == m_reportMap.end()) {
        Log(2, "Reporter UpdateSite Fail, %s Not Add in ReportMap", siteSN.GetString());
        return rcode::report::kNoRecord;
    }
    SiteReport& site = it->second;
    // Without results or adapter data nothing is counted, yet the call succeeds because the site
    // is known.
    if (!codes || !adapters) return rcode::kOk;
    if (count > 8) count = 8;
    // Codes {0x4000, 0x2005} with two fitted adapters add one pass to socket 1's adapter and one
    // failure to socket 2's, filed under 0x2005; the site then gains one pass and one failure. A
    // negative count runs no round.
    for (int i = 0; i < count; ++i) {
        std::vector<AdapterStat>& list = site.adapters[i];
        AdapterStat* entry = nullptr;
        for (AdapterStat& a : list)
            if (a.serial == adapters[i].serial) {
                entry = &a;
                break;
            }
        if (!entry) {
            // A socket without an adapter counts nowhere.
            if (adapters[i].serial == UINT64_MAX) continue;
            // push_back may move the entries, so the pointer is taken only afterwards; the list
            // does not grow again while it is in use.
            list.push_back(AdapterStat());
            entry = &list.back();
            entry->serial = adapters[i].serial;
        }
        // The insertion counters are overwritten with the latest report, while pass and fail
        // accumulate. This also happens for code 0, so an unused socket can still list its
        // adapter.
        entry->currentCounter = adapters[i].current;
        entry->limitCounter = adapters[i].limit;
        entry->failCounter = adapters[i].failCount;
        const uint32_t code = codes[i];
        // A pass must match exactly, whereas the fail bit alone decides a failure, whatever other
        // bits are set.
        if (code == kReportCodePass) {
            ++entry->pass;
            ++site.pass;
        } else if (code & kReportCodeFailBit) {
            ++entry->fail;
            ++site.fail;
            ++entry->failures[code];
        } else if (code != 0) {
            Log(1, "Reporter UpdateSite %s, SKT[%d] ErrCodeNotSupport=0x%X", site.alias.GetString(), i + 1, code);
        }
    }
    return rcode::kOk;
}

int CReporter::GetSiteCounters(const CString& siteSN, uint32_t& pass, uint32_t& fail) const
{
    std::lock_guard<std::mutex> l(m_reportLock);
    auto it = m_reportMap.find(siteSN);
    // Without a record the caller's two values stay untouched.
    if (it == m_reportMap.end()) return rcode::report::kNoRecord;
    pass = it->second.pass;
    fail = it->second.fail;
    return rcode::kOk;
}

int CReporter::Clear()
{
    {
        // The block ends the report lock before the information lock is taken; the two are not
        // nested here.
        std::lock_guard<std::mutex> l(m_reportLock);
        m_reportMap.clear();
    }
    std::lock_guard<std::mutex> l(m_infoLock);
    m_info.funcMode.Empty();
    m_info.commandSequence.Empty();
    return rcode::kOk;
}

int CReporter::GetSocketTotals(const SiteReport& site, int socket, uint32_t& pass, uint32_t& fail)
{
    pass = fail = 0;
    // The index counts from 0; one outside 0 to 7 gives zero totals and no error.
    if (socket < 0 || socket >= 8) return rcode::kOk;
    for (const AdapterStat& a : site.adapters[socket]) {
        if (a.serial == UINT64_MAX) continue;
        pass += a.pass;
        fail += a.fail;
    }
    return rcode::kOk;
}

float CReporter::Yield(uint32_t pass, uint32_t fail)
{
    // Added in 64 bits, so two large 32-bit counts cannot wrap. 3 passes and 1 failure give 75.
    const uint64_t total = uint64_t(pass) + fail;
    if (total == 0) return 0.0f;
    return float(double(pass) * 100.0 / double(total));
}

void CReporter::VisitSites(const std::function<void(const SiteReport&)>& visit) const
{
    std::lock_guard<std::mutex> l(m_reportLock);
    // The visitor runs under the non-recursive report lock, so it must not call GetSite, SiteCount
    // or another method that takes it. The reference is good only during the call.
    for (const auto& kv : m_reportMap) visit(kv.second);
}

bool CReporter::GetSite(const CString& siteSN, SiteReport& out) const
{
    std::lock_guard<std::mutex> l(m_reportLock);
    auto it = m_reportMap.find(siteSN);
    if (it == m_reportMap.end()) return false;
    out = it->second;
    return true;
}

bool CReporter::FindSite(const CString& sn, CString* alias) const
{
    std::lock_guard<std::mutex> l(m_reportLock);
    auto it = m_reportMap.find(sn);
    if (it == m_reportMap.end()) return false;
    if (alias) *alias = it->second.alias;
    return true;
}

size_t CReporter::SiteCount() const
{
    std::lock_guard<std::mutex> l(m_reportLock);
    return m_reportMap.size();
}
