// The one JSON parse of the system: texts nested deeper than the parser's
// limit fail with a log line instead of ending the program; ordinary texts
// and ordinary errors behave as JsonCpp's own parse.
#include "common/CSysLog.h"
#include "common/JsonText.h"
#include "support/LogTestUtil.h"

#include <gtest/gtest.h>

using namespace logtest;

namespace {
std::string Nested(int depth, const char* open, const char* close, const char* inner)
{
    std::string s;
    for (int i = 0; i < depth; ++i) s += open;
    s += inner;
    for (int i = 0; i < depth; ++i) s += close;
    return s;
}

class JsonTextTest : public LogFixture {
protected:
    bool Logged(const std::string& text) { return sink.Has(text, LOG_ERROR); }
    LogCapture sink;
};
} // namespace

TEST_F(JsonTextTest, DeepTextsFailWithALogLineOthersParse)
{
    struct Case {
        const char* name;
        std::string text;
        bool parses;
        bool refusedLine;   // the parser gave up on the text: logged
    };
    const Case cases[] = {
        {"object", "{\"a\":[1,2,{\"b\":\"c\"}]}", true, false},
        {"nesting at the limit", Nested(kJsonNestingLimit - 1, "[", "]", "1"), true, false},
        {"syntax error", "{\"a\":", false, false},
        {"open arrays past the limit", std::string(1004, '['), false, true},
        {"closed arrays past the limit", Nested(5000, "[", "]", ""), false, true},
        {"objects past the limit", Nested(2000, "{\"k\":", "}", "0"), false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sink.Clear();
        CLogMsg log;
        Json::Value root(123);
        std::string error;
        EXPECT_EQ(ParseJsonText(c.text.data(), c.text.size(), root, &log, &error), c.parses);
        EXPECT_EQ(Logged("JSON Text Refused (" + std::to_string(c.text.size()) + " Bytes): "), c.refusedLine);
        if (!c.parses) {
            EXPECT_FALSE(error.empty());
            EXPECT_TRUE(root.isNull());
        }
    }
    // Without a logger a refused text still only fails.
    Json::Value root;
    const std::string deep(1004, '[');
    EXPECT_FALSE(ParseJsonText(deep.data(), deep.size(), root));
}

TEST_F(JsonTextTest, EventWithDeepDataIsRefused)
{
    CSysLog log;
    CString out("old");
    EXPECT_EQ(log.MakeEvent("CMDDONE", CString(std::string(1004, '[')), out), 0);
    EXPECT_EQ(out, "old");
    EXPECT_TRUE(Logged("JSON Text Refused (1004 Bytes)"));
}
