/*
 * Builds the lines of a log view and reads a saved run log back into such lines. The formatting
 * functions keep no state and leave their output untouched on failure. Reading sends each raw line
 * through the HTML filter, then strips tags and entities, then takes the level from the stamp and
 * hands the line to the caller's callback. The filter's position in the document and the level of
 * the last record carry over from line to line, so lines must arrive in file order.
 */
#include "CLogText.h"

#include "common/platform/TimeUtil.h"
#include "common/ReturnCodes.h"

#include <cctype>
#include <cstdio>
#include <fstream>
#include <sstream>

uint32_t CLogText::LevelColor(int level)
{
    switch (level) {
    // The bytes run blue, green, red: 0x0C95CD is red 205, green 149, blue 12.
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
    // Unknown levels are written as N, so RecordLevel reads them back as 0.
    default: return 'N';
    }
}

bool CLogText::FormatText(std::string& out, const char* fmt, va_list ap)
{
    char buf[kBufferSize];
    int n = std::vsnprintf(buf, sizeof buf, fmt ? fmt : "", ap);
    // vsnprintf returns the length the whole text would need, even when it did not fit, so a text
    // that is too long is refused here and not cut. A null format counts as an empty text and
    // succeeds.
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
    // The 2 is for the CR LF added below. With a four-digit year the stamp takes 23 characters, so
    // the text may have up to 2022: 23 + 2022 + 2 = 2047.
    if (n < 0 || pre + n + 2 >= kBufferSize) return false;
    out.assign(buf, size_t(pre + n));
    out += "\r\n";
    return true;
}

int CLogText::RecordLevel(const std::string& line, size_t* stampLength)
{
    size_t close = line.find(']');
    // The first closing bracket must end the stamp. "[S1] x" has its bracket at 3 and an S two
    // places before it, so it has no stamp; the test for 2 keeps the index from going below zero.
    if (line.empty() || line[0] != '[' || close == std::string::npos || close < 2 || line[close - 2] != '-') {
        if (stampLength) *stampLength = 0;
        return 0;
    }
    if (stampLength) *stampLength = close + 1;
    switch (line[close - 1]) {
    case 'W': return 1;
    case 'E': return 2;
    // Another letter also gives level 0 but still counts as a stamp, so callers tell the two cases
    // apart by stampLength.
    default: return 0;
    }
}

std::string CLogText::PlainLine(const std::string& htmlLine)
{
    std::string out;
    out.reserve(htmlLine.size());
    // The state lasts for one line only: a tag left open at the end of a line drops the rest of
    // that line, and the next starts as text.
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
            // The form with the semicolon must stand before the one without, or "&nbsp;" would
            // leave its semicolon behind. Decoded text is not looked at again, so "&amp;lt;"
            // becomes "&lt;".
            static const struct { const char* name; char ch; } kEntities[] = {
                {"&lt;", '<'}, {"&gt;", '>'}, {"&amp;", '&'}, {"&quot;", '"'}, {"&#39;", '\''}, {"&nbsp;", ' '}, {"&nbsp", ' '}};
            bool done = false;
            for (const auto& e : kEntities) {
                size_t len = std::char_traits<char>::length(e.name);
                if (htmlLine.compare(i, len, e.name) == 0) {
                    out += e.ch;
                    // One less than the length, since the loop adds the last step.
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
std::string Lower(const std::string& s)
{
    std::string out(s);
    // tolower is undefined for negative values, which bytes above 127 can be as plain char. The
    // length stays the same, so positions found in the lowered copy also hold in the original.
    for (char& c : out) c = char(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

// Keeps only the log lines of a run log: in an HTML document nothing before
// its body, and nothing inside a script or style element (the template's own
// code), which would otherwise pass for records or continuation lines.
class LogLineFilter {
public:
    // The part of the raw line that may hold log text; false when none.
    bool Take(std::string& raw)
    {
        // The first line alone decides whether this is HTML; for other text the body test is
        // skipped for good.
        if (!m_started) {
            m_started = true;
            const std::string head = Lower(raw.substr(0, 16));
            m_html = head.rfind("<!doctype", 0) == 0 || head.rfind("<html", 0) == 0;
        }
        std::string lower = Lower(raw);
        if (m_html && !m_inBody) {
            const size_t body = lower.find("<body");
            const size_t end = body == std::string::npos ? body : lower.find('>', body);
            if (end == std::string::npos) return false;
            m_inBody = true;
            raw.erase(0, end + 1);
            // Both copies lose the same front part, so that their positions keep matching in the
            // loop below.
            lower.erase(0, end + 1);
        }
        std::string kept;
        size_t at = 0;
        while (at < raw.size()) {
            if (!m_closing.empty()) {
                const size_t close = lower.find(m_closing, at);
                // The element goes on past this line. m_closing stays set, so the next line is
                // skipped too until the end tag turns up; text found before the element is still
                // returned.
                if (close == std::string::npos) return !kept.empty() && Assign(raw, kept);
                at = close + m_closing.size();
                m_closing.clear();
                continue;
            }
            size_t open = std::string::npos;
            for (const char* tag : {"<script", "<style"}) {
                const size_t p = lower.find(tag, at);
                // npos is the largest value, so a missing tag never wins, and of two tags the
                // earlier one is taken.
                if (p < open) {
                    open = p;
                    m_closing = tag[1] == 's' && tag[2] == 'c' ? "</script>" : "</style>";
                }
            }
            // "a<script>x</script>b" gives "ab": this adds a, the next round jumps past the end
            // tag, and the round after adds b.
            kept += raw.substr(at, open == std::string::npos ? std::string::npos : open - at);
            if (open == std::string::npos) break;
            at = open;
        }
        return Assign(raw, kept);
    }

private:
    static bool Assign(std::string& raw, std::string& kept)
    {
        raw.swap(kept);
        return true;
    }
    bool m_started = false;
    bool m_html = false;
    bool m_inBody = false;
    std::string m_closing;   // the end tag of the element being skipped
};

int ReadStream(std::istream& in, const CString& filterText, bool filtered, const CLogFilterReader::AddLine& add)
{
    const std::string filter = filterText.str();
    int added = 0;
    int running = 0;
    int recordLevel = 0;
    LogLineFilter logLines;
    std::string raw;
    while (std::getline(in, raw)) {
        // Only the first 2048 bytes of a raw line are used, markup included.
        if (raw.size() > 2048) raw.resize(2048);
        if (!logLines.Take(raw)) continue;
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
                // Closes the gap between stamp and text, because the site test below expects "[S"
                // exactly at the stamp's end.
                line.erase(stamp, (text == std::string::npos ? line.size() : text) - stamp);
            }
        }
        if (line.empty()) continue;
        // The first character decides: a bracket starts a record, a blank continues one, and a
        // line with any other start is dropped.
        if (line[0] == '[') {
            size_t stamp = 0;
            recordLevel = CLogText::RecordLevel(line, &stamp);
            ++running;
            // Only a stamped site record without the filter text is skipped. An empty filter text
            // is found in every line, so it skips nothing.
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
    // Binary mode may leave a CR at the end of each line, which PlainLine removes.
    std::ifstream in(path.GetString(), std::ios::binary);
    if (!in) return rcode::kFailed;
    return ReadStream(in, filterText, filtered, add);
}

int CLogFilterReader::ReadText(const std::string& text, const CString& filterText, bool filtered, const AddLine& add)
{
    // There is nothing to open here, so the result is a plain count, 0 for an empty text.
    std::istringstream in(text);
    return ReadStream(in, filterText, filtered, add);
}
