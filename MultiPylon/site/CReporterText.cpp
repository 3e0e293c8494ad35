// The report model as text lines into a report sink: the full report of the
// reporter window and the run status (detail or brief) of the operation
// window.
#include "CReporter.h"
#include "IReportlog.h"
#include "ReportFormat.h"

#include "common/ShownText.h"
#include "devlink/ErrorCode.h"

#include <cinttypes>

namespace {
constexpr const char* kStars = "*********************************************************************";
constexpr const char* kDashes = "---------------------------------------------------------------------";
constexpr const char* kInfoTitle = "**************     Project Basic Information   **********************";

// Each Print call makes one line, so the formats carry no line end. The fixed texts also go
// through "%s", which keeps them from being read as formats.
void PrintInformation(IReportlog& sink, const ReportProjectInfo& info)
{
    sink.Print("%s", kStars);
    sink.Print("%s", kInfoTitle);
    sink.Print("%s", kStars);
    sink.Print("Project Name      : %s", info.projectName.GetString());
    sink.Print("Build Version     : %s", info.buildVersion.GetString());
    sink.Print("Build Time        : %s", info.buildTime.GetString());
    sink.Print("Time When Loaded  : %s", info.timeWhenLoad.GetString());
    sink.Print("Current Time      : %s", info.currentTime.GetString());
    sink.Print("Build On          : %s", info.buildOn.GetString());
    sink.Print("ChipName          : %s", info.chipName.GetString());
    sink.Print("Package           : %s", info.package.GetString());
    sink.Print("Adapter           : %s", info.adapter.GetString());
    sink.Print("CheckSum          : %s", info.checksum.GetString());
    sink.Print("CheckSum Type     : %s", info.checksumType.GetString());
    sink.Print("Description       : %s", info.description.GetString());
    sink.Print("Author            : %s", info.author.GetString());
    sink.Print("FuncMode          : %s", info.funcMode.GetString());
    sink.Print("ExecPC            : %s", info.execPC.GetString());
    sink.Print("Command Sequence  : %s", info.commandSequence.GetString());
}

// Site line, totals, bottom board.
void PrintSiteHead(IReportlog& sink, const SiteReport& r)
{
    sink.Print("%s", kStars);
    sink.Print("SiteSN       : %s    SiteAlias : %s", r.sn.GetString(), r.alias.GetString());
    // The counters are unsigned in the model and are cast to int to match %d; the width of 8 keeps
    // the columns aligned from line to line.
    sink.Print("Gross        : Pass=%-8d  Fail=%-8d  Total=%-8d", int(r.pass), int(r.fail), int(r.pass + r.fail));
    // All bits set in the serial means that no bottom board is there, the same mark the JSON
    // report writes as "None".
    if (r.bottomBoard.serial == UINT64_MAX)
        sink.Print("Bottom Board : None");
    else
        sink.Print("Bottom Board : %s[%" PRIX64 "]", r.bottomBoard.name, r.bottomBoard.serial);
}

// Keeps socket loops within the eight adapter lists, even if the stored count is negative or too
// large: -1 gives 0, and 12 gives 8.
int SocketCount(const SiteReport& r) { return r.sockets < 0 ? 0 : (r.sockets > 8 ? 8 : r.sockets); }

// Prints one line per socket with its totals, then one for each adapter seen on it. Sockets
// without results are listed too, with zeros.
void PrintSockets(IReportlog& sink, const SiteReport& r)
{
    for (int i = 0; i < SocketCount(r); ++i) {
        uint32_t pass = 0, fail = 0;
        CReporter::GetSocketTotals(r, i, pass, fail);
        sink.Print("SKT[%d]   Pass=%-8d  Fail=%-8d  Total=%-8d", i + 1, int(pass), int(fail), int(pass + fail));
        for (const AdapterStat& a : r.adapters[i])
            sink.Print("         ADP[%" PRIX64 "]   Pass=%-8d  Fail=%-8d  Total=%-8d", a.serial, int(a.pass), int(a.fail),
                       int(a.pass + a.fail));
    }
}

// The code is padded to at least four hex digits, so 0x39 reads 0x0039, while longer codes are
// printed in full. The text is looked up anew on each call.
void PrintFailCode(IReportlog& sink, uint32_t code, uint32_t count)
{
    sink.Print("         ErrNo=0x%04X   Counter=%-6d ErrMsg=%s", code, int(count),
               GetErrorCodeText(code).GetString());
}
} // namespace

// Prints the project information first, from a copy and before the report lock is taken. The rest
// runs under m_reportLock, so the sink must not call back into a reporter method that takes this
// lock. The result is always 0.
int CReporter::WriteTextReport(IReportlog& sink)
{
    const ReportProjectInfo info = StampCurrentTime();
    PrintInformation(sink, info);

    std::lock_guard<std::mutex> l(m_reportLock);
    // The totals of all sites head the report, so they are summed in a pass before any site is
    // printed.
    uint32_t pass = 0, fail = 0;
    for (const auto& kv : m_reportMap) {
        pass += kv.second.pass;
        fail += kv.second.fail;
    }
    sink.Print("%s", kStars);
    sink.Print("AllSite: Pass=%-8d  Fail=%-8d  Total=%-8d", int(pass), int(fail), int(pass + fail));
    sink.Print("%s", kStars);
    for (const auto& kv : m_reportMap) {
        const SiteReport& r = kv.second;
        PrintSiteHead(sink, r);
        sink.Print("%s", kDashes);
        PrintSockets(sink, r);
        sink.Print("%s", kDashes);
        sink.Print("Fail Status:");
        for (int i = 0; i < SocketCount(r); ++i) {
            uint32_t sp = 0, sf = 0;
            GetSocketTotals(r, i, sp, sf);
            // A socket without failures gets no heading, so a site that only passed shows an empty
            // "Fail Status:" part.
            if (sf == 0) continue;
            sink.Print("SKT[%d]", i + 1);
            for (const AdapterStat& a : r.adapters[i]) {
                // Printed for every adapter of a failing socket, even one without failure codes;
                // WriteRunStatus leaves such adapters out.
                sink.Print("    ADP[%016" PRIX64 "]", a.serial);
                for (const auto& f : a.failures) PrintFailCode(sink, f.first, f.second);
            }
        }
        sink.Print("%s", kStars);
    }
    return 0;
}

// One walk over the model serves both forms. Detail prints each site, its sockets and its failure
// codes as it goes; brief prints the two totals, then one line per error message over all sites.
// The sink is called under m_reportLock, so it must not come back for that lock.
int CReporter::WriteRunStatus(IReportlog& sink, bool detail)
{
    if (detail) PrintInformation(sink, StampCurrentTime());

    std::lock_guard<std::mutex> l(m_reportLock);
    uint32_t pass = 0, fail = 0;
    for (const auto& kv : m_reportMap) {
        pass += kv.second.pass;
        fail += kv.second.fail;
    }
    if (!detail) {
        sink.Print(SHOWN_TEXT("Total Pass: %-8d"), int(pass));
        sink.Print(SHOWN_TEXT("Total Fail: %-8d"), int(fail));
    }
    // Keyed by message text, not by code, so codes that share a text are added up: counts of 3 and
    // 2 give one line with 5. The map also puts the brief lines in the order of their texts.
    std::map<std::string, uint32_t> byMessage;
    for (const auto& kv : m_reportMap) {
        const SiteReport& r = kv.second;
        if (detail) {
            PrintSiteHead(sink, r);
            PrintSockets(sink, r);
            sink.Print("%s", kDashes);
            sink.Print("Fail Status:");
        }
        for (int i = 0; i < SocketCount(r); ++i) {
            uint32_t sp = 0, sf = 0;
            GetSocketTotals(r, i, sp, sf);
            if (sf == 0) continue;
            // The socket and adapter headings wait until a failure code is really printed, so
            // neither appears with nothing under it. The flags are reset for each socket and each
            // adapter.
            bool socketShown = false;
            for (const AdapterStat& a : r.adapters[i]) {
                bool adapterShown = false;
                for (const auto& f : a.failures) {
                    // Summed before the detail check, because the brief form needs the count and
                    // skips the printing that follows.
                    byMessage[GetErrorCodeText(f.first).str()] += f.second;
                    if (!detail) continue;
                    if (!socketShown) sink.Print("SKT[%d]", i + 1), socketShown = true;
                    if (!adapterShown) sink.Print("    ADP[%016" PRIX64 "]", a.serial), adapterShown = true;
                    PrintFailCode(sink, f.first, f.second);
                }
            }
        }
    }
    // Only possible after the loop, since any site may still add to a message's count.
    if (!detail)
        for (const auto& m : byMessage) sink.Print("%s:%d", m.first.c_str(), int(m.second));
    return 0;
}
