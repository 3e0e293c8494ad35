#include "CLogText.h"

#include "common/platform/TimeUtil.h"

#include <cstdio>
#include <fstream>
#include <sstream>

uint32_t CLogText::LevelColor(int level)
{
    switch (level) {
    case 1: return 0x0C95CD;
    case 2: return 0x0000FF;
    default: return 0x000000;
    }
}

char CLogText::LevelLetter(int level)
{
    switch (level) {
    case 1: return 'W';
    case 2: return 'E';
    default: return 'N';
    }
}

bool CLogText::FormatText(std::string& out, const char* fmt, va_list ap)
{
    char buf[kBufferSize];
    int n = std::vsnprintf(buf, sizeof buf, fmt ? fmt : "", ap);
    if (n < 0 || n > kMaxText) return false;
    out.assign(buf, size_t(n));
    return true;
}

bool CLogText::FormatStamped(std::string& out, int level, const char* fmt, va_list ap)
{
    SYSTEMTIME st;
    GetLocalTime(&st);
    char buf[kBufferSize];
    int pre = std::snprintf(buf, sizeof buf, "[%d/%02d/%02d %02d:%02d:%02d-%c]", st.wYear, st.wMonth, st.wDay, st.wHour,
                            st.wMinute, st.wSecond, LevelLetter(level));
    int n = std::vsnprintf(buf + pre, sizeof buf - size_t(pre), fmt ? fmt : "", ap);
    if (n < 0 || pre + n + 2 >= kBufferSize) return false;
    out.assign(buf, size_t(pre + n));
    out += "\r\n";
    return true;
}

int CLogText::RecordLevel(const std::string& line, size_t* stampLength)
{
    size_t close = line.find(']');
    if (line.empty() || line[0] != '[' || close == std::string::npos || close < 2 || line[close - 2] != '-') {
        if (stampLength) *stampLength = 0;
        return 0;
    }
    if (stampLength) *stampLength = close + 1;
    switch (line[close - 1]) {
    case 'W': return 1;
    case 'E': return 2;
    default: return 0;
    }
}

std::string CLogText::PlainLine(const std::string& htmlLine)
{
    std::string out;
    out.reserve(htmlLine.size());
    bool inTag = false;
    for (size_t i = 0; i < htmlLine.size(); ++i) {
        char c = htmlLine[i];
        if (inTag) {
            if (c == '>') inTag = false;
            continue;
        }
        if (c == '<') {
            inTag = true;
            continue;
        }
        if (c == '&') {
            static const struct { const char* name; char ch; } kEntities[] = {
                {"&lt;", '<'}, {"&gt;", '>'}, {"&amp;", '&'}, {"&quot;", '"'}, {"&#39;", '\''}, {"&nbsp;", ' '}, {"&nbsp", ' '}};
            bool done = false;
            for (const auto& e : kEntities) {
                size_t len = std::char_traits<char>::length(e.name);
                if (htmlLine.compare(i, len, e.name) == 0) {
                    out += e.ch;
                    i += len - 1;
                    done = true;
                    break;
                }
            }
            if (done) continue;
        }
        out += c;
    }
    while (!out.empty() && (out.back() == '\r' || out.back() == '\n')) out.pop_back();
    return out;
}

namespace {
int ReadStream(std::istream& in, const CString& filterText, bool filtered, const CLogFilterReader::AddLine& add)
{
    const std::string filter = filterText.str();
    int added = 0;
    int running = 0;
    int recordLevel = 0;
    std::string raw;
    while (std::getline(in, raw)) {
        if (raw.size() > 2048) raw.resize(2048);
        std::string line = CLogText::PlainLine(raw);
        if (!raw.empty() && raw[0] == '<') {
            // A record of the HTML run log: its stamp paragraph is padded
            // with blanks on both sides; the text follows the stamp directly.
            size_t first = line.find_first_not_of(' ');
            line.erase(0, first == std::string::npos ? line.size() : first);
            size_t stamp = 0;
            CLogText::RecordLevel(line, &stamp);
            if (stamp > 0) {
                size_t text = line.find_first_not_of(' ', stamp);
                line.erase(stamp, (text == std::string::npos ? line.size() : text) - stamp);
            }
        }
        if (line.empty()) continue;
        if (line[0] == '[') {
            size_t stamp = 0;
            recordLevel = CLogText::RecordLevel(line, &stamp);
            ++running;
            if (filtered && line.find(filter) == std::string::npos && stamp > 0 && line.compare(stamp, 2, "[S") == 0)
                continue;
            add(recordLevel, line);
            ++added;
        } else if (line[0] == ' ') {
            running += filtered ? 1 : -1;
            if (running <= 500) {
                add(recordLevel, line);
                ++added;
            }
        }
    }
    return added;
}
} // namespace

int CLogFilterReader::Read(const CString& path, const CString& filterText, bool filtered, const AddLine& add)
{
    std::ifstream in(path.GetString(), std::ios::binary);
    if (!in) return -1;
    return ReadStream(in, filterText, filtered, add);
}

int CLogFilterReader::ReadText(const std::string& text, const CString& filterText, bool filtered, const AddLine& add)
{
    std::istringstream in(text);
    return ReadStream(in, filterText, filtered, add);
}
