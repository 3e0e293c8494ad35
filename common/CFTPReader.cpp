/*
 * Downloads files over FTP with one control connection, m_ctrl, and a fresh active-mode data
 * connection for each file. FTPConnect logs in and selects binary transfer; after that GetFile,
 * ReadFileToSink and DownloadFile ask for the size with RemoteSize and pass the data through
 * ReadFile to a sink. Commands and replies must alternate strictly on the control connection, and
 * bytes received beyond the current reply line wait in m_pending. A transfer counts as good only
 * when exactly the announced number of bytes arrived and the server confirmed it.
 */
#include "CFTPReader.h"
#include "common/ReturnCodes.h"

#include "common/PathText.h"
#include "common/platform/TimeUtil.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cinttypes>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <netdb.h>
#include <fcntl.h>
#include <memory>
#include <netinet/in.h>
#include <new>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
// A call that runs into the time-out fails with an error other than EINTR, so the send and receive
// loops here give up instead of repeating it.
void SetTimeouts(int fd, int seconds)
{
    timeval tv{};
    tv.tv_sec = seconds;
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
}

// Tries the IPv4 addresses of the host in turn and returns the first socket that connects, or -1.
// Only IPv4 is asked for because the PORT command in OpenRetrieve can carry no other kind of
// address.
int ConnectTo(const CString& host, int port, int timeout)
{
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* list = nullptr;
    char service[16];
    std::snprintf(service, sizeof service, "%d", port);
    if (::getaddrinfo(host.GetString(), service, &hints, &list) != 0 || !list) return -1;
    int fd = -1;
    for (addrinfo* a = list; a; a = a->ai_next) {
        fd = ::socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC, a->ai_protocol);
        if (fd < 0) continue;
        // Set before connect, because on Linux the send time-out also limits how long connect
        // waits.
        SetTimeouts(fd, timeout);
        if (::connect(fd, a->ai_addr, a->ai_addrlen) == 0) break;
        ::close(fd);
        fd = -1;
    }
    ::freeaddrinfo(list);
    return fd;
}

bool SendAll(int fd, const char* data, size_t n)
{
    while (n > 0) {
        // MSG_NOSIGNAL turns a connection closed by the peer into an error return; without it
        // SIGPIPE would end the process by default.
        ssize_t w = ::send(fd, data, n, MSG_NOSIGNAL);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) return false;
        data += w;
        n -= size_t(w);
    }
    return true;
}

const char* const kFindFailed = "FTP Error: Get FTP File Failed (FindFile), Please Check The File Exist And Make Sure "
                                "The Firewall Don't Prohibit This APP";
const char* const kGetFailed = "FTP Error: Get FTP File Failed (GetFile) ";

// Fills up to want bytes (fewer only at the end of the data or on an error).
ssize_t ReadFull(int fd, uint8_t* buf, size_t want)
{
    size_t got = 0;
    while (got < want) {
        ssize_t n = ::recv(fd, buf + got, want - got, 0);
        if (n < 0 && errno == EINTR) continue;
        // An error after some bytes is reported as a short count, and -1 is returned only when
        // nothing arrived. ReadFile treats both as data that ended too early.
        if (n < 0) return got > 0 ? ssize_t(got) : -1;
        if (n == 0) break;
        got += size_t(n);
    }
    return ssize_t(got);
}

bool WriteAll(int fd, const uint8_t* data, size_t n)
{
    while (n > 0) {
        ssize_t w = ::write(fd, data, n);
        if (w < 0 && errno == EINTR) continue;
        // A result of 0 counts as failure, since repeating it could loop forever.
        if (w <= 0) return false;
        data += w;
        n -= size_t(w);
    }
    return true;
}

// The progress operation counts in 32 bits; a file of 4 GiB is reported in
// halves.
void Progress(CLogMsg& log, uint64_t done, uint64_t size)
{
    // Both values are halved together, so their ratio stays. A size of 0x100000000 is one too
    // large for 32 bits and becomes 0x80000000.
    while (size > UINT32_MAX) {
        size >>= 1;
        done >>= 1;
    }
    log.SetProgress(uint32_t(done), uint32_t(size));
}

// The limit of five digits keeps atoi from overflowing; 99999 still passes here and is refused by
// the range check in GetFtpPara.
bool AllDigits(const CString& s)
{
    if (s.IsEmpty() || s.GetLength() > 5) return false;
    for (int i = 0; i < s.GetLength(); ++i)
        if (s[i] < '0' || s[i] > '9') return false;
    return true;
}
} // namespace

FtpServerPara::~FtpServerPara()
{
    host.Empty();
    user.Empty();
    password.Empty();
    folder.Empty();
}

CFTPReader::~CFTPReader() { FTPClose(); }

// Splits the URL by position: the user ends at the first colon, the password at the last '@'
// before the path, the host at the next colon and the port at the slash. Behind the scheme,
// u:a@b@h:21/x gives user u, password a@b, host h, port 21 and path /x. User part, password
// separator, port and path must all be present.
int CFTPReader::GetFtpPara(const CString& url, FtpServerPara& para, CString& remotePath)
{
    auto fail = [&]() {
        // The URL is shown without its password.
        CString shown = url;
        int scheme = url.Find("://");
        int at = url.Find('@');
        if (scheme >= 0 && at > scheme) {
            int colon = url.Find(':', scheme + 3);
            if (colon >= 0 && colon < at) shown = url.Left(colon + 1) + "****" + url.Mid(at);
        }
        PrintLog(LOG_ERROR, "GetFtpPara Error: it is not a valid ftp url");
        PrintLog(LOG_ERROR, "GetFtpPara Error: URL=%s", shown.GetString());
        return rcode::kFailed;
    };
    if (url.Left(3) != "ftp") return fail();
    int scheme = url.Find("://");
    if (scheme < 0) return fail();
    const int userAt = scheme + 3;
    // The password runs to the last '@' before the path, so it may hold '@'.
    int slash = url.Find('/', userAt);
    int at = -1;
    for (int i = userAt; i < (slash < 0 ? url.GetLength() : slash); ++i)
        if (url[i] == '@') at = i;
    if (at < 0) return fail();
    int colon = url.Find(':', userAt);
    // A first colon behind the '@' belongs to the port, which means that the user part has no
    // password separator.
    if (colon < 0 || colon > at) return fail();
    slash = url.Find('/', at);
    if (slash < 0) return fail();
    int portColon = url.Find(':', at);
    if (portColon < 0 || portColon > slash) return fail();
    CString portText = url.Mid(portColon + 1, slash - portColon - 1);
    if (!AllDigits(portText)) return fail();
    const int port = std::atoi(portText.GetString());
    if (port > 65535) return fail();
    para.user = url.Mid(userAt, colon - userAt);
    para.password = url.Mid(colon + 1, at - colon - 1);
    para.host = url.Mid(at + 1, portColon - at - 1);
    para.port = port;
    remotePath = url.Mid(slash);
    // The remote path keeps its leading slash, so a length below 2 means that no file is named.
    // para and remotePath are already filled at this point and must not be used after a failure.
    if (para.host.IsEmpty() || remotePath.GetLength() < 2) return fail();
    return rcode::kOk;
}

// Collects one whole reply, which may span several lines, and returns its code, or -1 when the
// connection ends, fails or times out. The text keeps the lines joined by newlines with the
// carriage returns removed.
int CFTPReader::ReadReply(CString& text)
{
    text.Empty();
    CString line;
    int code = -1;
    for (;;) {
        // One line from the control connection.
        line.Empty();
        for (;;) {
            // The socket is read only when no earlier bytes are left. One recv may bring the end
            // of this reply together with the start of the next, and those bytes must not be lost.
            if (m_pending.empty()) {
                char buf[1024];
                ssize_t n = ::recv(m_ctrl, buf, sizeof buf, 0);
                if (n < 0 && errno == EINTR) continue;
                if (n <= 0) return -1;
                m_pending.insert(m_pending.end(), buf, buf + n);
            }
            size_t i = 0;
            bool done = false;
            for (; i < m_pending.size(); ++i) {
                if (m_pending[i] == '\n') {
                    done = true;
                    ++i;
                    break;
                }
                // Characters beyond 4096 are dropped but still consumed up to the newline, so a
                // very long line can neither fill memory nor upset the line order.
                if (line.GetLength() < 4096 && m_pending[i] != '\r') line += m_pending[i];
            }
            m_pending.erase(m_pending.begin(), m_pending.begin() + long(i));
            if (done) break;
        }
        text += line;
        if (line.GetLength() < 3) continue;
        const int c = std::atoi(line.Left(3).GetString());
        // The first line sets the code that ends the reply. After "230-Hello", a line "230-More"
        // or one starting with another number goes on, and "230 Done" returns 230.
        if (code < 0) code = c;
        // A multi-line reply ends with its code followed by a blank.
        if (c == code && (line.GetLength() == 3 || line[3] == ' ')) return code;
        text += "\n";
    }
}

// Sends one line and waits for one reply; -1 means that the connection failed, not that the server
// refused. RETR brings a second reply after the data, which ReadFile collects.
int CFTPReader::Command(const CString& line, CString& reply)
{
    const CString out = line + "\r\n";
    if (!SendAll(m_ctrl, out.GetString(), size_t(out.GetLength()))) return -1;
    return ReadReply(reply);
}

// Any earlier session is closed first. On failure the connection is closed again and error holds
// the logged text; on success error is left untouched.
int CFTPReader::FTPConnect(const FtpServerPara& para, CString& error)
{
    FTPClose();
    // Port 0 stands for the standard FTP port 21.
    m_ctrl = ConnectTo(para.host, para.port == 0 ? 21 : para.port, m_timeout);
    CString reply;
    int code = m_ctrl < 0 ? -1 : ReadReply(reply);
    if (code != 220) {
        error = "FTP Error: Get Ftp Connection Failed";
    } else {
        code = Command("USER " + para.user, reply);
        // The password is sent only when the server asks for it with 331; a 230 to USER alone
        // already completes the login.
        if (code == 331) code = Command("PASS " + para.password, reply);
        // Binary type is part of connecting because a text transfer may convert line ends, and the
        // byte count would then differ from the size ReadFile expects.
        if (code == 230 || code == 202) code = Command("TYPE I", reply) == 200 ? 0 : -1;
        else code = -1;
        if (code != 0) error.Format("FTP Error: %s", reply.GetString());
    }
    if (code != 0) {
        PrintLog(LOG_ERROR, "%s", error.GetString());
        FTPClose();
        return rcode::kFailed;
    }
    return rcode::kOk;
}

// Takes the number behind the code, as in "213 1048576". size is set only on success, so a refused
// or malformed answer leaves it alone.
bool CFTPReader::RemoteSize(const CString& remotePath, uint64_t& size)
{
    CString reply;
    if (m_ctrl < 0 || Command("SIZE " + remotePath, reply) != 213) return false;
    const char* p = reply.GetString() + 3;
    while (*p == ' ') ++p;
    // strtoull would also accept a sign or leading white space, so the first character has to be a
    // digit. A number too large for 64 bits is caught through errno.
    if (*p < '0' || *p > '9') return false;
    errno = 0;
    char* end = nullptr;
    const unsigned long long v = std::strtoull(p, &end, 10);
    if (errno != 0 || (*end != 0 && *end != ' ')) return false;
    size = v;
    return true;
}

bool CFTPReader::SizeAllowed(uint64_t size)
{
    if (size <= kMaxFileSize) return true;
    PrintLog(LOG_ERROR, "FTP Error: The File Of %" PRIu64 " Bytes Is Larger Than 4 GiB", size);
    return false;
}

// Returns the connected data socket, or -1. The listener has to be ready before PORT is sent,
// since the server may connect as soon as it gets RETR.
int CFTPReader::OpenRetrieve(const CString& remotePath)
{
    // Active mode: we listen on the address the control connection uses and
    // the server connects to it.
    sockaddr_in local{}, server{};
    socklen_t len = sizeof local;
    if (::getsockname(m_ctrl, reinterpret_cast<sockaddr*>(&local), &len) != 0 || local.sin_family != AF_INET)
        return -1;
    len = sizeof server;
    if (::getpeername(m_ctrl, reinterpret_cast<sockaddr*>(&server), &len) != 0) return -1;
    int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listener < 0) return -1;
    // Port 0 lets the system pick a free port, and getsockname then reads back which one it was.
    local.sin_port = 0;
    len = sizeof local;
    if (::bind(listener, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0 || ::listen(listener, 4) != 0 ||
        ::getsockname(listener, reinterpret_cast<sockaddr*>(&local), &len) != 0) {
        ::close(listener);
        return -1;
    }
    const uint32_t a = ntohl(local.sin_addr.s_addr);
    const uint16_t p = ntohs(local.sin_port);
    CString port, reply;
    // PORT takes the address as four decimal bytes and the port as two, high byte first: port
    // 50000 is sent as 195,80, since 195 * 256 + 80 = 50000.
    port.Format("PORT %u,%u,%u,%u,%u,%u", a >> 24, (a >> 16) & 0xFF, (a >> 8) & 0xFF, a & 0xFF, unsigned(p >> 8),
                unsigned(p & 0xFF));
    int code = Command(port, reply);
    if (code == 200) code = Command("RETR " + remotePath, reply);
    // 150 and 125 are the preliminary replies that announce the data; with any other reply no
    // connection is waited for.
    if (code != 150 && code != 125) {
        ::close(listener);
        return -1;
    }
    // Only the server itself may bring the data: a connection from any other
    // host is refused, and the wait goes on until the time-out.
    const uint64_t deadline = GetTickCount64() + uint64_t(m_timeout) * 1000;
    int fd = -1;
    while (fd < 0) {
        const uint64_t now = GetTickCount64();
        pollfd pfd{listener, POLLIN, 0};
        // The deadline is tested before the subtraction, which would wrap in unsigned arithmetic
        // once it has passed. As the deadline is fixed, refused connections do not lengthen the
        // wait.
        if (now >= deadline || ::poll(&pfd, 1, int(deadline - now)) <= 0) break;
        sockaddr_in from{};
        socklen_t fromLen = sizeof from;
        int c = ::accept4(listener, reinterpret_cast<sockaddr*>(&from), &fromLen, SOCK_CLOEXEC);
        if (c < 0) continue;
        if (from.sin_addr.s_addr == server.sin_addr.s_addr) {
            fd = c;
            break;
        }
        char who[INET_ADDRSTRLEN] = "?";
        ::inet_ntop(AF_INET, &from.sin_addr, who, sizeof who);
        PrintLog(LOG_WARNING, "FTP Error: Data Connection From %s Refused, It Is Not The Server", who);
        ::close(c);
    }
    ::close(listener);
    if (fd >= 0) SetTimeouts(fd, m_timeout);
    return fd;
}

// Passes exactly size bytes to the sink in order, in chunks of at most kChunkSize. The sink may
// have received part of the file when this fails, so its owner has to discard that.
int CFTPReader::ReadFile(uint64_t size, const CString& remotePath, const Sink& sink)
{
    if (m_ctrl < 0 || size > kMaxFileSize) {
        PrintLog(LOG_ERROR, "Open file at FTP server failed");
        return rcode::kFailed;
    }
    const int fd = OpenRetrieve(remotePath);
    if (fd < 0) {
        PrintLog(LOG_ERROR, "Open file at FTP server failed");
        return rcode::kFailed;
    }
    std::unique_ptr<uint8_t[]> buf(new (std::nothrow) uint8_t[kChunkSize]);
    if (!buf) {
        ::close(fd);
        PrintLog(LOG_ERROR, "CFTPReader::ReadFile::Memory Alloc failed");
        return rcode::kFailed;
    }
    uint64_t got = 0;
    bool ok = true;
    try {
        while (ok && got < size) {
            Progress(*this, got, size);
            const size_t want = size_t(size - got < kChunkSize ? size - got : kChunkSize);
            const ssize_t n = ReadFull(fd, buf.get(), want);
            // An empty sink or one that returns false stops the transfer without a message from
            // here.
            if (n > 0 && !(sink && sink(buf.get(), size_t(n)))) ok = false;
            if (n > 0) got += uint64_t(n);
            if (ok && n < ssize_t(want)) {
                // The data ended before the size the server announced.
                PrintLog(LOG_ERROR, "FTP Error: Received %" PRIu64 " Of %" PRIu64 " Bytes", got, size);
                ok = false;
            }
        }
        // Nothing may follow the announced size either.
        if (ok && ReadFull(fd, buf.get(), 1) != 0) {
            PrintLog(LOG_ERROR, "FTP Error: The File Is Longer Than Its Size Of %" PRIu64 " Bytes", size);
            ok = false;
        }
    } catch (...) {
        // A sink may throw, for instance when the vector in DownloadFile cannot grow. Catching it
        // here lets the socket be closed and the final reply be read as after any other failure.
        PrintLog(LOG_ERROR, "CFTPReader::ReadFile: Catch an unknown exception");
        ok = false;
    }
    ::close(fd);
    // The server ends the transfer with its own reply, also after a failure,
    // so that the control connection stays in step.
    CString reply;
    const int done = ReadReply(reply);
    if (!ok) return rcode::kFailed;
    // 226 and 250 are the replies for a completed transfer; without one of them even a full byte
    // count is a failure.
    return done == 226 || done == 250 ? rcode::kOk : rcode::kFailed;
}

int CFTPReader::ReadFileToSink(const CString& remotePath, const Sink& sink)
{
    uint64_t size = 0;
    if (!RemoteSize(remotePath, size)) {
        PrintLog(LOG_ERROR, "%s", kFindFailed);
        return rcode::kFailed;
    }
    PrintLog(LOG_NORMAL, "Begin to download file from FTP server......");
    PrintLog(LOG_NORMAL, "File Path: %s", remotePath.GetString());
    if (!SizeAllowed(size) || ReadFile(size, remotePath, sink) != 0) {
        PrintLog(LOG_ERROR, "%s", kGetFailed);
        return rcode::kFailed;
    }
    PrintLog(LOG_NORMAL, "Download file from FTP server successfully");
    return rcode::kOk;
}

// Stores the file under its remote name in localFolder. The data goes to a temporary file first,
// so an existing file of that name is replaced only by a complete download.
int CFTPReader::GetFile(const CString& remotePath, const CString& localFolder)
{
    const CString name = GetFileNameFromPath(remotePath);
    uint64_t size = 0;
    if (!RemoteSize(remotePath, size)) {
        PrintLog(LOG_ERROR, "%s", kFindFailed);
        return rcode::kFailed;
    }
    PrintLog(LOG_NORMAL, "Begin to download file from FTP server......");
    PrintLog(LOG_NORMAL, "File Path: %s", remotePath.GetString());
    // A remote name without a file name part would land on the folder itself.
    if (name.IsEmpty() || !SizeAllowed(size)) {
        PrintLog(LOG_ERROR, "%s", kGetFailed);
        return rcode::kFailed;
    }
    const std::string target = std::string(localFolder.GetString()) + "/" + name.GetString();
    // The temporary file lies in the same folder so that the rename stays within one file system;
    // the leading dot keeps it out of ordinary listings.
    std::string temp = std::string(localFolder.GetString()) + "/." + name.GetString() + ".XXXXXX";
    const int fd = ::mkostemp(temp.data(), O_CLOEXEC);
    bool ok = fd >= 0;
    if (ok) {
        ::fchmod(fd, 0644);
        ok = ReadFile(size, remotePath, [fd](const uint8_t* data, size_t n) { return WriteAll(fd, data, n); }) == 0 &&
             ::fsync(fd) == 0;
        // close is called whatever happened before, and its own error counts too, because it may
        // be the first to report a failed write.
        ok = ::close(fd) == 0 && ok;
        ok = ok && ::rename(temp.c_str(), target.c_str()) == 0;
        if (!ok) ::unlink(temp.c_str());
    }
    if (!ok) {
        PrintLog(LOG_ERROR, "%s", kGetFailed);
        return rcode::kFailed;
    }
    PrintLog(LOG_NORMAL, "Download file from FTP server successfully");
    return rcode::kOk;
}

int CFTPReader::DownloadFile(const CString& remotePath, std::vector<uint8_t>& data)
{
    data.clear();
    const int rc = ReadFileToSink(remotePath, [&data](const uint8_t* p, size_t n) {
        data.insert(data.end(), p, p + n);
        return true;
    });
    // A failed transfer may have delivered some chunks; they are dropped so that the caller never
    // gets part of a file.
    if (rc != 0) data.clear();
    return rc;
}

int CFTPReader::FTPClose()
{
    if (m_ctrl >= 0) {
        // The answer to QUIT is not awaited and a failed send is ignored, as the socket is closed
        // in either case.
        SendAll(m_ctrl, "QUIT\r\n", 6);
        ::close(m_ctrl);
    }
    m_ctrl = -1;
    // Leftover bytes of the old session would otherwise be taken for the greeting of the next one.
    m_pending.clear();
    return rcode::kOk;
}
