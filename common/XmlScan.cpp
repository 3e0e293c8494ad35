/*
 * Pulls tags, attributes and text out of an XML text in memory, front to back and without building
 * a tree. Next yields a tag and keeps the full names of the open elements, against which end tags
 * are checked; the text readers and Skip start behind a start tag and go on through its end tag.
 * Views point into the text or a caller's scratch string, so both must outlive them. SimpleChild
 * and SimpleElement try a common shape in one step and, when it does not fit, leave the position
 * for Next.
 */
#include "XmlScan.h"

#include <algorithm>
#include <cstring>

namespace {

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// The characters that stop the walk through a tag: its end, a quote, and a
// '<' that may not stand in it.
struct TagStops {
    bool stop[256] = {};
    constexpr TagStops()
    {
        stop[static_cast<unsigned char>('>')] = true;
        stop[static_cast<unsigned char>('<')] = true;
        stop[static_cast<unsigned char>('"')] = true;
        stop[static_cast<unsigned char>('\'')] = true;
    }
    constexpr bool operator[](unsigned char c) const { return stop[c]; }
};
constexpr TagStops kTagStop;

// Walks back to the last colon: "a:item" gives "item", and a name without a colon is returned
// whole.
std::string_view LocalName(std::string_view name)
{
    size_t i = name.size();
    while (i > 0 && name[i - 1] != ':') --i;
    return name.substr(i);
}

// Names are short: compared in place, not through a call.
bool HasAmp(std::string_view text)
{
    for (char c : text)
        if (c == '&') return true;
    return false;
}

bool SameAt(std::string_view text, size_t at, std::string_view name)
{
    // Testing at first keeps the subtraction from wrapping, and no sum is formed that could
    // overflow.
    if (at > text.size() || text.size() - at < name.size()) return false;
    for (size_t i = 0; i < name.size(); ++i)
        if (text[at + i] != name[i]) return false;
    return true;
}

// cp must already be a valid code point, as Decode ensures. The lead byte carries the length and
// the top bits, each further byte six bits: U+20AC becomes E2 82 AC.
void AppendUtf8(std::string& out, unsigned long cp)
{
    if (cp < 0x80) {
        out += char(cp);
    } else if (cp < 0x800) {
        out += char(0xC0 | (cp >> 6));
        out += char(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += char(0xE0 | (cp >> 12));
        out += char(0x80 | ((cp >> 6) & 0x3F));
        out += char(0x80 | (cp & 0x3F));
    } else {
        out += char(0xF0 | (cp >> 18));
        out += char(0x80 | ((cp >> 12) & 0x3F));
        out += char(0x80 | ((cp >> 6) & 0x3F));
        out += char(0x80 | (cp & 0x3F));
    }
}

} // namespace

XmlScan::XmlScan(std::string_view text) : m_text(text)
{
    // A UTF-8 byte-order mark is no text.
    if (m_text.substr(0, 3) == "\xEF\xBB\xBF") m_pos = 3;
}

// Goes on in a further piece of text with the open elements, the root flag and a failure kept. A
// tag cut at the end of a piece makes Next fail, so pieces must be split outside tags.
void XmlScan::Continue(std::string_view text)
{
    m_text = text;
    m_pos = 0;
}

bool XmlScan::Fail()
{
    m_failed = true;
    return false;
}

// Appends to out rather than replacing it; on false, out may already hold the part before the bad
// reference.
bool XmlScan::Decode(std::string_view text, std::string& out)
{
    size_t i = 0;
    while (i < text.size()) {
        const size_t amp = text.find('&', i);
        if (amp == std::string_view::npos) {
            out.append(text.substr(i));
            return true;
        }
        out.append(text.substr(i, amp - i));
        const size_t semi = text.find(';', amp);
        // The longest code point, &#x10FFFF;, has its ';' 9 characters after the '&'; the limit
        // leaves some room for leading zeros.
        if (semi == std::string_view::npos || semi - amp > 12) return false;
        const std::string_view ent = text.substr(amp + 1, semi - amp - 1);
        if (ent == "lt") out += '<';
        else if (ent == "gt") out += '>';
        else if (ent == "amp") out += '&';
        else if (ent == "quot") out += '"';
        else if (ent == "apos") out += '\'';
        else if (ent.size() >= 2 && ent[0] == '#') {
            const bool hex = ent[1] == 'x' || ent[1] == 'X';
            const std::string_view digits = ent.substr(hex ? 2 : 1);
            if (digits.empty()) return false;
            unsigned long cp = 0;
            for (char c : digits) {
                int d;
                if (c >= '0' && c <= '9') d = c - '0';
                else if (hex && c >= 'a' && c <= 'f') d = c - 'a' + 10;
                else if (hex && c >= 'A' && c <= 'F') d = c - 'A' + 10;
                else return false;
                cp = cp * (hex ? 16 : 10) + unsigned(d);
                // Tested after each digit, so that a long digit string cannot overflow cp. "&#65;"
                // runs through 6 to 65, which is 'A'.
                if (cp > 0x10FFFF) return false;
            }
            if (cp == 0 || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
            AppendUtf8(out, cp);
        } else {
            return false;
        }
        i = semi + 1;
    }
    return true;
}

// Finds the first attribute with this local name and returns its value still encoded. Absent and
// malformed both give false without failing the scan, and what follows the match is not looked at.
bool XmlScan::FindAttr(std::string_view attrs, std::string_view local, std::string_view& raw)
{
    size_t i = 0;
    while (i < attrs.size()) {
        while (i < attrs.size() && IsSpace(attrs[i])) ++i;
        if (i >= attrs.size()) break;
        const size_t nameStart = i;
        while (i < attrs.size() && attrs[i] != '=' && !IsSpace(attrs[i])) ++i;
        const std::string_view name = attrs.substr(nameStart, i - nameStart);
        while (i < attrs.size() && IsSpace(attrs[i])) ++i;
        if (i >= attrs.size() || attrs[i] != '=') return false;
        ++i;
        while (i < attrs.size() && IsSpace(attrs[i])) ++i;
        if (i >= attrs.size() || (attrs[i] != '"' && attrs[i] != '\'')) return false;
        const char quote = attrs[i++];
        const size_t close = attrs.find(quote, i);
        if (close == std::string_view::npos) return false;
        if (LocalName(name) == local) {
            raw = attrs.substr(i, close - i);
            return true;
        }
        i = close + 1;
    }
    return false;
}

// Looks up several names in one pass. values[k] views either attrs or scratch[k] and counts only
// when found[k] is true; malformed input ends the pass but keeps what was found before.
void XmlScan::FindAttrs(std::string_view attrs, const std::string_view* locals, std::string_view* values, bool* found,
                        std::string* scratch, size_t count)
{
    // done and ok hold one bit per name, 32 at most; entries from the 33rd on are not looked up,
    // nor is their found written.
    count = std::min<size_t>(count, 32);
    uint32_t done = 0, ok = 0;
    const char* const text = attrs.data();
    const size_t size = attrs.size();
    size_t i = 0, left = count;
    while (i < size && left > 0) {
        while (i < size && IsSpace(text[i])) ++i;
        if (i >= size) break;
        // The name; its local part starts after the last colon.
        size_t localStart = i;
        while (i < size && text[i] != '=' && !IsSpace(text[i])) {
            if (text[i] == ':') localStart = i + 1;
            ++i;
        }
        const std::string_view local(text + localStart, i - localStart);
        while (i < size && IsSpace(text[i])) ++i;
        if (i >= size || text[i] != '=') break;
        ++i;
        while (i < size && IsSpace(text[i])) ++i;
        if (i >= size || (text[i] != '"' && text[i] != '\'')) break;
        const char quote = text[i++];
        size_t close = i;
        bool plain = true;
        for (; close < size && text[close] != quote; ++close) plain = plain && text[close] != '&';
        if (close >= size) break;
        for (size_t k = 0; k < count; ++k)
            if (!(done & (1u << k)) && local.size() == locals[k].size() && SameAt(local, 0, locals[k])) {
                // The first attribute of a name decides, as with Attr: one
                // whose value does not decode counts as absent.
                done |= 1u << k;
                const std::string_view raw(text + i, close - i);
                if (plain) {
                    values[k] = raw;
                    ok |= 1u << k;
                } else {
                    scratch[k].clear();
                    if (Decode(raw, scratch[k])) ok |= 1u << k;
                    values[k] = scratch[k];
                }
                --left;
                break;
            }
        i = close + 1;
    }
    for (size_t k = 0; k < count; ++k) found[k] = (ok >> k) & 1u;
}

// value is left alone when the attribute is absent, so a default set by the caller survives.
bool XmlScan::Attr(std::string_view attrs, std::string_view local, std::string& value)
{
    std::string_view raw;
    if (!FindAttr(attrs, local, raw)) return false;
    value.clear();
    return Decode(raw, value);
}

// Copies into scratch only when there is something to decode; otherwise value points straight into
// attrs.
bool XmlScan::Attr(std::string_view attrs, std::string_view local, std::string_view& value, std::string& scratch)
{
    std::string_view raw;
    if (!FindAttr(attrs, local, raw)) return false;
    if (raw.find('&') == std::string_view::npos) {
        value = raw;
        return true;
    }
    scratch.clear();
    if (!Decode(raw, scratch)) return false;
    value = scratch;
    return true;
}

// m_pos must stand on the '<'. cdata receives the content of a CDATA section as it is, undecoded;
// with null it is dropped.
bool XmlScan::SkipSpecial(std::string* cdata)
{
    const std::string_view rest = m_text.substr(m_pos);
    size_t end;
    if (rest.substr(0, 4) == "<!--") {
        // Searching from 4 keeps the opening dashes from counting as the closing ones, as in
        // "<!-->".
        end = rest.find("-->", 4);
        if (end == std::string_view::npos) return Fail();
        m_pos += end + 3;
    } else if (rest.substr(0, 9) == "<![CDATA[") {
        end = rest.find("]]>", 9);
        if (end == std::string_view::npos || m_openEnds.empty()) return Fail();
        if (cdata) cdata->append(rest.substr(9, end - 9));
        m_pos += end + 3;
    } else if (rest.substr(0, 2) == "<?") {
        end = rest.find("?>", 2);
        if (end == std::string_view::npos) return Fail();
        m_pos += end + 2;
    } else {
        // A document type declaration could define entities: not accepted.
        return Fail();
    }
    return true;
}

// Text between tags is passed over unchecked. False means the end of the text or a failure;
// m_failed tells them apart. Reaching the end with elements still open is no failure here, since
// Continue may bring the rest.
bool XmlScan::Next(Tag& tag)
{
    const char* const text = m_text.data();
    const size_t size = m_text.size();
    while (!m_failed) {
        const size_t lt = FindLt(m_pos);
        if (lt >= size) {
            m_pos = size;
            return false;
        }
        m_pos = lt;
        if (lt + 1 >= size) return Fail();
        const char kind = text[lt + 1];
        if (kind == '!' || kind == '?') {
            if (!SkipSpecial(nullptr)) return false;
            continue;
        }
        // The tag up to its '>' outside quotes.
        size_t j = lt + 1;
        // In <a b="x>y"> the first '>' lies between quotes and is jumped over, so the tag ends at
        // the last one.
        for (;;) {
            while (j < size && !kTagStop[static_cast<unsigned char>(text[j])]) ++j;
            if (j >= size) return Fail();
            const char c = text[j];
            if (c == '>') break;
            if (c == '<') return Fail();
            // A quoted value may hold '>' and '<'.
            ++j;
            while (j < size && text[j] != c) ++j;
            if (j >= size) return Fail();
            ++j;
        }
        std::string_view inner(text + lt + 1, j - lt - 1);
        m_pos = j + 1;
        tag.attrs = std::string_view();
        tag.end = false;
        tag.empty = false;
        if (!inner.empty() && inner[0] == '/') {
            tag.end = true;
            inner.remove_prefix(1);
            while (!inner.empty() && IsSpace(inner.back())) inner.remove_suffix(1);
            if (inner.empty() || m_openEnds.empty()) return Fail();
            const std::string_view open = OpenName();
            if (open.size() != inner.size() || !SameAt(inner, 0, open)) return Fail();
            m_openEnds.pop_back();
            tag.name = LocalName(inner);
            return true;
        }
        // An empty element is not entered among the open ones and no end tag follows: a caller has
        // to look at tag.empty before using Skip or a text reader, which would otherwise act on
        // the parent.
        if (!inner.empty() && inner.back() == '/') {
            tag.empty = true;
            inner.remove_suffix(1);
        }
        // The name, and its local part after the last colon.
        size_t n = 0, local = 0;
        for (; n < inner.size() && !IsSpace(inner[n]); ++n)
            if (inner[n] == ':') local = n + 1;
        const std::string_view full = inner.substr(0, n);
        if (full.empty()) return Fail();
        // One root element only.
        if (m_openEnds.empty() && m_seenRoot) return Fail();
        m_seenRoot = true;
        tag.name = full.substr(local);
        tag.attrs = inner.substr(n);
        // The open names lie end to end in m_openNames: with "root" and "item" open it holds
        // "rootitem", and m_openEnds holds 4 and 8. They are copies, so they outlast a change of
        // text by Continue.
        if (!tag.empty) {
            // The buffer only grows; the ends say what is in use.
            const size_t start = m_openEnds.empty() ? 0 : m_openEnds.back();
            if (m_openNames.size() < start + full.size()) m_openNames.resize(start + full.size());
            char* to = m_openNames.data() + start;
            for (size_t k = 0; k < full.size(); ++k) to[k] = full[k];
            m_openEnds.push_back(start + full.size());
        }
        return true;
    }
    return false;
}

size_t XmlScan::FindLt(size_t from) const
{
    // The text between two tags is mostly short: a look at the first bytes
    // saves the call.
    const char* const text = m_text.data();
    const size_t size = m_text.size();
    const size_t near = std::min(size, from + 16);
    for (size_t i = from; i < near; ++i)
        if (text[i] == '<') return i;
    if (near >= size) return size;
    const void* at = std::memchr(text + near, '<', size - near);
    return at ? size_t(static_cast<const char*>(at) - text) : size;
}

// Returns the offset behind "</parent>", or 0, which no match can give. With name "a" and parent
// "p", "<a>5</a></p>" has textAt 3, lt 4, close 8 and the result 12. An '&' in the text is a
// mismatch, so out needs no decoding. at must not exceed rest.size(), or the subtraction wraps.
size_t XmlScan::MatchChild(std::string_view rest, size_t at, std::string_view name, std::string_view parent,
                          std::string_view& out)
{
    // "<name>"
    if (rest.size() - at < 2 * name.size() + 5 || rest[at] != '<' || !SameAt(rest, at + 1, name) ||
        rest[at + name.size() + 1] != '>')
        return 0;
    const size_t textAt = at + name.size() + 2;
    size_t lt = textAt;
    while (lt < rest.size() && rest[lt] != '<' && rest[lt] != '&') ++lt;
    // "</name>" right after the text, then "</parent>".
    if (lt + name.size() + 3 > rest.size() || rest[lt] != '<' || rest[lt + 1] != '/' ||
        !SameAt(rest, lt + 2, name) || rest[lt + 2 + name.size()] != '>')
        return 0;
    const size_t close = lt + name.size() + 3;
    if (rest.size() < close + parent.size() + 3 || rest[close] != '<' || rest[close + 1] != '/' ||
        !SameAt(rest, close + 2, parent) || rest[close + 2 + parent.size()] != '>')
        return 0;
    out = rest.substr(textAt, lt - textAt);
    return close + parent.size() + 3;
}

// Takes the last child of the open element together with that element's end tag, hence the pop.
// The name is matched as written, prefix included. On false neither the position nor the open
// elements have changed.
bool XmlScan::SimpleChild(std::string_view name, std::string_view& out)
{
    if (m_openEnds.empty()) return false;
    const size_t end = MatchChild(m_text.substr(m_pos), 0, name, OpenName(), out);
    if (end == 0) return false;
    m_pos += end;
    m_openEnds.pop_back();
    return true;
}

// Reads <row id="1"><v>7</v></row> in one step, giving the raw attributes and "7". The element
// opens and closes within the call, so m_openEnds stays as it is; on false nothing has moved.
bool XmlScan::SimpleElement(std::string_view name, std::string_view child, std::string_view& attrs,
                            std::string_view& out)
{
    // Inside the root only, so that nothing but the element changes.
    if (m_openEnds.empty() || m_failed) return false;
    const std::string_view rest = m_text.substr(m_pos);
    size_t i = 0;
    while (i < rest.size() && IsSpace(rest[i])) ++i;
    // "<name" and the end of the name.
    if (rest.size() - i < name.size() + 2 || rest[i] != '<' || !SameAt(rest, i + 1, name)) return false;
    const size_t nameEnd = i + 1 + name.size();
    // Without this test "item" would match the start of "<items>".
    if (rest[nameEnd] != '>' && !IsSpace(rest[nameEnd])) return false;
    // The start tag's '>' outside quotes, as Next finds it.
    const char* const text = rest.data();
    size_t j = nameEnd;
    for (;;) {
        while (j < rest.size() && !kTagStop[static_cast<unsigned char>(text[j])]) ++j;
        if (j >= rest.size() || text[j] == '<') return false;
        const char c = text[j];
        if (c == '>') break;
        ++j;
        while (j < rest.size() && text[j] != c) ++j;
        if (j >= rest.size()) return false;
        ++j;
    }
    // An empty element is read by Next.
    if (text[j - 1] == '/') return false;
    const size_t end = MatchChild(rest, j + 1, child, name, out);
    if (end == 0) return false;
    attrs = rest.substr(nameEnd, j - nameEnd);
    m_pos += end;
    return true;
}

bool XmlScan::ReadText(std::string& out)
{
    out.clear();
    return AppendText(out);
}

// Collects the text of the innermost open element through its end tag: "a<!--x-->b" yields "ab".
// References are decoded, CDATA is taken as it is, and a child element is a failure. After a
// failure out may hold part of the text.
bool XmlScan::AppendText(std::string& out)
{
    const size_t depth = m_openEnds.size();
    if (depth == 0) return Fail();
    for (;;) {
        const size_t lt = m_text.find('<', m_pos);
        if (lt == std::string_view::npos) return Fail();
        if (!Decode(m_text.substr(m_pos, lt - m_pos), out)) return Fail();
        m_pos = lt;
        if (lt + 1 < m_text.size() && (m_text[lt + 1] == '!' || m_text[lt + 1] == '?')) {
            if (!SkipSpecial(&out)) return false;
            continue;
        }
        Tag tag;
        if (!Next(tag)) return Fail();
        // Only the element's own end tag may follow its text.
        if (!tag.end || m_openEnds.size() != depth - 1) return Fail();
        return true;
    }
}

// Gives a view into the text when it is one plain run up to the end tag; a reference, comment or
// CDATA section sends it to scratch.
bool XmlScan::TextView(std::string_view& out, std::string& scratch)
{
    const size_t depth = m_openEnds.size();
    if (depth == 0) return Fail();
    const size_t lt = FindLt(m_pos);
    if (lt >= m_text.size()) return Fail();
    const std::string_view plain = m_text.substr(m_pos, lt - m_pos);
    if (lt + 1 < m_text.size() && m_text[lt + 1] == '/' && !HasAmp(plain)) {
        m_pos = lt;
        Tag tag;
        if (!Next(tag)) return Fail();
        if (!tag.end || m_openEnds.size() != depth - 1) return Fail();
        out = plain;
        return true;
    }
    // m_pos has not moved yet, so AppendText reads the text from its beginning.
    scratch.clear();
    if (!AppendText(scratch)) return false;
    out = scratch;
    return true;
}

// Passes over the rest of the innermost open element. At depth 2 a child raises the count to 3 and
// its end tag restores it; the element's own end tag lowers it to 1, which ends the loop.
bool XmlScan::Skip()
{
    const size_t depth = m_openEnds.size();
    if (depth == 0) return Fail();
    Tag tag;
    while (m_openEnds.size() >= depth) {
        // Here the end of the text is a failure too, so the element has to end within the current
        // piece.
        if (!Next(tag)) return Fail();
    }
    return true;
}
