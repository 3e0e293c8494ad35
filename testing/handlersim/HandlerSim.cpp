/*
 * Plays a chip handler on the master side of a pseudo-terminal, so a program can talk to it
 * through the slave side. Start launches a thread in which Run collects input and, depending on
 * m_mode, feeds CR-terminated hex lines to OnLine or binary packets to OnKBytes. Both update the
 * simulated modules and bins, record the traffic and answer. Other threads set up faults and chips
 * and query results through methods that take m_mx. Writing happens after m_mx is released, under
 * m_writeMx.
 */
#include "HandlerSim.h"
#include "support/RawPty.h"

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

namespace handlersim {

// Start value 0xFFFF, reflected polynomial 0xA001 and no final XOR, the parameters of the Modbus
// CRC. An empty input returns 0xFFFF.
uint16_t Crc16(const uint8_t* data, size_t length)
{
    // Bitwise, written apart from the program's table form on purpose.
    uint16_t crc = 0xFFFF;
    for (size_t i = 0; i < length; ++i) {
        crc ^= data[i];
        for (int b = 0; b < 8; ++b) crc = (crc & 1) ? uint16_t((crc >> 1) ^ 0xA001) : uint16_t(crc >> 1);
    }
    return crc;
}

namespace {
std::string Hex(const std::vector<uint8_t>& bytes)
{
    static const char d[] = "0123456789ABCDEF";
    std::string s;
    for (uint8_t b : bytes) {
        s.push_back(d[b >> 4]);
        s.push_back(d[b & 15]);
    }
    return s;
}

// The CRC goes out low byte first, the order OnLine checks.
std::vector<uint8_t> WithCrc(std::vector<uint8_t> frame)
{
    const uint16_t crc = Crc16(frame.data(), frame.size());
    frame.push_back(uint8_t(crc & 0xFF));
    frame.push_back(uint8_t(crc >> 8));
    return frame;
}

// An empty line decodes to an empty frame, which OnLine then drops for its size.
bool Unhex(const std::string& line, std::vector<uint8_t>& out)
{
    out.clear();
    if (line.size() % 2) return false;
    for (size_t i = 0; i < line.size(); i += 2) {
        char* end = nullptr;
        const std::string pair = line.substr(i, 2);
        const long v = std::strtol(pair.c_str(), &end, 16);
        if (*end) return false;
        out.push_back(uint8_t(v));
    }
    return true;
}
} // namespace

std::string LineOf(const std::vector<uint8_t>& frame) { return Hex(WithCrc(frame)) + "\r"; }

HandlerSim::HandlerSim() = default;

// Joins the thread while the members it uses still exist.
HandlerSim::~HandlerSim() { Stop(); }

bool HandlerSim::Start()
{
    m_master = OpenRawPty(m_slave);
    if (m_master < 0) return false;
    if (pipe2(m_wake, O_CLOEXEC) != 0) return false;
    m_start = std::chrono::steady_clock::now();
    // Must be set before the thread starts, or Run could find it false and leave at once.
    m_running = true;
    m_thread = std::thread([this] { Run(); });
    return true;
}

void HandlerSim::Stop()
{
    // The exchange lets just one caller do the shutdown; a later Stop, such as the destructor's,
    // returns here.
    if (!m_running.exchange(false)) return;
    const char c = 1;
    (void)!write(m_wake[1], &c, 1);
    // The byte in the pipe ends a waiting poll early. The join comes before the closes because Run
    // still uses these descriptors.
    if (m_thread.joinable()) m_thread.join();
    close(m_master);
    close(m_wake[0]);
    close(m_wake[1]);
    m_master = m_wake[0] = m_wake[1] = -1;
}

void HandlerSim::Run()
{
    std::string line;
    char buffer[512];
    while (m_running) {
        struct pollfd fds[2] = {{m_master, POLLIN, 0}, {m_wake[0], POLLIN, 0}};
        // Mode::KProtocal has placements that fall due by time, so it wakes at least every 20 ms;
        // the line mode just waits for input.
        const int n = poll(fds, 2, m_mode == Mode::KProtocal ? 20 : 200);
        // After EINTR the revents fields are still zero from their initialization, so the pass
        // falls through to the next poll.
        if (n < 0 && errno != EINTR) break;
        if (m_mode == Mode::KProtocal) SendDuePlacements();
        if (fds[1].revents & POLLIN) break;
        if (!(fds[0].revents & POLLIN)) {
            // No slave open yet gives POLLHUP: wait for the program.
            if (fds[0].revents & POLLHUP) usleep(5000);
            continue;
        }
        const ssize_t got = read(m_master, buffer, sizeof buffer);
        // Neither an error nor an empty read ends the thread; it pauses briefly and polls again.
        if (got <= 0) {
            usleep(5000);
            continue;
        }
        if (m_mode == Mode::KProtocal) {
            OnKBytes(reinterpret_cast<const uint8_t*>(buffer), size_t(got));
            continue;
        }
        for (ssize_t i = 0; i < got; ++i) {
            // A line may arrive over several reads, so `line` lives outside the loop. The CR
            // itself is not passed on.
            if (buffer[i] == '\r') {
                OnLine(line);
                line.clear();
            } else if (line.size() < 4096) {
                line.push_back(buffer[i]);
            }
        }
    }
}

void HandlerSim::WriteAll(const std::string& text)
{
    // Held for the whole text, since a partial write would otherwise let another thread's bytes in
    // between.
    std::lock_guard<std::mutex> w(m_writeMx);
    size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = write(m_master, text.data() + done, text.size() - done);
        if (n > 0) {
            done += size_t(n);
        } else if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
            usleep(1000);
        } else {
            return;
        }
    }
}

void HandlerSim::OnLine(const std::string& line)
{
    std::vector<uint8_t> frame;
    uint8_t fn = 0, module = 0;
    std::vector<uint8_t> data;
    {
        std::lock_guard<std::mutex> l(m_mx);
        // Recorded before any check, so ReceivedLines also shows malformed lines.
        m_received.push_back(line);
        // Four bytes is the minimum: 0x01, the function and two of CRC.
        if (!Unhex(line, frame) || frame.size() < 4 || frame[0] != 0x01) return;
        const uint16_t crc = Crc16(frame.data(), frame.size() - 2);
        if (frame[frame.size() - 2] != (crc & 0xFF) || frame[frame.size() - 1] != (crc >> 8)) return;
        fn = frame[1];
        module = frame.size() > 4 ? frame[2] : 0;
        ++m_requests[{fn, module}];
        // Key -1 collects the total over all modules, so Requests(fn, -1) returns it.
        ++m_requests[{fn, -1}];
        switch (fn) {
        case 0x63:
            if (m_version == Version::None) return;   // an old handler: no answer
            if (m_version == Version::V10) data = {1, 0};
            if (m_version == Version::V11) data = {1, 1};
            if (m_version == Version::V20) data = {2, 0};
            break;
        case 0x64:
            // The number of masks comes first: enables 0F 03 are sent as 02 0F 03.
            data.push_back(uint8_t(m_enables.size()));
            data.insert(data.end(), m_enables.begin(), m_enables.end());
            break;
        case 0x65:
        case 0x68: {
            Module& m = m_modules[module];
            data = {module, uint8_t(m.placed ? 1 : 0)};
            if (fn == 0x68) data.push_back(m.placed ? m.chipStatus : 0);
            break;
        }
        case 0x66: {
            if (frame.size() < 6) return;
            Module& m = m_modules[module];
            const uint8_t value = frame[3];
            // Module 0x0A uses the first mask, 0x0B the second; lower numbers also use the first.
            // A module without a mask gets 0 and bins nothing.
            const size_t entry = module >= 0x0A ? size_t(module - 0x0A) : 0;
            const uint8_t enable = entry < m_enables.size() ? m_enables[entry] : 0;
            // A site counts only if it is enabled and holds a chip. With enable 0x0F, chips 0x05
            // and value 0x01, site 1 passes and site 3 fails.
            const uint8_t held = uint8_t(enable & (m.placed ? m.chipStatus : 0));
            for (int s = 0; s < 8; ++s) {
                if (!(held >> s & 1)) continue;
                if (value >> s & 1)
                    ++m_bins[module][s + 1].pass;
                else
                    ++m_bins[module][s + 1].fail;
            }
            ++m.results;
            // The chips go to their bins; the next ones are placed.
            m.placed = false;
            // `cycles` is the number of further placements, and a negative value never runs out.
            if (m.cycles != 0) {
                if (m.cycles > 0) --m.cycles;
                m.placed = true;
            }
            data = {module};
            m_cv.notify_all();
            break;
        }
        case 0x67:
            ++m_initReady;
            break;
        default:
            return;
        }
    }
    // Called after m_mx is released, because Reply locks it again and may sleep.
    Reply(fn, data, module);
}

// Sends the normal answer or the one a queued fault makes of it. The first fault in the queue that
// fits is used up; its fn 0 fits every function.
void HandlerSim::Reply(uint8_t fn, std::vector<uint8_t> data, uint8_t module)
{
    FaultSpec fault{Fault::Silence};
    bool faulty = false;
    {
        std::lock_guard<std::mutex> l(m_mx);
        for (auto it = m_faults.begin(); it != m_faults.end(); ++it)
            if (it->fn == 0 || it->fn == fn) {
                fault = *it;
                m_faults.erase(it);
                faulty = true;
                break;
            }
    }
    std::vector<uint8_t> frame{0x01, fn};
    frame.insert(frame.end(), data.begin(), data.end());
    std::string text = LineOf(frame);
    if (faulty) {
        switch (fault.fault) {
        // Changes the last hex digit, just before the CR, so the line stays well formed and only
        // its CRC is wrong.
        case Fault::BadCrc: text[text.size() - 2] = text[text.size() - 2] == '0' ? '1' : '0'; break;
        case Fault::ErrorReply: text = LineOf({0x01, uint8_t(fn | 0x80), fault.errorCode}); break;
        case Fault::Silence: text.clear(); break;
        // Sleeps in the handler's own thread, so requests that follow wait as well.
        case Fault::Late: std::this_thread::sleep_for(std::chrono::milliseconds(fault.lateMs)); break;
        case Fault::TooLong: {
            std::vector<uint8_t> big{0x01, fn};
            big.resize(63, 0x00);
            text = LineOf(big);   // 65 bytes with the CRC
            break;
        }
        case Fault::NonHex: text[2] = 'G'; break;
        case Fault::TwoLines: text += LineOf({0x01, fn, 0x00}); break;
        case Fault::SplitLine: {
            const std::string first = text.substr(0, text.size() / 2);
            {
                // The split line is recorded once and whole, before its first half goes out, and
                // this lock is released before the sleep. The early return also leaves any held
                // reply for a later answer.
                std::lock_guard<std::mutex> l(m_mx);
                m_sent.push_back(text.substr(0, text.size() - 1));
            }
            WriteAll(first);
            std::this_thread::sleep_for(std::chrono::milliseconds(fault.lateMs ? fault.lateMs : 5));
            WriteAll(text.substr(first.size()));
            return;
        }
        case Fault::WrongEcho: {
            std::vector<uint8_t> f{0x01, fn};
            f.insert(f.end(), data.begin(), data.end());
            // A reply without data has no module byte to change and goes out as it is.
            if (f.size() > 2) f[2] = uint8_t(module + 1);
            text = LineOf(f);
            break;
        }
        case Fault::ShortReply: text = LineOf({0x01, fn}); break;
        // The stray line carries another function code, 0x75 for 0x65, with a valid CRC, and the
        // right answer follows directly.
        case Fault::StrayFirst: text = LineOf({0x01, uint8_t(fn ^ 0x10), 0x00}) + text; break;
        // Nothing is sent now; the text goes out in front of the next reply that takes the normal
        // path.
        case Fault::HeldToNext: {
            std::lock_guard<std::mutex> l(m_mx);
            m_heldReply = text;
            return;
        }
        }
    }
    if (text.empty()) return;
    {
        std::lock_guard<std::mutex> l(m_mx);
        text = m_heldReply + text;
        m_heldReply.clear();
        m_sent.push_back(text.substr(0, text.size() - 1));
    }
    WriteAll(text);
}

void HandlerSim::SetVersion(Version v)
{
    std::lock_guard<std::mutex> l(m_mx);
    m_version = v;
}

void HandlerSim::SetEnables(const std::vector<uint8_t>& enables)
{
    std::lock_guard<std::mutex> l(m_mx);
    m_enables = enables;
}

// `cycles` counts all placements including this one: 3 places chips now and leaves 2 to come, 0
// clears the module, and a negative value repeats without end. Nothing is sent from here.
void HandlerSim::PlaceChips(uint8_t module, int cycles, uint8_t chipStatus)
{
    std::lock_guard<std::mutex> l(m_mx);
    Module& m = m_modules[module];
    m.chipStatus = chipStatus;
    m.placed = cycles != 0;
    m.cycles = cycles > 0 ? cycles - 1 : cycles;
}

void HandlerSim::AddFault(const FaultSpec& fault)
{
    std::lock_guard<std::mutex> l(m_mx);
    m_faults.push_back(fault);
}

std::vector<std::string> HandlerSim::ReceivedLines()
{
    std::lock_guard<std::mutex> l(m_mx);
    return m_received;
}

std::vector<std::string> HandlerSim::SentLines()
{
    std::lock_guard<std::mutex> l(m_mx);
    return m_sent;
}

int HandlerSim::Requests(uint8_t fn, int module)
{
    std::lock_guard<std::mutex> l(m_mx);
    // find, unlike operator[], adds no entry for a request that was never seen.
    const auto it = m_requests.find({fn, module});
    return it == m_requests.end() ? 0 : it->second;
}

std::map<uint8_t, std::map<int, Bins>> HandlerSim::BinsByModule()
{
    std::lock_guard<std::mutex> l(m_mx);
    return m_bins;
}

int HandlerSim::InitReadyCount()
{
    std::lock_guard<std::mutex> l(m_mx);
    return m_initReady;
}

int HandlerSim::Results(uint8_t module)
{
    std::lock_guard<std::mutex> l(m_mx);
    return m_modules[module].results;
}

// Returns true at once if the count has already been reached, and false when the time runs out
// first.
bool HandlerSim::WaitResults(uint8_t module, int results, int timeoutMs)
{
    std::unique_lock<std::mutex> l(m_mx);
    return m_cv.wait_for(l, std::chrono::milliseconds(timeoutMs),
                         [&] { return m_modules[module].results >= results; });
}

// Forgets the recorded traffic and request counts. Bins, results, the init-ready count, queued
// faults and a held reply stay.
void HandlerSim::ClearRecord()
{
    std::lock_guard<std::mutex> l(m_mx);
    m_kPackets.clear();
    m_received.clear();
    m_sent.clear();
    m_requests.clear();
}

// The second byte counts everything after 0xAA, itself included. Masks 0F 03 give AA 05 02 0F 03
// A1, the last byte being the XOR of the others.
std::vector<uint8_t> HandlerSim::EnablePacket(const std::vector<uint8_t>& masks)
{
    std::vector<uint8_t> p;
    p.reserve(masks.size() + 4);
    p.push_back(0xAA);
    p.push_back(uint8_t(masks.size() + 3));
    p.push_back(uint8_t(masks.size()));
    for (uint8_t m : masks) p.push_back(m);
    uint8_t x = 0;
    for (uint8_t b : p) x ^= b;
    p.push_back(x);
    return p;
}

// The first byte carries the module number: module 1 gives 0xFA, eight zeros and the XOR, again
// 0xFA.
std::vector<uint8_t> HandlerSim::ModuleReadyPacket(int module)
{
    std::vector<uint8_t> p{uint8_t(0xF9 + module), 0, 0, 0, 0, 0, 0, 0, 0};
    uint8_t x = 0;
    for (uint8_t b : p) x ^= b;
    p.push_back(x);
    return p;
}

void HandlerSim::SendRaw(const std::vector<uint8_t>& bytes)
{
    WriteAll(std::string(bytes.begin(), bytes.end()));
}

void HandlerSim::OnKBytes(const uint8_t* data, size_t length)
{
    for (size_t i = 0; i < length; ++i) {
        m_kAcc.push_back(data[i]);
        // The first byte alone fixes the length: 4 for 0xAA, otherwise 10. m_kAcc keeps an
        // incomplete packet until the next read.
        const size_t want = m_kAcc[0] == 0xAA ? 4 : 10;
        if (m_kAcc.size() < want) continue;
        OnKPacket(m_kAcc);
        m_kAcc.clear();
    }
}

void HandlerSim::OnKPacket(const std::vector<uint8_t>& packet)
{
    // Replies are collected under the lock and sent after it is released, so a slow write doesn't
    // block callers that need m_mx.
    std::vector<std::vector<uint8_t>> replies;
    {
        std::lock_guard<std::mutex> l(m_mx);
        const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - m_start);
        // Stored before the checksum test, with the milliseconds since Start, so repeated and
        // damaged packets are recorded too.
        m_kPackets.push_back({int64_t(ms.count()), packet});
        m_cv.notify_all();
        if (packet[0] == 0xAA) {
            if (packet[1] == 0x01 && m_autoAnswer) replies.push_back(EnablePacket(m_enables));
            if (packet[1] == 0x02) {
                ++m_initReady;
                if (m_autoAnswer)
                    for (const auto& [module, m] : m_modules)
                        if (m.placed) replies.push_back(ModuleReadyPacket(module));
            }
        } else {
            const int module = uint8_t(packet[0] - 0xF9);
            uint8_t x = 0;
            for (size_t i = 0; i < 9; ++i) x ^= packet[i];
            Module& m = m_modules[uint8_t(module)];
            // The program repeats a result: the chips go to their bins once.
            if (x == packet[9] && m.placed) {
                // Module 1 uses the first mask. For module 0 the cast turns -1 into a huge index,
                // so it has no mask and takes the 0xFF default.
                const size_t entry = size_t(module - 1);
                // A missing mask means all sites are enabled here, while OnLine takes it as none.
                const uint8_t enable = entry < m_enables.size() ? m_enables[entry] : 0xFF;
                const uint8_t held = uint8_t(enable & m.chipStatus);
                for (int s = 0; s < 8; ++s) {
                    if (!(held >> s & 1)) continue;
                    // Bytes 1 to 8 hold one result per site; 1 is a pass and any other value a
                    // fail.
                    if (packet[size_t(1 + s)] == 1)
                        ++m_bins[uint8_t(module)][s + 1].pass;
                    else
                        ++m_bins[uint8_t(module)][s + 1].fail;
                }
                ++m.results;
                m.placed = false;
                if (m.cycles != 0) {
                    if (m.cycles > 0) --m.cycles;
                    // The next chips come after a delay instead of at once; SendDuePlacements
                    // places them when the time is reached.
                    m_placeAt[module] = std::chrono::steady_clock::now() + std::chrono::milliseconds(m_placeDelayMs.load());
                }
            }
        }
    }
    for (const auto& r : replies) SendRaw(r);
}

void HandlerSim::SendDuePlacements()
{
    std::vector<int> due;
    {
        std::lock_guard<std::mutex> l(m_mx);
        const auto now = std::chrono::steady_clock::now();
        for (auto it = m_placeAt.begin(); it != m_placeAt.end();) {
            if (it->second > now) {
                ++it;
                continue;
            }
            // The chips are placed even with m_autoAnswer off; only the ready packet is left out
            // then.
            m_modules[uint8_t(it->first)].placed = true;
            if (m_autoAnswer) due.push_back(it->first);
            // erase returns the next entry, which is why the loop header advances nothing.
            it = m_placeAt.erase(it);
        }
    }
    for (int module : due) SendRaw(ModuleReadyPacket(module));
}

std::vector<KPacket> HandlerSim::KPackets()
{
    std::lock_guard<std::mutex> l(m_mx);
    return m_kPackets;
}

// Counts the packets recorded since the last ClearRecord, not those since the call.
bool HandlerSim::WaitKPackets(size_t count, int timeoutMs)
{
    std::unique_lock<std::mutex> l(m_mx);
    return m_cv.wait_for(l, std::chrono::milliseconds(timeoutMs), [&] { return m_kPackets.size() >= count; });
}

} // namespace handlersim
