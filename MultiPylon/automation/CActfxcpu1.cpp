#include "CActfxcpu1.h"

#include "PlcFrame.h"
#include "common/ReturnCodes.h"
#include "common/platform/TimeUtil.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr uint32_t kRegisterBytes = 2;
// How long the line must stay quiet after the ACK that settles it. The PLC
// answers in order: when a write's late ACK comes first, the enquiry's own
// ACK follows it at once, well within this.
constexpr int kQuietMs = 100;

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
    m_unsettled = false;
    return 0;
}

long CActfxcpu1::Settle(const CString& what)
{
    const uint8_t enq = PlcFrame::kENQ;
    if (m_line.Write(&enq, 1) != 1) {
        m_log.PrintLog(2, "PLC %s: The Enquiry Was Not Written To %s", what.GetString(), m_device.c_str());
        return rcode::automation::kPlcWriteFailed;
    }
    // Everything the PLC sent before its last ACK answers requests that
    // already failed.
    std::vector<uint8_t> discarded;
    size_t count = 0;
    auto discard = [&](uint8_t b) {
        if (count++ < kShownBytes) discarded.push_back(b);
    };
    bool acked = false;
    const uint64_t deadline = GetTickCount64() + uint64_t(TimeoutMs());
    for (;;) {
        const uint64_t now = GetTickCount64();
        if (now >= deadline) break;
        const int left = int(deadline - now);
        uint8_t chunk[256];
        const int got = m_line.Read(chunk, sizeof chunk, acked ? std::min(kQuietMs, left) : left);
        if (got <= 0) {
            if (acked || got < 0) break;
            continue;
        }
        for (int i = 0; i < got; ++i) {
            if (acked) discard(PlcFrame::kACK);
            acked = chunk[i] == PlcFrame::kACK;
            if (!acked) discard(chunk[i]);
        }
    }
    if (count)
        m_log.PrintLog(1, "PLC Line %s: %zu Stray Bytes Discarded Before %s: %s", m_device.c_str(), count,
                       what.GetString(), HexText(discarded).GetString());
    if (!acked) {
        m_log.PrintLog(2, "PLC %s: Not Sent, No ACK To ENQ Within %d ms", what.GetString(), TimeoutMs());
        return rcode::automation::kPlcNoAnswer;
    }
    m_unsettled = false;
    return 0;
}

long CActfxcpu1::Exchange(const std::vector<uint8_t>& request, bool read, uint32_t expect,
                          std::vector<uint8_t>* data, const CString& what)
{
    if (!m_line.IsOpen()) {
        m_log.PrintLog(2, "PLC %s: The Line Is Not Open", what.GetString());
        return rcode::automation::kPlcNotOpen;
    }
    if (m_unsettled) {
        const long settled = Settle(what);
        if (settled != 0) return settled;
    }
    // Noise on a settled line is not this request's answer either.
    m_line.Purge();
    // Any failure from here on may leave the PLC's answer on its way.
    m_unsettled = true;
    if (m_line.Write(request.data(), request.size()) != int(request.size())) {
        m_log.PrintLog(2, "PLC %s: The Request Was Not Written To %s", what.GetString(), m_device.c_str());
        return rcode::automation::kPlcWriteFailed;
    }
    const size_t cap = read ? 1 + 2 * size_t(expect) + 3 : 1;
    std::vector<uint8_t> answer;
    std::vector<uint8_t> bytes;
    const uint64_t deadline = GetTickCount64() + uint64_t(TimeoutMs());
    for (;;) {
        const int parsed = read ? PlcFrame::ParseReadAnswer(answer.data(), answer.size(), expect, bytes)
                                : PlcFrame::ParseWriteAnswer(answer.data(), answer.size());
        switch (parsed) {
        case PlcFrame::kComplete:
            if (data) data->swap(bytes);
            m_unsettled = false;
            return 0;
        case PlcFrame::kRefused:
            m_log.PrintLog(2, "PLC %s: Refused (NAK)", what.GetString());
            return rcode::automation::kPlcRefused;
        case PlcFrame::kBadChecksum:
            m_log.PrintLog(2, "PLC %s: Answer Checksum Error: %s", what.GetString(), HexText(answer).GetString());
            return rcode::automation::kPlcBadChecksum;
        case PlcFrame::kMalformed:
            m_log.PrintLog(2, "PLC %s: Answer Not Understood: %s", what.GetString(), HexText(answer).GetString());
            return rcode::automation::kPlcBadAnswer;
        default:
            break;
        }
        const uint64_t now = GetTickCount64();
        uint8_t chunk[256];
        const int got = now < deadline && answer.size() < cap
                            ? m_line.Read(chunk, std::min(sizeof chunk, cap - answer.size()), int(deadline - now))
                            : 0;
        if (got > 0) {
            answer.insert(answer.end(), chunk, chunk + got);
            continue;
        }
        if (answer.empty()) {
            m_log.PrintLog(2, "PLC %s: No Answer Within %d ms", what.GetString(), TimeoutMs());
            return rcode::automation::kPlcNoAnswer;
        }
        m_log.PrintLog(2, "PLC %s: Answer Cut Short: %s", what.GetString(), HexText(answer).GetString());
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
        const long r = Exchange(PlcFrame::WriteRequest(*kind, PlcFrame::Address(*kind, int(first + done)), bytes.data(),
                                                       uint8_t(bytes.size())),
                                false, 0, nullptr, what);
        if (r != 0) return r;
        done += n;
    }
    return 0;
}
