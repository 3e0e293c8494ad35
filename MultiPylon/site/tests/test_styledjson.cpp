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

} // namespace
