// The record of one programmer ("site") the device manager knows. The device
// manager creates and frees records; everybody else holds plain pointers into
// its lists and reads and writes the fields directly.
#pragma once

#include "common/CSerial.h"
#include "common/platform/CString.h"
#include "common/CWorkThread.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

class CPylonDev;
class CDlgSiteBase;

// A programmer link is shared: whoever runs an exchange on it holds a
// reference for as long as it does, so a release never frees it under them.
using LinkRef = std::shared_ptr<CPylonDev>;

// Default TCP port of a programmer.
constexpr uint16_t kPylonNetPort = 61808;
constexpr int kMaxSiteSockets = 8;
constexpr int kOpSlots = 7;

#pragma pack(push, 1)
// The programmer's own settings, kept exactly as received.
struct SiteSettingBlock {
    uint16_t year;        // 0: no time stored
    uint8_t month;
    uint8_t day;
    uint8_t hour;
    uint8_t minute;
    uint8_t second;
    uint16_t backlight;   // 0 off, 1..4 seconds steps, above 4 always on
    uint8_t buzzer;
    uint8_t showTime;
    uint8_t notifyMode;   // socket lifetime: 0 disabled, 1 percent, 2 absolute
    uint32_t notifyPercent;
    uint32_t notifyAbsolute;
};
static_assert(sizeof(SiteSettingBlock) == 20);

struct OpDuration {
    uint32_t hours;
    uint8_t minutes;
    uint8_t seconds;
    uint32_t milliseconds;
};
static_assert(sizeof(OpDuration) == 10);

#pragma pack(pop)

// Per-socket adapter data. All bytes 0xFF: no data; a limit of 0xFFFFFFFF:
// the socket has no adapter data.
struct AdapterRecord {
    uint32_t current;
    uint32_t limit;
    uint32_t failCount;
    uint8_t flag;
    uint64_t serial;
};

// A site's adapter records as one consistent copy: how many the programmer
// reported last (at most kMaxSiteSockets) and the records themselves.
struct AdapterTable {
    uint32_t count;
    AdapterRecord records[kMaxSiteSockets];
};

struct SITEINFO {
    SITEINFO();
    ~SITEINFO();
    SITEINFO(const SITEINFO&) = delete;
    SITEINFO& operator=(const SITEINFO&) = delete;

    // Back to the defaults. The panel pointer is cleared, not freed, and the
    // record lets go of its link: their owner releases them first.
    void Reset();

    // The record's link, taken under the record's own lock; null when it has
    // none. A caller keeps the reference while it uses the link.
    LinkRef Link() const;
    void SetLink(LinkRef link);
    // The link, taken out of the record.
    LinkRef TakeLink();
    // A connected site (status 2 or 3) whose programmer cannot be reached:
    // its link is detached or closed since the connect.
    bool IsLinkLost() const;
    // Fields from the socket-active bytes to the test-loop settings, cleared
    // as one block by the statistics resets.
    void ClearStatistics();

    CString strSN;          // key by which sites are found (case-sensitive)
    CString strAlias;
    CString strType;        // programmer model; decides the socket count
    CString strEnterMode;
    uint32_t dwStatus;      // 0 idle, 1 offline working, 2 USB connected, 3 NET connected
    // The status is read and written only whole, through these two: a scan
    // or connect worker sets it while the windows and other workers read it.
    uint32_t Status() const { return std::atomic_ref<uint32_t>(const_cast<uint32_t&>(dwStatus)).load(); }
    void SetStatus(uint32_t status) { std::atomic_ref<uint32_t>(dwStatus).store(status); }
    uint32_t dwLinkFlags;   // bit 0 found on USB, bit 1 found on the network
    uint32_t dwScanPos;     // 1-based position in the scanned list
    CString strFwVersion, strFwDate, strSvnVersion, strBootVersion, strFlashSize, strHwVersion;
    CString strMAC, strIP, strNetMask, strGateway, strDNS, strPCIP, strPCName;
    uint32_t dwDHCP;
    CString strUsbLocation; // ties a USB programmer to its record
    CString strUsbHwId;
    SiteSettingBlock settings;

    // The panel the link reports to. The window thread sets and clears it
    // as panels come and go while the link's, job and poll workers read it:
    // a reader loads it once and uses what it loaded (a panel's core
    // outlives the panel's own workers).
    std::atomic<CDlgSiteBase*> pDlg{nullptr};

    // A socket's active byte (1 takes part in jobs). The panel sets them on
    // the GUI thread, the download and automation workers from the
    // programmer's answer, and the site job reads them while it runs: each
    // byte is read and written whole through these.
    uint8_t SktActive(int socket) const
    {
        return std::atomic_ref<uint8_t>(const_cast<uint8_t&>(sktActive[socket])).load(std::memory_order_relaxed);
    }
    void SetSktActive(int socket, uint8_t active)
    {
        std::atomic_ref<uint8_t>(sktActive[socket]).store(active, std::memory_order_relaxed);
    }

    // The pass and fail counts of an operation slot. The job that ran counts
    // its sockets on its own thread (the site job, the remote-control job)
    // while the operation window sums them on the GUI thread: each count is
    // read and written whole through these.
    uint32_t PassCount(int slot) const
    {
        return std::atomic_ref<uint32_t>(const_cast<uint32_t&>(passCount[slot])).load(std::memory_order_relaxed);
    }
    uint32_t FailCount(int slot) const
    {
        return std::atomic_ref<uint32_t>(const_cast<uint32_t&>(failCount[slot])).load(std::memory_order_relaxed);
    }
    void CountResult(int slot, bool pass)
    {
        std::atomic_ref<uint32_t>(pass ? passCount[slot] : failCount[slot]).fetch_add(1, std::memory_order_relaxed);
    }
    void ClearCounts(int slot)
    {
        std::atomic_ref<uint32_t>(passCount[slot]).store(0, std::memory_order_relaxed);
        std::atomic_ref<uint32_t>(failCount[slot]).store(0, std::memory_order_relaxed);
    }

    // A socket's result word (bit 0 busy, bit 1 pass, bit 2 fail). The
    // link's thread, the panel's job and poll workers and the remote job set
    // them while the GUI thread shows them; a job of a panel freed under it
    // may still end while the next panel's poll reports on the same site.
    // Each word is read and written whole through these.
    uint32_t SktResult(int socket) const
    {
        return std::atomic_ref<uint32_t>(const_cast<uint32_t&>(sktResult[socket])).load(std::memory_order_relaxed);
    }
    void SetSktResult(int socket, uint32_t word)
    {
        std::atomic_ref<uint32_t>(sktResult[socket]).store(word, std::memory_order_relaxed);
    }
    void ClearSktResults()
    {
        for (int p = 0; p < kMaxSiteSockets; ++p) SetSktResult(p, 0);
    }
    void CopySktResults(uint32_t (&words)[kMaxSiteSockets]) const
    {
        for (int p = 0; p < kMaxSiteSockets; ++p) words[p] = SktResult(p);
    }

    // The sockets whose failure the programmer itself reported (its result
    // word, request 157) during the site's last job command, bit p for
    // socket p. A result word of 4 may be the host's instead, for a command
    // whose results never came (its link lost, a programmer frozen, an
    // answer garbled): such a chip may hold the serial number it was sent.
    // The link's thread writes the mask during the command, the job reads it
    // after: read and written whole through these.
    uint32_t ReportedFailures() const
    {
        return std::atomic_ref<uint32_t>(const_cast<uint32_t&>(dwReportedFail)).load(std::memory_order_relaxed);
    }
    void SetReportedFailures(uint32_t mask)
    {
        std::atomic_ref<uint32_t>(dwReportedFail).store(mask, std::memory_order_relaxed);
    }

    // A socket's error code: the programmer's code for it in its last
    // report, or the code the last job that counted the socket counted it
    // under (0x4000 a pass). The link's thread and the job write them while
    // the remote-control server reads them for its client at any time: each
    // code is read and written whole through these.
    uint32_t SktErrCode(int socket) const
    {
        return std::atomic_ref<uint32_t>(const_cast<uint32_t&>(sktErrCode[socket])).load(std::memory_order_relaxed);
    }
    void SetSktErrCode(int socket, uint32_t code)
    {
        std::atomic_ref<uint32_t>(sktErrCode[socket]).store(code, std::memory_order_relaxed);
    }

    // The operation the site runs or ran last. The panel's job, the remote
    // job and the operation window set it on their threads while the panel
    // reads it on the GUI thread to colour its indicators: it is read and
    // written whole through these.
    uint32_t CurOp() const
    {
        return std::atomic_ref<uint32_t>(const_cast<uint32_t&>(dwCurOp)).load(std::memory_order_relaxed);
    }
    void SetCurOp(uint32_t operation)
    {
        std::atomic_ref<uint32_t>(dwCurOp).store(operation, std::memory_order_relaxed);
    }

    // Statistics block.
    uint8_t sktActive[kMaxSiteSockets];
    int32_t snIndex[kMaxSiteSockets];
    uint8_t sktCount;       // 1 or 8 by model, 0 for an unknown model
    uint32_t dwCurOp;
    uint32_t sktResult[kMaxSiteSockets];
    uint32_t dwReportedFail;
    uint32_t passCount[kOpSlots];
    uint32_t failCount[kOpSlots];
    uint32_t sktErrCode[kMaxSiteSockets];
    OpDuration opTime[kOpSlots];
    uint32_t dwAdpEnMask;
    uint32_t testLoop[6];   // enable, stop when failed, interval s, limit, start, current

    CString strProjChecksum;   // of the project last downloaded; empty = none
    CString strProjPath;
    // Why the latest project download to the site failed, as the operator
    // was told; empty after a pass and before any download.
    CString strProjFailure;
    // 1 once the project is on the programmer. The download thread sets it
    // while the automatic poll and the remote-control jobs read it.
    std::atomic<uint32_t> dwProjDownloaded;
    // Panel jobs under way on the site. A job outlives a panel freed while
    // it runs, and the automatic poll of the site's next panel asks the
    // programmer nothing until it has ended.
    std::atomic<int> jobsRunning{0};
    CWorkThread jobThread;     // runs remote-control jobs on this site
    CWorkThread customThread;  // runs remote custom commands on this site
    uint32_t dwGang16Mask;
    int32_t iBottomBoard;      // -1 not yet read, 0 none, 1 present
    char szBottomName[16];
    uint64_t qwBottomUID;
    CSerial uidStream;         // chip UIDs of the last UID reply
    CSerial allUidStream;      // chip UIDs of all sockets of the last all-UID reply
    uint32_t dwAllUIDFlag;     // 1 when allUidStream holds a complete reply
    // The adapter records come from the programmer's replies on the link's
    // thread while the operation window, the remote-control server and the
    // reports read them on theirs: everybody but the code that fills a
    // record no thread sees yet goes through Adapters() and the setters,
    // which copy the whole table under the adapter lock.
    AdapterTable Adapters() const;
    // Replaces the count and every record (serial numbers included).
    void SetAdapters(const AdapterTable& table);
    // Replaces the serial numbers only.
    void SetAdapterSerials(const uint64_t (&serials)[kMaxSiteSockets]);
    AdapterRecord adapters[kMaxSiteSockets];
    uint32_t dwCounterRequest; // set by the remote-control server before it asks for counters
    uint32_t dwAdpRecCount;
    CString strSDStatus;
    uint32_t dwSDSize;

    // TCP port the link connects to; the programmer's port unless a test or a
    // tool points the record elsewhere.
    uint16_t wNetPort;

    // Jobs in a row with at least one failed socket (the automatic stop
    // counts them), and the tick count at which a remote job started.
    uint32_t dwFailSequence;
    uint64_t qwJobStart;

private:
    mutable std::mutex m_adapterLock;
    mutable std::mutex m_linkLock;
    LinkRef pDev;           // set by the scans, let go by the device manager's release
};
