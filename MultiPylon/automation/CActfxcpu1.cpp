#include "CActfxcpu1.h"

#include "PlcFrame.h"
#include "common/ReturnCodes.h"
#include "common/platform/TimeUtil.h"
#include "common/platform/WaitScale.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace {

// The longest frame the PLC answers with: STX, two digits per byte of the
// largest block, ETX and the checksum. A longer run is not an answer.
constexpr size_t kLongestFrame = 1 + 2 * size_t(PlcFrame::kMaxFrameBytes) + 3;
// What a line that keeps sending gives up before a request at most.
constexpr size_t kMaxDiscardedWaiting = 4096;
// How long after an answer its copy may still come: 100 ms, with room in
// sanitizer builds for a PLC peer that runs slower too.
constexpr long kCopyWindowMs = 100 * std::min(kWaitScale, 3);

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

CActfxcpu1::CActfxcpu1() : m_owed(kCopyWindowMs) {}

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

void CActfxcpu1::SetClock(Clock clock)
{
    std::lock_guard<std::mutex> l(m_mx);
    m_clock = clock ? std::move(clock) : Clock(GetTickCount64);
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
    if (m_line.Write(&enq, 1) == 1) {
        // Waited for by the line's clock, with a last look once it has run
        // out (as every wait for an answer).
        const uint64_t deadline = Now() + uint64_t(TimeoutMs());
        for (uint64_t now = Now(); got == 0; now = Now()) {
            got = m_line.Read(&answer, 1, now < deadline ? int(deadline - now) : 0);
            if (now >= deadline) break;
        }
    }
    if (got != 1 || answer != PlcFrame::kACK) {
        if (got == 1)
            m_log.PrintLog(2, "PLC On %s Answered 0x%02X To ENQ", m_device.c_str(), answer);
        else
            m_log.PrintLog(2, "PLC On %s Did Not Answer ENQ Within %d ms", m_device.c_str(), TimeoutMs());
        m_line.Close();
        return got == 1 ? rcode::automation::kPlcBadAnswer : rcode::automation::kPlcNoAnswer;
    }
    // Nothing is owed; the ACK may still come again.
    m_pending.clear();
    m_owed.Clear();
    m_owed.Owe(Owes::Enquiry);
    Reply ack;
    ack.kind = Reply::Ack;
    ack.bytes.assign(1, PlcFrame::kACK);
    m_owed.Take(ack, Now());
    m_owed.Close();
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
                take = i;  // cut off by the next reply
            } else if (m_pending[i] == PlcFrame::kETX) {
                if (i + 2 >= m_pending.size()) return false;
                take = i + 3;
            } else if (i + 1 >= kLongestFrame) {
                take = i + 1;
            }
        }
        if (!take) return false;
    } else {
        // Noise up to the next reply; what has come of it is taken at once.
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
    bool looked = false;
    for (;;) {
        if (TakeReply(reply)) return true;
        const uint64_t now = Now();
        // A copy whose window ends by the deadline is known not to come once
        // the line has stayed quiet until then (unless a reply has begun).
        const uint64_t copyEnd = m_pending.empty() ? m_owed.NextCopyEnd() : 0;
        const bool copyDue = copyEnd && copyEnd <= deadline;
        if (now >= deadline && !copyDue) {
            // This thread may run again only well after the deadline: what
            // arrived meanwhile came in time, and is taken before the wait
            // is given up.
            if (looked) return false;
            looked = true;
            if (ReadArrived(kMaxDiscardedWaiting) <= 0) return false;
            continue;
        }
        const uint64_t wake = copyDue ? std::max(copyEnd, now) : deadline;
        uint8_t chunk[256];
        const int got = m_line.Read(chunk, sizeof chunk, int(wake - now));
        if (got < 0) return false;
        if (got == 0) {
            // Nothing had come by the end of the wait, or by what the line's
            // clock says is now when that is earlier (a clock held still).
            if (m_pending.empty()) m_owed.NothingBy(std::min(wake, Now()));
            continue;
        }
        m_pending.insert(m_pending.end(), chunk, chunk + got);
    }
}

int CActfxcpu1::ReadArrived(size_t most)
{
    uint8_t chunk[256];
    size_t taken = 0;
    int got = 0;
    while (taken < most && (got = m_line.Read(chunk, std::min(sizeof chunk, most - taken), 0)) > 0) {
        m_pending.insert(m_pending.end(), chunk, chunk + got);
        taken += size_t(got);
    }
    return got < 0 && !taken ? got : int(taken);
}

bool CActfxcpu1::Receive(uint64_t deadline, Reply* reply, long* number)
{
    if (!NextReply(deadline, reply)) return false;
    // Replies no way explains are taken all the same: they answer nothing.
    *number = m_owed.Replies();
    m_owed.Take(*reply, Now());
    return true;
}

void CActfxcpu1::TakeWaiting(Discarded* discarded)
{
    const uint64_t now = Now();
    ReadArrived(kMaxDiscardedWaiting);
    if (m_pending.empty()) m_owed.NothingBy(now);
    Reply reply;
    while (TakeReply(&reply)) {
        m_owed.Take(reply, Now());
        discarded->Add(reply.bytes);
    }
}

void CActfxcpu1::WaitOutCopies(Owes kind, uint32_t expect, Discarded* discarded)
{
    Reply reply;
    long number;
    for (uint64_t until; (until = m_owed.CopyThreat(kind, expect)) != 0;) {
        if (Receive(until, &reply, &number)) {
            discarded->Add(reply.bytes);
            continue;
        }
        if (m_owed.CopyThreat(kind, expect) == 0) break;
        // The line failed: what is sent next finds out.
        if (m_pending.empty()) break;
        // A reply has begun: it comes whole within a time-out, or what came
        // of it is all there is.
        if (Receive(Now() + uint64_t(TimeoutMs()), &reply, &number)) {
            discarded->Add(reply.bytes);
            continue;
        }
        reply.kind = m_pending[0] == PlcFrame::kSTX ? Reply::Frame : Reply::Noise;
        reply.bytes.swap(m_pending);
        m_pending.clear();
        m_owed.Take(reply, Now());
        discarded->Add(reply.bytes);
        m_owed.NothingBy(Now());
    }
}

bool CActfxcpu1::Send(const std::vector<uint8_t>& bytes, Owes kind, uint32_t expect, const char* which,
                      const CString& what)
{
    const bool whole = m_line.Write(bytes.data(), bytes.size()) == int(bytes.size());
    // Even part of it may be answered.
    m_owed.Owe(kind, expect);
    if (!whole) m_log.PrintLog(2, "PLC %s: The %s Was Not Written To %s", what.GetString(), which, m_device.c_str());
    return whole;
}

void CActfxcpu1::CloseOwed(const CString& what)
{
    const int lost = m_owed.Close();
    if (lost > 0)
        m_log.PrintLog(1, "PLC Line %s: %d Owed Answers Never Came Before %s", m_device.c_str(), lost,
                       what.GetString());
}

void CActfxcpu1::Await(std::vector<std::pair<long, Reply>>* came)
{
    const uint64_t timeout = uint64_t(TimeoutMs());
    const uint64_t sent = Now();
    uint64_t quietUntil = sent + timeout;
    Reply reply;
    long number;
    while (!m_owed.NewestAnswered()) {
        // A PLC that keeps sending is given two time-outs at most.
        if (!Receive(std::min(quietUntil, sent + 2 * timeout), &reply, &number)) return;
        came->emplace_back(number, std::move(reply));
        quietUntil = Now() + timeout;
    }
}

long CActfxcpu1::Settle(const PlcFrame::DeviceKind& device, int first, const CString& what, Discarded* before)
{
    WaitOutCopies(Owes::Enquiry, 0, before);
    if (!Send({PlcFrame::kENQ}, Owes::Enquiry, 0, "Enquiry", what)) return rcode::automation::kPlcWriteFailed;
    // The PLC answers in order: first what it still owes, then this
    // enquiry. Everything that comes is kept for the log until it is known
    // which of it answered the enquiry (taken to be the latest reply that
    // can be its answer) and the read that checks the line.
    std::vector<std::pair<long, Reply>> came;
    long enquiry = -1, check = -1;
    auto discard = [&] {
        for (const auto& [n, r] : came)
            if (n != enquiry && n != check) before->Add(r.bytes);
    };
    Await(&came);
    enquiry = m_owed.NewestReplyLatest();
    bool settled = m_owed.NewestAnswered();
    // What came may be the enquiry's answer or one owed before it, and what
    // has not come may still come, however late: only an answer that can be
    // no other's tells. Such is a data frame of a size no read owed asks for.
    const uint32_t bytes = !settled && enquiry >= 0 ? m_owed.UnmistakableRead() : 0;
    if (bytes) {
        const int registers = int(bytes / PlcFrame::kRegisterBytes);
        const int from = std::min(first, device.last - registers + 1);
        CString read;
        read.Format("Read %s%d x%d", device.prefix, from, registers);
        m_log.PrintLog(1, "PLC Line %s: Which Request Each Reply Answered Is Not Known, %s Sent Before %s",
                       m_device.c_str(), read.GetString(), what.GetString());
        WaitOutCopies(Owes::Check, bytes, before);
        if (!Send(PlcFrame::ReadRequest(device, PlcFrame::Address(device, from), uint8_t(bytes)), Owes::Check, bytes,
                  "Read", what)) {
            discard();
            LogDiscarded(*before, "Before", what);
            return rcode::automation::kPlcWriteFailed;
        }
        Await(&came);
        settled = m_owed.NewestAnswered();
        if (settled) check = m_owed.NewestReplyLatest();
        for (const auto& [n, r] : came)
            if ((check < 0 || n < check) && (r.kind == Reply::Ack || r.kind == Reply::Nak)) enquiry = n;
    }
    discard();
    if (!settled) {
        LogDiscarded(*before, "Before", what);
        *before = Discarded();
        if (enquiry < 0)
            m_log.PrintLog(2, "PLC %s: Not Sent, No ACK To ENQ Within %d ms", what.GetString(), TimeoutMs());
        else
            m_log.PrintLog(2, "PLC %s: Not Sent, The Line Is Not Back In Step Within %d ms", what.GetString(),
                           TimeoutMs());
        return rcode::automation::kPlcNoAnswer;
    }
    CloseOwed(what);
    return 0;
}

long CActfxcpu1::Exchange(const PlcFrame::DeviceKind& device, int first, const std::vector<uint8_t>& request,
                          Owes kind, uint32_t expect, std::vector<uint8_t>* data, const CString& what)
{
    if (!m_line.IsOpen()) {
        m_log.PrintLog(2, "PLC %s: The Line Is Not Open", what.GetString());
        return rcode::automation::kPlcNotOpen;
    }
    Discarded before, after;
    // What came meanwhile answers something sent earlier, if anything.
    TakeWaiting(&before);
    if (m_owed.Owed() > 0 && m_owed.NewestAnswered()) CloseOwed(what);
    if (m_owed.Owed() > 0) {
        const long settled = Settle(device, first, what, &before);
        if (settled != 0) return settled;
    }
    // Nothing is owed: the first answer that comes is the request's, once
    // no copy of an earlier answer can pass for it.
    WaitOutCopies(kind, expect, &before);
    if (!Send(request, kind, expect, "Request", what)) {
        LogDiscarded(before, "Before", what);
        return rcode::automation::kPlcWriteFailed;
    }
    Reply answer, reply;
    long answerNumber = -1, number;
    uint64_t deadline = Now() + uint64_t(TimeoutMs());
    while (!m_owed.NewestAnswered()) {
        if (!Receive(deadline, &reply, &number)) break;
        if (m_owed.NewestAnswered()) {
            answer = std::move(reply);
            answerNumber = number;
        } else {
            before.Add(reply.bytes);
        }
    }
    LogDiscarded(before, "Before", what);
    if (!m_owed.NewestAnswered()) {
        // Its answer, or the rest of it, may still come.
        if (m_pending.empty()) {
            m_log.PrintLog(2, "PLC %s: No Answer Within %d ms", what.GetString(), TimeoutMs());
            return rcode::automation::kPlcNoAnswer;
        }
        m_log.PrintLog(2, "PLC %s: Answer Cut Short: %s", what.GetString(), HexText(m_pending).GetString());
        return rcode::automation::kPlcBadAnswer;
    }
    if (m_owed.NewestReply() != answerNumber) {
        // A copy of an earlier answer could still come when it was sent
        // (the line failed while it was waited out).
        CloseOwed(what);
        m_log.PrintLog(2, "PLC %s: Its Answer Cannot Be Told From A Copy Of An Earlier One", what.GetString());
        return rcode::automation::kPlcNoAnswer;
    }

    // The enquiry that confirms it: copies of the answer come before the
    // enquiry's own answer.
    WaitOutCopies(Owes::Enquiry, 0, &after);
    if (!Send({PlcFrame::kENQ}, Owes::Enquiry, 0, "Enquiry", what)) {
        LogDiscarded(after, "After", what);
        return rcode::automation::kPlcWriteFailed;
    }
    deadline = Now() + uint64_t(TimeoutMs());
    while (!m_owed.NewestAnswered()) {
        if (!Receive(deadline, &reply, &number)) break;
        if (!m_owed.NewestAnswered()) after.Add(reply.bytes);
    }
    LogDiscarded(after, "After", what);
    if (!m_owed.NewestAnswered()) {
        m_log.PrintLog(2, "PLC %s: The Answer Was Not Confirmed, No ACK To ENQ Within %d ms", what.GetString(),
                       TimeoutMs());
        return rcode::automation::kPlcNoAnswer;
    }
    CloseOwed(what);

    const std::vector<uint8_t>& a = answer.bytes;
    std::vector<uint8_t> bytes;
    const int parsed = kind == Owes::Read ? PlcFrame::ParseReadAnswer(a.data(), a.size(), expect, bytes)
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
    const long perFrame = long(PlcFrame::kMaxFrameBytes / PlcFrame::kRegisterBytes);
    for (long done = 0; done < count;) {
        const long n = std::min(perFrame, count - done);
        const uint32_t bytes = uint32_t(n) * PlcFrame::kRegisterBytes;
        CString what;
        what.Format("Read D%ld x%ld", long(first + done), n);
        std::vector<uint8_t> data;
        const int from = int(first + done);
        const long r = Exchange(*kind, from,
                                PlcFrame::ReadRequest(*kind, PlcFrame::Address(*kind, from), uint8_t(bytes)),
                                Owes::Read, bytes, &data, what);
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
    const long perFrame = long(PlcFrame::kMaxFrameBytes / PlcFrame::kRegisterBytes);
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
        const long r = Exchange(*kind, int(first + done),
                                PlcFrame::WriteRequest(*kind, address, bytes.data(), uint8_t(bytes.size())),
                                Owes::Write, 0, nullptr, what);
        if (r != 0) return r;
        done += n;
    }
    return 0;
}
