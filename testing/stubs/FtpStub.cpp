/*
 * Serves FTP downloads over real loopback sockets. One thread polls the listening socket and
 * starts a thread per accepted connection, which reads command lines, records them and answers
 * until the client quits, the connection fails or the server stops. A download needs a login and
 * then a PORT or PASV before each RETR. The session threads and their sockets, together with the
 * command list, are shared under one mutex, while the active source address has a mutex of its
 * own. Start must return before the port is read, and Stop ends every thread before it returns.
 */
#include "FtpStub.h"

#include <arpa/inet.h>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
// Sends the whole text, looping because send may take only part of it. MSG_NOSIGNAL makes a
// vanished peer an error return; without it SIGPIPE would end the test process.
bool SendText(int fd, const std::string& text)
{
    const char* p = text.data();
    size_t n = text.size();
    while (n > 0) {
        ssize_t w = ::send(fd, p, n, MSG_NOSIGNAL);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) return false;
        p += w;
        n -= size_t(w);
    }
    return true;
}

// Binds to port 0 so that the system picks a free port, then reads the choice back with
// getsockname. On failure port keeps its old value and the socket is closed.
int ListenLoopback(uint16_t& port)
{
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = 0;
    socklen_t len = sizeof a;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(fd, 8) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
        ::close(fd);
        return -1;
    }
    port = ntohs(a.sin_port);
    return fd;
}

// A connection to the client's data port from the given local address.
int ConnectFrom(const std::string& source, const sockaddr_in& to)
{
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    sockaddr_in from{};
    from.sin_family = AF_INET;
    ::inet_pton(AF_INET, source.c_str(), &from.sin_addr);
    // Binding before connecting fixes the source address the client sees; the source port stays 0,
    // so the system picks it.
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&from), sizeof from) != 0 ||
        ::connect(fd, reinterpret_cast<const sockaddr*>(&to), sizeof to) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Waits up to ms for a connection; -1 on time-out or error.
int AcceptWithin(int fd, int ms)
{
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, ms) <= 0) return -1;
    return ::accept4(fd, nullptr, nullptr, SOCK_CLOEXEC);
}
} // namespace

bool FtpStub::Start(const std::string& root, const std::string& user, const std::string& password)
{
    // Ends an earlier run first, so Start may be called again on the same object. Recorded
    // commands are kept across runs.
    Stop();
    m_root = root;
    m_user = user;
    m_password = password;
    m_listen = ListenLoopback(m_port);
    if (m_listen < 0) return false;
    // Stop has just set this flag, so it must be cleared before the thread starts or the accept
    // loop would end at once.
    m_stop = false;
    m_acceptThread = std::thread(&FtpStub::AcceptLoop, this);
    return true;
}

void FtpStub::Stop()
{
    m_stop = true;
    // The accept thread goes first: once it is joined no session can be added behind the steps
    // below, and nobody polls the listening socket when it is closed.
    if (m_acceptThread.joinable()) m_acceptThread.join();
    if (m_listen >= 0) ::close(m_listen);
    m_listen = -1;
    std::vector<std::thread> sessions;
    {
        std::lock_guard<std::mutex> l(m_mx);
        // Shutting the socket down wakes a session blocked in recv, which would otherwise sit out
        // its receive time-out.
        for (int fd : m_sessionFds) ::shutdown(fd, SHUT_RDWR);
        // The threads are taken out under the lock but joined without it, because a session needs
        // the same mutex in Record and a join under the lock could wait forever.
        sessions.swap(m_sessions);
    }
    for (auto& t : sessions)
        if (t.joinable()) t.join();
    std::lock_guard<std::mutex> l(m_mx);
    m_sessionFds.clear();
}

void FtpStub::SetActiveSource(const std::string& address)
{
    std::lock_guard<std::mutex> l(m_sourceMx);
    m_activeSource = address;
}

std::string FtpStub::ActiveSource()
{
    std::lock_guard<std::mutex> l(m_sourceMx);
    return m_activeSource;
}

std::vector<std::string> FtpStub::Commands() const
{
    std::lock_guard<std::mutex> l(const_cast<std::mutex&>(m_mx));
    return m_commands;
}

void FtpStub::Record(const std::string& line)
{
    std::lock_guard<std::mutex> l(m_mx);
    m_commands.push_back(line.compare(0, 5, "PASS ") == 0 ? std::string("PASS ****") : line);
}

void FtpStub::AcceptLoop()
{
    while (!m_stop) {
        // The short wait lets the loop look at m_stop again, so Stop waits about 100 ms at most
        // for this thread when no client connects.
        int fd = AcceptWithin(m_listen, 100);
        if (fd < 0) continue;
        // Socket and thread are added under one lock, so Stop finds both or neither.
        std::lock_guard<std::mutex> l(m_mx);
        m_sessionFds.push_back(fd);
        m_sessions.emplace_back(&FtpStub::Session, this, fd);
    }
}

void FtpStub::Session(int fd)
{
    // A client that sends nothing for five seconds makes recv fail, which ends the session.
    timeval tv{5, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    SendText(fd, "220 MultiPylon test FTP\r\n");
    bool userOk = false;
    bool loggedIn = false;
    int pasv = -1;
    sockaddr_in active{};   // the client's PORT address; family 0 when none
    // Bytes received but not yet handled. One recv may bring half a command or several: "USER
    // a\r\nTY" gives the line "USER a" and leaves "TY" until more arrives.
    std::string pending;
    char buf[512];
    while (!m_stop) {
        size_t eol = pending.find('\n');
        if (eol == std::string::npos) {
            ssize_t n = ::recv(fd, buf, sizeof buf, 0);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            pending.append(buf, size_t(n));
            continue;
        }
        std::string line = pending.substr(0, eol);
        pending.erase(0, eol + 1);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        Record(line);
        const size_t sp = line.find(' ');
        // Without a space sp is npos, and substr then takes the whole line as the command.
        std::string cmd = line.substr(0, sp);
        const std::string arg = sp == std::string::npos ? std::string() : line.substr(sp + 1);
        for (auto& c : cmd) c = char(std::toupper(static_cast<unsigned char>(c)));

        // Paths are looked up below the root only.
        auto resolve = [&](std::string& out) {
            // Refuses any two dots in a row, even inside a plain name such as "a..b".
            if (arg.find("..") != std::string::npos) return false;
            // "a.bin" and "/a.bin" both become root + "/a.bin". Only a regular file counts as
            // found, so a folder is answered with 550.
            out = m_root + (arg.empty() || arg[0] != '/' ? "/" : "") + arg;
            struct stat st {};
            return ::stat(out.c_str(), &st) == 0 && S_ISREG(st.st_mode);
        };

        if (cmd == "USER") {
            userOk = arg == m_user;
            // A wrong user name gets the same answer; it shows only when PASS is refused.
            SendText(fd, "331 Password required\r\n");
        } else if (cmd == "PASS") {
            loggedIn = userOk && arg == m_password;
            SendText(fd, loggedIn ? "230 Logged in\r\n" : "530 Login incorrect\r\n");
        } else if (cmd == "QUIT") {
            SendText(fd, "221 Bye\r\n");
            break;
        } else if (!loggedIn) {
            SendText(fd, "530 Not logged in\r\n");
        } else if (cmd == "TYPE") {
            SendText(fd, "200 Type set\r\n");
        } else if (cmd == "SYST") {
            SendText(fd, "215 UNIX Type: L8\r\n");
        } else if (cmd == "NOOP") {
            SendText(fd, "200 OK\r\n");
        } else if (cmd == "SIZE") {
            std::string path;
            struct stat st {};
            const int64_t announced = m_announcedSize;
            if (resolve(path) && ::stat(path.c_str(), &st) == 0)
                SendText(fd, "213 " + std::to_string(announced >= 0 ? announced : int64_t(st.st_size)) + "\r\n");
            else SendText(fd, "550 No such file\r\n");
        } else if (cmd == "PORT") {
            unsigned h[4], p[2];
            // All six numbers must be present and fit a byte. "127,0,0,1,195,80" means port 195 *
            // 256 + 80 = 50000.
            if (std::sscanf(arg.c_str(), "%u,%u,%u,%u,%u,%u", &h[0], &h[1], &h[2], &h[3], &p[0], &p[1]) != 6 ||
                h[0] > 255 || h[1] > 255 || h[2] > 255 || h[3] > 255 || p[0] > 255 || p[1] > 255) {
                SendText(fd, "501 Bad PORT\r\n");
                continue;
            }
            // The last of PORT and PASV wins: each drops what the other set up, so RETR finds one
            // mode at most.
            if (pasv >= 0) ::close(pasv);
            pasv = -1;
            active = sockaddr_in{};
            active.sin_family = AF_INET;
            active.sin_addr.s_addr = htonl(h[0] << 24 | h[1] << 16 | h[2] << 8 | h[3]);
            active.sin_port = htons(uint16_t(p[0] << 8 | p[1]));
            SendText(fd, "200 PORT command successful\r\n");
        } else if (cmd == "PASV") {
            active = sockaddr_in{};
            if (pasv >= 0) ::close(pasv);
            uint16_t port = 0;
            pasv = ListenLoopback(port);
            char reply[96];
            // The port goes out as high and low byte, so 50000 is sent as 195,80.
            std::snprintf(reply, sizeof reply, "227 Entering Passive Mode (127,0,0,1,%u,%u)\r\n", port >> 8,
                          port & 0xFF);
            SendText(fd, pasv >= 0 ? reply : "425 Cannot open data connection\r\n");
        } else if (cmd == "RETR") {
            std::string path;
            if (!resolve(path)) {
                SendText(fd, "550 No such file\r\n");
                continue;
            }
            if (pasv < 0 && active.sin_family == 0) {
                SendText(fd, "425 Use PORT or PASV first\r\n");
                continue;
            }
            SendText(fd, "150 Opening BINARY mode data connection\r\n");
            int data = -1;
            if (pasv >= 0) {
                // The listener serves a single transfer and is closed even when nobody connects
                // within five seconds; the next RETR needs a new PASV or PORT.
                data = AcceptWithin(pasv, 5000);
                ::close(pasv);
                pasv = -1;
            } else {
                // The source address is read at each transfer, so a change by the test applies to
                // sessions already running.
                data = ConnectFrom(ActiveSource(), active);
                active = sockaddr_in{};
            }
            if (data < 0) {
                SendText(fd, "425 No data connection\r\n");
                continue;
            }
            std::ifstream in(path, std::ios::binary);
            std::vector<char> chunk(65536);
            bool ok = true;
            while (ok && in) {
                in.read(chunk.data(), std::streamsize(chunk.size()));
                const std::streamsize got = in.gcount();
                // The last read usually comes up short and sets the stream's fail state, yet
                // gcount still holds its bytes; they are sent before the loop tests the stream
                // again.
                if (got > 0) ok = SendText(data, std::string(chunk.data(), size_t(got)));
            }
            ::close(data);
            // The data connection is already closed here, since its end is what tells the client
            // that the file is complete.
            SendText(fd, ok ? "226 Transfer complete\r\n" : "426 Transfer aborted\r\n");
        } else {
            SendText(fd, "502 Command not implemented\r\n");
        }
    }
    if (pasv >= 0) ::close(pasv);
    ::close(fd);
}
