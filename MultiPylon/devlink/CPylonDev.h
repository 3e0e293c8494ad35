// One connection to a programmer, whatever the transport. The link owns the
// package buffer, the package sequence counter, the lock that keeps command
// exchanges on one link strictly sequential, the custom-tag handlers and the
// link state; the transports (TCP, USB) only move raw bytes.
//
// ZT package (little-endian, packed): 'Z' 'T', sequence u16, package length
// u16 (payload + 23), type u8 (1), message length u32, package count u32,
// package index u32, payload length u16, payload, trailer 0x55AA.
#pragma once

#include "common/CLogMsg.h"
#include "common/platform/CString.h"
#include "CmdMsg.h"
#include "DevLimits.h"
#include "ISiteReport.h"
#include "LinkPorts.h"
#include "common/platform/Sync.h"
#include "common/platform/TimeUtil.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <sys/uio.h>
#include <vector>

struct SITEINFO;
class CPylonDev;

// The time the programmer has for each message it sends: from the moment
// the host starts to wait for it (its command or its reply to a request has
// gone out) to the message's last byte, however many packages and reads it
// takes. A programmer that trickles its answer fails as a silent one does;
// one that sends a request (progress, a buffer read) now and then during a
// long command starts each message afresh. A request the host does not
// serve moves nothing on: the message after it must come by the same
// deadline, so repeating such a request never holds the command.
constexpr uint32_t kExchangeTimeoutMs = 10000;

// Handler of a custom tag that the programmer sends with request 163:
// (link, context given at registration, tag, length, data) -> 0 on success.
using CustomTagHandler = int32_t (*)(CPylonDev* link, void* context, uint32_t tag, uint32_t length,
                                     const uint8_t* data);

struct CustomTagEntry {
    uint32_t tag;
    CustomTagHandler handler;
    void* context;
};

// One socket's chip in a link's per-socket chip table: what the job events
// and the job record tell of it.
struct SktChipInfo {
    int socketNumber = -1;  // 1-based; -1 in a new record
    CString uid;            // upper-case hexadecimal text of the chip's UID
    CString snLabel;        // decimal text of the serial-number index written to it
};

// A run of bytes of an outgoing message; a message may be sent from several.
struct ByteSpan {
    const uint8_t* data;
    uint32_t length;
};

// One package on its way out, in runs: header, payload runs, trailer.
struct PackageRuns {
    const iovec* parts;
    int count;
    uint32_t length;  // of all runs: the package length
};

// Everything of one package but the payload bytes themselves.
struct ZTPackage {
    uint8_t signature[2];
    uint16_t sequence;
    uint16_t packageLength;
    uint8_t type;
    uint32_t messageLength;
    uint32_t packageCount;
    uint32_t packageIndex;
    uint16_t payloadLength;
    const uint8_t* payload;
    uint16_t trailer;
};

class CPylonDev : public CLogMsg {
public:
    CPylonDev();
    ~CPylonDev() override;
    CPylonDev(const CPylonDev&) = delete;
    CPylonDev& operator=(const CPylonDev&) = delete;

    virtual int Connect(SITEINFO* site) = 0;
    virtual int Disconnect() = 0;
    virtual int IsConnected() { return m_bConnected; }
    virtual int IsNetLink() = 0;
    // Exactly one whole package per call; 1 on success, 0 on failure.
    virtual int RawRead(uint8_t* buffer, uint32_t size, uint32_t* count) = 0;
    virtual int RawWrite(const uint8_t* bytes, uint32_t length, uint32_t* count) = 0;
    // Writes whole packages in order, each given in runs; returns how many
    // went out whole. For the first that did not, *result and *written are
    // what RawWrite gave for it. The base writes one package at a time
    // through RawWrite, put together in the package buffer; a transport that
    // writes scattered bytes hands them to the system from where they lie.
    virtual int RawWritePackages(const PackageRuns* packages, int count, int* result, uint32_t* written);
    static constexpr int kMaxPackageParts = 16;   // runs of one package
    static constexpr int kPackagesPerWrite = 8;   // packages of one RawWritePackages

    // 0 or a negative code.
    virtual int SendCmdMsg(CMDMSG* msg);
    virtual int ReceiveCmdMsg(CMDMSG* msg);
    // Bytes written (the whole length on success, less when a later package
    // failed) or -1 when not a single package went out.
    virtual int64_t WriteData(const uint8_t* bytes, uint32_t length);
    // The same for a message held in several runs: the packages are cut
    // from the runs in order, exactly as from one contiguous block.
    int64_t WriteSpans(const ByteSpan* spans, size_t count);
    // Payload bytes copied or a negative code; msgLength receives the
    // message length of the package header.
    virtual int ReadData(uint8_t* buffer, uint32_t size, uint32_t* msgLength);
    virtual int WritePackage(ZTPackage* package);
    virtual int ParserPackage(uint8_t* buffer, uint32_t size, const uint8_t* package, uint32_t count,
                              uint32_t* msgLength);

    // Takes whatever input waits on the link before a command goes out: the
    // rest of an earlier exchange that must not pass for this one's answer.
    // The number of bytes dropped; 0 where the transport holds no input.
    virtual uint32_t DrainInput() { return 0; }
    // Ends the transport at once, from any thread: a read or write running
    // on another thread fails, and so does every later one until the link is
    // connected again. The site stays. Clears the connected flag.
    virtual void CloseLink() { m_bConnected = 0; }
    // The host's own address of the connection as dotted text; empty where
    // the transport has none.
    virtual CString LocalAddress() { return CString(); }

    // The time the programmer has for each of its messages; kExchangeTimeoutMs
    // unless set.
    void SetExchangeTimeout(uint32_t ms) { m_exchangeTimeoutMs = ms; }
    uint32_t ExchangeTimeout() const { return m_exchangeTimeoutMs.load(); }
    // With hold, the next message of the programmer gets no deadline of its
    // own but keeps that of the message last received (a request that did
    // not move the command on). Set by the exchange after each request it
    // answers, cleared when an exchange begins.
    void HoldDeadline(bool hold) { m_holdDeadline = hold; }
    // The clock the exchange's deadlines are counted on, in milliseconds:
    // the tick count unless set (an empty clock sets it back). Set before
    // the link exchanges; called on the thread of the exchange.
    using Clock = std::function<uint64_t()>;
    void SetClock(Clock clock);
    uint64_t Now() const { return m_clock(); }

    // Detaches the link after its transport failed: logged once
    // ("DevSN=%s will be detached") and told to the ports' link watch, then
    // every command fails at once.
    void Detach();
    bool IsDetached() const { return m_bDetached.load() != 0; }

    // A released link takes no further exchange: DoCmd refuses it at once.
    // Set by the device manager when it lets the link go; never cleared.
    void MarkReleased() { m_bReleased = 1; }
    bool IsReleased() const { return m_bReleased.load() != 0; }

    // The custom-tag table holds at most one entry per tag. The lookup copies
    // the entry out so that a handler runs without the table's lock.
    int SetCustomTag(uint32_t tag, CustomTagHandler handler, void* context);
    int RemoveCustomTag(uint32_t tag);
    bool FindCustomTag(uint32_t tag, CustomTagEntry* entry) const;
    size_t CustomTagCount() const;

    // A block for the data of a reply the host serves, kept with the link so
    // that a programmer streaming buffer reads does not make the host map
    // fresh memory for every request. Null when it cannot be had. A block
    // above kKeptReplyBlock is given back at the end of each exchange.
    uint8_t* LendReplyBlock(uint32_t size);
    void TrimReplyBlock();
    static constexpr uint32_t kKeptReplyBlock = 8u << 20;

    // Sequence number of the next package written.
    uint16_t GetSequence() const { return m_wSequence; }
    void SetSequence(uint16_t sequence) { m_wSequence = sequence; }
    const SITEINFO* GetSite() const { return m_pSite; }
    SITEINFO* GetSite() { return m_pSite; }
    // "DevSN" of the log texts; empty without a site.
    CString SiteSN() const;
    CString SiteAlias() const;

    uint32_t m_dwSNMode = 0;        // first word of the last serial-number setting sent
    std::atomic<int> m_bConnected{0}; // read and cleared from any thread
    SITEINFO* m_pSite = nullptr;    // set by a successful connect
    CCriticalSection m_csExchange;  // held by DoCmd for a whole command exchange
    uint32_t m_dwCurCmd = 0;        // code of the latest DoCmd; under m_csExchange
    int32_t m_iLastError = 0;       // -101 failed send, -100 failed receive, in the latest DoCmd
    // A package write failed or the transport broke (read or write error,
    // connection reset, no answer in time): nothing is sent any more until
    // the link is connected again. Set by the link's worker, read anywhere.
    std::atomic<int> m_bDetached{0};
    std::map<uint32_t, CString> m_mapUID;       // socket number 1..8 -> UID text
    // Set while the all-UID fetch runs: the socket error codes the
    // programmer reports meanwhile are not results of a job.
    int m_bUIDFetch = 0;
    // The socket error codes the programmer reported in the exchange under
    // way, held for the report model: they count once the command's answer
    // has come. A command cut short (its link lost) hands none over; its
    // sockets count as the job that ran it counts them. Only the thread
    // that holds the exchange touches them.
    std::vector<SktCodeReport> m_heldCodeReports;
    // While a job's own command runs (DoJobCmd): where those codes go
    // instead of the report model, for the job to count each socket once
    // with its own verdict; the socket results of such a command also mark
    // the site's ReportedFailures. Under m_csExchange.
    SktCodeReport* m_jobCodes = nullptr;
    // Per-socket chip table, socket index 0..7. The site job of the site
    // fills it and its job events read it, both on the thread that runs the
    // site's job; it has no lock of its own. A lookup of a socket without a
    // record makes an empty one.
    std::map<int, SktChipInfo> m_mapSktChip;

    // The ports of the layers above (report model, security solution); none
    // when the link was made outside a device manager and none was given.
    void SetPorts(const LinkPorts* ports) { m_ports = ports; }
    class ISiteReport* ReportPort() const { return m_ports ? m_ports->report : nullptr; }
    class ISecureCommit* SecurePort() const { return m_ports ? m_ports->secure : nullptr; }

    // Security sub-command 0x10000000: one NAND page of 2048 bytes encoded
    // with its error-correction bytes into 2112 by the encoder library
    // "thirdparty/nand_encode.so" (loaded for the request). 0 with the page
    // as the reply's data block; -3 other sizes, -1 no encoder, -13 no
    // memory, or the encoder's own non-zero result (the reply then empty).
    int HandleNandBchEncode(uint32_t inLength, const uint8_t* in, uint32_t outLength, CMDMSG* reply);

protected:
    uint8_t* PackageBuffer() { return m_pkgBuf; }
    // The time on the link's clock (Now) by which the package a transport reads
    // must be whole: the deadline of the message being received, or, for a
    // read outside a message, one time-out from now.
    uint64_t ReadDeadline() const;
    // Whether a package of the message being received has come already.
    bool MessageStarted() const { return m_rxIndex > 0; }
    // Logs a read given up at its deadline: what came of the message, and
    // how long after the wait for it began.
    void LogReadTimeout(const char* transport, uint64_t deadline, bool packageStarted);
    // A new connection: the peer's sequence numbers start afresh.
    void ResetReceiveState()
    {
        m_rxLastSeq = -1;
        m_rxIndex = 0;
    }

private:
    // Numbers the package and writes its header to `head`.
    void HeadPackage(ZTPackage* package, uint8_t* head);
    // Logs a package that did not go out whole and detaches the link: -22.
    int PackageFailed(const PackageRuns& package, int result, uint32_t written);

public:

private:
    uint8_t m_pkgBuf[kPackageBufferSize];
    // Headers of the packages of one write; a package put together in the
    // package buffer gets its header copied to the front of it.
    uint8_t m_heads[kPackagesPerWrite][kPackageHeaderSize];
    uint16_t m_wSequence = 1;
    const LinkPorts* m_ports = nullptr;
    uint8_t* m_replyBlock = nullptr;
    uint32_t m_replyBlockSize = 0;
    mutable std::mutex m_tagLock;
    std::vector<CustomTagEntry> m_customTags;
    std::atomic<int> m_bReleased{0};
    // The package reader's place in the peer's stream, for its log lines:
    // the sequence number of the last package taken (-1 none yet on this
    // connection) and the index the next package of the message should carry.
    int32_t m_rxLastSeq = -1;
    uint32_t m_rxIndex = 0;
    std::atomic<uint32_t> m_exchangeTimeoutMs{kExchangeTimeoutMs};
    // While a message is received: the tick by which it must be whole; 0
    // otherwise. Only the thread that holds the exchange touches it.
    uint64_t m_rxDeadline = 0;
    // The deadline of the message last received, and whether the next one
    // keeps it; same thread as m_rxDeadline.
    uint64_t m_lastRxDeadline = 0;
    bool m_holdDeadline = false;
    Clock m_clock = GetTickCount64;
};
