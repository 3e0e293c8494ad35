/*
 * Runs one card-and-job server on a background thread and gives the simulated engine a direct way
 * to run an operation on its sockets. Run accepts a connection and Serve reads its messages in
 * turn, records each one, answers it from a script if one is set, and otherwise passes it to
 * Handle. Handle works on the card files itself and sends jobs through RunJob to
 * RunLocalOperation, whose progress goes back over the same connection. NetProg's m_mx guards the
 * card, the record and the scripts against the threads calling the accessors, while the engine has
 * a mutex of its own. Start must come before any traffic, and Stop joins the thread.
 */
#include "SimNetProg.h"

#include "common/CSerial.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace progsim {

namespace {

// The 32-byte name field plus the 4-byte payload size that Encode writes right behind it.
constexpr size_t kHeader = 36;
constexpr size_t kName = 32;
// The programmer takes no message larger than this.
constexpr uint32_t kMaxPayload = 64u << 20;

// Maps a job name, matched exactly and with its case, to the operation code RunLocalOperation
// takes. 0 marks an unknown name, which RunJob answers with kNetBadRequest.
uint32_t JobCode(const std::string& job)
{
    if (job == "Program") return 66;
    if (job == "Verify") return 67;
    if (job == "Erase") return 65;
    if (job == "BlankCheck") return 53;
    if (job == "Secure") return 63;
    return 0;
}

// Little-endian whatever the machine's own byte order: 0x2075 becomes 75 20 00 00.
std::vector<uint8_t> Word(uint32_t v)
{
    return {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
}

// The text of a payload up to its first zero.
std::string Text(const std::vector<uint8_t>& p, size_t from = 0)
{
    // A start at or past the end gives an empty string, so callers may pass a payload of any
    // length. The bounded strnlen also copes with text that has no closing zero.
    if (from >= p.size()) return {};
    const auto* s = reinterpret_cast<const char*>(p.data()) + from;
    return std::string(s, strnlen(s, p.size() - from));
}

} // namespace

// Runs one operation on the active sockets, chunk by chunk, and returns one code per socket. The
// engine's mutex is held from the checks to the result, so the progress callback must not call
// anything that locks it again. Inactive sockets keep code 0 and get no tally.
std::vector<uint16_t> SimSite::RunLocalOperation(uint32_t op, const std::vector<uint8_t>& image,
                                                 const std::function<void(uint32_t, uint32_t)>& progress)
{
    const size_t n = size_t(m_sockets);
    std::vector<uint16_t> err(n, 0);
    std::vector<int> ok(n, 0);
    std::lock_guard<std::mutex> l(m_mx);
    const uint32_t active = m_activeMask;
    // Cleared on all sockets before any memory changes. While the flag is set, the Verify step in
    // RunSteps may skip comparing the chip's bytes, which would no longer be valid after this
    // operation.
    if (op == 66 || op == 65) std::fill(m_holdsImage.begin(), m_holdsImage.end(), uint8_t(0));
    for (size_t s = 0; s < n; ++s) {
        if (!(active & (1u << s))) continue;
        const Chip& c = m_chips[s];
        uint16_t code = 0;
        // The order decides which code wins: a missing chip, then a scripted failure, then a
        // secured chip on Verify. TakeFailure is not asked for a socket without a chip.
        if (!c.present) code = 0x208C;
        else if (uint16_t scripted = TakeFailure(int(s), op)) code = scripted;
        else if (op == 67 && c.secured) code = 0x208A;
        if (code) err[s] = code;
        else ok[s] = 1;
    }
    const uint32_t size = m_chipSize;
    std::vector<uint8_t> want;
    // The step is the chunk just handled, so addr ends exactly at size. With size 10 and chunk 4
    // the chunks start at 0, 4 and 8 and hold 4, 4 and 2 bytes. The chunk size must be above zero
    // for the loop to advance.
    for (uint32_t addr = 0; addr < size; addr += std::min(m_chunk, size - addr)) {
        const uint32_t len = std::min(m_chunk, size - addr);
        // The image's bytes of this chunk, erased beyond its end.
        want.assign(len, 0xFF);
        // With a 5-byte image and 4-byte chunks, the second chunk copies min(4, 1) = 1 byte and
        // keeps 0xFF in the other three.
        if (addr < image.size())
            std::copy_n(image.begin() + addr, std::min<size_t>(len, image.size() - addr), want.begin());
        for (size_t s = 0; s < n; ++s) {
            // A socket that failed in an earlier chunk is left alone from then on, so its memory
            // keeps what it held at that point.
            if (!ok[s]) continue;
            SimChipMemory& mem = m_memory[s];
            // An operation outside these four, such as 63, matches no branch: memory stays as it
            // is and the socket passes unless a check above failed it.
            if (op == 66 && mem.Program(addr, want.data(), len)) err[s] = 0x2074;
            else if (op == 67 && !mem.Equals(addr, want.data(), len)) err[s] = 0x2075;
            else if (op == 65) mem.Erase(addr, len);
            else if (op == 53 && !mem.Blank(addr, len)) err[s] = 0x2071;
            if (err[s]) ok[s] = 0;
        }
        if (progress) progress(addr + len, size);
    }
    if (m_tally.size() < n) m_tally.resize(n);
    for (size_t s = 0; s < n; ++s) {
        if (!(active & (1u << s))) continue;
        m_chips[s].Took(op, ok[s] != 0);
        ++(ok[s] ? m_tally[s].pass : m_tally[s].fail);
    }
    m_errors = err;
    return err;
}

NetProg::NetProg(const SimConfig& cfg) : m_engine(cfg, 0, "127.0.0.1") {}

NetProg::~NetProg() { Stop(); }

// The name is cut to 31 bytes so that the last byte of its field stays zero. A SetResult message
// is 40 bytes: the 36-byte header with 04 00 00 00 at offset 32, then the code.
std::vector<uint8_t> NetProg::Encode(const std::string& name, const std::vector<uint8_t>& payload)
{
    std::vector<uint8_t> msg(kHeader, 0);
    std::memcpy(msg.data(), name.data(), std::min(name.size(), kName - 1));
    const auto size = Word(uint32_t(payload.size()));
    std::copy(size.begin(), size.end(), msg.begin() + kName);
    msg.insert(msg.end(), payload.begin(), payload.end());
    return msg;
}

// Call it only while stopped, since assigning to a std::thread that is still joinable terminates
// the process.
bool NetProg::Start(const std::string& address, uint16_t port, std::string* error)
{
    // The text is built before Stop runs, because the calls in Stop may overwrite errno. Stop then
    // closes whatever had been opened so far.
    auto fail = [&](const char* what) {
        if (error) *error = std::string(what) + ": " + std::strerror(errno);
        Stop();
        return false;
    };
    m_listen = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (m_listen < 0) return fail("socket");
    const int one = 1;
    setsockopt(m_listen, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(port);
    if (inet_pton(AF_INET, address.c_str(), &sa.sin_addr) != 1) {
        // inet_pton reports a malformed address by returning 0 without setting errno, so a reason
        // is set here.
        errno = EINVAL;
        return fail("address");
    }
    if (::bind(m_listen, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0) return fail("bind");
    if (::listen(m_listen, 4) != 0) return fail("listen");
    // With port 0 the system picks the port at bind, and only this query tells which one it chose.
    socklen_t len = sizeof sa;
    getsockname(m_listen, reinterpret_cast<sockaddr*>(&sa), &len);
    m_port = ntohs(sa.sin_port);
    // The pipe has to exist before the thread starts, as Run polls its read end from the first
    // round.
    if (::pipe2(m_wake, O_CLOEXEC) != 0) return fail("pipe");
    m_stop = false;
    m_thread = std::thread([this] { Run(); });
    return true;
}

// May be called repeatedly: descriptors go back to -1 and a joined thread is not joined again. A
// job already running finishes before the thread notices.
void NetProg::Stop()
{
    m_stop = true;
    // The thread never reads this byte, so the pipe stays readable and wakes both the poll in
    // ReadAll and the one in Run after it.
    if (m_wake[1] >= 0) {
        const char c = 1;
        if (::write(m_wake[1], &c, 1) < 0) {
        }
    }
    // Joined before the descriptors close, so the thread cannot poll a number that has been closed
    // or reused.
    if (m_thread.joinable()) m_thread.join();
    for (int* fd : {&m_listen, &m_wake[0], &m_wake[1]}) {
        if (*fd >= 0) ::close(*fd);
        *fd = -1;
    }
}

void NetProg::Run()
{
    while (!m_stop) {
        pollfd p[2] = {{m_listen, POLLIN, 0}, {m_wake[0], POLLIN, 0}};
        if (::poll(p, 2, -1) < 0) {
            if (errno == EINTR) continue;
            return;
        }
        // Checked before the listener, so a stop wins over a connection that is waiting at the
        // same moment.
        if (p[1].revents) return;
        const int fd = ::accept4(m_listen, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) continue;
        Serve(fd);
        ::close(fd);
    }
}

// Fills exactly n bytes or returns false, be it for a stop, an error or a peer that closed midway.
// Polling the wake pipe alongside the connection lets Stop interrupt a wait for a silent client.
bool NetProg::ReadAll(int fd, uint8_t* p, size_t n)
{
    size_t got = 0;
    while (got < n) {
        pollfd q[2] = {{fd, POLLIN, 0}, {m_wake[0], POLLIN, 0}};
        if (::poll(q, 2, -1) < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        if (q[1].revents) return false;
        const ssize_t r = ::recv(fd, p + got, n - got, 0);
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) return false;
        got += size_t(r);
    }
    return true;
}

void NetProg::Send(int fd, const std::string& name, const std::vector<uint8_t>& payload)
{
    const std::vector<uint8_t> msg = Encode(name, payload);
    size_t sent = 0;
    while (sent < msg.size()) {
        // MSG_NOSIGNAL turns a write to a closed peer into an error instead of a SIGPIPE that
        // would end the process. Callers are not told; Serve finds the broken link at its next
        // read.
        const ssize_t n = ::send(fd, msg.data() + sent, msg.size() - sent, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        sent += size_t(n);
    }
}

void NetProg::Result(int fd, uint32_t code) { Send(fd, "SetResult", Word(code)); }

void NetProg::Serve(int fd)
{
    std::vector<uint8_t> payload;
    for (;;) {
        uint8_t header[kHeader];
        if (!ReadAll(fd, header, kHeader)) return;
        CSerial in(header, kHeader);
        char raw[kName];
        uint32_t size = 0;
        in.SerialOutBuff(kName, raw);
        in >> size;
        const std::string name(raw, strnlen(raw, kName - 1));
        if (size > kMaxPayload) return;   // nothing sane follows: drop the link
        payload.resize(size);
        if (size && !ReadAll(fd, payload.data(), size)) return;
        {
            // Held while the request is recorded and its scripts are looked up, and released at
            // the end of this block because Handle locks the same mutex.
            std::lock_guard<std::mutex> l(m_mx);
            NetRequest r{name, size, {}};
            // Only the record is cut to the limit; Handle still gets the whole payload.
            r.payload.assign(payload.begin(), payload.begin() + std::min<size_t>(size, m_recordLimit));
            m_requests.push_back(std::move(r));
            auto raw = m_rawNext.find(name);
            // A raw script goes before a scripted failure. If both are set for one name, the
            // failure stays in place for the next request of that name.
            if (raw != m_rawNext.end()) {
                const Raw script = raw->second;
                m_rawNext.erase(raw);
                size_t sent = 0;
                while (sent < script.bytes.size()) {
                    const ssize_t n = ::send(fd, script.bytes.data() + sent, script.bytes.size() - sent, MSG_NOSIGNAL);
                    if (n <= 0) break;
                    sent += size_t(n);
                }
                // Returning is enough to close the link, as Run closes the descriptor after Serve.
                if (script.close) return;
                continue;
            }
            auto fail = m_failNext.find(name);
            if (fail != m_failNext.end()) {
                const uint32_t code = fail->second;
                m_failNext.erase(fail);
                Result(fd, code);
                continue;
            }
        }
        Handle(fd, name, payload, size);
    }
}

// Needs m_mx held by the caller. A file with an entry in m_sizes is listed with that counted size,
// as its bytes may have been dropped; others show the length of the bytes kept.
std::string NetProg::FileListText() const
{
    std::string text;
    for (const auto& [name, bytes] : m_files) {
        auto size = m_sizes.find(name);
        text += name + "," + std::to_string(size != m_sizes.end() ? size->second : bytes.size()) + "\r\n";
    }
    return text;
}

void NetProg::Handle(int fd, const std::string& name, const std::vector<uint8_t>& payload, uint32_t size)
{
    // Branches release the lock before they send, so a slow client does not hold up threads that
    // use the accessors.
    std::unique_lock<std::mutex> l(m_mx);
    if (name == "GetProgrammerInfo") {
        const std::string text = "Model:" + m_engine.Model() + "\r\nSN:" + m_engine.SerialNumber() +
                                 "\r\nFirmware:" + m_engine.FirmwareVersion() +
                                 "\r\nSockets:" + std::to_string(m_engine.Sockets());
        l.unlock();
        Send(fd, "ProgrammerInfo", std::vector<uint8_t>(text.begin(), text.end()));
        Result(fd, 0);
    } else if (name == "GetProjectInfo") {
        if (m_loaded.empty()) {
            l.unlock();
            Result(fd, kNetNoProject);
            return;
        }
        // The lookup finds an existing entry: LoadProject accepts only files on the card, and both
        // delete requests clear m_loaded when its file goes.
        const auto& bytes = m_files[m_loaded];
        const std::string text = "Project:" + m_loaded + "\r\nSize:" + std::to_string(bytes.size());
        l.unlock();
        Send(fd, "ProjectInfo", std::vector<uint8_t>(text.begin(), text.end()));
        Result(fd, 0);
    } else if (name == "GetFileList") {
        const std::string text = FileListText();
        l.unlock();
        Send(fd, "FileList", std::vector<uint8_t>(text.begin(), text.end()));
        Result(fd, 0);
    } else if (name == "GetAdapterEn") {
        l.unlock();
        Send(fd, "AdapterEn", Word(m_engine.ActiveMask()));
        Result(fd, 0);
    } else if (name == "SetAdapterEn") {
        l.unlock();
        if (size != 4) return Result(fd, kNetBadRequest);
        // The top byte is widened first, since shifting a byte of 0x80 or more by 24 would
        // overflow an int. Bytes 05 00 00 00 select sockets 0 and 2.
        m_engine.SetActiveMask(uint32_t(payload[0] | payload[1] << 8 | payload[2] << 16 | uint32_t(payload[3]) << 24));
        Result(fd, 0);
    } else if (name == "DeleteAllFiles") {
        m_files.clear();
        m_sizes.clear();
        m_loaded.clear();
        l.unlock();
        Result(fd, 0);
    } else if (name == "DeleteFile" || name == "LoadProject") {
        const std::string file = Text(payload);
        const bool found = m_files.count(file) != 0;
        if (found && name == "DeleteFile") {
            m_files.erase(file);
            m_sizes.erase(file);
            if (m_loaded == file) m_loaded.clear();
        } else if (found) {
            m_loaded = file;
        }
        l.unlock();
        Result(fd, found ? 0 : kNetNoFile);
    } else if (name == "OpenFile") {
        const std::string file = Text(payload, 1);
        // The first byte must be 1 and the name follows it; the size test comes first so that
        // payload[0] exists.
        if (size < 2 || payload[0] != 1 || file.empty()) {
            l.unlock();
            return Result(fd, kNetBadRequest);
        }
        m_open = file;
        m_files[file].clear();
        m_sizes.erase(file);
        m_openKept = true;
        l.unlock();
        Result(fd, 0);
    } else if (name == "WriteData") {
        if (m_open.empty()) {
            l.unlock();
            return Result(fd, kNetNoFile);
        }
        auto& bytes = m_files[m_open];
        uint64_t& total = m_sizes[m_open];
        total += size;
        // Once a write would pass the limit, all bytes kept so far are dropped and none are kept
        // until the next OpenFile, while the total goes on counting. With a limit of 1000, two
        // writes of 600 leave no bytes and a size of 1200.
        if (m_openKept && bytes.size() + size <= m_recordLimit) bytes.insert(bytes.end(), payload.begin(), payload.end());
        else {
            m_openKept = false;
            bytes.clear();
        }
        l.unlock();
        Result(fd, 0);
    } else if (name == "CloseFile") {
        // A file kept whole needs no separate size, so after closing only files with dropped bytes
        // remain in m_sizes.
        if (m_openKept) m_sizes.erase(m_open);
        m_open.clear();
        l.unlock();
        Result(fd, 0);
    } else if (name == "EnableSN") {
        if (size != 1) {
            l.unlock();
            return Result(fd, kNetBadRequest);
        }
        m_snEnabled = payload[0] == 1;
        l.unlock();
        Result(fd, 0);
    } else if (name == "SetSN") {
        m_snPayload = payload;
        l.unlock();
        Result(fd, size ? 0 : kNetBadRequest);
    } else if (name == "DoJob") {
        l.unlock();
        if (size != kName) return Result(fd, kNetBadRequest);
        RunJob(fd, Text(payload));
    } else {
        l.unlock();
        Result(fd, kNetBadRequest);
    }
}

void NetProg::RunJob(int fd, const std::string& job)
{
    const uint32_t op = JobCode(job);
    std::vector<uint8_t> image;
    bool loaded;
    {
        // The job works on a copy of the image, so the card can change and accessors can run while
        // the engine is busy.
        std::lock_guard<std::mutex> l(m_mx);
        loaded = !m_loaded.empty();
        if (loaded) image = m_files[m_loaded];
    }
    if (!op) return Result(fd, kNetBadRequest);
    if (!loaded) return Result(fd, kNetNoProject);
    auto log = [&](uint32_t level, const std::string& text) {
        std::vector<uint8_t> p = Word(level);
        p.insert(p.end(), text.begin(), text.end());
        p.push_back(0);
        Send(fd, "SetLogMsg", p);
    };
    log(0, job + " start");
    // The callback gets done before total, but the message carries total first.
    const std::vector<uint16_t> codes = m_engine.RunLocalOperation(op, image, [&](uint32_t done, uint32_t total) {
        std::vector<uint8_t> p = Word(total);
        const auto d = Word(done);
        p.insert(p.end(), d.begin(), d.end());
        Send(fd, "SetProgress", p);
    });
    // The socket count comes first, then each 16-bit code widened to a word. Two sockets of which
    // the second fails Verify give 2, 0, 0x2075, and the job ends with kNetJobFailed.
    std::vector<uint8_t> results = Word(uint32_t(codes.size()));
    bool pass = true;
    for (uint16_t c : codes) {
        const auto w = Word(c);
        results.insert(results.end(), w.begin(), w.end());
        pass = pass && c == 0;
    }
    log(pass ? 0 : 2, job + (pass ? " pass" : " fail"));
    Send(fd, "JobResult", results);
    Result(fd, pass ? 0 : kNetJobFailed);
}

// Returns a copy made under the lock, so the caller can read it while the server thread changes
// the card.
std::map<std::string, std::vector<uint8_t>> NetProg::CardFiles() const
{
    std::lock_guard<std::mutex> l(m_mx);
    return m_files;
}

void NetProg::PutCardFile(const std::string& name, const std::vector<uint8_t>& bytes)
{
    std::lock_guard<std::mutex> l(m_mx);
    m_files[name] = bytes;
}

std::string NetProg::LoadedProject() const
{
    std::lock_guard<std::mutex> l(m_mx);
    return m_loaded;
}

std::vector<NetRequest> NetProg::Requests() const
{
    std::lock_guard<std::mutex> l(m_mx);
    return m_requests;
}

void NetProg::ClearRequests()
{
    std::lock_guard<std::mutex> l(m_mx);
    m_requests.clear();
}

// Applies to requests and writes from now on; payloads already recorded are not shortened.
void NetProg::SetRecordLimit(size_t bytes)
{
    std::lock_guard<std::mutex> l(m_mx);
    m_recordLimit = bytes;
}

std::map<std::string, uint64_t> NetProg::FileSizes() const
{
    std::lock_guard<std::mutex> l(m_mx);
    return m_sizes;
}

std::vector<uint8_t> NetProg::SNPayload() const
{
    std::lock_guard<std::mutex> l(m_mx);
    return m_snPayload;
}

bool NetProg::SNEnabled() const
{
    std::lock_guard<std::mutex> l(m_mx);
    return m_snEnabled;
}

uint32_t NetProg::AdapterMask() const { return m_engine.ActiveMask(); }

// One failure is held per name: a second call before the request arrives replaces the first, and
// Serve removes it on use.
void NetProg::FailRequest(const std::string& name, uint32_t code)
{
    std::lock_guard<std::mutex> l(m_mx);
    m_failNext[name] = code;
}

void NetProg::ScriptRaw(const std::string& name, std::vector<uint8_t> bytes, bool closeAfter)
{
    std::lock_guard<std::mutex> l(m_mx);
    m_rawNext[name] = Raw{std::move(bytes), closeAfter};
}

} // namespace progsim
