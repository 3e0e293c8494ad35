// The adapter counter reports of the device manager: every connected site
// is asked for its bottom board, adapter counters and adapter serials, and
// the records are written as the run log's adapter section or as the text
// file data/Sockets.data.
#include "BottomBoard.h"
#include "CDevMng.h"
#include "CmdExchange.h"
#include "SiteInfoReader.h"

#include "common/CHtmlLogWriter.h"
#include "common/PathText.h"
#include "common/platform/IniFile.h"

#include <cinttypes>
#include <cstdarg>
#include <cstdio>
#include <string>

namespace {
constexpr const char* kStarLine = "************************************************************************";
constexpr const char* kTitleLine = "********************  Adapter Counter Information   ********************";

std::string Line(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
std::string Line(const char* fmt, ...)
{
    char b[512];
    va_list ap;
    va_start(ap, fmt);
    int n = std::vsnprintf(b, sizeof b, fmt, ap);
    va_end(ap);
    if (n < 0) return std::string();
    return std::string(b, size_t(n) < sizeof b ? size_t(n) : sizeof b - 1);
}

// The board name as stored: at most 16 bytes, zero-terminated when shorter.
std::string BoardName(const SITEINFO& site)
{
    size_t n = 0;
    while (n < sizeof site.szBottomName && site.szBottomName[n]) ++n;
    return std::string(site.szBottomName, n);
}
} // namespace

bool CDevMng::RefreshAdapterCounters(SITEINFO& site, bool withSerials)
{
    // Held for the exchanges: a release meanwhile cannot free the link.
    const LinkRef ref = site.Link();
    CPylonDev* link = ref.get();
    if (!link) return false;
    // The answers land in the site record through the link's tag handlers;
    // a site that does not answer keeps its records.
    DetectBottomBoard(link);
    const int rc =
        CustomDoCmd(link, CheckFirmwareVersion(link, "V0.75") ? TAG_ADP_COUNTER_BLOCKS : TAG_ADP_COUNTER, nullptr, 0);
    if (withSerials && rc == 0) CustomDoCmd(link, TAG_ADP_SERIALS, nullptr, 0);
    return rc == 0;
}

int CDevMng::GetAdapterCounterReport()
{
    const SiteList sites = SnapshotSites(DEVLIST_CONNECTED);
    if (sites.empty()) return 1;
    PrintLog(LOG_NORMAL, "Saving Adapter Information...");
    if (m_adapterReportDeferred.load()) {
        m_adapterReportDue = true;
        return 1;
    }
    for (const SiteRef& s : sites) RefreshAdapterCounters(*s, true);
    WriteAdapterCounterReport(sites);
    return 1;
}

void CDevMng::WriteAdapterCounterReport(const SiteList& sites)
{
    const bool runLog = CLogMsg::GetRunLogWriter() != nullptr;
    if (runLog) CHtmlLogWriter::BeginAdapterInfo();
    WriteAdapterInfoLine(kStarLine);
    WriteAdapterInfoLine(kTitleLine);
    WriteAdapterInfoLine(kStarLine);
    for (const SiteRef& s : sites) {
        WriteAdapterInfoLine(Line("SiteSN:%-16s , Alias:%s", s->strSN.GetString(), s->strAlias.GetString()));
        if (s->iBottomBoard == 1)
            WriteAdapterInfoLine(Line("BottomBoard : %s [ %" PRIX64 " ]", BoardName(*s).c_str(), s->qwBottomUID));
        else
            WriteAdapterInfoLine("BottomBoard : None");
        const AdapterTable adapters = s->Adapters();
        for (int i = 0; i < kMaxSiteSockets; ++i) {
            const AdapterRecord& a = adapters.records[i];
            WriteAdapterInfoLine(Line("    SKT%d [ %016" PRIX64 " ] Current:%-8d, Limited:%-8d", i + 1, a.serial,
                                      int(a.current), int(a.limit)));
        }
    }
    if (runLog) CHtmlLogWriter::EndAdapterInfo();
}

std::string CDevMng::SocketsDataText(const SiteList& sites)
{
    std::string text;
    text += kStarLine;
    text += "\r\n";
    text += kTitleLine;
    text += "\r\n";
    text += kStarLine;
    text += "\r\n";
    for (const SiteRef& s : sites) {
        text += Line("SiteSN:%-16s , Alias:%s\r\n", s->strSN.GetString(), s->strAlias.GetString());
        if (s->iBottomBoard == 1)
            text += Line("BottomBoard : %s [ %016" PRIX64 " ]\r\n", BoardName(*s).c_str(), s->qwBottomUID);
        else
            text += "BottomBoard : None\r\n";
        const AdapterTable adapters = s->Adapters();
        const uint32_t n = adapters.count < uint32_t(kMaxSiteSockets) ? adapters.count : uint32_t(kMaxSiteSockets);
        for (uint32_t i = 0; i < n; ++i) {
            const AdapterRecord& a = adapters.records[i];
            text += Line("    SKT%u [ %016" PRIX64 " ] Current:%-8d, Limited:%-8d, FailCount:%-8d, Flag:0x%X\r\n",
                         i + 1, a.serial, int(a.current), int(a.limit), int(a.failCount), unsigned(a.flag));
        }
        text += "\r\n";
    }
    return text;
}

int CDevMng::SaveSocketsData()
{
    const std::string ini = GetAppPath().str() + "/MultiCfg.ini";
    if (m_cfg.AutoProtocal.Compare("HandlerLink") != 0 ||
        GetPrivateProfileInt("ADPNOTIFY", "AdpInfoSaveUnderAutoMode", 0, ini.c_str()) == 0)
        return 0;
    const SiteList sites = SnapshotSites(DEVLIST_CONNECTED);
    for (const SiteRef& s : sites) RefreshAdapterCounters(*s, true);
    // Written whole to a temporary file and renamed, so a reader never sees
    // half a file.
    if (WriteFileAtomic(GetAppPath().str() + "/data/Sockets.data", SocketsDataText(sites)))
        PrintLog(LOG_NORMAL, "Save Sockets Data Successfully");
    else
        PrintLog(LOG_NORMAL, "Save Sockets Data Failed, Open File Failed");
    return 0;
}
