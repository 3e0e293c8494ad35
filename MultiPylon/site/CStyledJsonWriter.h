// Writes a JSON document straight into a string in JsonCpp's styled form
// (Json::StyledWriter: three-space indentation, "key" : value, "{}" and "[]"
// for empty containers, a line break at the end), without building a
// Json::Value tree first. The caller gives the members of each object in
// ascending key order, as the styled form sorts them. Arrays hold objects or
// arrays only (their elements each start a line); a Json::Value subtree may
// be embedded as it is. The pieces are gathered in a buffer of the writer's
// own and go into the string in large appends: the text is complete in the
// string once Finish() has been called. A large report has hundreds of
// thousands of members: the common short pieces are written here inline.
#pragma once

#include <cassert>
#include <charconv>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace Json {
class Value;
}

class CStyledJsonWriter {
public:
    explicit CStyledJsonWriter(std::string& out) : m_out(out) {}
    ~CStyledJsonWriter() { Flush(); }
    CStyledJsonWriter(const CStyledJsonWriter&) = delete;
    CStyledJsonWriter& operator=(const CStyledJsonWriter&) = delete;

    // Containers, as the document itself, a member's value or an array element.
    void BeginObject() { Open('{'); }
    void EndObject() { Close('}'); }
    void BeginArray() { Open('['); }
    void EndArray() { Close(']'); }
    // Starts a member of the open object; its value follows.
    void Key(std::string_view key)
    {
        assert(!m_counts.empty());
        // Keys are the documents' own names: plain text.
        assert(IsPlain(key));
        const size_t indent = m_counts.size() * 3;
        if (indent > kBlankRun || key.size() > kShortText) {
            LongKey(key);
            return;
        }
        // The separator, the line, the key and its colon in one piece.
        char* p = Room(2 + kBlankRun + 1 + kShortText + 4);
        char* const begin = p;
        if (m_counts.back()++ > 0) *p++ = ',';
        *p++ = '\n';
        std::memcpy(p, kBlanks, kBlankRun);
        p += indent;
        *p++ = '"';
        std::memcpy(p, key.data(), key.size());
        p += key.size();
        std::memcpy(p, "\" : ", 4);
        m_used += size_t(p + 4 - begin);
    }
    // Scalar values.
    void String(std::string_view text)
    {
        if (text.size() > kShortText || !IsPlain(text)) {
            OtherString(text);
            return;
        }
        char* p = Room(kShortText + 2);
        p[0] = '"';
        std::memcpy(p + 1, text.data(), text.size());
        p[text.size() + 1] = '"';
        m_used += text.size() + 2;
    }
    void UInt(uint64_t value)
    {
        char* p = Room(24);
        m_used += size_t(std::to_chars(p, p + 24, value).ptr - p);
    }
    void Int(int64_t value)
    {
        char* p = Room(24);
        m_used += size_t(std::to_chars(p, p + 24, value).ptr - p);
    }
    void Null() { Put("null"); }
    // A value as Json::StyledWriter writes it at this depth.
    void Value(const Json::Value& value);
    // The closing line break of the document; the text is then in the string.
    void Finish();

    // Member shorthands.
    void Member(std::string_view key, std::string_view text)
    {
        Key(key);
        String(text);
    }
    void Member(std::string_view key, uint32_t value)
    {
        Key(key);
        UInt(value);
    }
    void Member(std::string_view key, int value)
    {
        Key(key);
        Int(value);
    }

private:
    static constexpr size_t kBuffer = 8192;
    // Texts up to this long and indentations up to kBlankRun are written in
    // one piece; longer ones (rare) piece by piece.
    static constexpr size_t kShortText = 64;
    static constexpr size_t kBlankRun = 30;
    static constexpr char kBlanks[kBlankRun + 1] = "                              ";

    // Text that the styled form writes between quotes as it is: printable
    // ASCII without quote or backslash. Anything else is escaped by JsonCpp
    // itself. Eight bytes at a time: a byte below 0x20 or from 0x80 on, or a
    // quote or a backslash, sets the top bit of its lane; the last few bytes
    // are checked among plain ones.
    static bool IsPlain(std::string_view text)
    {
        size_t i = 0;
        for (; i + 8 <= text.size(); i += 8) {
            uint64_t w;
            std::memcpy(&w, text.data() + i, 8);
            if (!PlainLanes(w)) return false;
        }
        if (i == text.size()) return true;
        uint64_t w = kOnes * 'a';
        std::memcpy(&w, text.data() + i, text.size() - i);
        return PlainLanes(w);
    }
    static constexpr uint64_t kOnes = 0x0101010101010101ull, kHigh = 0x8080808080808080ull;
    static bool PlainLanes(uint64_t w)
    {
        const uint64_t quote = w ^ (kOnes * '"'), backslash = w ^ (kOnes * '\\');
        const uint64_t hits = (w - kOnes * 0x20) | (quote - kOnes) | (backslash - kOnes);
        return ((hits & ~w & kHigh) | (w & kHigh)) == 0;
    }

    // An array element starts a line of its own; a member's value follows
    // its key; the document's value starts the text.
    void ElementStart()
    {
        if (m_counts.empty()) return;
        const char last = Last();
        if (last == 0 || last == ' ') return;
        if (m_counts.back()++ > 0) Put(',');
        Indent(m_counts.size());
    }
    void Open(char bracket)
    {
        ElementStart();
        Put(bracket);
        m_counts.push_back(0);
    }
    void Close(char bracket)
    {
        assert(!m_counts.empty());
        const uint32_t n = m_counts.back();
        m_counts.pop_back();
        if (n > 0) Indent(m_counts.size());
        Put(bracket);
    }
    void Indent(size_t depth)
    {
        const size_t n = depth * 3;
        if (n > kBlankRun) {
            LongIndent(n);
            return;
        }
        char* p = Room(1 + kBlankRun);
        p[0] = '\n';
        std::memcpy(p + 1, kBlanks, kBlankRun);
        m_used += 1 + n;
    }
    void LongIndent(size_t blanks);
    void LongKey(std::string_view key);
    void OtherString(std::string_view text);

    // Room for n more bytes in the buffer (n at most kBuffer): where they go.
    char* Room(size_t n)
    {
        if (m_used + n > kBuffer) Flush();
        return m_buffer + m_used;
    }
    void Put(char c)
    {
        *Room(1) = c;
        ++m_used;
    }
    void Put(std::string_view text);
    // The last byte written, 0 at the start.
    char Last() const { return m_used ? m_buffer[m_used - 1] : (m_out.empty() ? 0 : m_out.back()); }
    void Flush()
    {
        m_out.append(m_buffer, m_used);
        m_used = 0;
    }

    std::string& m_out;
    std::vector<uint32_t> m_counts;   // per open container: values written so far
    size_t m_used = 0;
    char m_buffer[kBuffer];
};
