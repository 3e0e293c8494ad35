/*
 * Splits an XML text into records for a caller's table of elements without copying: values and
 * contents point into the text. After Prepare sets the table, NextRecord walks the tags, matching
 * names with FindElement and attributes with ReadAttributes, until an element already marked seen
 * turns up. The caller then uses the table, calls ResetValues and passes the returned position
 * back in. HexListToText works apart from this walk and keeps its result in the reader.
 */
#include "ScanXmlReader.h"

#include <cstring>

namespace {
bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

int HexValue(char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}
} // namespace

void ScanXmlReader::Prepare(ScanXmlElement* table, int count)
{
    m_table = table;
    m_count = table ? count : 0;
    m_depth = -1;
}

// Needed between records: with seen still set, NextRecord would return the same '<' it was given,
// and attributes absent from the new record would keep the old one's values.
void ScanXmlReader::ResetValues()
{
    for (int i = 0; i < m_count; ++i) {
        ScanXmlElement& e = m_table[i];
        for (auto& v : e.values) v = ScanXmlValue();
        e.content = ScanXmlValue();
        e.seen = false;
        e.depth = 0;
    }
}

void ScanXmlReader::Clear()
{
    m_table = nullptr;
    m_count = 0;
    m_depth = -1;
    m_result.clear();
}

const char* ScanXmlReader::SkipBlanks(const char* p) const
{
    const char* end = m_text + m_len;
    while (p < end && IsBlank(*p)) ++p;
    return p;
}

ScanXmlElement* ScanXmlReader::FindElement(const char* p)
{
    const char* end = m_text + m_len;
    for (int i = 0; i < m_count; ++i) {
        ScanXmlElement& e = m_table[i];
        if (!e.name) continue;
        const size_t n = std::strlen(e.name);
        if (size_t(end - p) < n + 1 || std::memcmp(p, e.name, n) != 0) continue;
        const char after = p[n];
        // The name must end here, so "item" does not match "<items>". The n + 1 above keeps p[n]
        // inside the text.
        if (IsBlank(after) || after == '>' || (after == '/' && p + n + 1 < end && p[n + 1] == '>')) return &e;
    }
    return nullptr;
}

const char* ScanXmlReader::ReadAttributes(ScanXmlElement* el, const char* p)
{
    const char* end = m_text + m_len;
    for (int a = 0; a < ScanXmlElement::kMaxAttributes && el->attributes[a]; ++a) {
        while (p < end && IsBlank(*p) && *p != '>') ++p;
        if (p >= end || *p == '>') break;
        const size_t n = std::strlen(el->attributes[a]);
        // p stays put for the next listed name, so attributes are found only in table order: with
        // x, y listed, y="1" x="2" fills y and leaves x untouched.
        if (size_t(end - p) < n || std::memcmp(p, el->attributes[a], n) != 0) continue;   // absent at its turn
        p = SkipBlanks(p + n);
        if (p < end && *p == '=') ++p;
        p = SkipBlanks(p);
        if (p >= end) break;
        char quote = 0;
        if (*p == '"' || *p == '\'') quote = *p++;
        const char* start = p;
        if (quote) {
            while (p < end && *p != quote) ++p;
        } else {
            while (p < end && !IsBlank(*p) && *p != '>' && *p != '/') ++p;
        }
        el->values[a].pos = start;
        el->values[a].len = size_t(p - start);
        if (quote && p < end) ++p;
    }
    return p;
}

const char* ScanXmlReader::NextRecord(const char* pos)
{
    if (!m_table || !m_text) return nullptr;
    const char* end = m_text + m_len;
    const char* p = pos ? pos : m_text;
    if (p < m_text || p >= end) return nullptr;
    while (p < end) {
        if (*p != '<') {
            ++p;
            continue;
        }
        if (p + 1 < end && p[1] == '/') {
            --m_depth;
            p += 2;
            continue;
        }
        const char* start = p;
        ++m_depth;
        const char* q = SkipBlanks(p + 1);
        ScanXmlElement* el = q < end ? FindElement(q) : nullptr;
        if (!el) {
            p = q;
            continue;
        }
        if (el->seen) {
            // Takes back the count for this '<', because the next call starts on it and counts it
            // again.
            --m_depth;
            return start;   // a new record starts here
        }
        q = ReadAttributes(el, q + std::strlen(el->name));
        while (q < end && *q != '>') ++q;
        if (q >= end) return nullptr;
        if (q[-1] == '/') {
            // No end tag will follow to lower the depth.
            --m_depth;
            el->seen = true;
            el->content = ScanXmlValue();
            el->depth = m_depth;
            p = q + 1;
            continue;
        }
        p = q + 1;
        if (p < end && *p == '<') {
            el->seen = true;
            el->content = ScanXmlValue();
            el->depth = m_depth;
            continue;
        }
        // Only leading blanks go: "<a> 5 </a>" gives "5 ".
        p = SkipBlanks(p);
        const char* text = p;
        while (p < end && *p != '<') ++p;
        el->seen = true;
        el->content.pos = text;
        el->content.len = size_t(p - text);
        // A leaf with text gets its parent's depth, as a self-closing element does: in
        // "<r><a>5</a></r>" both r and a are stored with 0.
        el->depth = (p + 1 < end && p[1] == '/') ? m_depth - 1 : m_depth;
    }
    // The table may still hold the last record, which the seen flags show.
    return nullptr;
}

// The returned pointer holds until the next call or Clear. Text without any "0x" gives an empty
// string, not null.
const char16_t* ScanXmlReader::HexListToText(const char* text, size_t length)
{
    m_result.clear();
    if (!text || length == 0) return nullptr;
    m_result.reserve(length + 1);
    for (size_t i = 0; i + 1 < length; ++i) {
        if (text[i] != '0' || text[i + 1] != 'x') continue;
        // The digits must lie inside the text: a trailing "0x" ends it.
        if (i + 2 >= length) break;
        const int hi = HexValue(text[i + 2]);
        if (hi < 0) {
            ++i;
            continue;
        }
        const int lo = i + 3 < length ? HexValue(text[i + 3]) : -1;
        // A lone digit counts as the whole value. "0x410x4" gives 0x41 and 0x04, with no separator
        // needed.
        m_result.push_back(char16_t(lo < 0 ? hi : hi << 4 | lo));
        i += lo < 0 ? 2 : 3;
    }
    m_result.push_back(0);
    return m_result.data();
}
