/*
 * Searches, cuts, edits and formats one string of bytes. Positions and lengths count bytes, not
 * characters, so a cut can fall inside a multi-byte character. Searches give -1 when nothing is
 * found; cutting methods return a new text, while editing ones change this text in place and can
 * be chained or return a count or length. GetBuffer opens the bytes for direct writing, and
 * ReleaseBuffer must follow to set the length again.
 */
#include "CString.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <strings.h>
#include <vector>

int CString::Compare(const char* s) const { return std::strcmp(m_s.c_str(), s ? s : ""); }
int CString::CompareNoCase(const char* s) const { return ::strcasecmp(m_s.c_str(), s ? s : ""); }

void CString::FormatV(const char* fmt, va_list ap)
{
    if (!fmt) { m_s.clear(); return; }
    char small[512];
    // The first pass uses up its argument list, so it works on a copy and leaves ap for a possible
    // second pass.
    va_list ap2;
    va_copy(ap2, ap);
    int n = std::vsnprintf(small, sizeof small, fmt, ap2);
    va_end(ap2);
    if (n < 0) { m_s.clear(); return; }
    // n leaves out the terminator: 511 bytes still fit in small, 512 take the second pass. Both
    // paths build the result outside m_s, so an argument may point into this very text.
    if (size_t(n) < sizeof small) { m_s.assign(small, size_t(n)); return; }
    std::string out(size_t(n) + 1, '\0');
    std::vsnprintf(out.data(), out.size(), fmt, ap);
    out.resize(size_t(n));
    m_s = std::move(out);
}

void CString::Format(const char* fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    FormatV(fmt, ap);
    va_end(ap);
}

void CString::AppendFormat(const char* fmt, ...)
{
    CString t;
    va_list ap;
    va_start(ap, fmt);
    t.FormatV(fmt, ap);
    va_end(ap);
    m_s += t.m_s;
}

int CString::Find(char c, int start) const
{
    if (start < 0 || size_t(start) > m_s.size()) return -1;
    auto p = m_s.find(c, size_t(start));
    return p == std::string::npos ? -1 : int(p);
}

int CString::Find(const char* s, int start) const
{
    // A start equal to the length is allowed; an empty s is then found right there, at the end.
    if (!s || start < 0 || size_t(start) > m_s.size()) return -1;
    auto p = m_s.find(s, size_t(start));
    return p == std::string::npos ? -1 : int(p);
}

int CString::ReverseFind(char c) const
{
    auto p = m_s.rfind(c);
    return p == std::string::npos ? -1 : int(p);
}

int CString::FindOneOf(const char* set) const
{
    if (!set) return -1;
    auto p = m_s.find_first_of(set);
    return p == std::string::npos ? -1 : int(p);
}

CString CString::Left(int n) const
{
    if (n <= 0) return CString();
    // substr stops at the end of the text, so an n above the length gives the whole text.
    return CString(m_s.substr(0, size_t(n)));
}

CString CString::Right(int n) const
{
    if (n <= 0) return CString();
    if (size_t(n) >= m_s.size()) return *this;
    return CString(m_s.substr(m_s.size() - size_t(n)));
}

CString CString::Mid(int first) const
{
    if (first < 0) first = 0;
    if (size_t(first) >= m_s.size()) return CString();
    return CString(m_s.substr(size_t(first)));
}

CString CString::Mid(int first, int count) const
{
    if (first < 0) first = 0;
    if (count <= 0 || size_t(first) >= m_s.size()) return CString();
    return CString(m_s.substr(size_t(first), size_t(count)));
}

CString CString::SpanExcluding(const char* set) const
{
    int p = FindOneOf(set);
    return p < 0 ? *this : Left(p);
}

CString& CString::MakeUpper()
{
    // The cast matters for bytes above 0x7F: as negative char values they would be outside what
    // toupper accepts.
    for (auto& c : m_s) c = char(std::toupper(static_cast<unsigned char>(c)));
    return *this;
}

CString& CString::MakeLower()
{
    for (auto& c : m_s) c = char(std::tolower(static_cast<unsigned char>(c)));
    return *this;
}

CString& CString::MakeReverse()
{
    std::reverse(m_s.begin(), m_s.end());
    return *this;
}

CString& CString::Trim() { return TrimRight().TrimLeft(); }
CString& CString::Trim(const char* set) { return TrimRight(set).TrimLeft(set); }

CString& CString::TrimLeft(const char* set)
{
    // A null set counts as empty, so nothing is trimmed. When the whole text consists of set
    // characters there is no position to keep, and the text is cleared.
    auto p = m_s.find_first_not_of(set ? set : "");
    if (p == std::string::npos) m_s.clear(); else m_s.erase(0, p);
    return *this;
}

CString& CString::TrimRight(const char* set)
{
    auto p = m_s.find_last_not_of(set ? set : "");
    if (p == std::string::npos) m_s.clear(); else m_s.erase(p + 1);
    return *this;
}

int CString::Replace(const char* from, const char* to)
{
    // An empty search text would match at each position, so it is refused here.
    if (!from || !*from) return 0;
    std::string repl = to ? to : "";
    size_t flen = std::strlen(from);
    int n = 0;
    size_t pos = 0;
    while ((pos = m_s.find(from, pos)) != std::string::npos) {
        m_s.replace(pos, flen, repl);
        // The search goes on behind the inserted text, so replacing "a" with "aa" ends and turns
        // "aba" into "aabaa" with a count of 2.
        pos += repl.size();
        ++n;
    }
    return n;
}

int CString::Replace(char from, char to)
{
    int n = 0;
    for (auto& c : m_s)
        if (c == from) { c = to; ++n; }
    return n;
}

int CString::Remove(char c)
{
    size_t before = m_s.size();
    m_s.erase(std::remove(m_s.begin(), m_s.end(), c), m_s.end());
    return int(before - m_s.size());
}

int CString::Insert(int index, const char* s)
{
    if (index < 0) index = 0;
    if (size_t(index) > m_s.size()) index = int(m_s.size());
    m_s.insert(size_t(index), s ? s : "");
    return GetLength();
}

int CString::Delete(int index, int count)
{
    if (index < 0) index = 0;
    if (count > 0 && size_t(index) < m_s.size()) m_s.erase(size_t(index), size_t(count));
    return GetLength();
}

CString CString::Tokenize(const char* set, int& pos) const
{
    if (pos < 0) return CString();
    std::string_view sv(m_s);
    // Leading separators are skipped, so empty tokens are not reported. With "a,,b" and ",", the
    // first call returns "a" and sets pos to 2, the second returns "b" and sets pos to 4, and the
    // third finds nothing and sets pos to -1.
    size_t start = sv.find_first_not_of(set ? set : "", size_t(pos));
    if (start == std::string::npos) { pos = -1; return CString(); }
    size_t end = sv.find_first_of(set ? set : "", start);
    if (end == std::string::npos) end = sv.size();
    pos = int(end == sv.size() ? end : end + 1);
    return CString(m_s.substr(start, end - start));
}

char* CString::GetBuffer(int minLen)
{
    // The text only grows here, padded with zeros: "ab" with minLen 5 becomes "ab" and three
    // zeros, and ReleaseBuffer without a length cuts it back to "ab".
    if (minLen > 0 && size_t(minLen) > m_s.size()) m_s.resize(size_t(minLen), '\0');
    // Keep a zero behind the buffer so callers that write a full buffer
    // still leave a terminated text.
    m_s.reserve(m_s.size() + 1);
    return m_s.data();
}

char* CString::GetBufferSetLength(int len)
{
    // Unlike GetBuffer, this also shortens a longer text.
    m_s.resize(len > 0 ? size_t(len) : 0);
    return m_s.data();
}

void CString::ReleaseBuffer(int newLen)
{
    if (newLen < 0) {
        auto z = m_s.find('\0');
        // A text without a zero byte keeps its full length.
        if (z != std::string::npos) m_s.resize(z);
    } else if (size_t(newLen) <= m_s.size()) {
        m_s.resize(size_t(newLen));
    }
}
