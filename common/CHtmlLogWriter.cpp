#include "CHtmlLogWriter.h"
#include "common/platform/AppDir.h"
#include "CLogMsg.h"
#include "common/platform/TimeUtil.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <sys/uio.h>
#include <unistd.h>

namespace {
// Used when the template is missing: still a valid page ending in the footer.
constexpr std::string_view kMinimalPage =
    "<!DOCTYPE html>\r\n<html>\r\n<head>\r\n<meta charset=\"utf-8\"/>\r\n<title>Log</title>\r\n"
    "<style>\r\n.logtime{color:#808080;display:inline;}\r\n.lognormal{display:inline;}\r\n"
    ".logwarning{display:inline;color:#b8860b;}\r\n.logerror{display:inline;color:#d00000;}\r\n</style>\r\n"
    "</head>\r\n<body>\r\n<div>\r\n<hr/>\r\n</div>\r\n</body>\r\n</html>";

constexpr const char* kConfigHead =
    "<div id = \"configinfo\">\r\n<p class='logtime'>%s &nbsp;</p><p class = 'SectionHeader button'><span>+</span>"
    "Chip Config</p><br/>\r\n<div style = \"display:none; \">\r\n<table><tr><td style='font:12pt Consolas; "
    "font-weight:bold;'><center>Chip Config</center></td></tr></table>\r\n<tr><td><hr/></td></tr>\r\n";
constexpr const char* kConfigEnd = "<tr><td><hr/></td></tr>\r\n</div>\r\n</div>\r\n";
constexpr const char* kAdapterHead =
    "\t\t\t\t\t<div id = \"AdapterInformation\">\r\n\t\t\t\t\t<p class='logtime'>%s &nbsp;</p><p class = "
    "'SectionHeader button'><span>+</span>Adapter Information</p><br/>\r\n\t\t\t\t\t<div style = \"display:none; "
    "\">\r\n\t\t\t\t\t<table><tr><td style='font:12pt Consolas; font-weight:bold;'><center>Adapter Information"
    "</center></td></tr></table>\r\n\t\t\t\t\t<tr><td><hr/></td></tr>\r\n";
constexpr const char* kAdapterEnd =
    "\t\t\t\t\t<tr><td><hr/></td></tr>\r\n\t\t\t\t\t</div>\r\n\t\t\t\t\t</div>\r\n";

const char* LevelClass(int level)
{
    switch (level) {
    case LOG_WARNING: return "logwarning";
    case LOG_ERROR: return "logerror";
    default: return "lognormal";
    }
}

// Escapes the text; blanks (and with crlf also every "\r\n") become "&nbsp".
void AppendParagraphText(std::string& out, const char* text, size_t length, bool crlf)
{
    for (size_t i = 0; i < length; ++i) {
        char c = text[i];
        switch (c) {
        case ' ': out += "&nbsp"; break;
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        case '\'': out += "&#39;"; break;
        case '\r':
            if (crlf && i + 1 < length && text[i + 1] == '\n') {
                out += "&nbsp";
                ++i;
            } else {
                out += c;
            }
            break;
        default: out += c;
        }
    }
}

bool WriteAll(int fd, const char* data, size_t length)
{
    while (length > 0) {
        ssize_t n = ::write(fd, data, length);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        data += n;
        length -= size_t(n);
    }
    return true;
}

int AppendSection(const char* head)
{
    auto writer = CLogMsg::GetRunLogWriter();
    if (!writer) return 0;
    SYSTEMTIME st;
    CLogMsg::LogLocalTime(&st);
    char stamp[64];
    std::snprintf(stamp, sizeof stamp, "[%d/%02d/%02d %02d:%02d:%02d]", st.wYear, st.wMonth, st.wDay, st.wHour,
                  st.wMinute, st.wSecond);
    char html[512];
    int n = std::snprintf(html, sizeof html, head, stamp);
    if (n < 0 || size_t(n) >= sizeof html) return 0;
    return writer->AppendHtml(html, size_t(n));
}

int AppendToRunLog(const char* html)
{
    auto writer = CLogMsg::GetRunLogWriter();
    return writer ? writer->AppendHtml(html) : 0;
}
} // namespace

void AppendHtmlEscaped(std::string& out, const char* text, size_t length)
{
    for (size_t i = 0; i < length; ++i) {
        switch (text[i]) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        case '\'': out += "&#39;"; break;
        default: out += text[i];
        }
    }
}

CHtmlLogWriter::~CHtmlLogWriter() { Close(); }

void CHtmlLogWriter::Close()
{
    std::lock_guard<std::mutex> l(m_lock);
    int fd = m_fd.exchange(-1);
    if (fd >= 0) ::close(fd);
}

CString CHtmlLogWriter::GetFilePath() const
{
    std::lock_guard<std::mutex> l(m_lock);
    return CString(m_path);
}

int CHtmlLogWriter::Open(const CString& path, int kind)
{
    std::lock_guard<std::mutex> l(m_lock);
    int old = m_fd.exchange(-1);
    if (old >= 0) ::close(old);
    m_length = 0;
    m_footerLength = int(kFooter.size());
    m_path = ToNativePath(path.str());

    int fd = ::open(m_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return 0;
    m_fd = fd;

    std::string page;
    {
        CString tpl = kind == 0 ? GetLogTemplatePath() : GetReportTemplatePath();
        std::ifstream in(tpl.GetString(), std::ios::binary);
        if (in) page.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    if (page.empty()) page = kMinimalPage;
    // The appends overwrite the footer; a template without it keeps all its
    // bytes and gets the footer behind them.
    if (page.size() < kFooter.size() || page.compare(page.size() - kFooter.size(), kFooter.size(), kFooter) != 0)
        page += kFooter;
    if (!WriteAll(fd, page.data(), page.size())) {
        (void)!::ftruncate(fd, 0);
        return 0;
    }
    m_length = page.size();
    return 1;
}

int CHtmlLogWriter::AppendHtml(const char* html) { return AppendHtml(html, html ? std::strlen(html) : 0); }

int CHtmlLogWriter::AppendHtml(const char* html, size_t length)
{
    std::lock_guard<std::mutex> l(m_lock);
    return AppendLocked(html ? html : "", html ? length : 0);
}

int CHtmlLogWriter::AppendLocked(const char* data, size_t length)
{
    int fd = m_fd.load(std::memory_order_relaxed);
    if (fd < 0) return 0;
    uint64_t end = m_length.load(std::memory_order_relaxed);
    uint64_t footer = uint64_t(m_footerLength);
    uint64_t start = end >= footer ? end - footer : 0;

    // The new HTML and the footer in one system call at the footer's place:
    // the cost of a line does not depend on the size of the file.
    iovec iov[2] = {{const_cast<char*>(data), length},
                    {const_cast<char*>(kFooter.data()), kFooter.size()}};
    int cnt = 2;
    iovec* v = iov;
    off_t pos = off_t(start);
    size_t left = length + kFooter.size();
    while (left > 0) {
        ssize_t n = ::pwritev(fd, v, cnt, pos);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            // Put the document back as it was before this append.
            (void)!::pwrite(fd, kFooter.data(), kFooter.size(), off_t(start));
            (void)!::ftruncate(fd, off_t(end));
            return 0;
        }
        pos += n;
        left -= size_t(n);
        size_t done = size_t(n);
        while (cnt > 0 && done >= v->iov_len) {
            done -= v->iov_len;
            ++v;
            --cnt;
        }
        if (cnt > 0) {
            v->iov_base = static_cast<char*>(v->iov_base) + done;
            v->iov_len -= done;
        }
    }
    m_length.store(start + length + kFooter.size(), std::memory_order_release);
    return 1;
}

int CHtmlLogWriter::WriteLog(int level, const char* fmt, ...)
{
    char text[2048];
    va_list ap;
    va_start(ap, fmt);
    int n = std::vsnprintf(text, sizeof text, fmt ? fmt : "", ap);
    va_end(ap);
    if (n < 0 || n >= 2047) return 0;
    return WriteLogText(level, text, size_t(n));
}

int CHtmlLogWriter::WriteLogText(int level, const char* text, size_t length)
{
    if (length >= 2047) return 0;
    // One buffer per thread, so a line costs no allocation once warmed up.
    thread_local std::string html;
    html.clear();
    if (m_timeLine) {
        SYSTEMTIME st;
        CLogMsg::LogLocalTime(&st);
        char stamp[96];
        int n = std::snprintf(stamp, sizeof stamp, "<p class='logtime'> [%d/%02d/%02d %02d:%02d:%02d-%c] &nbsp;</p>",
                              st.wYear, st.wMonth, st.wDay, st.wHour, st.wMinute, st.wSecond,
                              CLogMsg::LevelLetter(level));
        if (n > 0) html.append(stamp, size_t(n) < sizeof stamp ? size_t(n) : sizeof stamp - 1);
    }
    html += "<p class = '";
    html += LevelClass(level);
    html += "'>";
    AppendParagraphText(html, text, length, false);
    html += "</p><br/>\r\n";
    return AppendHtml(html.data(), html.size());
}

int CHtmlLogWriter::WriteText(CHtmlLogWriter* writer, const CString& text)
{
    if (!writer) return 0;
    std::string html = "<p class='lognormal'>";
    AppendParagraphText(html, text.GetString(), size_t(text.GetLength()), true);
    html += "</p><br/>\r\n";
    writer->AppendHtml(html.data(), html.size());
    return 1;
}

int CHtmlLogWriter::BeginConfigInfo() { return AppendSection(kConfigHead); }
int CHtmlLogWriter::EndConfigInfo() { return AppendToRunLog(kConfigEnd); }
int CHtmlLogWriter::BeginAdapterInfo() { return AppendSection(kAdapterHead); }
int CHtmlLogWriter::EndAdapterInfo() { return AppendToRunLog(kAdapterEnd); }

int WriteConfigInfoLine(const CString& text)
{
    auto writer = CLogMsg::GetRunLogWriter();
    return writer ? CHtmlLogWriter::WriteText(writer.get(), text) : 0;
}

int WriteAdapterInfoLine(const CString& text) { return WriteConfigInfoLine(text); }

CString GetLogTemplatePath() { return CString(AppDir() + "/data/LogTemplet.html"); }
CString GetReportTemplatePath() { return CString(AppDir() + "/data/ReportTemplet.html"); }
