/*
 * Simulates networked programmers on loopback addresses, each a site with its own TCP listener and
 * thread. Serve receives a command, records it and passes it in an Exchange to HandleCommand; the
 * code handling it may send requests to the host, waiting for each reply, before the one final
 * answer. Chips, serial numbers, scripts and records are shared with tests and the discovery
 * thread under the site's mutex, which is released before data are sent or received. LinkLost ends
 * a command whose link fails, and the site accepts the next connection. Simulator starts,
 * registers and stops the sites together.
 */
#include "ProgSim.h"
#include "SimSecurity.h"
#include "common/platform/LeBytes.h"
#include "SimNet.h"

#include "common/CQJException.h"
#include "common/CSerial.h"
#include "common/Checksum.h"

#include <arpa/inet.h>
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <chrono>
#include <cstring>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <cctype>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

namespace progsim {

namespace {

// The package length is a 16-bit field that counts 21 header bytes and a 2-byte trailer: 65512 +
// 23 = 65535, the most it can hold.
constexpr uint32_t kMaxPayload = 65512;
// Far above anything a host sends, but keeps a broken peer from making the
// simulator allocate without bound.
constexpr uint32_t kMaxMessage = 1u << 30;

// Reads fields of a received message; every read is checked against the
// bytes that are there.
class SpanReader {
public:
    // The bytes are not copied, so the buffer must outlive the reader.
    SpanReader(const uint8_t* p, size_t n) : m_p(p), m_n(n) {}
    bool U8(uint8_t& v)
    {
        if (m_n < 1) return false;
        v = *m_p;
        Skip(1);
        return true;
    }
    bool U32(uint32_t& v)
    {
        if (m_n < 4) return false;
        // The low byte comes first: 97 00 00 00 in hexadecimal reads as 0x97, which is 151.
        v = uint32_t(m_p[0]) | uint32_t(m_p[1]) << 8 | uint32_t(m_p[2]) << 16 | uint32_t(m_p[3]) << 24;
        Skip(4);
        return true;
    }
    bool Bytes(size_t count, std::vector<uint8_t>& out)
    {
        // Checked before any memory is taken, so a length field far beyond the message fails here
        // and not in an allocation. A failed read consumes nothing.
        if (m_n < count) return false;
        out.assign(m_p, m_p + count);
        Skip(count);
        return true;
    }

    size_t Rest() const { return m_n; }

private:
    void Skip(size_t k)
    {
        m_p += k;
        m_n -= k;
    }
    const uint8_t* m_p;
    size_t m_n;
};


// A result of 0 from recv means the peer has closed the link, which counts as failure even when
// part of the bytes came.
bool RecvExact(int fd, uint8_t* p, size_t n)
{
    while (n) {
        ssize_t r = recv(fd, p, n, 0);
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) return false;
        p += r;
        n -= size_t(r);
    }
    return true;
}

// Fills every run in order, as one read where the bytes are there.
bool RecvAllRuns(int fd, iovec* runs, int count)
{
    msghdr m{};
    m.msg_iov = runs;
    m.msg_iovlen = size_t(count);
    while (m.msg_iovlen) {
        ssize_t r = recvmsg(fd, &m, MSG_WAITALL);
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) return false;
        size_t k = size_t(r);
        // Filled runs are stepped over and the one reached partly is shortened. With runs of 100,
        // 2 and 21 bytes and 101 received, the first goes, k becomes 1, and the second keeps its
        // last byte. The >= also passes over empty runs.
        while (m.msg_iovlen && k >= m.msg_iov->iov_len) {
            k -= m.msg_iov->iov_len;
            ++m.msg_iov;
            --m.msg_iovlen;
        }
        if (m.msg_iovlen) {
            m.msg_iov->iov_base = static_cast<uint8_t*>(m.msg_iov->iov_base) + k;
            m.msg_iov->iov_len -= k;
        }
    }
    return true;
}

bool SendAll(int fd, const uint8_t* p, size_t n)
{
    while (n) {
        // Without MSG_NOSIGNAL a host that has closed the link would end the whole process with
        // SIGPIPE; with it the send fails and the caller reports the link lost.
        ssize_t r = send(fd, p, n, MSG_NOSIGNAL);
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) return false;
        p += r;
        n -= size_t(r);
    }
    return true;
}

std::vector<uint8_t> U32Bytes(std::initializer_list<uint32_t> words)
{
    std::vector<uint8_t> out(words.size() * 4);
    size_t i = 0;
    for (uint32_t w : words) Put32(out.data() + 4 * i++, w);
    return out;
}

// Where the chip options (command 14) carry the adapter-enable mask.
constexpr size_t kOptionMaskAt = 48;
constexpr uint32_t kTagAdapterCounters = 0x20000401;
constexpr uint32_t kTagSktErrorCodes = 0x20000402;
constexpr uint32_t kTagAdapterBlocks = 0x20000403;
constexpr uint32_t kTagAdapterSerials = 0x20000501;
constexpr uint32_t kTagChipUID = 0x20000300;
constexpr uint32_t kTagAllChipUID = 0x20000304;
constexpr uint32_t kTagChipDetect = 0x20000004;
constexpr uint32_t kTagGang16 = 0x10000001;
constexpr uint32_t kTagScanVerify = 0x20000120;
constexpr uint32_t kTagSNVerify = 0x20000305;
constexpr uint32_t kTagUIDReport = 0x20000302;
constexpr uint32_t kTagEmmcOptions = 0x10000100;
constexpr uint32_t kTagEmmcChecks = 0x1000011C;

const char* OpName(uint32_t op)
{
    switch (op) {
    case 53: return "Blank Check";
    case 61: return "Read";
    case 63: return "Secure";
    case 65: return "Erase";
    case 66: return "Program";
    case 67: return "Verify";
    case 68: return "Illegal Check";
    default: return "Operation";
    }
}

} // namespace

std::vector<uint8_t> EncodeMessage(const Message& msg)
{
    CSerial s;
    // The fixed fields take 18 bytes: command 4, parameter length 4, reply length 4, status 1,
    // return length 1 and data length 4. Reserving the full size up front spares the buffer from
    // growing in steps.
    s.IncreaseBuffer(uint32_t(18 + msg.param.size() + msg.ret.size() + msg.data.size()));
    s << msg.cmd << uint32_t(msg.param.size());
    if (!msg.param.empty()) s.SerialInBuff(uint32_t(msg.param.size()), msg.param.data());
    if (!msg.hasReply) {
        // A reply length of 0 marks a message without a reply part; DecodeMessage relies on just
        // this value.
        s << uint32_t(0);
    } else {
        // The 6 counts the status, the return length and the 4-byte data length, so a reply with 4
        // data bytes and no return bytes announces 10. The return length has one byte, which
        // limits that part to 255 bytes.
        s << uint32_t(msg.ret.size() + msg.data.size() + 6) << msg.status << uint8_t(msg.ret.size());
        if (!msg.ret.empty()) s.SerialInBuff(uint32_t(msg.ret.size()), msg.ret.data());
        s << uint32_t(msg.data.size());
        if (!msg.data.empty()) s.SerialInBuff(uint32_t(msg.data.size()), msg.data.data());
    }
    return std::vector<uint8_t>(s.GetData(), s.GetData() + s.GetLength());
}

bool DecodeMessage(const uint8_t* bytes, size_t length, Message& msg)
{
    // Field by field rather than a fresh Message: the byte vectors keep
    // their room, so a message decoded into the same one as the message
    // before it takes no new memory.
    msg.cmd = 0;
    msg.param.clear();
    msg.hasReply = true;
    msg.status = 0;
    msg.ret.clear();
    msg.data.clear();
    SpanReader r(bytes, length);
    uint32_t paramLen = 0, replyLen = 0, dataLen = 0;
    uint8_t retLen = 0;
    if (!r.U32(msg.cmd) || !r.U32(paramLen) || !r.Bytes(paramLen, msg.param) || !r.U32(replyLen)) return false;
    // The reply length is only tested for zero. The inner lengths decide what is read, and each is
    // checked against the bytes that are left.
    msg.hasReply = replyLen != 0;
    if (!msg.hasReply) return true;
    return r.U8(msg.status) && r.U8(retLen) && r.Bytes(retLen, msg.ret) && r.U32(dataLen) &&
           r.Bytes(dataLen, msg.data);
}

// ---------------------------------------------------------------- Exchange

Message Exchange::Request(uint32_t code, std::vector<uint8_t> param)
{
    // Tested before the request with the number already sent: after DropMidCommand(2) the first
    // two requests pass, as 0 and 1 are below 2, and the link is cut in place of the third.
    if (m_site.TakeDrop(m_requests)) Drop();
    ++m_requests;
    Message req;
    req.cmd = code;
    req.param = std::move(param);
    m_site.SendMessage(req);
    Message reply;
    // The exchange is strictly one request, one reply. The next message on the link is therefore
    // taken as the reply, and nothing else may be received in between.
    if (!m_site.ReceiveMessage(reply)) throw LinkLost();
    m_site.Record(req, reply);
    return reply;
}

// Saves the copy that ReadHost makes: the returned pointer leads into the site's receive buffer
// and holds only until the site receives again, so the bytes must be used before the next request.
// These reads are not entered in the replies record. A non-zero status gives a null pointer with
// length 0, while a lost link or a malformed reply throws.
std::pair<const uint8_t*, uint32_t> Exchange::ReadHostView(uint32_t address, uint32_t length, uint8_t* status)
{
    if (m_site.TakeDrop(m_requests)) Drop();
    ++m_requests;
    Message req;
    req.cmd = 151;
    req.param = U32Bytes({address, length});
    m_site.SendMessage(req);
    int64_t n = m_site.ReceiveRaw();
    if (n < 0) throw LinkLost();
    // Fields of the reply, read in place: the data are the message's tail.
    SpanReader r(m_site.m_rx.get(), size_t(n));
    uint32_t cmd = 0, paramLen = 0, replyLen = 0, dataLen = 0;
    uint8_t st = 0, retLen = 0;
    std::vector<uint8_t> skip;
    bool ok = r.U32(cmd) && r.U32(paramLen) && r.Bytes(paramLen, skip) && r.U32(replyLen) && replyLen != 0 &&
              r.U8(st) && r.U8(retLen) && r.Bytes(retLen, skip) && r.U32(dataLen) && r.Rest() >= dataLen;
    if (!ok) throw LinkLost();
    if (status) *status = st;
    if (st != 0) return {nullptr, 0};
    // What the reader has consumed is the offset of the data: with empty parameter and return
    // parts that is 18, so the data begin at byte 18 of the message.
    return {m_site.m_rx.get() + (size_t(n) - r.Rest()), dataLen};
}

// An empty result may be a failed read or a read of nothing; the status tells them apart.
std::vector<uint8_t> Exchange::ReadHost(uint32_t address, uint32_t length, uint8_t* status)
{
    Message reply = Request(151, U32Bytes({address, length}));
    if (status) *status = reply.status;
    if (reply.status != 0) return {};
    return std::move(reply.data);
}

uint8_t Exchange::WriteHost(uint32_t address, const uint8_t* bytes, uint32_t length)
{
    std::vector<uint8_t> p = U32Bytes({address, length});
    p.insert(p.end(), bytes, bytes + length);
    return Request(152, std::move(p)).status;
}

void Exchange::Progress(uint32_t total, uint32_t current) { Request(153, U32Bytes({total, current})); }

void Exchange::Log(uint32_t level, const std::vector<std::string>& texts)
{
    // Each text is closed by a zero byte, which is how the host can separate them: level 0 with
    // "a" and "b" gives four zero bytes, then a, 0, b, 0.
    std::vector<uint8_t> p = U32Bytes({level});
    for (const auto& t : texts) {
        p.insert(p.end(), t.begin(), t.end());
        p.push_back(0);
    }
    Request(154, std::move(p));
}

void Exchange::Results(const std::vector<uint32_t>& words)
{
    std::vector<uint8_t> p(words.size() * 4);
    for (size_t i = 0; i < words.size(); ++i) Put32(p.data() + 4 * i, words[i]);
    Request(157, std::move(p));
}

uint8_t Exchange::Custom(uint32_t tag, const std::vector<uint8_t>& data)
{
    // The data's length is stated after the tag, the same layout AnswerCustom expects of a custom
    // command from the host.
    std::vector<uint8_t> p = U32Bytes({tag, uint32_t(data.size())});
    p.insert(p.end(), data.begin(), data.end());
    return Request(163, std::move(p)).status;
}

void Exchange::Answer(uint8_t status, std::vector<uint8_t> ret, std::vector<uint8_t> data)
{
    Message m;
    m.cmd = 0;
    m.status = status;
    m.ret = std::move(ret);
    m.data = std::move(data);
    AnswerMessage(m);
}

void Exchange::AnswerMessage(const Message& msg)
{
    // Only the first answer goes out. HandleCommand asks for this state afterwards and answers
    // with status 0 if nobody did.
    if (m_answered) return;
    m_answered = true;
    uint32_t delay;
    bool silent, malformed;
    Malformed kind;
    Repeat repeat;
    {
        // All settings are taken in one locked step. The malformed and repeat requests are used up
        // here, even when the site is silent and sends nothing, whereas the delay and the silence
        // last until they are set otherwise.
        std::lock_guard<std::mutex> l(m_site.m_mx);
        delay = m_site.m_answerDelay;
        silent = m_site.m_silent;
        malformed = m_site.m_malformedNext;
        kind = m_site.m_malformed;
        m_site.m_malformedNext = false;
        repeat = m_site.m_repeat;
        m_site.m_repeat = Repeat::None;
    }
    if (m_site.TakeDrop(m_requests)) Drop();
    if (silent) return;
    if (delay) {
        std::unique_lock<std::mutex> l(m_site.m_mx);
        // Waiting on the condition instead of sleeping lets Stop cut the delay short.
        m_site.m_cv.wait_for(l, std::chrono::milliseconds(delay), [this] { return m_site.m_stop; });
        if (m_site.m_stop) throw LinkLost();
    }
    if (!m_site.m_heldPackage.empty()) {
        // The copy of an earlier answer's last package comes first.
        std::vector<uint8_t> held;
        // The swap empties the stored package, so the copy is sent once.
        held.swap(m_site.m_heldPackage);
        m_site.SendBytes(held.data(), held.size());
    }
    if (malformed) {
        SendMalformed(kind);
        return;
    }
    m_site.SendMessage(msg, repeat);
}

void Exchange::SendRaw(const std::vector<uint8_t>& bytes) { m_site.SendBytes(bytes.data(), bytes.size()); }

void Exchange::SendMalformed(Malformed kind)
{
    m_answered = true;
    std::vector<uint8_t> body;
    Message ok;  // an ordinary final answer: status 0, empty reply part
    switch (kind) {
    // The cut after 10 bytes falls inside the reply length: command and parameter length take 8,
    // and two of its four bytes are left.
    case Malformed::TruncatedMessage: body = EncodeMessage(ok); body.resize(10); break;
    case Malformed::LyingLength: {
        ok.data = {1, 2, 3, 4};
        body = EncodeMessage(ok);
        // The message ends with the 4-byte data length and the 4 data bytes, so the length starts
        // 8 bytes before the end. It now claims 1 MiB.
        Put32(body.data() + body.size() - 8, 0x00100000);  // data length far beyond the 4 bytes sent
        break;
    }
    default: body = EncodeMessage(ok); break;
    }
    // The huge message exists only as an announced length of 1 GiB; the package carries the
    // ordinary short body.
    const uint32_t msgLen = kind == Malformed::HugeMessage ? 0x40000000u : uint32_t(body.size());
    auto package = [&](const uint8_t* bytes, uint32_t payload, uint32_t index, uint32_t count) {
        // 21 header bytes, the payload and a 2-byte trailer, as SendMessage builds them. Each kind
        // of damage changes a single field here, and the other fields stay correct so that the
        // host meets just that fault.
        std::vector<uint8_t> pkg(21 + payload + 2);
        pkg[0] = kind == Malformed::BadSignature ? 'X' : 'Z';
        pkg[1] = kind == Malformed::BadSignature ? 'Y' : 'T';
        // A repeated sequence number is the one of the package sent last.
        Put16(&pkg[2], kind == Malformed::RepeatedSequence ? uint16_t(m_site.m_sequence - 1) : m_site.m_sequence++);
        Put16(&pkg[4], uint16_t(pkg.size()));
        pkg[6] = 1;
        Put32(&pkg[7], msgLen);
        Put32(&pkg[11], count);
        Put32(&pkg[15], kind == Malformed::WrongIndex ? index + 1 : index);
        Put16(&pkg[19], uint16_t(payload));
        if (payload) std::memcpy(&pkg[21], bytes, payload);
        Put16(&pkg[pkg.size() - 2], kind == Malformed::BadTrailer ? 0xAA55 : 0x55AA);
        return pkg;
    };
    if (kind == Malformed::Oversize) {
        // The first half as announced; the second package carries the rest
        // and 100 bytes more than the message has left.
        const uint32_t half = uint32_t(body.size() / 2);
        // For an 18-byte body the first package carries 9 bytes and the second the other 9 and 100
        // more, 109 where 9 were due.
        std::vector<uint8_t> rest(body.begin() + half, body.end());
        rest.resize(rest.size() + 100, 0xEE);
        std::vector<uint8_t> both = package(body.data(), half, 0, 2);
        std::vector<uint8_t> second = package(rest.data(), uint32_t(rest.size()), 1, 2);
        both.insert(both.end(), second.begin(), second.end());
        m_site.SendBytes(both.data(), both.size());
        return;
    }
    const uint32_t payload = kind == Malformed::ZeroPayload ? 0 : uint32_t(body.size());
    std::vector<uint8_t> pkg = package(body.data(), payload, 0, 1);
    m_site.SendBytes(pkg.data(), pkg.size());
}

// The socket is shut down and not closed: Run owns the descriptor and closes it once Serve has
// returned. The exception carries control out of the running command, so code after a call to Drop
// does not run.
void Exchange::Drop()
{
    int fd;
    {
        std::lock_guard<std::mutex> l(m_site.m_mx);
        fd = m_site.m_conn;
    }
    if (fd >= 0) shutdown(fd, SHUT_RDWR);
    throw LinkLost();
}

// ---------------------------------------------------------------- SimSite

SimSite::SimSite(const SimConfig& cfg, int index, const std::string& address)
    : m_index(index), m_address(address), m_port(cfg.port), m_model(cfg.model), m_sockets(cfg.sockets),
      m_chipSize(cfg.chipSize), m_chipFromProject(cfg.chipFromProject), m_chunk(cfg.chunkSize ? cfg.chunkSize : 0x8000)
{
    // Names count from 1 where the index counts from 0: the first site is PSIM0001 and Sim01.
    char sn[32];
    std::snprintf(sn, sizeof sn, "PSIM%04d", index + 1);
    m_sn = sn;
    std::snprintf(sn, sizeof sn, "Sim%02d", index + 1);
    m_alias = sn;
    // The socket masks sent to the host are one byte wide, hence at most 8; at least one socket
    // keeps the per-socket vectors from being empty.
    m_sockets = std::clamp(m_sockets, 1, 8);
    // One bit for each socket, lowest first: 3 sockets give binary 111.
    m_activeMask = (1u << m_sockets) - 1;
    m_memory.assign(size_t(m_sockets), SimChipMemory(m_chipSize));
    m_chipSN.assign(size_t(m_sockets), PendingSN{});
    m_cards.assign(size_t(m_sockets), SimCardMemory());
    m_holdsImage.assign(size_t(m_sockets), 0);
    m_errors.assign(size_t(m_sockets), 0);
    m_chips.assign(size_t(m_sockets), Chip{});
    for (int s = 0; s < m_sockets; ++s) {
        Chip& c = m_chips[size_t(s)];
        // Site index and socket number are worked into the identifier, so that chips differ from
        // each other from the start; tests can replace it with SetChipUID.
        c.uid = {0x5A, 0x54, uint8_t(index >> 8), uint8_t(index), uint8_t(s), 0xC1, 0x9E, 0x07};
        // The low byte is the socket and the bytes above it the site, both from 1: the first
        // site's second socket ends in 0102.
        c.adapter.serial = 0xAD00000000000000ull | uint64_t(index + 1) << 8 | uint64_t(s + 1);
    }
    char mac[32];
    std::snprintf(mac, sizeof mac, "02:5A:54:00:%02X:%02X", (index >> 8) & 0xFF, index & 0xFF);
    m_net.mac = mac;
    m_net.ip = address;
}

SimSite::~SimSite()
{
    // The thread writes to the journal while it runs a Program, so it has to be gone before the
    // journal is closed.
    Stop();
    if (m_journal >= 0) ::close(m_journal);
}

bool SimSite::Listen(std::string* error)
{
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        if (error) *error = std::string("socket: ") + std::strerror(errno);
        return false;
    }
    int on = 1;
    // Allows a new site to bind a port on which connections of an earlier one still linger.
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(m_port);
    if (inet_pton(AF_INET, m_address.c_str(), &addr.sin_addr) != 1 ||
        bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || listen(fd, 8) != 0) {
        if (error) *error = m_address + ":" + std::to_string(m_port) + ": " + std::strerror(errno);
        close(fd);
        return false;
    }
    socklen_t len = sizeof addr;
    // With port 0 the system picks one, and the real number is read back here. Port then reports
    // it, and StartSites hands it to the sites that share it.
    getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    m_port = ntohs(addr.sin_port);
    m_listen = fd;
    m_thread = std::thread([this] { Run(); });
    return true;
}

void SimSite::Stop()
{
    {
        std::lock_guard<std::mutex> l(m_mx);
        // Lets a repeated call return once the thread has been joined. A site whose Listen never
        // ran passes through harmlessly, as there is no descriptor or thread.
        if (m_stop && !m_thread.joinable()) return;
        m_stop = true;
        // Shutting the sockets down makes a blocked accept or recv return. Closing them instead,
        // before the join, would free descriptor numbers that the thread still uses.
        if (m_conn >= 0) shutdown(m_conn, SHUT_RDWR);
        if (m_listen >= 0) shutdown(m_listen, SHUT_RDWR);
    }
    m_cv.notify_all();
    if (m_thread.joinable()) m_thread.join();
    if (m_listen >= 0) close(m_listen);
    m_listen = -1;
}

void SimSite::Run()
{
    for (;;) {
        int fd = accept4(m_listen, nullptr, nullptr, SOCK_CLOEXEC);
        {
            std::lock_guard<std::mutex> l(m_mx);
            // The stop flag is tested and m_conn set under one lock. Either Stop finds the new
            // connection and shuts it down, or this thread finds the flag; a connection cannot
            // slip between the two and leave Stop waiting.
            if (m_stop) {
                if (fd >= 0) close(fd);
                return;
            }
            if (fd < 0) {
                // An interrupted call or a host that gave up before it was accepted is no reason
                // to stop listening.
                if (errno == EINTR || errno == ECONNABORTED) continue;
                return;
            }
            m_conn = fd;
            ++m_connections;
        }
        m_cv.notify_all();
        Serve(fd);
        {
            std::lock_guard<std::mutex> l(m_mx);
            // Forgotten before the close below, so that no other thread shuts down a descriptor
            // whose number has since been given to something else.
            m_conn = -1;
            m_hostHeld = false;
        }
        close(fd);
    }
}

void SimSite::Serve(int fd)
{
    int on = 1;
    // Answers are small and the host waits for each, so they must not be held back to be joined
    // with later data.
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    sockaddr_in peer{};
    socklen_t len = sizeof peer;
    char text[INET_ADDRSTRLEN] = {};
    if (getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &len) == 0)
        inet_ntop(AF_INET, &peer.sin_addr, text, sizeof text);
    {
        // The discovery thread reads it for the device record.
        std::lock_guard<std::mutex> l(m_mx);
        m_peerAddress = text;
    }
    try {
        // One command message for the whole connection: each command is
        // decoded into the room the one before it left, and a command of
        // megabytes (a card's block write) costs a copy, not fresh memory.
        Message cmd;
        for (;;) {
            // A lost link and a command that cannot be decoded both end the connection here; the
            // site then waits for a new one.
            if (!ReceiveMessage(cmd, true)) return;
            {
                std::lock_guard<std::mutex> l(m_mx);
                ++m_totals.commands;
                ++m_totals.byCommand[cmd.cmd];
                // Short parameter blocks are recorded whole. Of longer ones the record keeps the
                // first m_recordLimit bytes, while the command itself goes on with what it has.
                if (cmd.param.size() <= m_recordLimit) {
                    m_commands.push_back(cmd);
                } else {
                    Message kept;
                    kept.cmd = cmd.cmd;
                    kept.hasReply = cmd.hasReply;
                    kept.status = cmd.status;
                    kept.ret = cmd.ret;
                    kept.data = cmd.data;
                    kept.param.assign(cmd.param.begin(), cmd.param.begin() + long(m_recordLimit));
                    m_commands.push_back(std::move(kept));
                }
                m_commandBytes += m_commands.back().param.size();
                TrimRecords();
            }
            m_cv.notify_all();
            Exchange ex(*this, std::move(cmd));
            HandleCommand(ex);
            // Takes the message back from the exchange, since its vectors hold the room the next
            // command is decoded into.
            cmd = std::move(ex.m_cmd);
        }
    } catch (const LinkLost&) {
    }
}

// Gathers the packages of one message into m_rx and returns the number of bytes kept there, or -1
// when the link ends or a header is unacceptable. For a cut command this is less than the length
// received. The buffer belongs to the site and is overwritten by the next call.
int64_t SimSite::ReceiveRaw(bool command)
{
    int fd;
    {
        std::lock_guard<std::mutex> l(m_mx);
        fd = m_conn;
    }
    if (fd < 0) return -1;
    // Room for `need` bytes, keeping the first `used`.
    auto reserve = [this](size_t need, size_t used) {
        if (need <= m_rxCap) return;
        // At least 64 KiB and at least double, so a long message is copied a few times and not
        // once for each package.
        size_t cap = std::max<size_t>({need, m_rxCap * 2, 0x10000});
        std::unique_ptr<uint8_t[]> grown(new uint8_t[cap]);
        if (used) std::memcpy(grown.get(), m_rx.get(), used);
        m_rx = std::move(grown);
        m_rxCap = cap;
    };
    size_t have = 0;    // bytes kept in the buffer
    uint64_t pos = 0;   // bytes of the message received
    uint32_t messageLength = 0;
    bool first = true;
    // A command's parameter block lies at [8, paramEnd) of the message; its
    // bytes from keepEnd on are let go once the digest has seen them.
    uint64_t paramEnd = 0, keepEnd = UINT64_MAX;
    bool digest = false;
    ParamDigest record;
    Crc32State crc{};
    // While a message is incomplete the next package's header follows the
    // trailer at once, so it is read together with the package before it.
    uint8_t head[21];
    bool haveHead = false;
    do {
        if (!haveHead && !RecvExact(fd, head, sizeof head)) return -1;
        PackageRecord rec;
        rec.sequence = Get16(head + 2);
        rec.packageLength = Get16(head + 4);
        rec.type = head[6];
        rec.messageLength = Get32(head + 7);
        rec.packageCount = Get32(head + 11);
        rec.packageIndex = Get32(head + 15);
        rec.payloadLength = Get16(head + 19);
        // 23 is a package with an empty body. The limit on the message length matters because
        // memory is reserved from it further down. Sequence, index and trailer are not judged:
        // they go into the record for the test to look at.
        if (head[0] != 'Z' || head[1] != 'T' || rec.packageLength < 23 || rec.messageLength > kMaxMessage) return -1;
        if (first) messageLength = rec.messageLength;
        const size_t body = rec.packageLength - 23u;
        // The package length decides how much is read, which keeps the stream in step. A payload
        // length beyond that is cut to the bytes that are there.
        const size_t payload = std::min<size_t>(body, rec.payloadLength);
        reserve(have + body, have);
        uint8_t tail[2];
        iovec runs[] = {{m_rx.get() + have, body}, {tail, sizeof tail}, {head, sizeof head}};
        // For a message of 100000 bytes the first package brings 65512, so the next header is read
        // along with it; the second completes the message and no header is asked for. Asking then
        // would block, as the host waits for its answer first.
        haveHead = pos + payload < messageLength;
        // A package without a body starts at the trailer's run, so both the start and the count of
        // runs move by one.
        if (!RecvAllRuns(fd, body ? runs : runs + 1, (body ? 2 : 1) + (haveHead ? 1 : 0))) return -1;
        uint8_t* at = m_rx.get() + have;
        // Command code and parameter length are the first 8 bytes of the message. If the first
        // package brings fewer, the message is kept whole and gets no digest.
        if (first && command && payload >= 8) {
            record.cmd = Get32(at);
            record.length = Get32(at + 4);
            {
                std::lock_guard<std::mutex> l(m_mx);
                m_totals.paramBytes += record.length;
            }
            const uint32_t keep = ParamBytesKept(record.cmd, record.length, &digest);
            paramEnd = 8 + uint64_t(record.length);
            keepEnd = 8 + uint64_t(keep);
            // The length stored in the buffer is rewritten to what will be kept. DecodeMessage
            // then sees a consistent shorter message and finds the reply length right behind the
            // kept bytes.
            if (keep < record.length) Put32(at + 4, keep);
            // The whole message as it will be kept.
            const uint32_t let = record.length - keep;
            if (messageLength > let) reserve(size_t(messageLength - let), body);
            // The reservation may have moved the buffer, which would leave the earlier pointer
            // dangling.
            at = m_rx.get() + have;
        }
        first = false;
        if (digest) {
            // The part of this payload that lies within the parameter block, counted in bytes of
            // the whole message. It must be summed before the removal below moves bytes over it.
            const uint64_t a = std::max<uint64_t>(pos, 8), b = std::min<uint64_t>(pos + payload, paramEnd);
            if (a < b) Crc32Update(&crc, at + (a - pos), uint32_t(b - a));
        }
        // Parameter bytes past the kept ones: what follows them in the
        // payload moves down over them.
        size_t dropped = 0;
        // Take 1000 parameter bytes of which 100 are kept, in a message of 1012 bytes: a is 108
        // and b is 1008, so 900 bytes go and the last 4, the reply length, move down to 108.
        const uint64_t a = std::max<uint64_t>(pos, keepEnd), b = std::min<uint64_t>(pos + payload, paramEnd);
        if (a < b) {
            dropped = size_t(b - a);
            const size_t after = size_t(pos + payload - b);
            if (after) std::memmove(at + (a - pos), at + (b - pos), after);
        }
        // pos counts bytes received and have counts bytes kept. Once something has been dropped
        // they differ, so positions in the message must not be used as places in the buffer.
        pos += payload;
        have += payload - dropped;
        rec.trailer = Get16(tail);
        std::lock_guard<std::mutex> l(m_mx);
        ++m_totals.packages;
        m_totals.packageBytes += rec.packageLength;
        if (rec.packageIndex == 0) ++m_totals.hostMessages;
        m_packages.push_back(rec);
        TrimRecords();
    } while (pos < messageLength);
    // The digest covers the whole parameter block, even where only its beginning was kept.
    if (digest) {
        Crc32Final(&crc);
        record.crc32 = uint32_t(crc.reg);
        std::lock_guard<std::mutex> l(m_mx);
        m_digests.push_back(record);
        TrimRecords();
    }
    return int64_t(have);
}

uint32_t SimSite::ParamBytesKept(uint32_t cmd, uint32_t length, bool* digest) const
{
    // The programmer files (driver, FPGA, application, second FPGA) and the
    // firmware's blocks are what a host sends in megabytes, and the default
    // handling takes them without looking inside (a firmware restart reads
    // the first block's header only).
    const bool file = cmd == 8 || cmd == 9 || cmd == 12 || cmd == 23 || cmd == 20;
    std::lock_guard<std::mutex> l(m_mx);
    *digest = m_recordDigests;
    // A command with a handler set by the test keeps all its bytes, since that handler may look at
    // them. So does any command not listed above, however long.
    if (!file || length <= m_recordLimit || m_handlers.count(cmd)) return length;
    return uint32_t(m_recordLimit);
}

bool SimSite::ReceiveMessage(Message& msg, bool command)
{
    int64_t n = ReceiveRaw(command);
    return n >= 0 && DecodeMessage(m_rx.get(), size_t(n), msg);
}

void SimSite::SendBytes(const uint8_t* bytes, size_t length)
{
    int fd;
    uint32_t trickle;
    {
        std::lock_guard<std::mutex> l(m_mx);
        fd = m_conn;
        trickle = m_trickle;
    }
    if (fd < 0) throw LinkLost();
    if (!trickle) {
        if (!SendAll(fd, bytes, length)) throw LinkLost();
        return;
    }
    // One byte at a time with a pause before each, so the host sees packages arrive in fragments.
    // The wait ends early on Stop, which then counts as a lost link.
    for (size_t i = 0; i < length; ++i) {
        {
            std::unique_lock<std::mutex> l(m_mx);
            m_cv.wait_for(l, std::chrono::milliseconds(trickle), [this] { return m_stop; });
            if (m_stop) throw LinkLost();
        }
        if (!SendAll(fd, bytes + i, 1)) throw LinkLost();
    }
}

void SimSite::SendMessage(const Message& msg, Repeat repeat)
{
    std::vector<uint8_t> body = EncodeMessage(msg);
    const uint32_t total = uint32_t(body.size());
    // Rounded up: 65512 bytes make one package, 65513 make two. An encoded message has at least 12
    // bytes, so there is at least one.
    const uint32_t count = (total + kMaxPayload - 1) / kMaxPayload;
    // As large as the largest package of this message: a short answer does
    // not clear a whole package's room.
    std::vector<uint8_t> pkg(std::min(total, kMaxPayload) + 23);
    uint32_t done = 0, index = 0;
    while (done < total) {
        uint32_t n = std::min(total - done, kMaxPayload);
        // Written low byte first, 0x545A becomes 5A 54, the letters the receiving side checks for.
        Put16(&pkg[0], 0x545A);  // 'Z' 'T'
        // The number runs on through all messages of the site, so a copied package can be told by
        // its repeated number.
        Put16(&pkg[2], m_sequence++);
        Put16(&pkg[4], uint16_t(n + 23));
        pkg[6] = 1;
        Put32(&pkg[7], total);
        Put32(&pkg[11], count);
        Put32(&pkg[15], index++);
        Put16(&pkg[19], uint16_t(n));
        std::memcpy(&pkg[21], body.data() + done, n);
        Put16(&pkg[21 + n], 0x55AA);
        done += n;
        if (done == total && repeat == Repeat::AtOnce) {
            // The copy goes in the same write: it is there by the time the
            // host has read the first.
            std::vector<uint8_t> twice(pkg.begin(), pkg.begin() + n + 23);
            twice.insert(twice.end(), pkg.begin(), pkg.begin() + n + 23);
            SendBytes(twice.data(), twice.size());
            continue;
        }
        if (done == total && repeat == Repeat::BeforeNextAnswer)
            m_heldPackage.assign(pkg.begin(), pkg.begin() + n + 23);
        SendBytes(pkg.data(), n + 23);
    }
}

void SimSite::RepeatFinalPackage(Repeat when)
{
    std::lock_guard<std::mutex> l(m_mx);
    m_repeat = when;
}

std::string SimSite::PeerAddress() const
{
    std::lock_guard<std::mutex> l(m_mx);
    return m_peerAddress;
}

// Works once: a match sets the count back to -1, which stands for no drop planned. A count of 0
// cuts the link before the command's first request or its answer.
bool SimSite::TakeDrop(int requestsSent)
{
    std::lock_guard<std::mutex> l(m_mx);
    if (m_dropAfter < 0 || requestsSent < m_dropAfter) return false;
    m_dropAfter = -1;
    return true;
}

void SimSite::Record(const Message& request, const Message& reply)
{
    // Bulk buffer reads are not kept whole; tests look at their status and
    // first bytes.
    const size_t keep = request.cmd == 151 ? 0x100 : 0x10000;
    Message kept;
    kept.cmd = reply.cmd;
    kept.param = reply.param;
    kept.hasReply = reply.hasReply;
    kept.status = reply.status;
    kept.ret = reply.ret;
    kept.data.assign(reply.data.begin(), reply.data.begin() + long(std::min<size_t>(reply.data.size(), keep)));
    // The byte form's length, without making it.
    const size_t requestBytes = 12 + request.param.size() +
                                (request.hasReply ? 6 + request.ret.size() + request.data.size() : 0);
    std::lock_guard<std::mutex> l(m_mx);
    ++m_totals.requests;
    m_totals.requestBytes += requestBytes;
    m_replies.emplace_back(request, std::move(kept));
    TrimRecords();
}

// Oldest entries go first; the caller holds m_mx. The newest command stays even if its parameters
// alone exceed the byte bound, because Serve has just added it and tests wait for it.
// m_commandBytes has to be reduced before the entry is removed, or the sum drifts from the list.
void SimSite::TrimRecords()
{
    while (m_commands.size() > 1 &&
           (m_commands.size() > m_bounds.commands || m_commandBytes > m_bounds.paramBytes)) {
        m_commandBytes -= m_commands.front().param.size();
        m_commands.pop_front();
    }
    while (m_packages.size() > m_bounds.packages) m_packages.pop_front();
    while (m_digests.size() > m_bounds.digests) m_digests.pop_front();
    while (m_replies.size() > m_bounds.replies) m_replies.pop_front();
}

void SimSite::SetRecordBounds(const RecordBounds& bounds)
{
    std::lock_guard<std::mutex> l(m_mx);
    m_bounds = bounds;
    TrimRecords();
}

SimTotals SimSite::Totals() const
{
    std::lock_guard<std::mutex> l(m_mx);
    return m_totals;
}

void SimSite::SetRealisticTimes(bool on)
{
    std::lock_guard<std::mutex> l(m_mx);
    m_realisticTimes = on;
}

// A fixed start plus a time for each whole KiB: Program on 8 MiB takes 100 + 8192 * 1000 / 1000 =
// 8292 ms. An unknown operation takes no time.
uint32_t SimSite::OperationTimeMs(uint32_t op, uint64_t chipSize)
{
    // A serial NOR flash of the common kind: erase and program dominate,
    // reading back runs near the bus speed.
    OperationTimes t;
    switch (op) {
    case 65: t = {200, 250}; break;    // Erase
    case 53: t = {50, 30}; break;      // Blank Check
    case 66: t = {100, 1000}; break;   // Program
    case 67: t = {50, 60}; break;      // Verify
    case 61: t = {50, 60}; break;      // Read
    case 63: t = {150, 0}; break;      // Secure
    case 68: t = {100, 0}; break;      // Illegal Check
    default: return 0;
    }
    return uint32_t(t.startMs + (chipSize / 1024) * t.usPerKiB / 1000);
}

void SimSite::HandleCommand(Exchange& ex)
{
    std::vector<Message> inject;
    Handler handler;
    {
        std::lock_guard<std::mutex> l(m_mx);
        // Injected requests are taken by the next command, whichever it is, and sent before it is
        // handled. The handler is copied under the lock and called outside it, as it talks to the
        // host and may change the site's settings.
        inject.swap(m_inject);
        auto it = m_handlers.find(ex.Command().cmd);
        if (it != m_handlers.end()) handler = it->second;
    }
    for (auto& req : inject) ex.Request(req.cmd, req.param);
    // Both trackers run ahead of a test's handler, so the site's view of host and project stays
    // right for commands the test answers itself.
    TrackHost(ex.Command());
    TrackProject(ex.Command());
    if (handler) {
        handler(ex);
    } else {
        switch (ex.Command().cmd) {
        case 15: ex.Answer(0, {}, SiteInfoRecord()); break;
        case 16: {
            uint32_t word = 0;
            {
                std::lock_guard<std::mutex> l(m_mx);
                if (!m_chipStatus.empty()) {
                    // The list is played once and its last word then repeats: words 1 and 2 are
                    // answered as 1, 2, 2 and so on. An empty list gives 0.
                    word = m_chipStatus[std::min(m_chipStatusNext, m_chipStatus.size() - 1)];
                    if (m_chipStatusNext < m_chipStatus.size()) ++m_chipStatusNext;
                }
            }
            ex.Answer(0, {}, U32Bytes({word}));
            break;
        }
        case 3: {
            std::vector<uint8_t> record;
            {
                std::lock_guard<std::mutex> l(m_mx);
                record = m_socketRecord;
            }
            ex.Answer(0, {}, record.empty() ? SocketQueryRecord() : record);
            break;
        }
        case 14: {
            // The chip options carry the adapter-enable mask after their
            // fixed fields; it decides which sockets take part.
            const auto& p = ex.Command().param;
            if (p.size() >= kOptionMaskAt + 4) {
                std::lock_guard<std::mutex> l(m_mx);
                // Bits for sockets the site does not have are cleared: with 4 sockets a mask of
                // 0xFF becomes 0x0F. RunOperation goes by this mask when it decides who takes
                // part.
                m_activeMask = Get32(p.data() + kOptionMaskAt) & ((1u << m_sockets) - 1);
            }
            // They also carry the steps each operation runs. Options the
            // site cannot read leave Program alone; the command is taken,
            // as the link tests send options of their own.
            {
                std::string why;
                std::lock_guard<std::mutex> l(m_mx);
                if (!m_steps.Take(p, &why)) Note("chip options: " + why + ": Program runs without its sequence");
            }
            ex.Answer(0);
            break;
        }
        case 163: AnswerCustom(ex); break;
        case 13: {
            // A project download: what was set up for serial numbers before
            // is not this project's (the host, too, takes the mode as
            // cleared); where its numbers lie the site knows from what
            // identifies it.
            {
                std::lock_guard<std::mutex> l(m_mx);
                m_snMode = 0;
                m_pendingSN.clear();
                m_snVerifyList.clear();
                m_steps.Clear();
            }
            ex.Answer(TakeChipData(ex.Command().param));
            break;
        }
        case 24: {
            const auto& p = ex.Command().param;
            {
                std::lock_guard<std::mutex> l(m_mx);
                // A parameter too short for a word counts as mode 0. Leaving mode 4 discards
                // waiting numbers and also where this project's numbers lie, so a later Verify
                // compares every byte again.
                m_snMode = p.size() >= 4 ? Get32(p.data()) : 0;
                if (m_snMode != 4) {
                    m_pendingSN.clear();
                    const auto it = HeldProjectSNArea();
                    if (it != m_snAreas.end()) m_snAreas.erase(it);
                }
            }
            ex.Answer(0);
            break;
        }
        case 35: {
            // A stream it cannot read leaves no numbers for the next Program
            // (whose sockets then fail); the command itself is taken, as
            // the link tests send streams of their own.
            TakeSNStream(ex.Command().param);
            ex.Answer(0);
            break;
        }
        case 19:
        case 20:
        case 21: HandleFirmware(ex); break;
        case 53:
        case 61:
        case 63:
        case 65:
        case 66:
        case 67:
        case 68: RunOperation(ex); break;
        default: break;
        }
    }
    // Catches the commands without a case above and handlers that returned without answering;
    // otherwise the host would wait for its time-out.
    if (!ex.Answered()) ex.Answer(0);
}

namespace {

// Hex digits as a number (leading zeros and blanks around them allowed);
// false for anything else or a number beyond 64 bits.
bool HexNumber(const std::string& text, uint64_t& value)
{
    size_t a = text.find_first_not_of(" \t"), b = text.find_last_not_of(" \t");
    if (a == std::string::npos) return false;
    value = 0;
    bool any = false;
    for (size_t i = a; i <= b; ++i) {
        const char c = text[i];
        const int d = c >= '0' && c <= '9'   ? c - '0'
                      : c >= 'a' && c <= 'f' ? c - 'a' + 10
                      : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                             : -1;
        if (d < 0) return false;
        // Tested before the shift: if any of the top four bits is set, another digit would push it
        // out. Sixteen digits fit, and a seventeenth is accepted only behind leading zeros.
        if (value >> 60) return false;
        value = value << 4 | uint64_t(d);
        any = true;
    }
    return any;
}

// The partition index of an area name of a card description, -1 for none.
int AreaIndex(std::string name)
{
    for (char& c : name) c = char(std::toupper(static_cast<unsigned char>(c)));
    // The order is that of the sizes array: 0 is the user area, 1 and 2 the boot areas, and 4 to 7
    // the general ones that TakeChipData passes on.
    static const char* const names[] = {"USER", "BOOT1", "BOOT2", "RPMB", "GPP1", "GPP2", "GPP3", "GPP4"};
    for (int i = 0; i < 8; ++i)
        if (name == names[i]) return i;
    return -1;
}

// The areas of an eMMC card as the chip's buffer description names them
// (<Buffer Name = "USER" AddrRange = "0,3A3DFFFFF" ...>): bytes by partition
// index, 0 for an area it does not name. False with the reason for a range
// that is not two hexadecimal addresses in order.
bool DescribedAreas(const std::string& d, SimCardMemory::Sizes& sizes, std::string* error)
{
    sizes = {};
    size_t at = 0;
    auto blanks = [&](size_t i) {
        while (i < d.size() && std::isspace(static_cast<unsigned char>(d[i]))) ++i;
        return i;
    };
    // A quoted value after "<word> =" at i; npos when the text is not that.
    auto quoted = [&](size_t i, const char* word, std::string& value) -> size_t {
        const size_t n = std::strlen(word);
        if (d.compare(i, n, word) != 0) return std::string::npos;
        i = blanks(i + n);
        if (i >= d.size() || d[i] != '=') return std::string::npos;
        i = blanks(i + 1);
        if (i >= d.size() || d[i] != '"') return std::string::npos;
        const size_t close = d.find('"', i + 1);
        if (close == std::string::npos) return std::string::npos;
        value = d.substr(i + 1, close - i - 1);
        return close + 1;
    };
    // Every occurrence of the word is tried. One that does not lead into a quoted name and a
    // quoted range is passed over by its four letters and the search goes on, so other attributes
    // containing it do no harm.
    while ((at = d.find("Name", at)) != std::string::npos) {
        std::string name, range;
        size_t next = quoted(at, "Name", name);
        if (next != std::string::npos) next = quoted(blanks(next), "AddrRange", range);
        if (next == std::string::npos) {
            at += 4;
            continue;
        }
        at = next;
        const size_t comma = range.find(',');
        uint64_t first = 0, last = 0;
        // A range whose length would be 2 to the 64th is refused as well, because last - first + 1
        // would wrap to 0 and look like an area that is not there.
        if (comma == std::string::npos || !HexNumber(range.substr(0, comma), first) ||
            !HexNumber(range.substr(comma + 1), last) || last < first || last - first == ~0ull) {
            if (error) *error = "buffer \"" + name + "\" has the address range \"" + range.substr(0, 64) +
                                "\", not two hexadecimal addresses in order";
            return false;
        }
        const int index = AreaIndex(name);
        // Both ends belong to the area: "0,3A3DFFFFF" gives 0x3A3E00000 bytes, which is 14910 MiB.
        // Unknown names are ignored.
        if (index >= 0) sizes[size_t(index)] = last - first + 1;
    }
    return true;
}

} // namespace

// Reads the chip out of a project download and fits the simulated sockets to it. Everything is
// parsed and checked before the lock is taken, so a refused record, answered with 1, leaves the
// old chip in place. When the chip size comes from the configuration the record is not looked at.
uint8_t SimSite::TakeChipData(const std::vector<uint8_t>& param)
{
    if (!m_chipFromProject) return 0;
    // The chip record: seven texts (name, type, package, maker, adapter,
    // information, buffer description), five words (buffer size, version,
    // operation mask, device id, driver parameter), four file names, the
    // programming type and adapter attributes, and the buffer size's high
    // word where the host sends it.
    CString text[7], file;
    uint32_t buffSize = 0, word = 0, progType = 0, high = 0;
    try {
        CSerial in;
        if (!param.empty()) in.SerialInBuff(uint32_t(param.size()), param.data());
        for (CString& t : text) in >> t;
        in >> buffSize;
        // These fields are read only to get past them: the record has no offsets, so each one must
        // be consumed for the next to be found.
        for (int i = 0; i < 4; ++i) in >> word;
        for (int i = 0; i < 4; ++i) in >> file;
        in >> progType >> word;
        if (in.GetLength() >= 4) in >> high;
    } catch (const CQJException&) {
        Note("chip record of " + std::to_string(param.size()) + " bytes ends inside a field: refused");
        return 1;
    }
    // An eMMC chip: the card's areas as the chip describes them; a
    // description the card cannot be made from is refused before anything
    // changes.
    const bool card = (progType >> 24) == 3;
    SimCardMemory::Sizes named{};
    std::string why;
    if (card && !DescribedAreas(text[6].str(), named, &why)) {
        Note("chip " + text[0].str() + ": " + why + ": refused");
        return 1;
    }
    // Request 151 addresses the host's buffer with 32 bits.
    const uint64_t bytes = uint64_t(high) << 32 | buffSize;
    const uint32_t size = uint32_t(std::min<uint64_t>(bytes, 0xFFFFFFFFu));
    {
        std::lock_guard<std::mutex> l(m_mx);
        // A project for a chip of the same size leaves the sockets' contents alone, so data
        // programmed under one project are still there under the next.
        if (size != m_chipSize) {
            // Another chip: every socket holds a fresh one.
            m_chipSize = size;
            for (SimChipMemory& mem : m_memory) mem.Reset(size);
            std::fill(m_chipSN.begin(), m_chipSN.end(), PendingSN{});
            std::fill(m_holdsImage.begin(), m_holdsImage.end(), uint8_t(0));
            m_imageSet = false;
            m_image.Reset(0);
        }
        // The options of the last project are not this project's.
        m_cardChip = card;
        m_namedAreas = named;
        m_emmcJob.Clear();
        ApplyCardAreas(false);
    }
    if (!card || !named[0]) return 0;
    // Whole units only, cut to 32 bits: the user area counts in MiB, boot areas in 128 KiB and
    // general areas in 512 KiB, so 0x3A3E00000 bytes become 14910 units.
    auto units = [&](size_t index, uint64_t unit) { return uint32_t(std::min<uint64_t>(named[index] / unit, ~0u)); };
    uint32_t gpp[4] = {units(4, 512 << 10), units(5, 512 << 10), units(6, 512 << 10), units(7, 512 << 10)};
    m_emmc.SetSizes(units(0, 1 << 20), units(1, 128 << 10), gpp);
    return 0;
}

// The first entry that fits decides, and 0 means no failure. Operation 0 fits every operation. A
// count of 2 fails twice and is then passed over, while a negative count never runs out. The
// caller holds m_mx.
uint16_t SimSite::TakeFailure(int socket, uint32_t op)
{
    for (SimFailure& f : m_failures) {
        if (f.socket != socket || (f.operation != 0 && f.operation != op) || f.count == 0) continue;
        if (f.count > 0) --f.count;
        return f.code;
    }
    return 0;
}

// Each active socket runs the operation on its own chip: Program writes like
// flash (bits only clear) and fails where a bit would have to be set again,
// Verify compares, Read sends the first good chip back, Erase empties and
// unlocks, Blank Check looks for a written byte, Secure locks (Read and
// Verify fail until Erase), Illegal Check fails on a chip marked illegal. A
// socket without a chip fails every operation. The eMMC cards of a card
// chip take Program, Verify, Erase and Blank Check as RunCardOperation
// does them. Program runs amid the steps of its sequence (RunSteps). Then
// the result words (2 pass, 4 fail) and the sockets' error codes (tag
// 0x20000402, 0 for a pass).
void SimSite::RunOperation(Exchange& ex)
{
    const uint32_t op = ex.Command().cmd;
    const size_t n = size_t(m_sockets);
    uint32_t active, chunk;
    bool realistic = false;
    std::vector<int> ok(n, 0);
    std::vector<uint16_t> err(n, 0);
    std::map<int, PendingSN> pendingSN;
    bool multiDirect = false, verifySN = false;
    // Sockets whose memory equals the last programmed image (see
    // m_holdsImage) as the operation began; a Program trusts none of them
    // until it ends, so one cut short leaves nothing trusted.
    std::vector<uint8_t> holds(n, 0), heldBefore(n, 0);
    bool imageChanged = false;
    bool cards = false;
    {
        std::lock_guard<std::mutex> l(m_mx);
        cards = m_cardChip && (op == 66 || op == 67 || op == 65 || op == 53);
        // Mask, chunk size and modes are fixed here for the whole operation; a test that changes
        // them while it runs affects the next one.
        active = m_activeMask;
        chunk = m_chunk;
        realistic = m_realisticTimes;
        multiDirect = op == 66 && m_snMode == 4;
        verifySN = op == 67 && m_snMode == 4 && (!m_snVerifyList.empty() || !m_pendingSN.empty());
        // Waiting numbers are taken out of the site, so each set serves one Program or one Verify
        // and cannot be written twice by a repeated command.
        if (op == 66 || verifySN) pendingSN.swap(m_pendingSN);
        if (op == 66 || (op == 67 && !verifySN)) holds = heldBefore = m_holdsImage;
        if (op == 66) std::fill(m_holdsImage.begin(), m_holdsImage.end(), uint8_t(0));
        for (size_t s = 0; s < n; ++s) {
            if (!(active & (1u << s))) continue;
            const Chip& c = m_chips[s];
            // In MultiDirect mode every Program takes a fresh chip.
            if (multiDirect) {
                m_memory[s].EraseAll();
                m_chipSN[s] = PendingSN{};
                holds[s] = 0;
            }
            uint16_t code = 0;
            // The first reason that fits becomes the socket's code. A scripted failure is
            // therefore used up only on a socket that has a chip and, where numbers are needed,
            // has its number.
            if (!c.present) code = 0x208C;
            else if (multiDirect && !pendingSN.count(int(s))) code = 0x2074;
            else if (verifySN && !pendingSN.count(int(s))) code = 0x2075;
            else if (uint16_t scripted = TakeFailure(int(s), op)) code = scripted;
            else if ((op == 61 || op == 67) && c.secured) code = 0x208A;
            else if (op == 68 && c.illegal) code = 0x2072;
            if (code) err[s] = code;
            else ok[s] = 1;
        }
    }
    // What a socket's serial-number bytes are verified against (caller holds
    // m_mx): the host's record when it sent records for this Verify; none
    // when it sent only a list of where numbers lie (it checks them
    // itself); the number the chip carries when the project's numbers lie
    // where the chip has it; else none, every byte against the host's.
    auto expectedSN = [&](size_t s) -> const PendingSN* {
        // The caller passes passing sockets only, and a socket without a record was failed before
        // the first chunk, so this lookup finds an entry and adds none.
        if (verifySN) return &pendingSN[int(s)];
        return ChipOwnNumber(s);
    };
    auto failAll = [&](uint16_t code) {
        for (size_t s = 0; s < n; ++s)
            if (ok[s]) {
                ok[s] = 0;
                err[s] = code;
            }
    };
    ex.Log(0, {std::string(OpName(op)) + " start\n"});
    std::vector<uint32_t> stepsBefore, stepsAfter;
    if (op == 66) ProgramStepsAround(stepsBefore, stepsAfter);
    RunSteps(ex, stepsBefore, ok, err, holds, realistic, cards);
    if (cards) RunCardOperation(ex, op, ok, err, realistic);
    // At a real programmer's pace the operation's time is spread over its
    // chunks, each taking its share before its progress goes out.
    // The cards went through their operation above.
    const uint32_t size = cards ? 0 : m_chipSize;
    // The realistic time is capped, so that a large chip does not stretch a test beyond
    // kPacedOperationMs.
    const uint64_t opMs = realistic ? std::min(OperationTimeMs(op, size), kPacedOperationMs) : 0;
    uint64_t spentMs = 0;
    auto pace = [&](uint32_t done) {
        if (!opMs) return;
        // The share due by now: of 1000 ms, half the chip makes 500 due, and with 250 already
        // spent the wait is 250. Only planned time is counted, so time lost on the link comes on
        // top.
        const uint64_t due = size ? opMs * done / size : opMs;
        if (due <= spentMs) return;
        std::unique_lock<std::mutex> l(m_mx);
        m_cv.wait_for(l, std::chrono::milliseconds(due - spentMs), [&] { return m_stop; });
        spentMs = due;
    };
    // A chip without data (an eMMC card whose project holds no buffer) has
    // nothing to go through: the operation takes its start and is done.
    if (size == 0 && !cards) {
        pace(0);
        ex.Progress(1, 1);
    }
    // The step is limited to what is left, so the 32-bit address ends exactly at size; adding a
    // whole chunk could wrap around for a chip near 4 GiB and the loop would start over.
    for (uint32_t addr = 0; addr < size; addr += std::min(chunk, size - addr)) {
        const uint32_t len = std::min(chunk, size - addr);
        // Once no socket is passing, no more data are moved, but the remaining progress messages
        // still go out.
        const bool any = std::any_of(ok.begin(), ok.end(), [](int v) { return v != 0; });
        if (any && (op == 66 || op == 67)) {
            uint8_t st = 0;
            auto [data, got] = ex.ReadHostView(addr, len, &st);
            if (st != 0 || got != len) {
                // Data that could not be had from the host fail every socket still passing, each
                // with the code of the running operation.
                failAll(op == 66 ? 0x2074 : 0x2075);
            } else {
                std::lock_guard<std::mutex> l(m_mx);
                // A socket holding the image holds these bytes already
                // where the data equal the image's.
                const bool sameAsImage = m_imageSet && m_image.Equals(addr, data, len);
                if (op == 66 && !sameAsImage) {
                    // The image is set up with the first differing chunk and then overwritten
                    // chunk by chunk. imageChanged records that sockets left out of this Program
                    // may no longer match it.
                    if (!m_imageSet) m_image.Reset(size);
                    m_imageSet = true;
                    m_image.Write(addr, data, len);
                    imageChanged = true;
                }
                for (size_t s = 0; s < n; ++s) {
                    // Programming a socket with bytes it already holds, or comparing them again,
                    // would change nothing. Skipping it makes repeated runs of one image cost a
                    // single comparison per chunk.
                    if (!ok[s] || (sameAsImage && holds[s])) continue;
                    if (op == 66) {
                        if (m_memory[s].Program(addr, data, len)) {
                            ok[s] = 0;
                            err[s] = 0x2074;
                        }
                    } else if (!SameOutsideSN(m_memory[s], data, addr, len, expectedSN(s))) {
                        ok[s] = 0;
                        err[s] = 0x2075;
                    }
                }
            }
        } else if (any && op == 61) {
            // any is true here, so there is a passing socket to find. The data come from one chip
            // only, however many take part.
            const size_t first = size_t(std::find(ok.begin(), ok.end(), 1) - ok.begin());
            std::vector<uint8_t> data(len);
            {
                std::lock_guard<std::mutex> l(m_mx);
                m_memory[first].Read(addr, data.data(), len);
            }
            if (ex.WriteHost(addr, data.data(), len) != 0) failAll(0x2070);
        } else if (any && (op == 65 || op == 53)) {
            std::lock_guard<std::mutex> l(m_mx);
            for (size_t s = 0; s < n; ++s) {
                if (!ok[s]) continue;
                if (op == 65) {
                    m_memory[s].Erase(addr, len);
                    // The number goes with the data: from here on the chip counts as having none
                    // and no longer as holding the image.
                    m_chipSN[s] = PendingSN{};
                    m_holdsImage[s] = 0;
                } else if (!m_memory[s].Blank(addr, len)) {
                    ok[s] = 0;
                    err[s] = 0x2071;
                }
            }
        }
        pace(addr + len);
        ex.Progress(size, addr + len);
    }
    // What a Program leaves in the chips: the image, and each passed
    // socket's number in MultiDirect mode.
    {
        std::lock_guard<std::mutex> l(m_mx);
        for (size_t s = 0; s < n; ++s) {
            if (!(active & (1u << s))) continue;
            // After a whole Program a passing socket holds the image; one
            // that failed may hold part of it; one left out holds what it
            // held, which is the image still only if the image stayed.
            if (op == 66) m_holdsImage[s] = ok[s] ? 1 : 0;
            auto sn = pendingSN.find(int(s));
            if (!multiDirect || !ok[s] || sn == pendingSN.end()) continue;
            // The number has replaced part of the image, so later operations must look at this
            // chip's own bytes and not take the short way.
            m_holdsImage[s] = 0;
            for (const auto& [address, bytes] : sn->second.groups)
                m_memory[s].Write(address, bytes.data(), uint32_t(bytes.size()));
            m_chipSN[s] = sn->second;
            m_writtenSN.emplace_back(int(s), sn->second.index);
            std::string bytes;
            // Groups are joined by a plus sign: bytes 01 02 in one group and FF in another give
            // "0102+FF". A number without bytes is shown as "-", so a journal line keeps its four
            // columns.
            for (const auto& [address, data] : sn->second.groups) {
                if (!bytes.empty()) bytes += '+';
                static const char kHex[] = "0123456789ABCDEF";
                for (uint8_t b : data) {
                    bytes += kHex[b >> 4];
                    bytes += kHex[b & 15];
                }
            }
            if (bytes.empty()) bytes = "-";
            if (m_journal >= 0) {
                // Serial of the site, socket from 1, index of the number and its bytes, as in
                // "PSIM0001 1 7 0102+FF".
                const std::string line = m_sn + " " + std::to_string(int(s) + 1) + " " +
                                         std::to_string(sn->second.index) + " " + bytes + "\n";
                // Whole lines with O_APPEND: the journal survives a kill of
                // this process at any point.
                if (::write(m_journal, line.data(), line.size()) != ssize_t(line.size())) {
                }
            }
            m_writtenSNBytes.push_back(std::move(bytes));
        }
        if (op == 66)
            for (size_t s = 0; s < n; ++s)
                if (!(active & (1u << s))) m_holdsImage[s] = heldBefore[s] && !imageChanged;
    }
    // The steps after Program go over what the chips hold now, numbers
    // included.
    RunSteps(ex, stepsAfter, ok, err, holds, realistic, cards);
    std::vector<uint32_t> words(n, 0), codes(n, 0);
    bool allPass = true;
    {
        std::lock_guard<std::mutex> l(m_mx);
        for (size_t s = 0; s < n; ++s) {
            if (!(active & (1u << s))) continue;
            m_chips[s].Took(op, ok[s] != 0);
            // Sockets that took no part keep 0 in both lists, which sets them apart from a pass
            // (2) and a failure (4).
            words[s] = ok[s] ? 2 : 4;
            codes[s] = ok[s] ? 0 : err[s];
            if (m_tally.size() < n) m_tally.resize(n);
            ++(ok[s] ? m_tally[s].pass : m_tally[s].fail);
            allPass = allPass && ok[s];
        }
        m_errors = err;
    }
    // The chips and the site's own tallies are up to date by now, so a link lost here leaves work
    // done that the host was never told about.
    TakeLinkLoss(ex);
    if (op == 66) {
        std::vector<std::vector<uint8_t>> secure;
        {
            std::lock_guard<std::mutex> l(m_mx);
            ++m_programRuns;
            if (m_chipKeyReply) {
                std::vector<ChipKeyItem> items;
                for (size_t s = 0; s < n && s < m_chips.size(); ++s) {
                    if (!(active & (1u << s))) continue;
                    ChipKeyItem item;
                    item.tag = uint8_t(s);
                    item.uid = m_chips[s].uid;
                    if (item.uid.empty()) {
                        // A chip with no identifier gets a readable one made from site and socket,
                        // such as "UID-PSIM0001-0", so that the request still has a value for each
                        // active socket.
                        const std::string text = "UID-" + m_sn + "-" + std::to_string(s);
                        item.uid.assign(text.begin(), text.end());
                    }
                    // Computed from the run, the socket and the position, so a test can foresee
                    // the bytes and each run differs from the one before: run 1, socket 1 starts
                    // at 37 + 11 = 48.
                    for (int i = 0; i < 8; ++i) item.random.push_back(uint8_t(m_programRuns * 37 + s * 11 + i));
                    items.push_back(std::move(item));
                }
                if (!items.empty()) secure.push_back(SecureRequest(kSubCmdChipKey, ChipKeyData(items), m_chipKeyReply));
            }
            secure.insert(secure.end(), m_secureRequests.begin(), m_secureRequests.end());
        }
        for (auto& param : secure) ex.Request(164, std::move(param));
        SendUIDReport(ex, ok, active);
    }
    // The results and codes must precede the final answer, because the host's command is over once
    // that arrives.
    ex.Results(words);
    std::vector<uint8_t> codeBytes(n * 4);
    for (size_t s = 0; s < n; ++s) Put32(codeBytes.data() + 4 * s, codes[s]);
    ex.Custom(kTagSktErrorCodes, codeBytes);
    ex.Log(allPass ? 0 : 2, {std::string(OpName(op)) + (allPass ? " pass\n" : " fail\n")});
    ex.Answer(0);
}

// Reads the numbers the host sends for the sockets. The old ones are dropped first and the new
// ones are built aside, so any refusal (a result of 1) leaves none waiting. A stream for one
// socket with one group of 4 bytes is 1 + 9 + 12 + 4 = 26 bytes long.
uint8_t SimSite::TakeSNStream(const std::vector<uint8_t>& p)
{
    {
        std::lock_guard<std::mutex> l(m_mx);
        m_pendingSN.clear();
    }
    std::map<int, PendingSN> pending;
    size_t at = 0;
    // at never passes the end, since it moves only over bytes found here, so the subtraction
    // cannot wrap; at + k could, for a large k.
    auto need = [&](size_t k) { return p.size() - at >= k; };
    if (!need(1)) return 1;
    const uint32_t count = p[at++];
    for (uint32_t i = 0; i < count; ++i) {
        // Position 1 byte, index 4, number of groups 4.
        if (!need(9)) return 1;
        const int pos = p[at];
        PendingSN sn;
        sn.index = Get32(p.data() + at + 1);
        const uint32_t groups = Get32(p.data() + at + 5);
        at += 9;
        for (uint32_t g = 0; g < groups; ++g) {
            // Address 8 bytes, size 4; the address is put together from its highest byte down
            // because it is stored low byte first.
            if (!need(12)) return 1;
            uint64_t address = 0;
            for (int b = 7; b >= 0; --b) address = address << 8 | p[at + size_t(b)];
            const uint32_t size = Get32(p.data() + at + 8);
            at += 12;
            if (!need(size)) return 1;
            sn.groups.emplace_back(address, std::vector<uint8_t>(p.begin() + long(at), p.begin() + long(at + size)));
            at += size;
        }
        // A position beyond the sockets or one named twice makes the whole stream unusable.
        if (pos >= m_sockets || pending.count(pos)) return 1;
        pending[pos] = std::move(sn);
    }
    if (at != p.size()) return 1;
    std::lock_guard<std::mutex> l(m_mx);
    // Numbers count only in mode 4, which the host must set with command 24 before it sends them.
    if (m_snMode != 4) return 1;
    // The entry of the project the site holds, moved to the end as the most
    // recently used one.
    const auto it = HeldProjectSNArea();
    SNArea area{m_project, {}};
    if (it != m_snAreas.end()) {
        area = *it;
        m_snAreas.erase(it);
    } else if (m_snAreas.size() >= kMaxSNProjects) {
        m_snAreas.erase(m_snAreas.begin());
    }
    for (const auto& [pos, sn] : pending)
        for (const auto& [address, bytes] : sn.groups) {
            // A span is kept once however many sockets use it, and the list stops growing at
            // kMaxSNArea.
            const std::pair<uint64_t, size_t> span(address, bytes.size());
            if (std::find(area.groups.begin(), area.groups.end(), span) == area.groups.end() &&
                area.groups.size() < kMaxSNArea)
                area.groups.push_back(span);
        }
    m_snAreas.push_back(std::move(area));
    m_pendingSN = std::move(pending);
    return 0;
}

std::vector<SimSite::SNArea>::const_iterator SimSite::HeldProjectSNArea() const
{
    return std::find_if(m_snAreas.begin(), m_snAreas.end(), [&](const SNArea& a) { return a.project == m_project; });
}

const SimSite::PendingSN* SimSite::ChipOwnNumber(size_t socket) const
{
    const PendingSN& sn = m_chipSN[socket];
    // The chip's number is used only if this project is known to place numbers exactly there. A
    // list from the host takes precedence, and a chip without a number is compared with plain
    // data.
    if (!m_snVerifyList.empty() || sn.groups.empty() || !InSNArea(sn)) return nullptr;
    return &sn;
}

bool SimSite::InSNArea(const PendingSN& sn) const
{
    const auto it = HeldProjectSNArea();
    if (it == m_snAreas.end()) return false;
    for (const auto& [address, bytes] : sn.groups) {
        // Both the address and the length must match: a number of 4 bytes at 0x100 does not fit an
        // area of 8 bytes there.
        const std::pair<uint64_t, size_t> span(address, bytes.size());
        if (std::find(it->groups.begin(), it->groups.end(), span) == it->groups.end()) return false;
    }
    return true;
}

// Builds the project's identity from checksums of four downloads, so that serial-number areas can
// be found again when the same project returns. Other commands leave it untouched.
void SimSite::TrackProject(const Message& cmd)
{
    size_t part;
    switch (cmd.cmd) {
    case 13: part = 0; break;
    case 10: part = 1; break;
    case 14: part = 2; break;
    case 17: part = 3; break;
    default: return;
    }
    const std::vector<uint8_t>& p = cmd.param;
    // The options' adapter mask is a site's own under automatic mode and
    // changes without another project.
    const size_t maskAt = cmd.cmd == 14 && p.size() >= kOptionMaskAt + 4 ? kOptionMaskAt : p.size();
    Crc32State crc{};
    if (maskAt) Crc32Update(&crc, p.data(), uint32_t(maskAt));
    // The mask is summed as four zero bytes in its place, so the same options give the same
    // checksum whatever sockets they enable.
    if (maskAt < p.size()) {
        static const uint8_t kNoMask[4] = {};
        Crc32Update(&crc, kNoMask, sizeof kNoMask);
        Crc32Update(&crc, p.data() + maskAt + 4, uint32_t(p.size() - maskAt - 4));
    }
    Crc32Final(&crc);
    std::lock_guard<std::mutex> l(m_mx);
    // The chip record starts another project and clears all parts. The other three must therefore
    // come after it, or they would be lost.
    if (cmd.cmd == 13) m_project = ProjectId{};
    m_project[part] = uint32_t(crc.reg);
}

uint32_t SimSite::SNMode() const
{
    std::lock_guard<std::mutex> l(m_mx);
    return m_snMode;
}

// An empty path switches the journal off and counts as success. The old journal is closed in any
// case, also when the new one cannot be opened.
bool SimSite::SetSNJournal(const std::string& path)
{
    std::lock_guard<std::mutex> l(m_mx);
    if (m_journal >= 0) ::close(m_journal);
    m_journal = -1;
    if (path.empty()) return true;
    m_journal = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    return m_journal >= 0;
}

std::vector<std::pair<uint64_t, uint32_t>> SimSite::SNVerifyList() const
{
    std::lock_guard<std::mutex> l(m_mx);
    return m_snVerifyList;
}

// Caller holds m_mx.
bool SimSite::SameOutsideSN(const SimChipMemory& chip, const uint8_t* data, uint32_t addr, uint32_t len,
                            const PendingSN* expected) const
{
    // With no number to care for the whole block is compared at once; what follows goes byte by
    // byte.
    if (m_snVerifyList.empty() && !expected) return chip.Equals(addr, data, len);
    std::vector<uint8_t> mem(len);
    chip.Read(addr, mem.data(), len);
    for (uint32_t k = 0; k < len; ++k) {
        const uint64_t at = uint64_t(addr) + k;
        if (expected) {
            // The record's bytes where it has them.
            bool covered = false, same = false;
            for (const auto& [address, bytes] : expected->groups)
                if (at >= address && at - address < bytes.size()) {
                    covered = true;
                    same = mem[k] == bytes[size_t(at - address)];
                    break;
                }
            if (covered) {
                // A byte the record covers is judged by the record alone and the host's data are
                // ignored: with 4 bytes recorded at 0x100, the addresses 0x100 to 0x103 are
                // compared with them and 0x104 with the data again.
                if (!same) return false;
                continue;
            }
        }
        bool listed = false;
        // The distance from the start is compared instead of the end, as address + length could
        // wrap at the top of 64 bits.
        for (const auto& [address, length] : m_snVerifyList) listed |= at >= address && at - address < length;
        // A listed byte the record leaves out cannot be verified.
        if (listed && expected) return false;
        if (!listed && mem[k] != data[k]) return false;
    }
    return true;
}

void SimSite::SetUIDReports(bool on)
{
    std::lock_guard<std::mutex> l(m_mx);
    m_uidReports = on;
}

void SimSite::SendUIDReport(Exchange& ex, const std::vector<int>& ok, uint32_t active)
{
    std::vector<uint8_t> out;
    {
        std::lock_guard<std::mutex> l(m_mx);
        if (!m_uidReports) return;
        size_t size = 0;
        // The longest identifier sets the width for all slots.
        for (const Chip& c : m_chips) size = std::max(size, c.uid.size());
        uint8_t used = 0, passed = 0;
        for (size_t s = 0; s < m_chips.size() && s < 8; ++s)
            if ((active & (1u << s)) && m_chips[s].present && !m_chips[s].uid.empty()) {
                used |= uint8_t(1u << s);
                if (s < ok.size() && ok[s]) passed |= uint8_t(1u << s);
            }
        out = {uint8_t(size), uint8_t(size >> 8), used, passed};
        for (size_t s = 0; s < 8; ++s) {
            const size_t at = out.size();
            if (used & (1u << s)) out.insert(out.end(), m_chips[s].uid.begin(), m_chips[s].uid.end());
            // Eight slots of equal width follow the 4 header bytes, with zeros behind a shorter
            // identifier and in slots without a chip: a width of 8 gives 4 + 64 = 68 bytes.
            out.resize(at + size, 0);
        }
    }
    ex.Custom(kTagUIDReport, out);
}

void SimSite::SendSNReadBack(Exchange& ex, uint32_t mask)
{
    std::vector<uint8_t> out;
    auto put = [&](uint64_t v, int bytes) {
        for (int i = 0; i < bytes; ++i) out.push_back(uint8_t(v >> (8 * i)));
    };
    {
        std::lock_guard<std::mutex> l(m_mx);
        // Without a list there is nothing to report, and the host gets no message at all. This is
        // also the outcome when AnswerCustom has emptied a list that reaches outside the chip.
        if (m_snVerifyList.empty()) return;
        put(0, 1);
        put(mask, 1);
        for (size_t s = 0; s < m_memory.size() && s < 8; ++s) {
            if (!(mask & (1u << s))) continue;
            // For each socket its number from 1 and the count of groups, then address, length and
            // the chip's bytes for each group. The spans have been checked against the chip size,
            // which bounds the memory taken here.
            put(s + 1, 1);
            put(m_snVerifyList.size(), 4);
            for (const auto& [address, length] : m_snVerifyList) {
                put(address, 8);
                put(length, 4);
                const size_t at = out.size();
                out.resize(at + length);
                m_memory[s].Read(address, out.data() + at, length);
            }
        }
    }
    ex.Custom(kTagSNVerify, out);
}

std::vector<std::pair<int, uint32_t>> SimSite::WrittenSN() const
{
    std::lock_guard<std::mutex> l(m_mx);
    return m_writtenSN;
}

std::vector<std::string> SimSite::WrittenSNBytes() const
{
    std::lock_guard<std::mutex> l(m_mx);
    return m_writtenSNBytes;
}

void SimSite::SetSocketQueryRecord(std::vector<uint8_t> record)
{
    std::lock_guard<std::mutex> l(m_mx);
    m_socketRecord = std::move(record);
}

void SimSite::SetChipStatusWords(std::vector<uint32_t> words)
{
    std::lock_guard<std::mutex> l(m_mx);
    m_chipStatus = std::move(words);
    m_chipStatusNext = 0;
}

std::vector<std::pair<uint32_t, uint32_t>> SimSite::ControlTags() const
{
    std::lock_guard<std::mutex> l(m_mx);
    return m_controlTags;
}

void SimSite::SetGang16Status(uint8_t status)
{
    std::lock_guard<std::mutex> l(m_mx);
    m_gang16Status = status;
}

uint32_t SimSite::Gang16Mask() const
{
    std::lock_guard<std::mutex> l(m_mx);
    return m_gang16Mask;
}

void SimSite::AnswerCustom(Exchange& ex)
{
    const auto& p = ex.Command().param;
    // The first test guards the subtraction in the second. Past this point tag, length and the
    // announced data are known to be there, and code below may read up to length bytes behind the
    // header.
    if (p.size() < 8 || p.size() - 8 < Get32(p.data() + 4)) {
        ex.Answer(1);
        return;
    }
    const uint32_t tag = Get32(p.data());
    const uint32_t length = Get32(p.data() + 4);
    std::vector<Chip> chips;
    uint32_t active;
    {
        std::lock_guard<std::mutex> l(m_mx);
        // A copy of the chips, so that replies can be built and sent without holding the lock.
        chips = m_chips;
        active = m_activeMask;
    }
    if (HandleMaintenanceTag(ex, tag, p.data() + 8, length)) return;
    // The project's eMMC options and checks (the master-card maker sends
    // its make configuration under the same tag with mode 2).
    if (tag == kTagEmmcOptions && length >= 4 && Get32(p.data() + 8) == 1) {
        ex.Answer(TakeEmmcOptions(p.data() + 8, length));
        return;
    }
    if (tag == kTagEmmcChecks) {
        ex.Answer(TakeEmmcChecks(p.data() + 8, length));
        return;
    }
    if (tag == kTagAlterCard) {
        const uint8_t* d = p.data() + 8;
        uint64_t address = 0;
        // The loop runs only with 10 bytes or more: two for the indices and eight for the address,
        // low byte first.
        for (int b = 7; length >= 10 && b >= 0; --b) address = address << 8 | d[2 + b];
        ex.Answer(length >= 10 && AlterCard(d[0], d[1], address) ? 0 : 1);
        return;
    }
    if (SimEmmcCard::IsCardTag(tag)) {
        // The card can send messages of its own while it works; they go to the host as custom
        // requests of this command, and the host's status returns to the card.
        const int status = m_emmc.Command(tag, p.data() + 8, length, [&](uint32_t t, const std::vector<uint8_t>& d) {
            return int(ex.Custom(t, d));
        });
        ex.Answer(uint8_t(status));
        return;
    }
    if (tag == kTagChipDetect || tag == kTagGang16 || tag == kTagScanVerify) {
        const uint32_t value = length >= 4 ? Get32(p.data() + 8) : 0;
        uint8_t status = 0;
        {
            std::lock_guard<std::mutex> l(m_mx);
            m_controlTags.emplace_back(tag, value);
            if (tag == kTagGang16) {
                status = m_gang16Status;
                // The mask is taken over only when the command is accepted, so a scripted refusal
                // leaves the old one standing.
                if (status == 0) m_gang16Mask = value;
            }
        }
        ex.Answer(status);
        return;
    }
    std::vector<uint8_t> out;
    auto u8 = [&](uint8_t v) { out.push_back(v); };
    auto u32 = [&](uint32_t v) {
        for (int i = 0; i < 4; ++i) out.push_back(uint8_t(v >> (8 * i)));
    };
    auto u64 = [&](uint64_t v) {
        for (int i = 0; i < 8; ++i) out.push_back(uint8_t(v >> (8 * i)));
    };
    switch (tag) {
    case kTagAdapterCounters:
        u32(uint32_t(chips.size()));
        for (const Chip& c : chips) {
            u32(c.adapter.current);
            u32(c.adapter.limit);
        }
        break;
    case kTagAdapterBlocks:
        u8(uint8_t(chips.size()));
        u8(0);
        u8(0);
        u8(0);
        for (const Chip& c : chips) {
            const size_t at = out.size();
            u32(c.adapter.current);
            u32(c.adapter.limit);
            u32(c.adapter.failCount);
            u8(c.adapter.flag);
            // Every block is 64 bytes: the 13 written above and zeros up to the next block's
            // start.
            out.resize(at + 64, 0);
        }
        break;
    case kTagAdapterSerials:
        // Always eight values, with all bits set for sockets the site does not have.
        for (size_t s = 0; s < 8; ++s) u64(s < chips.size() ? chips[s].adapter.serial : ~0ull);
        break;
    case kTagAllChipUID: {
        size_t size = 0;
        for (const Chip& c : chips) size = std::max(size, c.uid.size());
        uint8_t read = 0;
        for (size_t s = 0; s < chips.size(); ++s)
            if (chips[s].present && !chips[s].uid.empty()) read |= uint8_t(1u << s);
        out.push_back(uint8_t(size));
        out.push_back(uint8_t(size >> 8));
        u8(read);
        u8(uint8_t(read & active));
        for (size_t s = 0; s < 8; ++s) {
            const size_t at = out.size();
            if (s < chips.size() && (read & (1u << s))) out.insert(out.end(), chips[s].uid.begin(), chips[s].uid.end());
            out.resize(at + size, 0);
        }
        break;
    }
    case kTagChipUID: {
        const uint32_t socket = length >= 4 ? Get32(p.data() + 8) : 0;
        // Sockets count from 1 here. A parameter without a socket number gives 0 and is refused
        // like a socket without a chip.
        if (socket < 1 || socket > chips.size() || !chips[socket - 1].present || chips[socket - 1].uid.empty()) {
            ex.Answer(1);
            return;
        }
        const auto& uid = chips[socket - 1].uid;
        // The length is written twice in front of the identifier: 8 bytes give 08 00 08 00 and
        // then the bytes.
        for (int k = 0; k < 2; ++k) {
            out.push_back(uint8_t(uid.size()));
            out.push_back(uint8_t(uid.size() >> 8));
        }
        out.insert(out.end(), uid.begin(), uid.end());
        break;
    }
    case kTagSNVerify: {
        // Kept for the next Verify; a list that does not add up is refused.
        const uint8_t* d = p.data() + 8;
        const uint32_t count = length >= 4 ? Get32(d) : 0;
        // Counted in 64 bits, as a large count times 12 could wrap in 32 bits and seem to fit. Two
        // groups need exactly 2 * 12 + 4 = 28 bytes.
        if (length < 4 || uint64_t(count) * 12 + 4 != length) {
            ex.Answer(1);
            return;
        }
        std::vector<std::pair<uint64_t, uint32_t>> list;
        bool inChip = true;
        for (uint32_t i = 0; i < count; ++i) {
            const uint8_t* e = d + 4 + 12 * size_t(i);
            list.emplace_back(uint64_t(Get32(e)) | uint64_t(Get32(e + 4)) << 32, Get32(e + 8));
            // The address is checked first, so that the space left behind it can be subtracted
            // without wrapping; address + length might overflow.
            inChip = inChip && list.back().first <= m_chipSize && list.back().second <= m_chipSize - list.back().first;
        }
        // Groups outside the chip have nothing to read back: such a list is
        // taken but not used.
        if (!inChip) list.clear();
        uint32_t readable = 0;
        {
            std::lock_guard<std::mutex> l(m_mx);
            m_snVerifyList = std::move(list);
            for (size_t s = 0; s < m_chips.size() && s < 8; ++s)
                if ((active & (1u << s)) && m_chips[s].present) readable |= 1u << s;
        }
        // The numbers of the chips go back to the host before the answer.
        SendSNReadBack(ex, readable);
        ex.Answer(0);
        return;
    }
    default: ex.Answer(0); return;
    }
    ex.Custom(tag, out);
    ex.Answer(0);
}

// The host's record of the site. Values that can change are copied in one locked step so that they
// belong together. The fields carry no names and are known by their order alone, so none may be
// moved or left out.
std::vector<uint8_t> SimSite::SiteInfoRecord() const
{
    CSerial s;
    std::string peer, sn, alias, model, fwVersion, fwDate;
    SimNetIdentity net;
    {
        std::lock_guard<std::mutex> l(m_mx);
        peer = m_peerAddress;
        sn = m_sn;
        alias = m_alias;
        model = m_model;
        net = m_net;
        fwVersion = m_fwVersion;
        fwDate = m_fwDate;
    }
    s << CString(sn) << CString(alias) << CString(model) << CString("Normal") << HostStatus();
    s << CString(fwVersion) << CString(fwDate) << CString("r4711") << CString("B1.02") << CString("256MB")
      << CString("HW2.1");
    s << CString(net.mac) << CString(net.ip) << CString(net.netMask) << CString(net.gateway)
      << CString(net.dns) << CString(peer) << CString("");
    s << net.dhcp;
    s.SerialInBuff(sizeof net.settings, net.settings);
    s << std::string("{\"SDCardStatus\":\"OK\",\"SDSize\":7580}");
    return std::vector<uint8_t>(s.GetData(), s.GetData() + s.GetLength());
}

void SimSite::SetHandler(uint32_t cmd, Handler handler)
{
    std::lock_guard<std::mutex> l(m_mx);
    // An empty handler removes the entry, and the command gets its default handling back.
    if (handler) m_handlers[cmd] = std::move(handler);
    else m_handlers.erase(cmd);
}

void SimSite::FailSocket(int socket, uint16_t errorCode)
{
    // Operation 0 and count -1 make the socket fail whatever it is asked to do, until
    // ClearFailures.
    FailOperation(SimFailure{socket, 0, errorCode, -1});
}

void SimSite::FailOperation(const SimFailure& failure)
{
    std::lock_guard<std::mutex> l(m_mx);
    m_failures.push_back(failure);
}

uint32_t SimSite::ActiveMask() const
{
    std::lock_guard<std::mutex> l(m_mx);
    return m_activeMask;
}

void SimSite::SetChipPresent(int socket, bool present)
{
    std::lock_guard<std::mutex> l(m_mx);
    // Sockets count from 0 in these calls. A number the site does not have, negative ones
    // included, makes at throw std::out_of_range.
    m_chips.at(size_t(socket)).present = present;
}

void SimSite::SetIllegalChip(int socket, bool illegal)
{
    std::lock_guard<std::mutex> l(m_mx);
    m_chips.at(size_t(socket)).illegal = illegal;
}

void SimSite::SetChipUID(int socket, const std::vector<uint8_t>& uid)
{
    std::lock_guard<std::mutex> l(m_mx);
    m_chips.at(size_t(socket)).uid = uid;
}

std::vector<uint8_t> SimSite::ChipUID(int socket) const
{
    std::lock_guard<std::mutex> l(m_mx);
    return m_chips.at(size_t(socket)).uid;
}

bool SimSite::ChipSecured(int socket) const
{
    std::lock_guard<std::mutex> l(m_mx);
    return m_chips.at(size_t(socket)).secured;
}

void SimSite::SetAdapter(int socket, const SimAdapter& adapter)
{
    std::lock_guard<std::mutex> l(m_mx);
    m_chips.at(size_t(socket)).adapter = adapter;
}

SimAdapter SimSite::Adapter(int socket) const
{
    std::lock_guard<std::mutex> l(m_mx);
    return m_chips.at(size_t(socket)).adapter;
}

void SimSite::ClearFailures()
{
    std::lock_guard<std::mutex> l(m_mx);
    m_failures.clear();
}

void SimSite::SetActiveMask(uint32_t mask)
{
    std::lock_guard<std::mutex> l(m_mx);
    m_activeMask = mask;
}

void SimSite::SetAnswerDelay(uint32_t ms)
{
    std::lock_guard<std::mutex> l(m_mx);
    m_answerDelay = ms;
}

void SimSite::SetSilent(bool silent)
{
    std::lock_guard<std::mutex> l(m_mx);
    m_silent = silent;
}

void SimSite::SetTrickle(uint32_t ms)
{
    std::lock_guard<std::mutex> l(m_mx);
    m_trickle = ms;
}

void SimSite::DropMidCommand(int afterRequests)
{
    std::lock_guard<std::mutex> l(m_mx);
    m_dropAfter = afterRequests;
}

void SimSite::LoseLinkBeforeResults(LinkLoss how)
{
    std::lock_guard<std::mutex> l(m_mx);
    m_loseLink = true;
    m_linkLoss = how;
}

void SimSite::TakeLinkLoss(Exchange& ex)
{
    int fd;
    LinkLoss how;
    {
        std::lock_guard<std::mutex> l(m_mx);
        if (!m_loseLink) return;
        // The request is used up before it is carried out, so the next connection works normally.
        m_loseLink = false;
        how = m_linkLoss;
        fd = m_conn;
    }
    if (how == LinkLoss::Drop) ex.Drop();
    // Frozen: whatever the host sends goes unread until it closes the link
    // (or the site stops, which shuts the link down).
    uint8_t sink[4096];
    for (;;) {
        // What arrives is thrown away, so the host can go on sending without filling the line, but
        // it gets no answer.
        const ssize_t r = fd >= 0 ? recv(fd, sink, sizeof sink, 0) : 0;
        if (r > 0 || (r < 0 && errno == EINTR)) continue;
        throw LinkLost();
    }
}

void SimSite::SendMalformedNext(Malformed kind)
{
    std::lock_guard<std::mutex> l(m_mx);
    m_malformedNext = true;
    m_malformed = kind;
}

void SimSite::SetSecurityRequests(std::vector<std::vector<uint8_t>> params)
{
    std::lock_guard<std::mutex> l(m_mx);
    m_secureRequests = std::move(params);
}

void SimSite::SetChipKeyRequests(uint32_t replySize)
{
    std::lock_guard<std::mutex> l(m_mx);
    m_chipKeyReply = replySize;
}

void SimSite::InjectRequest(uint32_t code, std::vector<uint8_t> param)
{
    Message m;
    m.cmd = code;
    m.param = std::move(param);
    std::lock_guard<std::mutex> l(m_mx);
    m_inject.push_back(std::move(m));
}

void SimSite::SetRecordLimit(size_t bytes)
{
    std::lock_guard<std::mutex> l(m_mx);
    m_recordLimit = bytes;
}

void SimSite::SetRecordDigests(bool on)
{
    std::lock_guard<std::mutex> l(m_mx);
    m_recordDigests = on;
}

std::vector<ParamDigest> SimSite::Digests() const
{
    std::lock_guard<std::mutex> l(m_mx);
    return {m_digests.begin(), m_digests.end()};
}

void SimSite::SetChunkSize(uint32_t bytes)
{
    std::lock_guard<std::mutex> l(m_mx);
    // 0 falls back to the default, since a chunk of 0 would keep the address in RunOperation from
    // ever moving on.
    m_chunk = bytes ? bytes : 0x8000;
}

std::vector<Message> SimSite::Commands() const
{
    std::lock_guard<std::mutex> l(m_mx);
    return {m_commands.begin(), m_commands.end()};
}

std::vector<PackageRecord> SimSite::Packages() const
{
    std::lock_guard<std::mutex> l(m_mx);
    return {m_packages.begin(), m_packages.end()};
}

std::vector<std::pair<Message, Message>> SimSite::Replies() const
{
    std::lock_guard<std::mutex> l(m_mx);
    return {m_replies.begin(), m_replies.end()};
}

void SimSite::ClearRecords()
{
    std::lock_guard<std::mutex> l(m_mx);
    m_commands.clear();
    // The byte sum must be cleared with the commands it counts, or TrimRecords would drop new ones
    // too early. Clearing the totals also starts the count for WaitCommands again.
    m_commandBytes = 0;
    m_packages.clear();
    m_replies.clear();
    m_digests.clear();
    m_totals = SimTotals();
}

int SimSite::Connections() const
{
    std::lock_guard<std::mutex> l(m_mx);
    return m_connections;
}

bool SimSite::WaitCommands(size_t n, uint32_t ms) const
{
    std::unique_lock<std::mutex> l(m_mx);
    // Counts commands received since the last ClearRecords and not entries in the list, so older
    // records trimmed away do not make it wait for more. A command counts as soon as it has
    // arrived; its answer may still be under way.
    return m_cv.wait_for(l, std::chrono::milliseconds(ms), [&] { return m_totals.commands >= n; });
}

std::vector<uint8_t> SimSite::Memory(int socket) const
{
    std::lock_guard<std::mutex> l(m_mx);
    return m_memory.at(size_t(socket)).Bytes();
}

std::vector<uint8_t> SimSite::Memory(int socket, uint64_t address, uint32_t length) const
{
    std::lock_guard<std::mutex> l(m_mx);
    std::vector<uint8_t> out(length);
    m_memory.at(size_t(socket)).Read(address, out.data(), length);
    return out;
}

uint32_t SimSite::ChipSize() const
{
    std::lock_guard<std::mutex> l(m_mx);
    return m_chipSize;
}

void SimSite::SetMemory(int socket, const std::vector<uint8_t>& bytes)
{
    std::lock_guard<std::mutex> l(m_mx);
    auto& mem = m_memory.at(size_t(socket));
    // The contents are now the test's own, so the socket must no longer count as holding the
    // programmed image.
    m_holdsImage.at(size_t(socket)) = 0;
    mem.EraseAll();
    // Bytes beyond the chip are left out, and a shorter vector leaves the rest of the chip erased.
    mem.Write(0, bytes.data(), uint32_t(std::min<uint64_t>(bytes.size(), mem.Size())));
}

std::vector<SimSite::SocketTally> SimSite::Tally() const
{
    std::lock_guard<std::mutex> l(m_mx);
    std::vector<SocketTally> t = m_tally;
    // The tally gets its size with the first operation; before that, sockets show zeros here.
    t.resize(size_t(m_sockets));
    return t;
}

uint16_t SimSite::ErrorCode(int socket) const
{
    std::lock_guard<std::mutex> l(m_mx);
    return m_errors.at(size_t(socket));
}

// ---------------------------------------------------------------- Simulator

Simulator::~Simulator() { Stop(); }

// A running set is stopped first. Discovery is joined last, when every site is listening, so a
// host cannot find a site it could not connect to. On failure nothing is left running.
bool Simulator::Start(const SimConfig& cfg, std::string* error)
{
    Stop();
    // Sites sharing an ephemeral port take the first site's; should that
    // port be taken on a later address, the whole set tries again.
    for (int attempt = 0; attempt < 8; ++attempt) {
        if (StartSites(cfg, error)) break;
        // Trying again helps only where the system chose the port; a port that was asked for would
        // fail in the same way.
        if (!(cfg.port == 0 && cfg.sharePort && cfg.sites > 1)) return false;
        Stop();
        if (attempt == 7) return false;
    }
    if (cfg.udpPort >= 0) {
        m_udp = UdpResponder::Acquire(uint16_t(cfg.udpPort), error);
        if (!m_udp) {
            Stop();
            return false;
        }
        for (auto& s : m_sites) m_udp->Register(s.get());
    }
    return true;
}

uint16_t Simulator::UdpPort() const { return m_udp ? m_udp->Port() : 0; }

void Simulator::FloodDiscovery(int count, int models)
{
    if (m_udp) m_udp->FloodNextQuery(count, models);
}

bool Simulator::StartSites(const SimConfig& cfg, std::string* error)
{
    in_addr first{};
    if (inet_pton(AF_INET, cfg.firstAddress.c_str(), &first) != 1) {
        if (error) *error = "bad address " + cfg.firstAddress;
        return false;
    }
    const uint32_t base = ntohl(first.s_addr);
    for (int i = 0; i < cfg.sites; ++i) {
        in_addr a{};
        a.s_addr = htonl(base + uint32_t(i));
        char text[INET_ADDRSTRLEN];
        inet_ntop(AF_INET, &a, text, sizeof text);
        // Simulated programmers answer on loopback only.
        if ((ntohl(a.s_addr) >> 24) != 127) {
            if (error) *error = std::string("not a loopback address: ") + text;
            Stop();
            return false;
        }
        SimConfig siteCfg = cfg;
        // Later sites take the port the first one was given, which is known because its Listen has
        // already succeeded.
        if (cfg.port == 0 && cfg.sharePort && !m_sites.empty()) siteCfg.port = m_sites.front()->Port();
        auto site = std::make_unique<SimSite>(siteCfg, i, text);
        if (!site->Listen(error)) {
            Stop();
            return false;
        }
        m_sites.push_back(std::move(site));
    }
    return true;
}

void Simulator::Stop()
{
    if (m_udp) {
        // The responder was given plain pointers to the sites, so they are withdrawn before the
        // sites are destroyed.
        for (auto& s : m_sites) m_udp->Unregister(s.get());
        m_udp.reset();
    }
    for (auto& s : m_sites) s->Stop();
    m_sites.clear();
}

} // namespace progsim
