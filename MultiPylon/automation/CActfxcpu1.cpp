#include "CActfxcpu1.h"

#include "PlcFrame.h"
#include "common/ReturnCodes.h"
#include "common/platform/TimeUtil.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace {

constexpr uint32_t kRegisterBytes = 2;
// The longest frame the PLC answers with: STX, two digits per byte of the
// largest block, ETX and the checksum. A longer run is not an answer.
constexpr size_t kLongestFrame = 1 + 2 * size_t(PlcFrame::kMaxFrameBytes) + 3;
// What a line that keeps sending gives up before a request at most.
constexpr size_t kMaxDiscardedWaiting = 4096;

// Bytes of an answer the log shows at most.
constexpr size_t kShownBytes = 64;

// The answer bytes as hexadecimal text, for the log.
CString HexText(const std::vector<uint8_t>& bytes)
{
    CString text;
    for (size_t i = 0; i < bytes.size() && i < kShownBytes; ++i) {
        CString b;
        b.Format(i ? " %02X" : "%02X", bytes[i]);
        text += b;
    }
    return text;
}

} // namespace

CActfxcpu1::CActfxcpu1() = default;

CActfxcpu1::~CActfxcpu1() { Close(); }

void CActfxcpu1::SetActPortNumber(long port)
{
    std::lock_guard<std::mutex> l(m_mx);
    m_portNumber = port;
}

void CActfxcpu1::SetActBaudRate(long baud)
{
    std::lock_guard<std::mutex> l(m_mx);
    m_baud = baud;
}

void CActfxcpu1::SetActTimeOut(long timeoutMs)
{
    std::lock_guard<std::mutex> l(m_mx);
    m_timeout = timeoutMs;
}

std::string CActfxcpu1::Device() const
{
    std::lock_guard<std::mutex> l(m_mx);
    return m_device;
}

bool CActfxcpu1::IsOpen() const
{
    std::lock_guard<std::mutex> l(m_mx);
    return m_line.IsOpen();
}

long CActfxcpu1::Close()
{
    std::lock_guard<std::mutex> l(m_mx);
    m_line.Close();
    return 0;
}

long CActfxcpu1::Open()
{
    std::lock_guard<std::mutex> l(m_mx);
    m_line.Close();
    m_device = CSerialPort::DeviceOfPort(int(m_portNumber), CSerialPort::DefaultPortTable());
    if (m_line.Open(m_device) != 0) {
        m_log.PrintLog(2, "PLC Line COM%ld (%s) Cannot Be Opened: %s", m_portNumber, m_device.c_str(),
                       std::strerror(m_line.LastError()));
        return rcode::automation::kPortOpenFailed;
    }
    SerialLineParams params;
    params.baud = m_baud > 0 ? uint32_t(m_baud) : 9600;
    params.dataBits = 7;
    params.parity = 2;
    params.stopBits = 0;
    params.handshake = 0;
    if (m_line.Apply(params) != 0) {
        m_log.PrintLog(2, "PLC Line %s Refused %u Baud 7E1", m_device.c_str(), params.baud);
        m_line.Close();
        return rcode::automation::kSettingsRefused;
    }
    // The PLC is there when it answers an enquiry.
    m_line.Purge();
    const uint8_t enq = PlcFrame::kENQ;
    uint8_t answer = 0;
    int got = 0;
    if (m_line.Write(&enq, 1) == 1) got = m_line.Read(&answer, 1, TimeoutMs());
    if (got != 1 || answer != PlcFrame::kACK) {
        if (got == 1)
            m_log.PrintLog(2, "PLC On %s Answered 0x%02X To ENQ", m_device.c_str(), answer);
        else
            m_log.PrintLog(2, "PLC On %s Did Not Answer ENQ Within %d ms", m_device.c_str(), TimeoutMs());
        m_line.Close();
        return got == 1 ? rcode::automation::kPlcBadAnswer : rcode::automation::kPlcNoAnswer;
    }
    m_owed = 0;
    m_pending.clear();
    return 0;
}

void CActfxcpu1::Discarded::Add(const std::vector<uint8_t>& bytes)
{
    for (uint8_t b : bytes)
        if (shown.size() < kShownBytes) shown.push_back(b);
    count += bytes.size();
}

void CActfxcpu1::LogDiscarded(const Discarded& discarded, const char* where, const CString& what)
{
    if (discarded.count)
        m_log.PrintLog(1, "PLC Line %s: %zu Stray Bytes Discarded %s %s: %s", m_device.c_str(), discarded.count, where,
                       what.GetString(), HexText(discarded.shown).GetString());
}

bool CActfxcpu1::TakeReply(Reply* reply)
{
    if (m_pending.empty()) return false;
    auto control = [](uint8_t b) {
        return b == PlcFrame::kACK || b == PlcFrame::kNAK || b == PlcFrame::kSTX || b == PlcFrame::kENQ;
    };
    size_t take = 0;
    const uint8_t first = m_pending[0];
    if (first == PlcFrame::kACK || first == PlcFrame::kNAK) {
        reply->kind = first == PlcFrame::kACK ? Reply::Ack : Reply::Nak;
        take = 1;
    } else if (first == PlcFrame::kSTX) {
        reply->kind = Reply::Frame;
        for (size_t i = 1; i < m_pending.size() && !take; ++i) {
            if (control(m_pending[i])) {
                take = i;  // cut off by the next answer
            } else if (m_pending[i] == PlcFrame::kETX) {
                if (i + 2 >= m_pending.size()) return false;
                take = i + 3;
            } else if (i + 1 >= kLongestFrame) {
                take = i + 1;
            }
        }
        if (!take) return false;
    } else {
        // Noise up to the next answer; what has come of it is taken at once.
        reply->kind = Reply::Noise;
        take = 1;
        while (take < m_pending.size() && !control(m_pending[take])) ++take;
    }
    reply->bytes.assign(m_pending.begin(), m_pending.begin() + std::ptrdiff_t(take));
    m_pending.erase(m_pending.begin(), m_pending.begin() + std::ptrdiff_t(take));
    return true;
}

bool CActfxcpu1::NextReply(uint64_t deadline, Reply* reply)
{
    for (;;) {
        if (TakeReply(reply)) return true;
        const uint64_t now = GetTickCount64();
        if (now >= deadline) return false;
        uint8_t chunk[256];
        const int got = m_line.Read(chunk, sizeof chunk, int(deadline - now));
        if (got < 0) return false;
        m_pending.insert(m_pending.end(), chunk, chunk + got);
    }
}

void CActfxcpu1::DiscardWaiting(const CString& what)
{
    Discarded discarded;
    discarded.Add(m_pending);
    m_pending.clear();
    uint8_t chunk[256];
    int got;
    while (discarded.count < kMaxDiscardedWaiting && (got = m_line.Read(chunk, sizeof chunk, 0)) > 0)
        discarded.Add(std::vector<uint8_t>(chunk, chunk + got));
    LogDiscarded(discarded, "Before", what);
}

long CActfxcpu1::Settle(const CString& what)
{
    const uint8_t enq = PlcFrame::kENQ;
    if (m_line.Write(&enq, 1) != 1) {
        m_log.PrintLog(2, "PLC %s: The Enquiry Was Not Written To %s", what.GetString(), m_device.c_str());
        return rcode::automation::kPlcWriteFailed;
    }
    // The PLC answers in order: first what it still owes, then the ACK to
    // this enquiry.
    int owed = m_owed + 1;
    // Everything that came, and which of it is the last ACK: the
    // enquiry's unless a further answer follows it.
    std::vector<std::vector<uint8_t>> came;
    size_t lastAck = SIZE_MAX;
    Reply reply;
    const uint64_t deadline = GetTickCount64() + uint64_t(TimeoutMs());
    while (owed > 0 && NextReply(deadline, &reply)) {
        // Noise answers nothing; the enquiry is answered ACK, so only an ACK
        // pays the last owed answer.
        const bool pays = reply.kind != Reply::Noise && (owed > 1 || reply.kind == Reply::Ack);
        if (pays) {
            --owed;
            lastAck = reply.kind == Reply::Ack ? came.size() : SIZE_MAX;
        }
        came.push_back(std::move(reply.bytes));
    }
    Discarded discarded;
    for (size_t i = 0; i < came.size(); ++i)
        if (i != lastAck) discarded.Add(came[i]);
    LogDiscarded(discarded, "Before", what);
    if (owed > 0 && lastAck == SIZE_MAX) {
        m_owed = owed;
        m_log.PrintLog(2, "PLC %s: Not Sent, No ACK To ENQ Within %d ms", what.GetString(), TimeoutMs());
        return rcode::automation::kPlcNoAnswer;
    }
    // The last thing the PLC sent within the time-out is an ACK: the
    // enquiry's, answered after everything before it. What else was owed
    // never came.
    if (owed > 0)
        m_log.PrintLog(1, "PLC Line %s: %d Owed Answers Never Came Before %s", m_device.c_str(), owed,
                       what.GetString());
    m_owed = 0;
    return 0;
}

bool CActfxcpu1::SendAfterAnswer(const uint8_t* bytes, size_t size, const char* which, const CString& what)
{
    if (m_line.Write(bytes, size) == int(size)) return true;
    m_log.PrintLog(2, "PLC %s: The %s Was Not Written To %s", what.GetString(), which, m_device.c_str());
    // Part of it may have gone out, and the PLC may answer it.
    ++m_owed;
    return false;
}

long CActfxcpu1::Confirm(const CString& what, bool read, Reply* answer, Discarded* before, Discarded* after)
{
    const uint8_t enq = PlcFrame::kENQ;
    if (!SendAfterAnswer(&enq, 1, "Enquiry", what)) return rcode::automation::kPlcWriteFailed;
    bool replaced = false;
    Reply reply;
    const uint64_t deadline = GetTickCount64() + uint64_t(TimeoutMs());
    while (NextReply(deadline, &reply)) {
        if (reply.kind == Reply::Ack) return 0;
        // Until the enquiry's ACK the PLC sends nothing but the request's
        // answer, maybe more than once. A reply unlike the one taken shows
        // that one answered an earlier enquiry whose ACK a copy stood in for:
        // a write's ACK followed by a NAK or noise, a read's NAK or noise
        // followed by a frame.
        const bool notItsOwn = read ? answer->kind != Reply::Frame && reply.kind == Reply::Frame
                                    : answer->kind == Reply::Ack && reply.kind != Reply::Frame;
        if (!replaced && notItsOwn) {
            before->Add(answer->bytes);
            *answer = std::move(reply);
            replaced = true;
            continue;
        }
        // The request's answer again, or noise.
        after->Add(reply.bytes);
    }
    // The enquiry's ACK may still come, and after a write's ACK that was not
    // its own the write's answer too.
    m_owed += 1 + (!read && !replaced && answer->kind == Reply::Ack ? 1 : 0);
    m_log.PrintLog(2, "PLC %s: The Answer Was Not Confirmed, No ACK To ENQ Within %d ms", what.GetString(),
                   TimeoutMs());
    return rcode::automation::kPlcNoAnswer;
}

long CActfxcpu1::ConfirmRefusal(const CString& what, const std::vector<uint8_t>& readBack, Reply* answer,
                                Discarded* before, Discarded* after)
{
    if (!SendAfterAnswer(readBack.data(), readBack.size(), "Read-Back", what))
        return rcode::automation::kPlcWriteFailed;
    bool replaced = false;
    Reply reply;
    const uint64_t deadline = GetTickCount64() + uint64_t(TimeoutMs());
    while (NextReply(deadline, &reply)) {
        if (reply.kind == Reply::Frame) {
            // The read-back's answer: everything the PLC sent for the write
            // came before it. It is confirmed as any read's answer is.
            Reply readAnswer = std::move(reply);
            return Confirm(what, true, &readAnswer, before, after);
        }
        if (!replaced && reply.kind == Reply::Ack) {
            before->Add(answer->bytes);
            *answer = std::move(reply);
            replaced = true;
            continue;
        }
        // The write's answer again, or noise.
        after->Add(reply.bytes);
    }
    ++m_owed;
    m_log.PrintLog(2, "PLC %s: The Answer Was Not Confirmed, No Answer To The Read-Back Within %d ms",
                   what.GetString(), TimeoutMs());
    return rcode::automation::kPlcNoAnswer;
}

long CActfxcpu1::Exchange(const std::vector<uint8_t>& request, bool read, uint32_t expect,
                          std::vector<uint8_t>* data, const CString& what, const std::vector<uint8_t>* readBack)
{
    if (!m_line.IsOpen()) {
        m_log.PrintLog(2, "PLC %s: The Line Is Not Open", what.GetString());
        return rcode::automation::kPlcNotOpen;
    }
    if (m_owed > 0) {
        const long settled = Settle(what);
        if (settled != 0) return settled;
    }
    DiscardWaiting(what);
    if (m_line.Write(request.data(), request.size()) != int(request.size())) {
        m_log.PrintLog(2, "PLC %s: The Request Was Not Written To %s", what.GetString(), m_device.c_str());
        ++m_owed;
        return rcode::automation::kPlcWriteFailed;
    }
    Discarded before, after;
    Reply answer;
    const uint64_t deadline = GetTickCount64() + uint64_t(TimeoutMs());
    for (;;) {
        if (!NextReply(deadline, &answer)) {
            LogDiscarded(before, "Before", what);
            // Its answer, or the rest of it, may still come.
            ++m_owed;
            if (m_pending.empty()) {
                m_log.PrintLog(2, "PLC %s: No Answer Within %d ms", what.GetString(), TimeoutMs());
                return rcode::automation::kPlcNoAnswer;
            }
            m_log.PrintLog(2, "PLC %s: Answer Cut Short: %s", what.GetString(), HexText(m_pending).GetString());
            return rcode::automation::kPlcBadAnswer;
        }
        // A read is never answered ACK: this one answered an enquiry twice.
        if (read && answer.kind == Reply::Ack) {
            before.Add(answer.bytes);
            continue;
        }
        break;
    }
    const long confirmed = !read && readBack && answer.kind == Reply::Nak
                               ? ConfirmRefusal(what, *readBack, &answer, &before, &after)
                               : Confirm(what, read, &answer, &before, &after);
    LogDiscarded(before, "Before", what);
    LogDiscarded(after, "After", what);
    if (confirmed != 0) return confirmed;

    const std::vector<uint8_t>& a = answer.bytes;
    std::vector<uint8_t> bytes;
    const int parsed = read ? PlcFrame::ParseReadAnswer(a.data(), a.size(), expect, bytes)
                            : PlcFrame::ParseWriteAnswer(a.data(), a.size());
    switch (parsed) {
    case PlcFrame::kComplete:
        if (data) data->swap(bytes);
        return 0;
    case PlcFrame::kRefused:
        m_log.PrintLog(2, "PLC %s: Refused (NAK)", what.GetString());
        return rcode::automation::kPlcRefused;
    case PlcFrame::kBadChecksum:
        m_log.PrintLog(2, "PLC %s: Answer Checksum Error: %s", what.GetString(), HexText(a).GetString());
        return rcode::automation::kPlcBadChecksum;
    case PlcFrame::kIncomplete:
        m_log.PrintLog(2, "PLC %s: Answer Cut Short: %s", what.GetString(), HexText(a).GetString());
        return rcode::automation::kPlcBadAnswer;
    default:
        m_log.PrintLog(2, "PLC %s: Answer Not Understood: %s", what.GetString(), HexText(a).GetString());
        return rcode::automation::kPlcBadAnswer;
    }
}

long CActfxcpu1::ReadDeviceBlock(const CString& device, long count, long* values)
{
    const PlcFrame::DeviceKind* kind = nullptr;
    int first = 0;
    if (!values || count <= 0 || !PlcFrame::ParseDevice(device, &kind, &first) || first + count - 1 > kind->last) {
        m_log.PrintLog(2, "PLC Read %s x%ld: No Such Registers", device.GetString(), count);
        return rcode::automation::kPlcBadDevice;
    }
    std::lock_guard<std::mutex> l(m_mx);
    const long perFrame = long(PlcFrame::kMaxFrameBytes / kRegisterBytes);
    for (long done = 0; done < count;) {
        const long n = std::min(perFrame, count - done);
        const uint32_t bytes = uint32_t(n) * kRegisterBytes;
        CString what;
        what.Format("Read D%ld x%ld", long(first + done), n);
        std::vector<uint8_t> data;
        const long r = Exchange(PlcFrame::ReadRequest(*kind, PlcFrame::Address(*kind, int(first + done)), uint8_t(bytes)),
                                true, bytes, &data, what);
        if (r != 0) return r;
        for (long i = 0; i < n; ++i) values[done + i] = long(data[size_t(2 * i)] | data[size_t(2 * i + 1)] << 8);
        done += n;
    }
    return 0;
}

long CActfxcpu1::WriteDeviceBlock(const CString& device, long count, const long* values)
{
    const PlcFrame::DeviceKind* kind = nullptr;
    int first = 0;
    if (!values || count <= 0 || !PlcFrame::ParseDevice(device, &kind, &first) || first + count - 1 > kind->last) {
        m_log.PrintLog(2, "PLC Write %s x%ld: No Such Registers", device.GetString(), count);
        return rcode::automation::kPlcBadDevice;
    }
    std::lock_guard<std::mutex> l(m_mx);
    const long perFrame = long(PlcFrame::kMaxFrameBytes / kRegisterBytes);
    for (long done = 0; done < count;) {
        const long n = std::min(perFrame, count - done);
        std::vector<uint8_t> bytes;
        for (long i = 0; i < n; ++i) {
            bytes.push_back(uint8_t(values[done + i]));
            bytes.push_back(uint8_t(values[done + i] >> 8));
        }
        CString what;
        what.Format("Write D%ld x%ld", long(first + done), n);
        const uint16_t address = PlcFrame::Address(*kind, int(first + done));
        const std::vector<uint8_t> readBack = PlcFrame::ReadRequest(*kind, address, uint8_t(kRegisterBytes));
        const long r = Exchange(PlcFrame::WriteRequest(*kind, address, bytes.data(), uint8_t(bytes.size())), false, 0,
                                nullptr, what, &readBack);
        if (r != 0) return r;
        done += n;
    }
    return 0;
}
