// Writes a JSON document straight into a string in JsonCpp's styled form
// (Json::StyledWriter: three-space indentation, "key" : value, "{}" and "[]"
// for empty containers, a line break at the end), without building a
// Json::Value tree first. The caller gives the members of each object in
// ascending key order, as the styled form sorts them. Arrays hold objects or
// arrays only (their elements each start a line); a Json::Value subtree may
// be embedded as it is.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace Json {
class Value;
}

class CStyledJsonWriter {
public:
    explicit CStyledJsonWriter(std::string& out) : m_out(out) {}

    // Containers, as the document itself, a member's value or an array element.
    void BeginObject();
    void EndObject();
    void BeginArray();
    void EndArray();
    // Starts a member of the open object; its value follows.
    void Key(std::string_view key);
    // Scalar values.
    void String(std::string_view text);
    void UInt(uint64_t value);
    void Int(int64_t value);
    void Null();
    // A value as Json::StyledWriter writes it at this depth.
    void Value(const Json::Value& value);
    // The closing line break of the document.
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
    void ElementStart();
    void Indent(size_t depth);
    void Close(char bracket);

    std::string& m_out;
    std::vector<uint32_t> m_counts;   // per open container: values written so far
};
