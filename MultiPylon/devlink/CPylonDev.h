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
#include "LinkPorts.h"
#include "common/platform/Sync.h"

#include <cstdint>
#include <map>
#include <mutex>
#include <sys/uio.h>
#include <vector>

struct SITEINFO;
class CPylonDev;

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
    // Writes one package given in runs (header, payload runs, trailer) as
    // RawWrite writes it whole; 1 when every byte went out. The base gathers
    // the runs in the package buffer and calls RawWrite; a transport that
    // writes scattered bytes itself sends them from where they lie.
    virtual int RawWriteV(const iovec* parts, int count, uint32_t* written);
    static constexpr int kMaxPackageParts = 16;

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
    int m_bConnected = 0;
    SITEINFO* m_pSite = nullptr;    // set by a successful connect
    CCriticalSection m_csExchange;  // held by DoCmd for a whole command exchange
    uint32_t m_dwCurCmd = 0;        // code of the latest DoCmd
    int32_t m_iLastError = 0;       // -101 failed send, -100 failed receive, in the latest DoCmd
    int m_bDetached = 0;            // a package write failed: nothing is sent any more
    std::map<uint32_t, CString> m_mapUID;       // socket number 1..8 -> UID text
    // Set while the all-UID fetch runs: the socket error codes the
    // programmer reports meanwhile are not results of a job.
    int m_bUIDFetch = 0;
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

protected:
    uint8_t* PackageBuffer() { return m_pkgBuf; }

private:
    // Numbers and writes one package whose payload is given in runs (at
    // most kMaxPackageParts - 2 of them).
    int SendPackage(ZTPackage* package, const iovec* payload, int runs);

public:

private:
    uint8_t m_pkgBuf[kPackageBufferSize];
    uint16_t m_wSequence = 1;
    const LinkPorts* m_ports = nullptr;
    uint8_t* m_replyBlock = nullptr;
    uint32_t m_replyBlockSize = 0;
    mutable std::mutex m_tagLock;
    std::vector<CustomTagEntry> m_customTags;
};
