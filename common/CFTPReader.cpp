#include "CFTPReader.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {
void SetTimeouts(int fd, int seconds)
{
    timeval tv{};
    tv.tv_sec = seconds;
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
}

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
        ssize_t w = ::send(fd, data, n, MSG_NOSIGNAL);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) return false;
        data += w;
        n -= size_t(w);
    }
    return true;
}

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
    reserved.Empty();
}

CFTPReader::~CFTPReader() { FTPClose(); }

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
        return -1;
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
    if (colon < 0 || colon > at) return fail();
    slash = url.Find('/', at);
    if (slash < 0) return fail();
    int portColon = url.Find(':', at);
    if (portColon < 0 || portColon > slash) return fail();
    CString portText = url.Mid(portColon + 1, slash - portColon - 1);
    if (!AllDigits(portText)) return fail();
    const int port = std::atoi(portText.GetString());
    if (port <= 0 || port > 65535) return fail();
    para.user = url.Mid(userAt, colon - userAt);
    para.password = url.Mid(colon + 1, at - colon - 1);
    para.host = url.Mid(at + 1, portColon - at - 1);
    para.port = port;
    remotePath = url.Mid(slash);
    if (para.host.IsEmpty() || remotePath.GetLength() < 2) return fail();
    return 0;
}

int CFTPReader::ReadReply(CString& text)
{
    text.Empty();
    CString line;
    int code = -1;
    for (;;) {
        // One line from the control connection.
        line.Empty();
        for (;;) {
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
                if (line.GetLength() < 4096 && m_pending[i] != '\r') line += m_pending[i];
            }
            m_pending.erase(m_pending.begin(), m_pending.begin() + long(i));
            if (done) break;
        }
        text += line;
        if (line.GetLength() < 3) continue;
        const int c = std::atoi(line.Left(3).GetString());
        if (code < 0) code = c;
        // A multi-line reply ends with its code followed by a blank.
        if (c == code && (line.GetLength() == 3 || line[3] == ' ')) return code;
        text += "\n";
    }
}

int CFTPReader::Command(const CString& line, CString& reply)
{
    const CString out = line + "\r\n";
    if (!SendAll(m_ctrl, out.GetString(), size_t(out.GetLength()))) return -1;
    return ReadReply(reply);
}

int CFTPReader::FTPConnect(const FtpServerPara& para, CString& error)
{
    FTPClose();
    m_ctrl = ConnectTo(para.host, para.port, m_timeout);
    CString reply;
    if (m_ctrl < 0 || ReadReply(reply) != 220) {
        error = "FTP Error: Get Ftp Connection Failed";
        FTPClose();
        return -1;
    }
    m_host = para.host;
    int code = Command("USER " + para.user, reply);
    if (code == 331) code = Command("PASS " + para.password, reply);
    if (code != 230 && code != 202) {
        error.Format("FTP Error: %s", reply.GetString());
        FTPClose();
        return -1;
    }
    if (Command("TYPE I", reply) != 200) {
        error.Format("FTP Error: %s", reply.GetString());
        FTPClose();
        return -1;
    }
    return 0;
}

int CFTPReader::OpenDataConnection(CString& error)
{
    CString reply;
    if (Command("PASV", reply) != 227) {
        error = reply;
        return -1;
    }
    int open = reply.Find('(');
    unsigned h1, h2, h3, h4, p1, p2;
    if (open < 0 || std::sscanf(reply.GetString() + open + 1, "%u,%u,%u,%u,%u,%u", &h1, &h2, &h3, &h4, &p1, &p2) != 6 ||
        p1 > 255 || p2 > 255) {
        error = reply;
        return -1;
    }
    // The data connection goes to the host of the control connection, never
    // to an address the server names (the classic FTP bounce).
    return ConnectTo(m_host, int(p1 * 256 + p2), m_timeout);
}

int CFTPReader::DownloadFile(const CString& remotePath, std::vector<uint8_t>& data)
{
    data.clear();
    if (m_ctrl < 0) return -1;
    const char* findFailed = "FTP Error: Get FTP File Failed (FindFile), Please Check The File Exist And Make Sure The "
                             "Firewall Don't Prohibit This APP";
    CString reply;
    if (Command("SIZE " + remotePath, reply) != 213) {
        PrintLog(LOG_ERROR, "%s", findFailed);
        return -1;
    }
    PrintLog(LOG_NORMAL, "Begin to download file from FTP server......");
    PrintLog(LOG_NORMAL, "File Path: %s", remotePath.GetString());
    CString error;
    int fd = OpenDataConnection(error);
    if (fd < 0) {
        PrintLog(LOG_ERROR, "FTP Error: Get FTP File Failed (GetFile) ");
        return -1;
    }
    const int code = Command("RETR " + remotePath, reply);
    if (code != 150 && code != 125) {
        ::close(fd);
        PrintLog(LOG_ERROR, "FTP Error: Get FTP File Failed (GetFile) ");
        return -1;
    }
    std::vector<uint8_t> piece(32768);
    bool ok = true;
    for (;;) {
        ssize_t n = ::recv(fd, piece.data(), piece.size(), 0);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            ok = false;
            break;
        }
        if (n == 0) break;
        if (data.size() + size_t(n) > kMaxFileSize) {
            ok = false;
            break;
        }
        data.insert(data.end(), piece.data(), piece.data() + n);
    }
    ::close(fd);
    const int done = ok ? ReadReply(reply) : -1;
    if (done != 226 && done != 250) {
        data.clear();
        PrintLog(LOG_ERROR, "FTP Error: Get FTP File Failed (GetFile) ");
        return -1;
    }
    PrintLog(LOG_NORMAL, "Download file from FTP server successfully");
    return 0;
}

void CFTPReader::FTPClose()
{
    if (m_ctrl >= 0) {
        CString reply;
        SendAll(m_ctrl, "QUIT\r\n", 6);
        ::close(m_ctrl);
    }
    m_ctrl = -1;
    m_pending.clear();
}
