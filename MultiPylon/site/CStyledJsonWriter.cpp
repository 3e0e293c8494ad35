#include "CStyledJsonWriter.h"

#include <json/json.h>

#include <cassert>
#include <charconv>
#include <cstring>

void CStyledJsonWriter::Put(std::string_view text)
{
    if (text.size() > kBuffer / 2) {
        Flush();
        m_out.append(text);
        return;
    }
    std::memcpy(Room(text.size()), text.data(), text.size());
    m_used += text.size();
}

void CStyledJsonWriter::LongIndent(size_t blanks)
{
    Put('\n');
    while (blanks > 0) {
        const size_t n = blanks < kBlankRun ? blanks : kBlankRun;
        Put(std::string_view(kBlanks, n));
        blanks -= n;
    }
}

void CStyledJsonWriter::LongKey(std::string_view key)
{
    if (m_counts.back()++ > 0) Put(',');
    LongIndent(m_counts.size() * 3);
    Put('"');
    Put(key);
    Put("\" : ");
}

void CStyledJsonWriter::OtherString(std::string_view text)
{
    if (IsPlain(text)) {
        Put('"');
        Put(text);
        Put('"');
        return;
    }
    // Control characters, quotes and UTF-8 sequences (written as \u escapes)
    // exactly as JsonCpp writes them.
    Value(Json::Value(std::string(text)));
}

void CStyledJsonWriter::Value(const Json::Value& value)
{
    // The styled text of the value on its own, less its closing line break,
    // with every further line moved to this depth.
    Json::StyledWriter w;
    const std::string text = w.write(value);
    const size_t end = text.empty() || text.back() != '\n' ? text.size() : text.size() - 1;
    const size_t depth = m_counts.size();
    for (size_t i = 0; i < end;) {
        if (text[i] == '\n') {
            Indent(depth);
            ++i;
            continue;
        }
        size_t line = text.find('\n', i);
        if (line == std::string::npos || line > end) line = end;
        Put(std::string_view(text).substr(i, line - i));
        i = line;
    }
}

void CStyledJsonWriter::Finish()
{
    Put('\n');
    Flush();
}
