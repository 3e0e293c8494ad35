#include "CPylonDev.h"
#include "CSerial.h"
#include "SITEINFO.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace {
void Put16(uint8_t* p, uint16_t v)
{
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
}
void Put32(uint8_t* p, uint32_t v)
{
    for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (8 * i));
}
// Header fields of a received package; the caller has checked that the
// package holds the whole header.
uint16_t Get16(const uint8_t* p) { return uint16_t(p[0] | (p[1] << 8)); }
uint32_t Get32(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }

struct FreeDeleter {
    void operator()(void* p) const { std::free(p); }
};
} // namespace

CPylonDev::CPylonDev() { std::memset(m_pkgBuf, 0, sizeof m_pkgBuf); }

CPylonDev::~CPylonDev()
{
    std::memset(m_pkgBuf, 0, sizeof m_pkgBuf);
    m_wSequence = 1;
    m_bConnected = 0;
    m_pSite = nullptr;
}

CString CPylonDev::SiteSN() const { return m_pSite ? m_pSite->strSN : CString(); }
CString CPylonDev::SiteAlias() const { return m_pSite ? m_pSite->strAlias : CString(); }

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
    if (pkg->payloadLength) std::memcpy(p + kPackageHeaderSize, pkg->payload, pkg->payloadLength);
    Put16(p + pkg->packageLength - 2, pkg->trailer);

    uint32_t written = 0;
    int ok = RawWrite(p, pkg->packageLength, &written);
    if (ok == 1 && written == pkg->packageLength) return 0;
    if (ok == 0) {
        uint32_t first = pkg->payloadLength >= 4 ? Get32(pkg->payload) : 0;
        PrintLog(2, "DevSN=%s Write Package Error, CmdSend=%d, Data is show as followed", SiteSN().GetString(),
                 int(first));
        PrintHex(2, pkg->payload, std::min<int>(pkg->payloadLength, 64), 16);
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
    ZTPackage pkg{};
    pkg.type = 1;
    pkg.messageLength = length;
    pkg.packageCount = uint32_t((uint64_t(length) + kMaxPackagePayload - 1) / kMaxPackagePayload);
    pkg.packageIndex = 0;
    pkg.trailer = kPackageTrailer;
    uint32_t done = 0;
    while (done < length) {
        uint32_t n = std::min(length - done, kMaxPackagePayload);
        pkg.payloadLength = uint16_t(n);
        pkg.payload = bytes + done;
        if (WritePackage(&pkg) != 0) break;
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
        uint64_t total = CmdMsgByteSize(msg);
        if (total > 0xFFFFFFFFull) {
            PrintLog(2, "SendCmdMsg Error: Catch Exception");
            return -15;
        }
        CSerial stream;
        // One growth for the whole message instead of one per field.
        stream.IncreaseBuffer(uint32_t(total));
        SerialCmdMsg(msg, stream);
        int64_t written = WriteData(stream.GetData(), stream.GetLength());
        return written == int64_t(stream.GetLength()) ? 0 : -23;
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
