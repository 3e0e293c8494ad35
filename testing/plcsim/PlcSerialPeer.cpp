/*
 * Plays a PLC on the master side of a pseudo-terminal: one thread gathers the bytes a program
 * writes into enquiries and frames, works on a map of 16-bit registers and writes the answers
 * back. Run splits the input, Handle checks and carries out a frame, and Answer, Out, Send and
 * Write pass the reply down to the line, held, doubled or delayed as scripted. Registers, scripts
 * and records are shared with the test's threads under m_mx; while the peer runs, the held answer
 * and the hang-up flag belong to its own thread. Start must succeed before anything is exchanged.
 */
#include "PlcSerialPeer.h"
#include "common/platform/WaitScale.h"
#include "support/RawPty.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

namespace plcsim {

namespace {

constexpr uint8_t STX = 0x02, ETX = 0x03, ENQ = 0x05, ACK = 0x06, NAK = 0x15;

// How long after an answer a copy of it may come (as the program allows:
// 100 ms, longer in sanitizer builds), less what the line itself may take
// to bring it. A copy the PLC's thread, held up on a loaded machine, would
// send later than that is not sent: the PLC answers once, as it may, and
// never sends a copy later than it may.
constexpr int kCopyDueMs = 75 * std::min(kWaitScale, 3);

// Lower-case letters count as bad text like any other character; 'B' gives 11.
int Digit(uint8_t c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The number of n upper-case hexadecimal digits; -1 for other text.
long HexNumber(const uint8_t* p, size_t n)
{
    // Each digit moves the earlier ones up four bits: "4010" runs through 4, 64 and 1025 to 16400,
    // which is 0x4010. One bad character spoils the whole number, so callers need to test for -1
    // only.
    long v = 0;
    for (size_t i = 0; i < n; ++i) {
        const int d = Digit(p[i]);
        if (d < 0) return -1;
        v = v * 16 + d;
    }
    return v;
}

// The high digit goes first, so 0x3A becomes '3' and then 'A'.
void PutByte(std::vector<uint8_t>& out, uint8_t b)
{
    static const char digits[] = "0123456789ABCDEF";
    out.push_back(uint8_t(digits[b >> 4]));
    out.push_back(uint8_t(digits[b & 15]));
}

// The sum is cut to its low byte because a frame has room for two digits of it: 0x80 and 0x81 add
// up to 0x101 and give 0x01.
uint8_t Sum(const uint8_t* p, size_t n)
{
    unsigned s = 0;
    for (size_t i = 0; i < n; ++i) s += p[i];
    return uint8_t(s);
}

} // namespace

PlcSerialPeer::~PlcSerialPeer() { Stop(); }

bool PlcSerialPeer::Start()
{
    m_master = OpenRawPty(m_slave);
    if (m_master < 0) return false;
    m_hangUp = false;
    m_hungUp = false;
    // O_NOCTTY keeps this terminal from becoming the test process's controlling one, and
    // O_NONBLOCK keeps the open from waiting.
    m_watch = open(m_slave.c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (m_watch < 0 || pipe2(m_wake, O_CLOEXEC) != 0) {
        if (m_watch >= 0) close(m_watch);
        close(m_master);
        m_master = -1;
        m_watch = -1;
        return false;
    }
    // Set before the thread exists, as Run leaves its loop at once when it finds this false.
    m_running = true;
    m_thread = std::thread([this] { Run(); });
    return true;
}

void PlcSerialPeer::Stop()
{
    // The exchange lets one caller through, so a Stop followed by the destructor's Stop closes
    // each descriptor once.
    if (!m_running.exchange(false)) return;
    // The byte ends the thread's poll now instead of after its 200 ms.
    const char c = 1;
    (void)!write(m_wake[1], &c, 1);
    // The thread polls and reads these descriptors until it returns, so they are closed after the
    // join. After a hang-up it has closed the master itself and left -1.
    if (m_thread.joinable()) m_thread.join();
    if (m_master >= 0) close(m_master);
    close(m_watch);
    close(m_wake[0]);
    close(m_wake[1]);
    m_master = -1;
    m_watch = -1;
    m_wake[0] = m_wake[1] = -1;
}

void PlcSerialPeer::SetD(int reg, long value)
{
    std::lock_guard<std::mutex> l(m_mx);
    // Kept as the 16 bits a register has: -1 is stored as 65535.
    m_d[reg] = value & 0xFFFF;
}

long PlcSerialPeer::D(int reg)
{
    std::lock_guard<std::mutex> l(m_mx);
    auto it = m_d.find(reg);
    // A register nobody has set reads as 0, and looking it up adds no entry.
    return it == m_d.end() ? 0 : it->second;
}

void PlcSerialPeer::FailNext(Fault fault, int count)
{
    std::lock_guard<std::mutex> l(m_mx);
    for (int i = 0; i < count; ++i) m_faults.push_back(fault);
}

void PlcSerialPeer::SetEnquiryAnswer(bool on)
{
    std::lock_guard<std::mutex> l(m_mx);
    m_answerEnq = on;
}

void PlcSerialPeer::SetEnquiryDelay(int ms)
{
    std::lock_guard<std::mutex> l(m_mx);
    m_enqDelayMs = ms;
}

void PlcSerialPeer::FailNextWrite(Fault fault, int count)
{
    std::lock_guard<std::mutex> l(m_mx);
    for (int i = 0; i < count; ++i) m_writeFaults.push_back(fault);
}

void PlcSerialPeer::FailNextEnquiry(Fault fault, int count, int delayMs)
{
    std::lock_guard<std::mutex> l(m_mx);
    for (int i = 0; i < count; ++i) m_enqFaults.push_back({fault, delayMs});
}

// This empties the scripts only. An answer that is already held back is not among them and still
// goes out later.
void PlcSerialPeer::ClearFaults()
{
    std::lock_guard<std::mutex> l(m_mx);
    m_faults.clear();
    m_writeFaults.clear();
    m_enqFaults.clear();
}

void PlcSerialPeer::SetSlowAnswer(int ms)
{
    std::lock_guard<std::mutex> l(m_mx);
    m_slowMs = ms;
}

void PlcSerialPeer::SetRepeatDelay(int ms)
{
    std::lock_guard<std::mutex> l(m_mx);
    m_repeatMs = ms;
}

std::vector<HandledFrame> PlcSerialPeer::Handled()
{
    std::lock_guard<std::mutex> l(m_mx);
    return m_handled;
}

// The answer is copied under the lock and written after it is released, because a write to a full
// line can block while the peer's thread needs m_mx. Going straight to Write, it leaves a held
// answer held and m_sentAt unchanged. Before the first answer there is nothing to send.
void PlcSerialPeer::SendLastAnswerAgain()
{
    std::vector<uint8_t> last;
    {
        std::lock_guard<std::mutex> l(m_mx);
        last = m_lastAnswer;
    }
    Write(last);
}

void PlcSerialPeer::OnWrite(std::function<void(int, long)> hook)
{
    std::lock_guard<std::mutex> l(m_mx);
    m_hook = std::move(hook);
}

std::vector<RegisterWrite> PlcSerialPeer::Writes()
{
    std::lock_guard<std::mutex> l(m_mx);
    return m_writes;
}

int PlcSerialPeer::Enquiries()
{
    std::lock_guard<std::mutex> l(m_mx);
    return m_enquiries;
}

int PlcSerialPeer::Frames()
{
    std::lock_guard<std::mutex> l(m_mx);
    return m_frames;
}

// The list is looked at once even when ms is 0. Passing the number of writes seen so far as from
// leaves them out: with 3, the search begins at the fourth.
bool PlcSerialPeer::WaitWrite(int reg, long value, int ms, size_t from)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    do {
        {
            std::lock_guard<std::mutex> l(m_mx);
            for (size_t i = from; i < m_writes.size(); ++i)
                if (m_writes[i].reg == reg && m_writes[i].value == value) return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    } while (std::chrono::steady_clock::now() < end);
    return false;
}

bool PlcSerialPeer::WaitIdle(int ms)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    do {
        // Bytes that have reached the PLC unread first: the thread marks
        // itself working before it reads them.
        struct pollfd fd = {m_master, POLLIN, 0};
        // After a hang-up the master is -1 and no bytes can be waiting. The line must be polled
        // before m_working is read; the other way round, bytes taken between the two looks would
        // pass for idleness.
        const bool drained = fd.fd < 0 || poll(&fd, 1, 0) == 0;
        if (drained && !m_working) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    } while (std::chrono::steady_clock::now() < end);
    return false;
}

bool PlcSerialPeer::Unread()
{
    // Polling the line's end shows the bytes on their way to it too.
    struct pollfd fd = {m_watch, POLLIN, 0};
    return m_master >= 0 && poll(&fd, 1, 0) > 0 && (fd.revents & POLLIN);
}

bool PlcSerialPeer::WaitRead(int ms)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (Unread()) {
        if (std::chrono::steady_clock::now() >= end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// Three outcomes: a held answer is stored, a plain one goes out alone, and a plain one with a due
// answer goes out behind it. With a held ACK due and NAK to send, the program gets ACK NAK from
// one write.
void PlcSerialPeer::Send(const std::vector<uint8_t>& bytes, bool hold)
{
    if (hold) {
        // An earlier held answer that is due goes first, this one waits.
        if (m_heldDue) Send({});
        m_held.insert(m_held.end(), bytes.begin(), bytes.end());
        return;
    }
    std::vector<uint8_t> out;
    if (m_heldDue) {
        out.swap(m_held);
        m_heldDue = false;
    }
    out.insert(out.end(), bytes.begin(), bytes.end());
    // Taken before the write, so that time spent writing counts against the copy that may follow.
    m_sentAt = std::chrono::steady_clock::now();
    Write(out);
}

void PlcSerialPeer::Out(const std::vector<uint8_t>& bytes, bool hold, bool twice)
{
    int repeatMs = 0;
    if (twice) {
        std::lock_guard<std::mutex> l(m_mx);
        repeatMs = m_repeatMs;
    }
    if (twice && repeatMs <= 0) {
        // Both copies pass through Send as one piece, so nothing can come between them.
        std::vector<uint8_t> both(bytes);
        both.insert(both.end(), bytes.begin(), bytes.end());
        Send(both, hold);
        return;
    }
    Send(bytes, hold);
    if (twice) Repeat(bytes, repeatMs);
}

// The answer is stored before it is sent, so a test that has seen it arrive can already ask for it
// again. Enquiries call Out directly, and their ACK does not replace the last frame's answer.
void PlcSerialPeer::Answer(const std::vector<uint8_t>& bytes, bool hold, bool twice)
{
    {
        std::lock_guard<std::mutex> l(m_mx);
        m_lastAnswer = bytes;
    }
    Out(bytes, hold, twice);
}

// A write may take part of the bytes, so the rest is offered again from where it stopped. An
// interrupted call is repeated; on any other failure the remaining bytes are dropped.
void PlcSerialPeer::Write(const std::vector<uint8_t>& bytes)
{
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = write(m_master, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        done += size_t(n);
    }
}

void PlcSerialPeer::Repeat(const std::vector<uint8_t>& bytes, int ms)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    // Checked after the sleep, since the sleep itself may overrun. With a wait scale of 1 the
    // limit is 75 ms, so a repeat delay of 80 ms yields no copy at all.
    if (std::chrono::steady_clock::now() - m_sentAt > std::chrono::milliseconds(kCopyDueMs)) return;
    Send(bytes);
}

// Handle calls this before it answers, so a test that has received the answer finds the record in
// place.
void PlcSerialPeer::Record(const std::vector<uint8_t>& f, Fault fault, bool refused)
{
    HandledFrame h{std::string(), -1, -1, fault, refused};
    // 13 is the shortest frame with every fixed field: STX, 3 command characters, 4 address
    // digits, 2 count digits, ETX and 2 checksum digits. Shorter ones keep -1 for register and
    // count.
    if (f.size() >= 13) {
        h.command.assign(f.begin() + 1, f.begin() + 4);
        const long address = HexNumber(f.data() + 4, 4), bytes = HexNumber(f.data() + 8, 2);
        if (address >= 0x4000 && bytes >= 0) {
            // Registers start at 0x4000 with two bytes each: address "4010" is register 8, and a
            // count of "04" covers two registers.
            h.reg = int((address - 0x4000) / 2);
            h.count = int(bytes / 2);
        }
    }
    std::lock_guard<std::mutex> l(m_mx);
    m_handled.push_back(h);
}

void PlcSerialPeer::Run()
{
    std::vector<uint8_t> frame;
    uint8_t buffer[512];
    while (m_running) {
        // Each way back to the top has finished its answers, delays included, so this is where the
        // peer becomes idle again.
        m_working = false;
        if (m_hangUp && m_master >= 0) {
            // A hang-up drops what the program has not read: the answer
            // reaches it first.
            while (m_running && Unread()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
            close(m_master);
            m_master = -1;
            // Set after the close, so a test that sees it can rely on the line being gone.
            m_hungUp = true;
        }
        // Hung up: only Stop is waited for.
        struct pollfd fds[2] = {{m_master, POLLIN, 0}, {m_wake[0], POLLIN, 0}};
        // poll skips an entry whose descriptor is -1, which leaves the wake pipe alone after a
        // hang-up. The time-out makes the loop test m_running again in any case.
        const int n = poll(fds, 2, 200);
        if (n < 0 && errno != EINTR) break;
        if (fds[1].revents & POLLIN) break;
        // Must come before the read, because WaitIdle takes an empty line and a clear flag
        // together as idle.
        if (fds[0].revents & POLLIN) m_working = true;
        if (!(fds[0].revents & POLLIN)) {
            // No slave open yet gives POLLHUP: wait for the program.
            if (fds[0].revents & POLLHUP) usleep(5000);
            continue;
        }
        const ssize_t got = read(m_master, buffer, sizeof buffer);
        if (got <= 0) {
            usleep(5000);
            continue;
        }
        for (ssize_t i = 0; i < got; ++i) {
            const uint8_t b = buffer[i];
            // What was held back goes out with the answer to whatever the
            // program sent after it, even in the same read (a PLC that fell
            // behind finds both waiting), so it is never answered later
            // than that.
            if (!m_held.empty()) m_heldDue = true;
            // Between frames only ENQ and STX mean anything, and other bytes are dropped. The
            // frame outlives a single read, so one that arrives in pieces is put together here.
            if (frame.empty()) {
                if (b == ENQ) {
                    bool answer;
                    Fault fault = Fault::None;
                    int delay;
                    {
                        std::lock_guard<std::mutex> l(m_mx);
                        ++m_enquiries;
                        answer = m_answerEnq;
                        delay = m_enqDelayMs;
                        // An enquiry that is not to be answered uses up no scripted fault.
                        if (answer && !m_enqFaults.empty()) {
                            fault = m_enqFaults.front().fault;
                            if (m_enqFaults.front().delayMs > 0) delay = m_enqFaults.front().delayMs;
                            m_enqFaults.erase(m_enqFaults.begin());
                        }
                    }
                    if (fault == Fault::Silence) answer = false;
                    if (answer && delay > 0) {
                        // A due answer leaves before the pause, so that this enquiry's delay does
                        // not hold it up as well.
                        if (m_heldDue) Send({});
                        std::this_thread::sleep_for(std::chrono::milliseconds(delay));
                    }
                    const bool nak = fault == Fault::Nak || fault == Fault::LateNak;
                    const bool held = fault == Fault::Late || fault == Fault::LateNak;
                    if (answer) Out({nak ? NAK : ACK}, held, fault == Fault::Twice);
                } else if (b == STX) {
                    frame.push_back(b);
                }
                continue;
            }
            frame.push_back(b);
            // STX ... ETX and two checksum digits.
            if (frame.size() >= 4 && frame[frame.size() - 3] == ETX) {
                // The contents are hexadecimal text, so in a well-formed frame ETX stands just
                // here, third from the end; its two checksum digits may still come with a later
                // read.
                Handle(frame);
                frame.clear();
            } else if (frame.size() > 600) {
                // Without an end after 600 bytes the input is given up, which bounds the buffer
                // and lets the next STX start afresh.
                frame.clear();
            }
        }
        // These bytes got no answer (yet): the held one goes out alone.
        if (m_heldDue) Send({});
    }
}

// The scripted fault is taken before the frame is checked, so a damaged frame uses one up too.
// Each refusal ends in NAK with no register changed.
void PlcSerialPeer::Handle(const std::vector<uint8_t>& f)
{
    Fault fault = Fault::None;
    {
        std::lock_guard<std::mutex> l(m_mx);
        ++m_frames;
        const bool write = f.size() >= 4 && std::string(f.begin() + 1, f.begin() + 4) == "E10";
        std::vector<Fault>& faults = write && !m_writeFaults.empty() ? m_writeFaults : m_faults;
        if (!faults.empty()) {
            fault = faults.front();
            faults.erase(faults.begin());
        }
    }
    // This only notes the hang-up: the frame is still carried out, and Run closes the line once
    // the answer has been read.
    if (fault == Fault::HangUp) m_hangUp = true;
    if (fault == Fault::Silence) {
        Record(f, fault, false);
        return;
    }
    const bool late = fault == Fault::Late;
    if (fault == Fault::Nak || fault == Fault::LateNak) {
        Record(f, fault, true);
        Answer({NAK}, fault == Fault::LateNak);
        return;
    }
    // STX, 3 command characters, 4 address digits, 2 count digits, data, ETX, 2 digits.
    const size_t end = f.size() - 3;
    const long sum = HexNumber(f.data() + end + 1, 2);
    // The sum runs from the first command character through ETX: in a 13-byte frame end is 10 and
    // bytes 1 to 10 are added. Checksum text that is not hexadecimal gives -1, which matches no
    // sum.
    if (f.size() < 13 || sum != Sum(f.data() + 1, end)) {
        Record(f, fault, true);
        Answer({NAK});
        return;
    }
    const std::string cmd(f.begin() + 1, f.begin() + 4);
    const long address = HexNumber(f.data() + 4, 4), bytes = HexNumber(f.data() + 8, 2);
    const uint8_t* data = f.data() + 10;
    const size_t digits = end - 10;
    if (address < 0x4000 || bytes <= 0 || (bytes & 1) || (address & 1)) {
        Record(f, fault, true);
        Answer({NAK});
        return;
    }
    const int first = int((address - 0x4000) / 2);
    if (cmd == "E00" && digits == 0) {
        std::vector<uint8_t> out{STX};
        for (long r = 0; r < bytes / 2; ++r) {
            const long v = D(first + int(r));
            // A register travels low byte first, so 0x1234 goes out as "3412".
            PutByte(out, uint8_t(v));
            PutByte(out, uint8_t(v >> 8));
        }
        // The last register loses its high byte before the checksum is made, so the checksum fits
        // and only the length is wrong.
        if (fault == Fault::Short) out.resize(out.size() - 2);
        out.push_back(ETX);
        uint8_t s = Sum(out.data() + 1, out.size() - 1);
        if (fault == Fault::BadChecksum) s = uint8_t(s + 1);
        PutByte(out, s);
        Record(f, fault, false);
        Slow(fault);
        Answer(out, late, fault == Fault::Twice);
        return;
    }
    if (cmd == "E10" && digits == size_t(bytes) * 2) {
        // The values are collected first, so a bad digit in a later register refuses the frame
        // before any register has changed.
        std::vector<RegisterWrite> written;
        for (long r = 0; r < bytes / 2; ++r) {
            const long lo = HexNumber(data + 4 * r, 2), hi = HexNumber(data + 4 * r + 2, 2);
            if (lo < 0 || hi < 0) {
                Record(f, fault, true);
                Answer({NAK});
                return;
            }
            // The reverse of the read: "3412" gives lo 0x34 and hi 0x12, together 0x1234.
            written.push_back({first + int(r), lo | hi << 8});
        }
        std::function<void(int, long)> hook;
        {
            std::lock_guard<std::mutex> l(m_mx);
            for (const auto& w : written) {
                m_d[w.reg] = w.value;
                m_writes.push_back(w);
            }
            hook = m_hook;
        }
        Record(f, fault, false);
        Slow(fault);
        // A damaged answer to a write is a byte that is not ACK.
        Answer({fault == Fault::BadChecksum || fault == Fault::Short ? uint8_t('?') : ACK}, late,
               fault == Fault::Twice);
        // Called without the lock, so the hook may itself use SetD or D.
        if (hook)
            for (const auto& w : written) hook(w.reg, w.value);
        return;
    }
    Record(f, fault, true);
    Answer({NAK});
}

void PlcSerialPeer::Slow(Fault fault)
{
    if (fault != Fault::Slow) return;
    int ms;
    {
        std::lock_guard<std::mutex> l(m_mx);
        ms = m_slowMs;
    }
    // Sleeping on the peer's own thread keeps the order: nothing that arrived meanwhile is handled
    // before this answer.
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

} // namespace plcsim
