// The streaming JSON writer against JsonCpp's own styled writer: the same
// document written both ways gives the same bytes, with texts that need
// escaping, empty containers and Json::Value subtrees embedded at depth.
#include "site/CStyledJsonWriter.h"

#include <gtest/gtest.h>
#include <json/json.h>

#include <string>

namespace {

std::string Styled(const Json::Value& v)
{
    Json::StyledWriter w;
    return w.write(v);
}

TEST(StyledJsonWriter, WritesJsonCppsStyledForm)
{
    const std::string texts[] = {
        "plain /path/ with ~ and \x7f",
        "quote \" backslash \\ tab \t line \r\n bell \x07",
        std::string("nul \0 inside", 13),
        "UTF-8 \xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80",
        "broken \xFF \xC3 end",
        "",
        std::string(9000, 'p'),   // longer than the writer's own buffer holds in one piece
    };
    Json::Value embedded(Json::objectValue);
    embedded["Files"].append("a.bin");
    embedded["Files"].append("b.hex");
    embedded["Long"] = Json::Value(Json::arrayValue);
    for (int i = 0; i < 30; ++i) embedded["Long"].append(i * 1000);
    embedded["Empty"] = Json::Value(Json::objectValue);
    embedded["None"] = Json::Value(Json::arrayValue);
    embedded["Nested"]["List"].append(Json::Value(Json::objectValue))["K"] = "v";
    embedded["Text"] = texts[1];

    Json::Value expected(Json::objectValue);
    std::string out;
    CStyledJsonWriter w(out);
    w.BeginObject();
    w.Key("Array");
    w.BeginArray();
    for (const std::string& t : texts) {
        Json::Value e(Json::objectValue);
        e["Embedded"] = embedded;
        e["Int"] = -7;
        e["Text"] = t;
        e["UInt"] = Json::UInt64(UINT64_MAX);
        expected["Array"].append(e);
        w.BeginObject();
        w.Key("Embedded");
        w.Value(embedded);
        w.Member("Int", -7);
        w.Member("Text", t);
        w.Key("UInt");
        w.UInt(UINT64_MAX);
        w.EndObject();
    }
    w.EndArray();
    expected["EmptyArray"] = Json::Value(Json::arrayValue);
    w.Key("EmptyArray");
    w.BeginArray();
    w.EndArray();
    expected["EmptyObject"] = Json::Value(Json::objectValue);
    w.Key("EmptyObject");
    w.BeginObject();
    w.EndObject();
    expected["Null"] = Json::Value();
    w.Key("Null");
    w.Null();
    w.EndObject();
    w.Finish();
    EXPECT_EQ(out, Styled(expected));
}

// Texts are checked for bytes that need escaping several bytes at a time: a
// byte of each kind at every place of a text of up to 17 bytes is found.
TEST(StyledJsonWriter, EscapesABytePlacedAnywhereInTheText)
{
    const char kinds[] = {'"', '\\', '\x01', '\x1f', '\x7f', ' ', '~', char(0x80), char(0xC3)};
    for (size_t length = 1; length <= 17; ++length)
        for (size_t at = 0; at < length; ++at)
            for (char kind : kinds) {
                std::string text(length, 'x');
                text[at] = kind;
                Json::Value expected(Json::objectValue);
                expected["T"] = text;
                std::string out;
                CStyledJsonWriter w(out);
                w.BeginObject();
                w.Member("T", text);
                w.EndObject();
                w.Finish();
                ASSERT_EQ(out, Styled(expected)) << length << " " << at << " " << int(kind);
            }
}

// Deep nesting and long keys and texts take the writer's longer ways.
TEST(StyledJsonWriter, DeepNestingAndLongKeysMatchToo)
{
    const std::string longKey(100, 'k'), longText(100, 't');
    Json::Value expected(Json::objectValue);
    Json::Value* at = &expected;
    std::string out;
    CStyledJsonWriter w(out);
    w.BeginObject();
    for (int depth = 0; depth < 14; ++depth) {
        (*at)[longKey] = longText;
        at = &(*at)["z"];
        w.Member(longKey, longText);
        w.Key("z");
        w.BeginObject();
    }
    (*at)["a"] = 1;
    w.Member("a", 1);
    for (int depth = 0; depth <= 14; ++depth) w.EndObject();
    w.Finish();
    EXPECT_EQ(out, Styled(expected));
}

} // namespace
