#include "CPylonDev.h"
#include "ILinkWatch.h"
#include "common/platform/LeBytes.h"
#include "common/CSerial.h"
#include "SITEINFO.h"
#include "common/ReturnCodes.h"
#include "common/platform/TimeUtil.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace {
struct FreeDeleter {
    void operator()(void* p) const { std::free(p); }
};
} // namespace

CPylonDev::CPylonDev() { std::memset(m_pkgBuf, 0, sizeof m_pkgBuf); }

void CPylonDev::SetClock(Clock clock) { m_clock = clock ? std::move(clock) : Clock(GetTickCount64); }

CPylonDev::~CPylonDev()
{
    std::free(m_replyBlock);
    std::memset(m_pkgBuf, 0, sizeof m_pkgBuf);
    m_wSequence = 1;
    m_bConnected = 0;
    m_pSite = nullptr;
}

CString CPylonDev::SiteSN() const { return m_pSite ? m_pSite->strSN : CString(); }
CString CPylonDev::SiteAlias() const { return m_pSite ? m_pSite->strAlias : CString(); }

uint8_t* CPylonDev::LendReplyBlock(uint32_t size)
{
    if (size > m_replyBlockSize) {
        std::free(m_replyBlock);
        m_replyBlock = static_cast<uint8_t*>(std::malloc(size));
        m_replyBlockSize = m_replyBlock ? size : 0;
    }
    return m_replyBlock;
}

void CPylonDev::TrimReplyBlock()
{
    if (m_replyBlockSize > kKeptReplyBlock) {
        std::free(m_replyBlock);
        m_replyBlock = nullptr;
        m_replyBlockSize = 0;
    }
}

int CPylonDev::SetCustomTag(uint32_t tag, CustomTagHandler handler, void* context)
{
    if (!handler) return rcode::link::kBadArgument;
    std::lock_guard<std::mutex> l(m_tagLock);
    for (auto& e : m_customTags) {
        if (e.tag == tag) {
            e.handler = handler;
            e.context = context;
            return 0;
        }
    }
    m_customTags.push_back(CustomTagEntry{tag, handler, context});
    return 0;
}

int CPylonDev::RemoveCustomTag(uint32_t tag)
{
    std::lock_guard<std::mutex> l(m_tagLock);
    std::erase_if(m_customTags, [tag](const CustomTagEntry& e) { return e.tag == tag; });
    return 0;
}

bool CPylonDev::FindCustomTag(uint32_t tag, CustomTagEntry* entry) const
{
    std::lock_guard<std::mutex> l(m_tagLock);
    for (const auto& e : m_customTags) {
        if (e.tag == tag) {
            if (entry) *entry = e;
            return true;
        }
    }
    return false;
}

size_t CPylonDev::CustomTagCount() const
{
    std::lock_guard<std::mutex> l(m_tagLock);
    return m_customTags.size();
}

int CPylonDev::WritePackage(ZTPackage* pkg)
{
    if (pkg->payloadLength > kMaxPackagePayload) {
        PrintLog(2, "Package Total Length is larger than 0x%x", 0x10000);
        return rcode::link::kPackageTooLarge;
    }
    HeadPackage(pkg, m_heads[0]);
    uint8_t trailer[2];
    Put16(trailer, pkg->trailer);
    iovec parts[3];
    int count = 0;
    parts[count++] = {m_heads[0], kPackageHeaderSize};
    if (pkg->payloadLength) parts[count++] = {const_cast<uint8_t*>(pkg->payload), pkg->payloadLength};
    parts[count++] = {trailer, sizeof trailer};
    const PackageRuns one{parts, count, pkg->packageLength};
    int result = 1;
    uint32_t written = 0;
    if (RawWritePackages(&one, 1, &result, &written) == 1) return rcode::kOk;
    return PackageFailed(one, result, written);
}

void CPylonDev::HeadPackage(ZTPackage* pkg, uint8_t* p)
{
    pkg->signature[0] = 'Z';
    pkg->signature[1] = 'T';
    pkg->packageLength = uint16_t(pkg->payloadLength + kPackageOverhead);
    pkg->sequence = m_wSequence++;
    p[0] = pkg->signature[0];
    p[1] = pkg->signature[1];
    Put16(p + 2, pkg->sequence);
    Put16(p + 4, pkg->packageLength);
    p[6] = pkg->type;
    Put32(p + 7, pkg->messageLength);
    Put32(p + 11, pkg->packageCount);
    Put32(p + 15, pkg->packageIndex);
    Put16(p + 19, pkg->payloadLength);
}

int CPylonDev::RawWritePackages(const PackageRuns* packages, int count, int* result, uint32_t* written)
{
    for (int k = 0; k < count; ++k) {
        // The runs behind one another in the package buffer; a run that
        // already lies in its place there is not moved.
        const PackageRuns& pkg = packages[k];
        uint32_t at = 0;
        for (int i = 0; i < pkg.count; ++i) {
            const size_t n = pkg.parts[i].iov_len;
            if (n > sizeof m_pkgBuf - at) {
                *result = 0;
                *written = 0;
                return k;
            }
            if (n && pkg.parts[i].iov_base != m_pkgBuf + at) std::memmove(m_pkgBuf + at, pkg.parts[i].iov_base, n);
            at += uint32_t(n);
        }
        *written = 0;
        *result = RawWrite(m_pkgBuf, at, written);
        if (*result != 1 || *written != at) return k;
    }
    return count;
}

int CPylonDev::PackageFailed(const PackageRuns& pkg, int result, uint32_t written)
{
    if (result == 0) {
        // The first payload bytes, for the log: the runs between header and
        // trailer.
        uint8_t head[64] = {};
        uint32_t have = 0;
        for (int i = 1; i + 1 < pkg.count && have < sizeof head; ++i) {
            const uint32_t n = uint32_t(std::min<size_t>(pkg.parts[i].iov_len, sizeof head - have));
            std::memcpy(head + have, pkg.parts[i].iov_base, n);
            have += n;
        }
        uint32_t first = have >= 4 ? Get32(head) : 0;
        PrintLog(2, "DevSN=%s Write Package Error, CmdSend=%d, Data is show as followed", SiteSN().GetString(),
                 int(first));
        PrintHex(2, head, int(have), 16);
    } else {
        PrintLog(2, "DevSN=%s Write Package Error NeedWrite=%d, ActualWrite=%d", SiteSN().GetString(),
                 int(pkg.length), int(written));
    }
    Detach();
    return rcode::link::kPackageWriteFailed;
}

uint64_t CPylonDev::ReadDeadline() const
{
    return m_rxDeadline ? m_rxDeadline : Now() + m_exchangeTimeoutMs.load();
}

void CPylonDev::LogReadTimeout(const char* transport, uint64_t deadline, bool packageStarted)
{
    const uint32_t timeout = m_exchangeTimeoutMs.load();
    const uint64_t now = Now();
    const uint64_t since = deadline > timeout ? deadline - timeout : 0;
    const double secs = double(now > since ? now - since : 0) / 1000.0;
    if (!packageStarted && !MessageStarted())
        PrintLog(2, "%s Timeout: Cmd=%u received nothing in %.1f s", transport, m_dwCurCmd, secs);
    else
        PrintLog(2, "%s Timeout: Cmd=%u the message was not whole in %.1f s", transport, m_dwCurCmd, secs);
}

void CPylonDev::Detach()
{
    if (m_bDetached.exchange(1) != 0) return;
    PrintLog(2, "DevSN=%s will be detached", SiteSN().GetString());
    // Whatever exchange found it, the site is lost for every window at once.
    if (m_ports && m_ports->watch) m_ports->watch->LinkLost(*this);
}

int64_t CPylonDev::WriteData(const uint8_t* bytes, uint32_t length)
{
    if (!bytes || length == 0) {
        PrintLog(2, "WriteData Error: Parameter Error");
        return rcode::link::kBadArgument;
    }
    ByteSpan all{bytes, length};
    return WriteSpans(&all, 1);
}

int64_t CPylonDev::WriteSpans(const ByteSpan* spans, size_t count)
{
    uint64_t total = 0;
    for (size_t i = 0; i < count; ++i) total += spans[i].length;
    if (total == 0 || total > 0xFFFFFFFFull) {
        PrintLog(2, "WriteData Error: Parameter Error");
        return rcode::link::kBadArgument;
    }
    const uint32_t length = uint32_t(total);
    ZTPackage pkg{};
    pkg.type = 1;
    pkg.messageLength = length;
    pkg.packageCount = uint32_t((uint64_t(length) + kMaxPackagePayload - 1) / kMaxPackagePayload);
    pkg.packageIndex = 0;
    pkg.trailer = kPackageTrailer;
    uint8_t trailer[2];
    Put16(trailer, kPackageTrailer);
    constexpr int kMaxRuns = kMaxPackageParts - 2;
    iovec parts[kPackagesPerWrite * kMaxPackageParts];
    PackageRuns batch[kPackagesPerWrite];
    size_t span = 0;
    uint32_t spanOffset = 0;
    uint32_t done = 0;
    while (done < length) {
        // Up to kPackagesPerWrite packages for one write, their payloads
        // cut from the spans in order. No byte is copied unless a package
        // would take more runs than it may have: its payload is then put
        // together in the package buffer, and it goes out on its own.
        int packages = 0, used = 0;
        uint32_t queued = 0;
        const uint16_t firstSequence = m_wSequence;
        while (packages < kPackagesPerWrite && done + queued < length) {
            const uint32_t n = std::min(length - done - queued, kMaxPackagePayload);
            iovec* runs = parts + used + 1;
            int count = 0;
            uint32_t filled = 0;
            uint8_t* packed = nullptr;
            size_t markSpan = span;
            uint32_t markOffset = spanOffset;
            while (filled < n) {
                const ByteSpan& s = spans[span];
                const uint32_t take = std::min(n - filled, s.length - spanOffset);
                if (take) {
                    if (!packed && count == kMaxRuns) {
                        if (packages > 0) break;  // goes out in a write of its own
                        packed = m_pkgBuf + kPackageHeaderSize;
                        uint32_t at = 0;
                        for (int i = 0; i < count; ++i) {
                            std::memcpy(packed + at, runs[i].iov_base, runs[i].iov_len);
                            at += uint32_t(runs[i].iov_len);
                        }
                    }
                    if (packed) std::memcpy(packed + filled, s.data + spanOffset, take);
                    else runs[count++] = {const_cast<uint8_t*>(s.data + spanOffset), take};
                }
                filled += take;
                spanOffset += take;
                if (spanOffset == s.length) {
                    ++span;
                    spanOffset = 0;
                }
            }
            if (filled < n) {
                span = markSpan;
                spanOffset = markOffset;
                break;
            }
            if (packed) {
                runs[0] = {packed, n};
                count = 1;
            }
            pkg.payloadLength = uint16_t(n);
            pkg.payload = count ? static_cast<const uint8_t*>(runs[0].iov_base) : nullptr;
            HeadPackage(&pkg, m_heads[packages]);
            parts[used] = {m_heads[packages], kPackageHeaderSize};
            runs[count] = {trailer, sizeof trailer};
            batch[packages] = {parts + used, count + 2, pkg.packageLength};
            used += count + 2;
            ++packages;
            ++pkg.packageIndex;
            queued += n;
            if (packed) break;
        }
        int result = 1;
        uint32_t written = 0;
        const int sent = RawWritePackages(batch, packages, &result, &written);
        for (int k = 0; k < sent; ++k) done += batch[k].length - kPackageOverhead;
        if (sent < packages) {
            // The packages behind the failed one were never tried.
            m_wSequence = uint16_t(firstSequence + sent + 1);
            PackageFailed(batch[sent], result, written);
            break;
        }
    }
    if (done == 0) return rcode::kFailed;
    return done;
}

int CPylonDev::ReadData(uint8_t* buffer, uint32_t size, uint32_t* msgLength)
{
    if (!buffer || size == 0) {
        PrintLog(2, "ReadData Error: Parameter Error");
        return rcode::link::kBadArgument;
    }
    uint32_t want = uint32_t(std::min<uint64_t>(uint64_t(size) + kPackageOverhead, kPackageBufferSize));
    uint32_t count = 0;
    if (RawRead(m_pkgBuf, want, &count) == 0) {
        PrintLog(2, "ReadData Error: Read Data From Device Failed");
        return rcode::kFailed;
    }
    const int n = ParserPackage(buffer, size, m_pkgBuf, std::min<uint32_t>(count, kPackageBufferSize), msgLength);
    if (n < 0) return n;
    // The programmer's numbering is its own: a sequence number that does not
    // follow the last one, an odd type or an index out of order is logged
    // and the package taken, in the order it came. What is left of an
    // earlier exchange is dropped before each command goes out.
    const uint16_t sequence = Get16(m_pkgBuf + 2);
    const uint32_t index = Get32(m_pkgBuf + 15);
    if (m_pkgBuf[6] != 1) PrintLog(1, "ReadData: Package Type=%u Is Not 1", unsigned(m_pkgBuf[6]));
    if (index != m_rxIndex) PrintLog(1, "ReadData: Package Index=%u, Expected=%u", index, m_rxIndex);
    if (m_rxLastSeq >= 0 && sequence != uint16_t(m_rxLastSeq + 1))
        PrintLog(1, "ReadData: Package Sequence=%u, Last=%d", unsigned(sequence), int(m_rxLastSeq));
    m_rxLastSeq = sequence;
    ++m_rxIndex;
    return n;
}

int CPylonDev::ParserPackage(uint8_t* buffer, uint32_t size, const uint8_t* pkg, uint32_t count,
                             uint32_t* msgLength)
{
    if (!buffer) {
        PrintLog(2, "ParserPackage Error: Parameter Error");
        return rcode::link::kBadArgument;
    }
    // A package shorter than its header and trailer carries nothing we could
    // trust; the length check below reports it like any other length error.
    const bool whole = pkg && count >= kPackageOverhead;
    const uint32_t messageLength = whole ? Get32(pkg + 7) : 0;
    if (msgLength) *msgLength = messageLength;
    const uint32_t packageLength = (pkg && count >= 6) ? Get16(pkg + 4) : 0;
    if (!whole || packageLength != count) {
        PrintLog(2, "ParserPackage Error: Data Error PackLen=0x%x, PackRealLen=0x%x", count, packageLength);
        return rcode::link::kBadPackage;
    }
    if (pkg[0] != 'Z' || pkg[1] != 'T') {
        PrintLog(2, "ParserPackage Error: Package Signature Error");
        return rcode::link::kBadPackage;
    }
    // The trailer is the programmer's word too: logged, never refused.
    if (Get16(pkg + count - 2) != kPackageTrailer)
        PrintLog(1, "ParserPackage: Package Trailer=0x%04X Is Not 0x55AA", unsigned(Get16(pkg + count - 2)));
    // The payload length field is the peer's word; never copy more than the
    // bytes that actually arrived between header and trailer.
    uint32_t n = std::min<uint32_t>(messageLength, Get16(pkg + 19));
    n = std::min<uint32_t>(n, count - kPackageOverhead);
    if (n > size) {
        PrintLog(2, "ParserPackage Error: Need More Buffer");
        return rcode::link::kBufferTooSmall;
    }
    if (n == 0) {
        PrintLog(2, "ParserPackage Error: Site return zero bytes data");
        return rcode::link::kEmptyPackage;
    }
    std::memcpy(buffer, pkg + kPackageHeaderSize, n);
    return int(n);
}

int CPylonDev::SendCmdMsg(CMDMSG* msg)
{
    msg->dwReplyLen = uint32_t(msg->byRetLen) + msg->dwDataLen + 6;
    if (m_bDetached) return rcode::link::kDetached;
    try {
        if (CmdMsgByteSize(msg) > 0xFFFFFFFFull) {
            PrintLog(2, "SendCmdMsg Error: Catch Exception");
            return rcode::link::kSerialFailed;
        }
        // The fixed fields go through the byte stream; the three blocks are
        // sent from where they lie, so a large block is neither copied into
        // a stream nor allocated a second time on its way out. The bytes on
        // the wire are those of the message's byte form.
        CSerial fields;
        fields << msg->dwCmd << msg->dwParamLen;
        const uint32_t paramAt = fields.GetLength();
        fields << msg->dwReplyLen << msg->byStatus << msg->byRetLen;
        const uint32_t retAt = fields.GetLength();
        fields << msg->dwDataLen;
        const uint8_t* f = fields.GetData();
        const ByteSpan spans[] = {
            {f, paramAt},
            {msg->pParam, msg->pParam ? msg->dwParamLen : 0},
            {f + paramAt, retAt - paramAt},
            {msg->pRet, msg->pRet ? msg->byRetLen : 0u},
            {f + retAt, fields.GetLength() - retAt},
            {msg->pData, msg->pData ? msg->dwDataLen : 0},
        };
        if ((msg->dwParamLen && !msg->pParam) || (msg->byRetLen && !msg->pRet) || (msg->dwDataLen && !msg->pData)) {
            PrintLog(2, "SendCmdMsg Error: Catch Exception");
            return rcode::link::kSerialFailed;
        }
        uint64_t total = 0;
        for (const auto& s : spans) total += s.length;
        int64_t written = WriteSpans(spans, sizeof spans / sizeof spans[0]);
        return written == int64_t(total) ? rcode::kOk : rcode::link::kSendShort;
    } catch (const CQJException&) {
        PrintLog(2, "SendCmdMsg Error: Catch Exception");
    } catch (...) {
        PrintLog(2, "SendCmdMsg Error: Undefined Exception Happened");
    }
    return rcode::link::kSerialFailed;
}

int CPylonDev::ReceiveCmdMsg(CMDMSG* msg)
{
    uint32_t readSize = (m_pSite && (m_pSite->dwLinkFlags & 1)) ? 64 : kPackageBufferSize;
    std::unique_ptr<uint8_t, FreeDeleter> block(static_cast<uint8_t*>(std::malloc(kPackageBufferSize)));
    if (!block) return rcode::link::kNoMemory;
    // A message that cannot be read whole leaves the stream at an unknown
    // place: the link is closed rather than read on out of step.
    m_rxIndex = 0;
    // One deadline for the whole message, every package and every read of
    // it: bytes that come one by one do not hold the exchange longer than
    // silence does. A message after one that moved nothing on keeps that
    // one's deadline.
    const uint64_t by = m_holdDeadline && m_lastRxDeadline ? m_lastRxDeadline
                                                           : Now() + m_exchangeTimeoutMs.load();
    m_holdDeadline = false;
    m_lastRxDeadline = by;
    struct Deadline {
        explicit Deadline(uint64_t& d, uint64_t by) : at(d) { at = by; }
        ~Deadline() { at = 0; }
        uint64_t& at;
    } deadline(m_rxDeadline, by);
    try {
        CSerial stream;
        uint64_t received = 0;
        uint32_t messageLength = 0;
        bool sized = false;
        for (;;) {
            int r = ReadData(block.get(), std::min(readSize, kPackageBufferSize), &messageLength);
            if (r < 0) {
                PrintLog(2, "ReceiveCmdMsg Error: ReadData Error Ret=%d", r);
                CloseLink();
                return rcode::link::kReceiveFailed;
            }
            if (r == 0) break;
            if (messageLength > kMaxPeerMessage) {
                PrintLog(2, "ReceiveCmdMsg Error: Message Length 0x%X Is Above The Limit 0x%X", messageLength,
                         kMaxPeerMessage);
                CloseLink();
                return rcode::link::kReceiveFailed;
            }
            if (!sized) {
                // Room for the whole message at once; the length is capped above.
                stream.IncreaseBuffer(messageLength);
                sized = true;
            }
            stream.SerialInBuff(uint32_t(r), block.get());
            received += uint32_t(r);
            if (received >= messageLength) break;
            readSize = uint32_t(messageLength - received);
        }
        if (stream.GetLength() > 0 && received >= messageLength) return UnSerialCmdMsg(stream, this, msg);
        PrintLog(2, "ReceiveCmdMsg Error: DataLength Error, Offset=%d,dwTotalLen=%d, SerialLength=%d", int(received),
                 int(messageLength), int(stream.GetLength()));
        CloseLink();
        return rcode::link::kReceiveFailed;
    } catch (const CQJException&) {
        PrintLog(2, "ReceiveCMDMsg Error");
    } catch (...) {
        PrintLog(2, "ReceiveCmdMsg Error: Undefined Exception Happened");
    }
    CloseLink();
    return rcode::link::kSerialFailed;
}
