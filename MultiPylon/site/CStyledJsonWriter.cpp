#include "CStyledJsonWriter.h"

#include <json/json.h>

#include <cassert>
#include <charconv>
#include <cstring>

namespace {
// Text that the styled form writes between quotes as it is: printable ASCII
// without quote or backslash. Anything else is escaped by JsonCpp itself.
bool IsPlain(std::string_view text)
{
    for (unsigned char c : text)
        if (c < 0x20 || c >= 0x80 || c == '"' || c == '\\') return false;
    return true;
}
} // namespace

void CStyledJsonWriter::Indent(size_t depth)
{
    m_out += '\n';
    m_out.append(depth * 3, ' ');
}

// An array element starts a line of its own; a member's value follows its
// key; the document's value starts the text.
void CStyledJsonWriter::ElementStart()
{
    if (m_counts.empty() || m_out.empty() || m_out.back() == ' ') return;
    if (m_counts.back()++ > 0) m_out += ',';
    Indent(m_counts.size());
}

void CStyledJsonWriter::BeginObject()
{
    ElementStart();
    m_out += '{';
    m_counts.push_back(0);
}

void CStyledJsonWriter::BeginArray()
{
    ElementStart();
    m_out += '[';
    m_counts.push_back(0);
}

void CStyledJsonWriter::Close(char bracket)
{
    assert(!m_counts.empty());
    const uint32_t n = m_counts.back();
    m_counts.pop_back();
    if (n > 0) Indent(m_counts.size());
    m_out += bracket;
}

void CStyledJsonWriter::EndObject() { Close('}'); }
void CStyledJsonWriter::EndArray() { Close(']'); }

void CStyledJsonWriter::Key(std::string_view key)
{
    assert(!m_counts.empty());
    // Keys are the documents' own names: plain text.
    assert(IsPlain(key));
    // The separator, the line, the key and its colon in one append: a large
    // report has hundreds of thousands of members.
    const size_t depth = m_counts.size();
    char line[160];
    if (depth * 3 + key.size() + 8 <= sizeof line) {
        size_t n = 0;
        if (m_counts.back()++ > 0) line[n++] = ',';
        line[n++] = '\n';
        std::memset(line + n, ' ', depth * 3);
        n += depth * 3;
        line[n++] = '"';
        std::memcpy(line + n, key.data(), key.size());
        n += key.size();
        std::memcpy(line + n, "\" : ", 4);
        m_out.append(line, n + 4);
        return;
    }
    if (m_counts.back()++ > 0) m_out += ',';
    Indent(depth);
    m_out += '"';
    m_out += key;
    m_out += "\" : ";
}

void CStyledJsonWriter::String(std::string_view text)
{
    if (IsPlain(text)) {
        // Quoted in one append where it is short, as nearly every value is.
        char quoted[128];
        if (text.size() + 2 <= sizeof quoted) {
            quoted[0] = '"';
            std::memcpy(quoted + 1, text.data(), text.size());
            quoted[text.size() + 1] = '"';
            m_out.append(quoted, text.size() + 2);
            return;
        }
        m_out += '"';
        m_out += text;
        m_out += '"';
        return;
    }
    // Control characters, quotes and UTF-8 sequences (written as \u escapes)
    // exactly as JsonCpp writes them.
    Value(Json::Value(std::string(text)));
}

void CStyledJsonWriter::UInt(uint64_t value)
{
    char b[24];
    m_out.append(b, std::to_chars(b, b + sizeof b, value).ptr);
}

void CStyledJsonWriter::Int(int64_t value)
{
    char b[24];
    m_out.append(b, std::to_chars(b, b + sizeof b, value).ptr);
}

void CStyledJsonWriter::Null() { m_out += "null"; }

void CStyledJsonWriter::Value(const Json::Value& value)
{
    // The styled text of the value on its own, less its closing line break,
    // with every further line moved to this depth.
    Json::StyledWriter w;
    const std::string text = w.write(value);
    const size_t end = text.empty() || text.back() != '\n' ? text.size() : text.size() - 1;
    const size_t depth = m_counts.size();
    for (size_t i = 0; i < end; ++i) {
        if (text[i] == '\n') Indent(depth);
        else m_out += text[i];
    }
}

void CStyledJsonWriter::Finish() { m_out += '\n'; }
