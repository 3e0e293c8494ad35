#include "CPylonDev.h"
#include "common/platform/LeBytes.h"
#include "common/CSerial.h"
#include "SITEINFO.h"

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
    if (!handler) return -1;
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
        return -3;
    }
    if (pkg->payloadLength) std::memcpy(m_pkgBuf + kPackageHeaderSize, pkg->payload, pkg->payloadLength);
    return SendPackage(pkg);
}

int CPylonDev::SendPackage(ZTPackage* pkg)
{
    pkg->signature[0] = 'Z';
    pkg->signature[1] = 'T';
    pkg->packageLength = uint16_t(pkg->payloadLength + kPackageOverhead);
    pkg->sequence = m_wSequence++;

    uint8_t* p = m_pkgBuf;
    p[0] = pkg->signature[0];
    p[1] = pkg->signature[1];
    Put16(p + 2, pkg->sequence);
    Put16(p + 4, pkg->packageLength);
    p[6] = pkg->type;
    Put32(p + 7, pkg->messageLength);
    Put32(p + 11, pkg->packageCount);
    Put32(p + 15, pkg->packageIndex);
    Put16(p + 19, pkg->payloadLength);
    Put16(p + pkg->packageLength - 2, pkg->trailer);

    uint32_t written = 0;
    int ok = RawWrite(p, pkg->packageLength, &written);
    if (ok == 1 && written == pkg->packageLength) return 0;
    const uint8_t* payload = p + kPackageHeaderSize;
    if (ok == 0) {
        uint32_t first = pkg->payloadLength >= 4 ? Get32(payload) : 0;
        PrintLog(2, "DevSN=%s Write Package Error, CmdSend=%d, Data is show as followed", SiteSN().GetString(),
                 int(first));
        PrintHex(2, payload, std::min<int>(pkg->payloadLength, 64), 16);
    } else {
        PrintLog(2, "DevSN=%s Write Package Error NeedWrite=%d, ActualWrite=%d", SiteSN().GetString(),
                 int(pkg->packageLength), int(written));
    }
    m_bDetached = 1;
    PrintLog(2, "DevSN=%s will be detached", SiteSN().GetString());
    return -22;
}

int64_t CPylonDev::WriteData(const uint8_t* bytes, uint32_t length)
{
    if (!bytes || length == 0) {
        PrintLog(2, "WriteData Error: Parameter Error");
        return -1;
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
        return -1;
    }
    const uint32_t length = uint32_t(total);
    ZTPackage pkg{};
    pkg.type = 1;
    pkg.messageLength = length;
    pkg.packageCount = uint32_t((uint64_t(length) + kMaxPackagePayload - 1) / kMaxPackagePayload);
    pkg.packageIndex = 0;
    pkg.trailer = kPackageTrailer;
    size_t span = 0;
    uint32_t spanOffset = 0;
    uint32_t done = 0;
    while (done < length) {
        const uint32_t n = std::min(length - done, kMaxPackagePayload);
        // Fill the payload slot from the runs, in order.
        uint8_t* out = m_pkgBuf + kPackageHeaderSize;
        uint32_t filled = 0;
        while (filled < n) {
            const ByteSpan& s = spans[span];
            const uint32_t take = std::min(n - filled, s.length - spanOffset);
            if (take) std::memcpy(out + filled, s.data + spanOffset, take);
            filled += take;
            spanOffset += take;
            if (spanOffset == s.length) {
                ++span;
                spanOffset = 0;
            }
        }
        pkg.payloadLength = uint16_t(n);
        pkg.payload = out;
        if (SendPackage(&pkg) != 0) break;
        ++pkg.packageIndex;
        done += n;
    }
    if (done == 0) return -1;
    return done;
}

int CPylonDev::ReadData(uint8_t* buffer, uint32_t size, uint32_t* msgLength)
{
    if (!buffer || size == 0) {
        PrintLog(2, "ReadData Error: Parameter Error");
        return -1;
    }
    uint32_t want = uint32_t(std::min<uint64_t>(uint64_t(size) + kPackageOverhead, kPackageBufferSize));
    uint32_t count = 0;
    if (RawRead(m_pkgBuf, want, &count) == 0) {
        PrintLog(2, "ReadData Error: Read Data From Device Failed");
        return -1;
    }
    return ParserPackage(buffer, size, m_pkgBuf, std::min<uint32_t>(count, kPackageBufferSize), msgLength);
}

int CPylonDev::ParserPackage(uint8_t* buffer, uint32_t size, const uint8_t* pkg, uint32_t count,
                             uint32_t* msgLength)
{
    if (!buffer) {
        PrintLog(2, "ParserPackage Error: Parameter Error");
        return -1;
    }
    // A package shorter than its header and trailer carries nothing we could
    // trust; the length check below reports it like any other length error.
    const bool whole = pkg && count >= kPackageOverhead;
    const uint32_t messageLength = whole ? Get32(pkg + 7) : 0;
    if (msgLength) *msgLength = messageLength;
    const uint32_t packageLength = (pkg && count >= 6) ? Get16(pkg + 4) : 0;
    if (!whole || packageLength != count) {
        PrintLog(2, "ParserPackage Error: Data Error PackLen=0x%x, PackRealLen=0x%x", count, packageLength);
        return -1;
    }
    if (pkg[0] != 'Z' || pkg[1] != 'T') {
        PrintLog(2, "ParserPackage Error: Package Signature Error");
        return -1;
    }
    // The payload length field is the peer's word; never copy more than the
    // bytes that actually arrived between header and trailer.
    uint32_t n = std::min<uint32_t>(messageLength, Get16(pkg + 19));
    n = std::min<uint32_t>(n, count - kPackageOverhead);
    if (n > size) {
        PrintLog(2, "ParserPackage Error: Need More Buffer");
        return -2;
    }
    if (n == 0) {
        PrintLog(2, "ParserPackage Error: Site return zero bytes data");
        return -3;
    }
    std::memcpy(buffer, pkg + kPackageHeaderSize, n);
    return int(n);
}

int CPylonDev::SendCmdMsg(CMDMSG* msg)
{
    msg->dwReplyLen = uint32_t(msg->byRetLen) + msg->dwDataLen + 6;
    if (m_bDetached) return -1;
    try {
        if (CmdMsgByteSize(msg) > 0xFFFFFFFFull) {
            PrintLog(2, "SendCmdMsg Error: Catch Exception");
            return -15;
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
            return -15;
        }
        uint64_t total = 0;
        for (const auto& s : spans) total += s.length;
        int64_t written = WriteSpans(spans, sizeof spans / sizeof spans[0]);
        return written == int64_t(total) ? 0 : -23;
    } catch (const CQJException&) {
        PrintLog(2, "SendCmdMsg Error: Catch Exception");
    } catch (...) {
        PrintLog(2, "SendCmdMsg Error: Undefined Exception Happened");
    }
    return -15;
}

int CPylonDev::ReceiveCmdMsg(CMDMSG* msg)
{
    uint32_t readSize = (m_pSite && (m_pSite->dwLinkFlags & 1)) ? 64 : kPackageBufferSize;
    std::unique_ptr<uint8_t, FreeDeleter> block(static_cast<uint8_t*>(std::malloc(kPackageBufferSize)));
    if (!block) return -21;
    try {
        CSerial stream;
        uint64_t received = 0;
        uint32_t messageLength = 0;
        bool sized = false;
        for (;;) {
            int r = ReadData(block.get(), std::min(readSize, kPackageBufferSize), &messageLength);
            if (r < 0) {
                PrintLog(2, "ReceiveCmdMsg Error: ReadData Error Ret=%d", r);
                return -24;
            }
            if (r == 0) break;
            if (messageLength > kMaxPeerMessage) {
                PrintLog(2, "ReceiveCmdMsg Error: Message Length 0x%X Is Above The Limit 0x%X", messageLength,
                         kMaxPeerMessage);
                return -24;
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
        return -24;
    } catch (const CQJException&) {
        PrintLog(2, "ReceiveCMDMsg Error");
    } catch (...) {
        PrintLog(2, "ReceiveCmdMsg Error: Undefined Exception Happened");
    }
    return -15;
}
