/*
 * Checks the parsing of hexadecimal and decimal id lists, and the search of a chip description for
 * the element that lists an algorithm id. The description tests share the Parse helper, which
 * attaches a capturing logger, writes the XML into a temporary program folder and runs the parser
 * on that file. The parser's result has three values here: 1 for a match, 0 when nothing usable is
 * found, and -1 when an attribute has bad syntax.
 */
#include "support/BufTestUtil.h"
#include "project/ChipInfoExt.h"

#include <gtest/gtest.h>

using namespace buftest;

TEST(IdList, SyntaxAndMatching)
{
    // The second argument of ParseIdList below is 1, so numbers are read as hexadecimal. A failing
    // list keeps the items read before the error: "10, 11" stops at the space and leaves one
    // range. A trailing comma adds no item, while a leading one does.
    struct Case {
        const char* text;
        int ok;
        size_t ranges;
    } cases[] = {
        {"1A00-1AFF,2B03", 1, 2},
        {"", 1, 0},
        {"5,", 1, 1},
        {",5", 1, 2},   // the empty item before the comma is 0
        {"0x10", 0, 0},
        {"10, 11", 0, 1},
        {"20-10", 0, 0},
        {"g", 0, 0},
        {"0000000000000000-FFFFFFFFFFFFFFFF", 1, 1},    // 33 characters, last item
        {"0000000000000000-FFFFFFFFFFFFFFFF,1", 0, 0},  // the same before a comma
        {"1,0000000000000000-00000000000000FF", 1, 2},
    };
    for (const Case& c : cases) {
        IdList ids;
        EXPECT_EQ(ParseIdList(c.text, 1, ids), c.ok) << c.text;
        EXPECT_EQ(ids.size(), c.ranges) << c.text;
    }
    IdList ids;
    ASSERT_EQ(ParseIdList("1A00-1AFF,2B03", 1, ids), 1);
    EXPECT_EQ(IsInIdList(ids, 0x1A80), 1);
    EXPECT_EQ(IsInIdList(ids, 0x2B03), 1);
    EXPECT_EQ(IsInIdList(ids, 0x2B04), 0);
    IdList dec;
    // With 0 as second argument the numbers are decimal, so "10" gives 10 and not 16, and the
    // letter in "1A" is an error.
    ASSERT_EQ(ParseIdList("10-12", 0, dec), 1);
    EXPECT_EQ(dec[0].start, 10u);
    EXPECT_EQ(ParseIdList("1A", 0, dec), 0);
    int err = 0;
    // Empty text is the number 0 without an error, which agrees with the empty item in ",5" above.
    EXPECT_EQ(ParseHex("", 0, &err), 0u);
    EXPECT_EQ(err, 0);
}

namespace {
int Parse(ProgramFolder& pf, const std::string& xml, uint32_t algo, ChipInfoExtRecord& rec, CapturedLog& log)
{
    rec.logger = &log;
    return ParseChipInfoExt(rec, pf.WriteFile("chip.extdata", xml).c_str(), algo);
}
} // namespace

TEST(ChipInfoExt, RelocationOfTheMatchingElement)
{
    ProgramFolder pf;
    // Id 0x21 is listed twice, inside 20-2F and again as a single id in a later element with
    // FileAddr 1. Reading back 0x100 shows which element was taken.
    const std::string xml = "<?xml version=\"1.0\"?><Other/>"
                            "<ChipInfoExt Algo=\"1-5\"/>"
                            "<ChipInfoExt Algo=\"10,20-2F\"><Relocation FileType=\"Hex\" FileAddr=\"100\" "
                            "BufferAddr=\"8000000\" Length=\"ffff\"/></ChipInfoExt>"
                            "<ChipInfoExt Algo=\"21\"><Relocation FileAddr=\"1\"/></ChipInfoExt>"
                            "<Outer><ChipInfoExt Algo=\"99\"/></Outer>";
    ChipInfoExtRecord rec;
    CapturedLog log;
    EXPECT_EQ(Parse(pf, xml, 0x21, rec, log), 1);
    EXPECT_EQ(rec.relocate, 1u);
    EXPECT_EQ(rec.fileType, "Hex");
    EXPECT_EQ(rec.fileAddr, 0x100u);
    EXPECT_EQ(rec.bufferAddr, 0x8000000u);
    EXPECT_EQ(rec.length, 0xFFFFu);   // the first element listing the id decides
    EXPECT_TRUE(log.Has("Parsing Buffer XML: "));

    ChipInfoExtRecord plain;
    // A value left from earlier use must not survive: the element for 1-5 has no Relocation, so
    // the address goes back to 0.
    plain.fileAddr = 7;
    EXPECT_EQ(Parse(pf, xml, 3, plain, log), 1);
    EXPECT_EQ(plain.relocate, 0u);
    EXPECT_EQ(plain.fileAddr, 0u);

    ChipInfoExtRecord none;
    EXPECT_EQ(Parse(pf, xml, 0x99, none, log), 0);   // nested deeper: not found
    // A tag that is never closed counts as nothing found (0), not as a syntax error (-1).
    EXPECT_EQ(Parse(pf, "<ChipInfoExt Algo=\"1\"", 1, none, log), 0);
    none.logger = nullptr;
    EXPECT_EQ(ParseChipInfoExt(none, (pf.root + "/missing.extdata").c_str(), 1), 0);
}

TEST(ChipInfoExt, SyntaxErrors)
{
    ProgramFolder pf;
    struct Case {
        const char* xml;
        const char* message;
    } cases[] = {
        {"<ChipInfoExt Algo=\"0x10\"/>", "Parse XML failed: Algo invalid"},
        {"<ChipInfoExt Algo=\"1 0\"/>", "Parse XML failed: Algo invalid"},
        {"<ChipInfoExt Algo=\"9-1\"/>", "Parse XML failed: Algo invalid"},
        {"<ChipInfoExt Algo=\"1\"><Relocation FileAddr=\"0x10\"/></ChipInfoExt>",
         "ParserXML Fail: Get Relocation FileAddr Error Attribute=0x10"},
        {"<ChipInfoExt Algo=\"1\"><Relocation FileAddr=\"10\" BufferAddr=\"1 \"/></ChipInfoExt>",
         "ParserXML Fail: Get Relocation BufferAddr Error Attribute=1 "},
        {"<ChipInfoExt Algo=\"1\"><Relocation Length=\"-1\"/></ChipInfoExt>",
         "ParserXML Fail: Get Relocation Length Error Attribute=-1"},
    };
    for (const Case& c : cases) {
        ChipInfoExtRecord rec;
        CapturedLog log;
        EXPECT_EQ(Parse(pf, c.xml, 1, rec, log), -1) << c.xml;
        // Exactly two lines are expected, with the error second. The ASSERT ends the test before a
        // missing line could be indexed.
        ASSERT_EQ(log.lines.size(), 2u) << c.xml;
        EXPECT_EQ(log.lines[1].level, LOG_ERROR);
        EXPECT_EQ(log.lines[1].text, c.message);
    }
}
