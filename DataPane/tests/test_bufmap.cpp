// The buffer-map XML: number lists, choosing the description, reading the
// buffers, the chip file with its companion, and the written text.
#include "DataPane/CBufMapXml.h"
#include "DataPane/CMultiBuf.h"
#include "support/DataPaneTestSupport.h"

#include <gtest/gtest.h>
#include <tinyxml.h>

namespace {

// One list text with the inclusive ranges it must give. For an invalid text ranges stays empty and
// is not compared.
struct ListCase {
    const char* text;
    bool valid;
    std::vector<std::pair<uint64_t, uint64_t>> ranges;
};

TEST(BufMapNumbers, RangeLists)
{
    const std::string long31(31, 'A'), long32(32, 'A');
    // Numbers are hexadecimal without a prefix, and a single number is a range of itself. An empty
    // item or low bound counts as 0, so ",5" gives 0 and 5 and "-5" gives 0 to 5, but a trailing
    // comma adds no item. Spaces, a second dash and a reversed range are refused.
    const ListCase cases[] = {
        {"0,FFFF", true, {{0, 0}, {0xFFFF, 0xFFFF}}},
        {"10-1F,40", true, {{0x10, 0x1F}, {0x40, 0x40}}},
        {",5", true, {{0, 0}, {5, 5}}},
        {"0,FF,", true, {{0, 0}, {0xFF, 0xFF}}},
        {"", true, {}},
        {"ff-FF", true, {{0xFF, 0xFF}}},
        {"0x15", false, {}},
        {"1 ,2", false, {}},
        {"20-10", false, {}},
        {"1-2-3", false, {}},
        {"-5", true, {{0, 5}}},
        {"1FFFFFFFFFFFFFFFF", true, {{0xFFFFFFFFFFFFFFFFull, 0xFFFFFFFFFFFFFFFFull}}},   // wraps at 64 bits
    };
    for (const auto& c : cases) {
        std::vector<tAddrRange> list;
        bool ok = CBufMapXml::ParseRangeList(c.text, &list);
        ASSERT_EQ(ok, c.valid) << c.text;
        if (!ok) continue;
        // Fatal on purpose: the loop below indexes both lists by the same i.
        ASSERT_EQ(list.size(), c.ranges.size()) << c.text;
        for (size_t i = 0; i < list.size(); ++i) {
            EXPECT_EQ(list[i].low, c.ranges[i].first) << c.text;
            EXPECT_EQ(list[i].high, c.ranges[i].second) << c.text;
        }
    }
    // Only an item followed by a comma is limited to 31 characters.
    std::vector<tAddrRange> list;
    EXPECT_TRUE(CBufMapXml::ParseRangeList((long31 + ",1").c_str(), &list));
    EXPECT_FALSE(CBufMapXml::ParseRangeList((long32 + ",1").c_str(), &list));
    EXPECT_TRUE(CBufMapXml::ParseRangeList(("1," + long32).c_str(), &list));

    ASSERT_TRUE(CBufMapXml::ParseRangeList("10-1F,40", &list));
    // 0x15 lies inside 10-1F and 0x40 is a range of one value, while 0x20 is one past the
    // inclusive end 0x1F.
    EXPECT_TRUE(CBufMapXml::RangeListContains(list, 0x15));
    EXPECT_TRUE(CBufMapXml::RangeListContains(list, 0x40));
    EXPECT_FALSE(CBufMapXml::RangeListContains(list, 0x20));
}

// The description most tests start from: it serves algorithms 0x10 to 0x1F and 0x40, and its two
// buffers touch without overlapping, 0 to 0xFFFF and 0x10000 to 0x1FFFF. Tests rely on these
// numbers and one replaces the second range by its text, so a change here reaches them too.
const char* const kPane =
    "<DataPane Algo=\"10-1F,40\" BufNum=\"2\">"
    "<Buffer Name=\"Code\" AddrRange=\"0,FFFF\"/>"
    "<Buffer Name=\"Data\" AddrRange=\"10000,1FFFF\" OrgValue=\"FF\"/>"
    "</DataPane>";

// One XML text, how it is loaded and what must come of it. buffers is the count left in the set
// afterwards, checked for failed loads as well.
struct DocCase {
    const char* name;
    std::string xml;
    uint32_t algo;
    bool fromText;
    int result;
    size_t buffers;
    const char* logLine;   // the single error line expected, or null for none
};

// Wraps the attributes under test in an otherwise valid description of one buffer, so that a
// failure can be put down to them. Passing pane replaces the Algo and BufNum attributes together.
std::string OneBuffer(const std::string& attrs, const std::string& pane = "Algo=\"1\" BufNum=\"1\"")
{
    return "<DataPane " + pane + "><Buffer Name=\"B\" " + attrs + "/></DataPane>";
}

TEST(BufMapXml, DocumentCases)
{
    // An algorithm that no element lists gives -1 without a log line; a malformed attribute gives
    // -1 with one. In the case where a bad Algo stops the search, the second element would match
    // algorithm 2, so the -1 shows that the search does not go on past the bad one.
    const DocCase cases[] = {
        {"algo in range", kPane, 0x15, false, 0, 2, nullptr},
        {"algo outside", kPane, 0x20, false, -1, 0, nullptr},
        {"from text ignores Algo", kPane, 0x99, true, 0, 2, nullptr},
        {"one pair", OneBuffer("AddrRange=\"0-FF\""), 1, false, -1, 0, "Parse XML failed: AddrRange invalid"},
        {"three pairs", OneBuffer("AddrRange=\"0,FF,1FF\""), 1, false, -1, 0, "Parse XML failed: AddrRange invalid"},
        {"trailing comma", OneBuffer("AddrRange=\"0,FF,\""), 1, false, 0, 1, nullptr},
        {"no AddrRange", OneBuffer(""), 1, false, -1, 0, "Parse XML failed: AddrRange invalid"},
        {"bad OrgValue", OneBuffer("AddrRange=\"0,F\" OrgValue=\"0xFF\""), 1, false, -1, 0,
         "Parse XML failed: OrgValue include invalid char"},
        {"Algo with prefix", OneBuffer("AddrRange=\"0,F\"", "Algo=\"0x1\" BufNum=\"1\""), 1, false, -1, 0,
         "Parse XML failed: Algo invalid"},
        {"empty BufNum", OneBuffer("AddrRange=\"0,F\"", "Algo=\"1\""), 1, false, -1, 0,
         "Load XML failed: BufNum is empty"},
        {"empty BufNum from text", OneBuffer("AddrRange=\"0,F\"", "Algo=\"1\""), 1, true, -1, 0,
         "Load XML failed: BufNum is empty"},
        {"no Buffer child", "<DataPane Algo=\"1\" BufNum=\"0\"/>", 1, false, 0, 0, nullptr},
        {"first element other", "<Other/><DataPane Algo=\"1\" BufNum=\"1\"><Buffer AddrRange=\"0,1\"/></DataPane>", 1,
         false, 0, 1, nullptr},
        {"second pane matches",
         "<DataPane Algo=\"1\" BufNum=\"1\"><Buffer AddrRange=\"0,1\"/></DataPane>"
         "<DataPane Algo=\"2\" BufNum=\"2\"><Buffer AddrRange=\"0,1\"/><Buffer AddrRange=\"2,3\"/></DataPane>",
         2, false, 0, 2, nullptr},
        {"bad Algo stops the search",
         "<DataPane Algo=\"x\" BufNum=\"1\"/><DataPane Algo=\"2\" BufNum=\"1\"><Buffer AddrRange=\"0,1\"/></DataPane>",
         2, false, -1, 0, "Parse XML failed: Algo invalid"},
        {"no DataPane", "<Other/>", 1, false, -1, 0, nullptr},
    };
    for (const auto& c : cases) {
        LogCapture log{support::kDetached};
        CMultiBuf set;
        set.m_logger = &log;
        TiXmlDocument doc;
        doc.Parse(c.xml.c_str());
        // Rules out a slip in the test's own XML: the failures expected below must come from
        // LoadBufferMap, not from the parser.
        ASSERT_FALSE(doc.Error()) << c.name;
        EXPECT_EQ(CBufMapXml::LoadBufferMap(set, doc, c.algo, c.fromText), c.result) << c.name;
        EXPECT_EQ(set.m_buffers.size(), c.buffers) << c.name;
        if (c.logLine) {
            // Must be fatal, since lines[0] is read next.
            ASSERT_EQ(log.lines.size(), 1u) << c.name;
            EXPECT_EQ(log.lines[0].level, 2) << c.name;
            EXPECT_EQ(log.lines[0].text, c.logLine) << c.name;
        } else {
            EXPECT_TRUE(log.lines.empty()) << c.name;
        }
    }
}

TEST(BufMapXml, BufferFields)
{
    CMultiBuf set;
    TiXmlDocument doc;
    // The four buffers differ in their optional attributes: none at all, all of them, Show alone,
    // and an address range written as two pairs with an empty Show.
    doc.Parse("<DataPane Algo=\"15\" BufNum=\"4\" BufSelect=\"3\">"
              "<Buffer Name=\"Code\" AddrRange=\"0,FFFF\"/>"
              "<Buffer Name=\"Data\" AddrRange=\"10000,1FFFF\" OrgValue=\"1FF\" Style=\"Word\" Show=\"true\"/>"
              "<Buffer Name=\"Hidden\" AddrRange=\"20000,20000\" Show=\"no\"/>"
              "<Buffer Name=\"Pairs\" AddrRange=\"30000-30010,40000-40010\" Show=\"\"/>"
              "</DataPane>");
    ASSERT_EQ(CBufMapXml::LoadBufferMap(set, doc, 0x15, false), 0);
    ASSERT_EQ(set.m_buffers.size(), 4u);
    // Taken from BufSelect; without a load the member starts as 1.
    EXPECT_EQ(set.m_selected, 3);
    const tBufInfo& code = *set.m_buffers[0];
    EXPECT_EQ(code.Name, "Code");
    EXPECT_EQ(code.start, 0u);
    EXPECT_EQ(code.end, 0xFFFFu);
    EXPECT_EQ(code.OrgValue, 0);
    EXPECT_EQ(code.Style, "Byte");
    EXPECT_EQ(code.Show, 1);
    // The find and fill ranges start out as the buffer's whole range, so they have to be set again
    // whenever start and end are read.
    EXPECT_EQ(code.findStart, 0u);
    EXPECT_EQ(code.findEnd, 0xFFFFu);
    EXPECT_EQ(code.fillEnd, 0xFFFFu);
    const tBufInfo& data = *set.m_buffers[1];
    // OrgValue is one byte, so of 1FF only the low eight bits stay: FF.
    EXPECT_EQ(data.OrgValue, 0xFF);
    EXPECT_EQ(data.Style, "Word");
    EXPECT_EQ(data.Show, 1);
    EXPECT_EQ(data.findPos, 0x10000u);
    // "no" hides the buffer, while "true" above and the empty text below both leave it shown.
    EXPECT_EQ(set.m_buffers[2]->Show, 0);
    EXPECT_EQ(set.m_buffers[3]->Show, 1);
    // Start and end are the low bounds of the two pairs.
    EXPECT_EQ(set.m_buffers[3]->start, 0x30000u);
    EXPECT_EQ(set.m_buffers[3]->end, 0x40000u);

    // Reading again replaces the list; a failure leaves it empty.
    TiXmlDocument bad;
    // A lone number makes one pair where two are needed, so this load fails after the four buffers
    // above were held.
    bad.Parse(OneBuffer("AddrRange=\"0\"", "Algo=\"15\" BufNum=\"1\"").c_str());
    EXPECT_EQ(CBufMapXml::LoadBufferMap(set, bad, 0x15, false), -1);
    EXPECT_TRUE(set.m_buffers.empty());
}

// Gives each test its own folder, log and set. The set is declared after the log and so is
// destroyed first, which keeps its logger pointer valid for its whole life. Log lines add up over
// several Load calls in one test.
class ChipXml : public ::testing::Test {
protected:
    int Load(const std::string& path, uint32_t algo)
    {
        set.m_logger = &log;
        return CBufMapXml::LoadChipXml(set, CString(path), algo);
    }
    TempDir dir;
    LogCapture log{support::kDetached};
    CMultiBuf set;
};

TEST_F(ChipXml, NoMatchAndNoCompanionGivesEmptySet)
{
    std::string path = dir.File("chip.xml", kPane);
    EXPECT_EQ(Load(path, 0x15), 0);
    EXPECT_EQ(set.m_buffers.size(), 2u);
    // LoadBufferMap answers -1 for this same algorithm; LoadChipXml turns the missing match into
    // success with no buffers, and the two held from the load before are gone.
    EXPECT_EQ(Load(path, 0x20), 0);
    EXPECT_TRUE(set.m_buffers.empty());
    EXPECT_EQ(Load(dir / "missing.xml", 0x15), 0);
    EXPECT_TRUE(set.m_buffers.empty());
    EXPECT_TRUE(log.lines.empty());
}

TEST_F(ChipXml, CompanionServesWhenTheFileHasNoMatch)
{
    std::string path = dir.File("chip.xml", kPane);
    // The companion has the chip file's name with the extension extdata. Its Algo is 0x20, which
    // the chip file's list leaves out, so the buffer found can only come from here.
    dir.File("chip.extdata", "<DataPane Algo=\"20\" BufNum=\"1\"><Buffer Name=\"Ext\" AddrRange=\"0,FF\"/></DataPane>");
    ASSERT_EQ(Load(path, 0x20), 0);
    ASSERT_EQ(set.m_buffers.size(), 1u);
    EXPECT_EQ(set.m_buffers[0]->Name, "Ext");
    // A backslash path reaches the same files.
    std::string win = path;
    for (auto& ch : win) if (ch == '/') ch = '\\';
    ASSERT_EQ(Load(win, 0x20), 0);
    EXPECT_EQ(set.m_buffers.size(), 1u);
}

TEST_F(ChipXml, OrderOfBuffersIsChecked)
{
    std::string xml = kPane;
    // Moves the second buffer's start from 0x10000 to 0xFFFF, the first one's last address. Ends
    // are inclusive, so the two would share one byte: a start equal to the previous end is already
    // refused. 11 is the length of the replaced text.
    xml.replace(xml.find("10000,1FFFF"), 11, "FFFF,1FFFF");
    std::string path = dir.File("chip.xml", xml);
    EXPECT_EQ(Load(path, 0x15), -1);
    ASSERT_EQ(log.lines.size(), 2u);
    EXPECT_EQ(log.lines[0].level, 2);
    EXPECT_EQ(log.lines[0].text, "请注意，填入XML的Buffer信息第二个Buffer的起始地址要大于前一个Buffer的结束地址");
    EXPECT_EQ(log.lines[1].text, "Buffer[1] Name=Data, 起始地址为0xFFFF,上一个Buffer的结束地址为0xFFFF");
    // Both buffers are still in the set although the load failed, unlike a bad attribute, which
    // leaves the list empty.
    EXPECT_EQ(set.m_buffers.size(), 2u);
}

TEST_F(ChipXml, MalformedFileLogsThreeLinesAndSkipsCompanion)
{
    std::string path = dir.File("chip.xml", "<DataPane BufNum=\"1\">\n<Buffer");
    // This companion would match 0x15, so the -1 below shows that it is not consulted once the
    // chip file fails to parse.
    dir.File("chip.extdata", kPane);
    set.m_buffers.push_back(std::make_unique<tBufInfo>());   // a held set survives a file that does not load
    EXPECT_EQ(Load(path, 0x15), -1);
    ASSERT_EQ(log.lines.size(), 3u);
    EXPECT_EQ(log.lines[0].text, "Load XML failed: " + path);
    // rfind with position 0 tests for a prefix; the rest of the line is the parser's own wording
    // and is not pinned down.
    EXPECT_EQ(log.lines[1].text.rfind("ErrMsg: ", 0), 0u);
    EXPECT_EQ(log.lines[2].text.rfind("Error At Line:", 0), 0u);
    EXPECT_EQ(set.m_buffers.size(), 1u);
}

TEST_F(ChipXml, CheckFindsTheElementWithoutReadingBuffers)
{
    std::string path = dir.File("chip.xml", kPane);
    EXPECT_EQ(CBufMapXml::CheckChipXml(set, CString(path), 0x40), 0);
    // 0x41 is one past the single value 40 in the list, so neither the chip file nor a companion
    // answers yet.
    EXPECT_EQ(CBufMapXml::CheckChipXml(set, CString(path), 0x41), -1);
    // The element has no Buffer child, yet the check accepts it, because only Algo has to match.
    dir.File("chip.extdata", "<DataPane Algo=\"41\" BufNum=\"1\"/>");
    EXPECT_EQ(CBufMapXml::CheckChipXml(set, CString(path), 0x41), 0);
    // The companion goes by the name of the file asked for, so chip.extdata does not help
    // none.xml. Here the result is -1, where LoadChipXml gives 0 for a missing file.
    EXPECT_EQ(CBufMapXml::CheckChipXml(set, CString(dir / "none.xml"), 0x41), -1);
    EXPECT_TRUE(set.m_buffers.empty());
    EXPECT_TRUE(log.lines.empty());
}

TEST(BufMapWriter, TextAndRoundTrip)
{
    CMultiBuf set;
    TiXmlDocument doc;
    doc.Parse(kPane);
    ASSERT_EQ(CBufMapXml::LoadBufferMap(set, doc, 0x15, false), 0);
    // Numbers are written in upper-case hexadecimal without prefix or padding, and lines end in CR
    // LF. Algo is not written, so the text can only be read back by the path that ignores it,
    // LoadFromText.
    const std::string expected =
        "<DataPane BufNum = \"2\">\r\n"
        "<Buffer Name = \"Code\" AddrRange = \"0,FFFF\" OrgValue = \"0\" Style = \"Byte\" Show = \"TRUE\"></Buffer>\r\n"
        "<Buffer Name = \"Data\" AddrRange = \"10000,1FFFF\" OrgValue = \"FF\" Style = \"Byte\" Show = \"TRUE\"></Buffer>\r\n"
        "</DataPane>\r\n";
    CString text = CBufMapXml::Serialize(set);
    EXPECT_EQ(text.str(), expected);

    // Names with markup, quotes and line breaks still read back as they were.
    set.m_buffers[0]->Name = "a\"<&>'b\tc\r\nd";
    set.m_buffers[1]->Style = "W\"ord";
    // Show was 1 after loading, so a writer or reader that dropped it would be noticed in the
    // comparison below.
    set.m_buffers[1]->Show = 0;
    text = CBufMapXml::Serialize(set);
    CMultiBuf back;
    ASSERT_EQ(CBufMapXml::LoadFromText(back, text), 0);
    ASSERT_EQ(back.m_buffers.size(), 2u);
    for (size_t i = 0; i < 2; ++i) {
        EXPECT_EQ(back.m_buffers[i]->Name, set.m_buffers[i]->Name);
        EXPECT_EQ(back.m_buffers[i]->Style, set.m_buffers[i]->Style);
        EXPECT_EQ(back.m_buffers[i]->start, set.m_buffers[i]->start);
        EXPECT_EQ(back.m_buffers[i]->end, set.m_buffers[i]->end);
        EXPECT_EQ(back.m_buffers[i]->OrgValue, set.m_buffers[i]->OrgValue);
        EXPECT_EQ(back.m_buffers[i]->Show, set.m_buffers[i]->Show);
    }
    // Text that does not parse leaves the held set alone.
    EXPECT_EQ(CBufMapXml::LoadFromText(back, "<DataPane"), -1);
    EXPECT_EQ(back.m_buffers.size(), 2u);
}

TEST(BufMapWriter, FixedChecksumList)
{
    CMultiBuf set;
    TiXmlDocument doc;
    doc.Parse(kPane);
    ASSERT_EQ(CBufMapXml::LoadBufferMap(set, doc, 0x15, false), 0);
    // With no checksum set on any buffer the text is empty, without even the list's frame.
    EXPECT_EQ(CBufMapXml::ChksumFixInfo(set), "");
    tBufInfo& data = *set.m_buffers[1];
    data.chkStart = 0x10000;
    data.chkSize = 0x100;
    strcpy(data.chkName, "CRC32");
    // One buffer with a checksum is enough to bring out the whole list: Code has none and still
    // gets an entry, with an empty Type and zeros.
    EXPECT_EQ(CBufMapXml::ChksumFixInfo(set).str(),
              "\"Checksum\":[\r\n"
              "{\"Type\":\"\",\"Name\":\"Code\",\"RangeStart\":\"0x0\",\"Size\":\"0x0\"},"
              "{\"Type\":\"CRC32\",\"Name\":\"Data\",\"RangeStart\":\"0x10000\",\"Size\":\"0x100\"}"
              "\r\n]\r\n");
    set.m_buffers[0]->Name = "Q\"\\";
    // The quote and the backslash in the name must each come out with a backslash before them, or
    // the JSON string would end early. Find gives -1 when the text is absent.
    EXPECT_NE(CBufMapXml::ChksumFixInfo(set).Find("\"Name\":\"Q\\\"\\\\\""), -1);
}

} // namespace
