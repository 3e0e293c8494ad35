/*
 * Takes in what a programmer reports about its sockets and adapters and passes results on to the
 * site report. OnSktErrorCodes writes the codes to the site record and, where they count, parks
 * them in m_heldCodeReports. HandOverCodeReports later merges them into the job record that
 * DoJobCmd hung on the link, or sends them to the report port when no job is running.
 * ReportJobVerdicts combines such job codes with pass and fail masks into one update. The adapter
 * handlers replace the record's adapter table or serial numbers as a whole.
 */
#include "SiteTags.h"
#include "CPylonDev.h"
#include "CmdExchange.h"
#include "ISiteReport.h"
#include "SiteInfoReader.h"
#include "SITEINFO.h"
#include "common/CQJException.h"
#include "common/CSerial.h"
#include "common/LogFolders.h"
#include "common/ReturnCodes.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr uint32_t kCmdInsertionCheck = 57;
constexpr uint32_t kCmdCustom = 163;

// A non-null context must point to a SITEINFO and wins over the link's own record, which lets the
// adapter handlers work without a link.
SITEINFO* SiteOf(CPylonDev* link, void* context)
{
    if (context) return static_cast<SITEINFO*>(context);
    return link ? link->GetSite() : nullptr;
}

// A copy of the tag's data to read from; every read below is checked
// against it. Each handler reads everything it needs before it writes the
// record, so data that end too soon leave the record as it was.
CSerial Stream(uint32_t length, const uint8_t* data)
{
    CSerial in;
    if (length && data) in.SerialInBuff(length, data);
    return in;
}

} // namespace

int32_t OnSktErrorCodes(CPylonDev* link, void* context, uint32_t, uint32_t length, const uint8_t* data)
{
    SITEINFO* site = SiteOf(link, context);
    // Unlike the adapter handlers, this one needs the link even when a context is given, because
    // the current command and the held reports live there.
    if (!site || !link) return -1;
    uint32_t codes[kMaxSiteSockets] = {};
    uint32_t n = 0;
    // Reading stops at kMaxSiteSockets codes or at the end of the data. A tail of one to three
    // bytes makes the read throw, so 10 bytes store nothing although two codes were whole.
    try {
        CSerial in = Stream(length, data);
        while (n < kMaxSiteSockets && in.GetLength() > 0) in >> codes[n++];
    } catch (const CQJException&) {
        link->PrintLog(2, "[Site:%s]Socket error codes: %u bytes is not a whole number of codes",
                       site->strAlias.GetString(), length);
        return -1;
    }

    CString line;
    line.Format("[Site:%s]", site->strAlias.GetString());
    uint32_t mask = 0;
    for (uint32_t i = 0; i < n; ++i) {
        // An active socket's 0 is turned into the pass code, because the later steps read 0 as
        // "nothing reported". The mask collects the active sockets: sockets 0 and 2 give 0x05.
        if (site->SktActive(i) == 1) {
            if (codes[i] == 0) codes[i] = kReportCodePass;
            mask |= 1u << i;
        }
        site->SetSktErrCode(int(i), codes[i]);
        line.AppendFormat("S[%d]EC=0x%04X ", int(i + 1), codes[i]);
    }

    const bool insertion = link->m_dwCurCmd == kCmdInsertionCheck;
    // Codes from an insertion check or a UID fetch are still stored and logged, but never held for
    // counting.
    if (insertion || (link->m_dwCurCmd == kCmdCustom && link->m_bUIDFetch)) {
        link->PrintLog(0, "Doing %s, Do Not Need to Add the Result Counter To Report, AdpEn[0x%02X]",
                       insertion ? "Insertion Check" : "CustomTag", mask);
    } else if (link->ReportPort() || link->m_jobCodes) {
        // Counted once the command's answer has come (HandOverCodeReports).
        SktCodeReport held;
        held.count = int(n);
        std::memcpy(held.codes, codes, sizeof held.codes);
        // The adapter records are copied together with the codes, so a table replaced before the
        // hand-over does not change which adapters the codes belong to.
        const AdapterTable adapters = site->Adapters();
        std::memcpy(held.adapters, adapters.records, sizeof held.adapters);
        link->m_heldCodeReports.push_back(held);
    }

    line.AppendFormat("AdpEn:0x%02X", mask);
    link->PrintLog(0, "%s", line.GetString());
    PrintSiteLog(1, site->strAlias, "%s", line.GetString());
    return 0;
}

void HandOverCodeReports(CPylonDev* link, bool answered)
{
    if (!link || link->m_heldCodeReports.empty()) return;
    std::vector<SktCodeReport> held;
    // Emptying the link's list before any of the returns below keeps these reports from being
    // counted with a later command.
    held.swap(link->m_heldCodeReports);
    const SITEINFO* site = link->GetSite();
    ISiteReport* report = link->ReportPort();
    if (!site || (!report && !link->m_jobCodes)) return;
    if (!answered) {
        link->PrintLog(1,
                       "[Site:%s]Command=%u ended without its answer: the socket error codes it reported are not "
                       "counted",
                       site->strAlias.GetString(), link->m_dwCurCmd);
        return;
    }
    // A running job takes the codes instead of the report port, so they are not sent to UpdateSite
    // from here.
    if (SktCodeReport* job = link->m_jobCodes) {
        // A programmer that reports twice in one command still has each
        // socket counted once: its last word for the socket holds.
        for (const SktCodeReport& r : held) {
            const int n = std::min(r.count, int(kMaxSiteSockets));
            for (int i = 0; i < n; ++i) {
                // A 0 does not erase an earlier code: reports of {5, 0} and then {0, 7} merge to
                // {5, 7}.
                if (r.codes[i] == 0) continue;
                job->codes[i] = r.codes[i];
                job->adapters[i] = r.adapters[i];
            }
            job->count = std::max(job->count, n);
        }
        return;
    }
    for (const SktCodeReport& r : held) report->UpdateSite(site->strSN, r.codes, r.adapters, r.count);
}

int DoJobCmd(uint32_t cmd, CPylonDev* link, SktCodeReport& codes)
{
    // Cleared first, so a missing link or a command without reports leaves an empty record and not
    // the last job's codes.
    codes = SktCodeReport();
    if (!link) return DoCmd(cmd, link, nullptr, 0, nullptr);
    // The exchange lock (recursive) keeps the codes of other threads'
    // commands on this link out of the job's.
    std::lock_guard<CCriticalSection> lock(link->m_csExchange);
    if (SITEINFO* site = link->GetSite()) site->SetReportedFailures(0);
    link->m_jobCodes = &codes;
    const int r = DoCmd(cmd, link, nullptr, 0, nullptr);
    // Detached while the lock is still held, so a later command on this link cannot write into a
    // record that belongs to this caller.
    link->m_jobCodes = nullptr;
    return r;
}

uint32_t JobFailureCode(int32_t code)
{
    // A failure that arrives with code 0 would look like success, so it gets the general failure
    // code. Negative codes keep their bit pattern, -38 becoming 0xFFFFFFDA, before the fail bit is
    // set.
    if (code == 0) code = rcode::kOperationFailed;
    return uint32_t(code) | kReportCodeFailBit;
}

int ReportJobVerdicts(ISiteReport* report, SITEINFO& site, uint32_t passMask, uint32_t failMask, int32_t code,
                      const SktCodeReport* codes)
{
    // With no socket judged, neither the site record nor the report is touched.
    if ((passMask | failMask) == 0) return 0;
    const int n = site.sktCount < kMaxSiteSockets ? site.sktCount : kMaxSiteSockets;
    uint32_t out[kMaxSiteSockets] = {};
    AdapterRecord adapters[kMaxSiteSockets];
    const AdapterTable table = site.Adapters();
    for (int i = 0; i < n; ++i) {
        // The adapter noted along with a socket's code is preferred; the site's current table
        // fills in for sockets that reported nothing.
        const bool reported = codes && i < codes->count && codes->codes[i] != 0;
        adapters[i] = reported ? codes->adapters[i] : table.records[i];
        // Pass wins when a socket is in both masks: pass 0x01 with fail 0x03 passes socket 0 and
        // fails socket 1. A failed socket keeps its own reported code only if that has the fail
        // bit, otherwise the job's code is used. A socket in neither mask goes out as 0 and keeps
        // its stored code.
        if (passMask & (1u << i)) out[i] = kReportCodePass;
        else if (failMask & (1u << i))
            out[i] = reported && (codes->codes[i] & kReportCodeFailBit) ? codes->codes[i] : JobFailureCode(code);
        else continue;
        site.SetSktErrCode(i, out[i]);
    }
    // Without a report the codes have still been written to the site record.
    return report ? report->UpdateSite(site.strSN, out, adapters, n) : 0;
}

int32_t OnAdapterCounters(CPylonDev* link, void* context, uint32_t, uint32_t length, const uint8_t* data)
{
    SITEINFO* site = SiteOf(link, context);
    if (!site) return -1;
    uint32_t count = 0, used = 0;
    uint32_t pairs[kMaxSiteSockets][2] = {};
    try {
        CSerial in = Stream(length, data);
        in >> count;
        // The count comes from the data, so it is limited before it is used as an index; pairs
        // beyond the limit stay unread.
        used = std::min<uint32_t>(count, kMaxSiteSockets);
        for (uint32_t i = 0; i < used; ++i) in >> pairs[i][0] >> pairs[i][1];
    } catch (const CQJException&) {
        if (link) link->PrintLog(2, "[Site:%s]Adapter counters: %u bytes is too short", site->strAlias.GetString(), length);
        return -1;
    }
    AdapterTable table;
    // Fields this data does not carry, such as failCount and flag, are left as all ones, since 0
    // could pass for a real value.
    std::memset(&table, 0xFF, sizeof table);
    table.count = used;
    for (uint32_t i = 0; i < used; ++i) {
        table.records[i].current = pairs[i][0];
        table.records[i].limit = pairs[i][1];
    }
    site->SetAdapters(table);
    return 0;
}

int32_t OnAdapterInfoBlocks(CPylonDev* link, void* context, uint32_t, uint32_t length, const uint8_t* data)
{
    SITEINFO* site = SiteOf(link, context);
    if (!site) return -1;
    // Holds the 13 bytes used from each block: three 4-byte words and the flag byte.
    struct Head {
        uint32_t current, limit, fail;
        uint8_t flag;
    } blocks[kMaxSiteSockets] = {};
    uint32_t used = 0;
    try {
        CSerial in = Stream(length, data);
        // The blocks start after four bytes, of which only the first, the count, is used.
        uint8_t count = 0, unused8 = 0;
        uint16_t unused16 = 0;
        in >> count >> unused8 >> unused16;
        used = std::min<uint32_t>(count, kMaxSiteSockets);
        for (uint32_t i = 0; i < used; ++i) {
            uint8_t rest[kAdapterInfoBlockSize - 13];
            in >> blocks[i].current >> blocks[i].limit >> blocks[i].fail >> blocks[i].flag;
            // The remainder is read only to move on, so that the next block starts at its own
            // first byte.
            in.SerialOutBuff(sizeof rest, rest);
        }
    } catch (const CQJException&) {
        if (link) link->PrintLog(2, "[Site:%s]Adapter information: %u bytes is too short", site->strAlias.GetString(), length);
        return -1;
    }
    AdapterTable table;
    std::memset(&table, 0xFF, sizeof table);
    table.count = used;
    for (uint32_t i = 0; i < used; ++i) {
        table.records[i].current = blocks[i].current;
        table.records[i].limit = blocks[i].limit;
        table.records[i].failCount = blocks[i].fail;
        table.records[i].flag = blocks[i].flag;
    }
    site->SetAdapters(table);
    return 0;
}

int32_t OnAdapterSerials(CPylonDev* link, void* context, uint32_t, uint32_t length, const uint8_t* data)
{
    SITEINFO* site = SiteOf(link, context);
    if (!site) return -1;
    uint64_t serials[kMaxSiteSockets] = {};
    try {
        CSerial in = Stream(length, data);
        // The data has no count: kMaxSiteSockets serial numbers of 8 bytes each must be present,
        // and fewer are refused as a whole.
        for (uint64_t& s : serials) in >> s;
    } catch (const CQJException&) {
        if (link) link->PrintLog(2, "[Site:%s]Adapter serial numbers: %u bytes is too short", site->strAlias.GetString(), length);
        return -1;
    }
    site->SetAdapterSerials(serials);
    return 0;
}

int RequestAdapterRecords(CPylonDev* link)
{
    if (!link) return -1;
    // Without a site record the version test gives 0, so TAG_ADP_COUNTER is used, as for older
    // firmware.
    const uint32_t counters = CheckFirmwareVersion(link, "V0.75") ? TAG_ADP_COUNTER_BLOCKS : TAG_ADP_COUNTER;
    const int first = CustomDoCmd(link, counters, nullptr, 0);
    // Sent even if the first request failed; the first error is the one returned.
    const int second = CustomDoCmd(link, TAG_ADP_SERIALS, nullptr, 0);
    return first != 0 ? first : second;
}
