// Bottom board and UID tags against a simulated bottom-board programmer.
#include "devlink/BottomBoard.h"
#include "devlink/CmdExchange.h"
#include "support/DevTestUtil.h"
#include "progsim/SimFamily.h"

using progsim::FamilyScript;

namespace {

// Gives the tests a simulated ZT4100 site. Trace() turns the recorded commands into texts such as
// "163:0x20000100", command number and then tag, so a test can compare a whole sequence, its order
// included.
class BottomBoardTest : public SimSiteTest {
protected:
    void Configure(progsim::SimConfig& cfg) override { cfg.model = "ZT4100"; }
    std::vector<std::string> Trace() { return progsim::CommandTrace(Sim().Commands()); }
};

// Lays out a board answer as a 4-byte state followed by a 16-byte name field padded with zeros. A
// name of 16 characters fills the field and leaves no terminating zero.
std::vector<uint8_t> BoardData(uint32_t state, const std::string& name, size_t size = 20)
{
    std::vector<uint8_t> d = Words({state});
    d.resize(20, 0);
    std::memcpy(d.data() + 4, name.data(), std::min<size_t>(name.size(), 16));
    // The final size is applied last because the copy above relies on all 20 bytes being there. A
    // size of 19 then drops just the last byte of the name field.
    d.resize(size);
    return d;
}

} // namespace

TEST_F(BottomBoardTest, BoardAnswersDecideTheCheckAndTheUidQuestion)
{
    struct Case {
        uint32_t state;
        const char* name;
        int check;
        bool asksUid;
    } cases[] = {
        {0, "", 1, false},
        {1, "BtmBoard-KQ01", 2, true},
        {1, "BtmBoard-KQ02", 2, true},
        {1, "BtmBoard-XY99", -1, true},
    };
    // The cases share one site, so what an earlier case left behind has to be reset before the
    // next detection.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FamilyScript script;
        script.boardState = c.state;
        script.boardName = c.name;
        script.boardUid = 0x12345678ABCDull;
        progsim::PlayFamily(Sim(), script);
        // Clearing after the script is in place leaves only the commands of the detection in the
        // trace. The logs are cleared too, so that a line from an earlier case cannot satisfy a
        // check.
        Sim().ClearRecords();
        logs.Clear();
        // -1 marks a board that has not been read. The check returns the same -1 for an
        // unsupported name, so the last case also looks for the log line that tells the two apart.
        site.iBottomBoard = -1;
        EXPECT_EQ(CheckBottomBoardName(&link), -1) << "not read yet";
        ASSERT_EQ(DetectBottomBoard(&link), 0);
        EXPECT_EQ(site.iBottomBoard, int32_t(c.state));
        EXPECT_STREQ(site.szBottomName, c.name);
        std::vector<std::string> expect = {"163:0x20000100"};
        // The UID is asked for only after a state of 1. With state 0 the trace ends at the first
        // question.
        if (c.asksUid) expect.push_back("163:0x20000502");
        EXPECT_EQ(Trace(), expect);
        EXPECT_EQ(CheckBottomBoardName(&link), c.check);
        if (c.asksUid) {
            EXPECT_EQ(site.qwBottomUID, 0x12345678ABCDull);
            EXPECT_TRUE(logs.Has(std::string("Detect ") + c.name + " [12345678ABCD] in"));
        }
        if (c.check == -1) {
            EXPECT_TRUE(logs.Has("BtmBoardName=BtmBoard-XY99 is not support"));
        }
    }
}

TEST_F(BottomBoardTest, UidOfAllOnesIsNotReportedAndAFailedQuestionIsReturned)
{
    FamilyScript script;
    script.boardState = 1;
    script.boardName = "BtmBoard-KQ02";
    // With all 64 bits set, detection still returns 0, but no "Detect" line with a UID may appear.
    script.boardUid = ~0ull;
    progsim::PlayFamily(Sim(), script);
    ASSERT_EQ(DetectBottomBoard(&link), 0);
    EXPECT_FALSE(logs.Has("Detect "));

    // The status 7 given for the board tag must come back unchanged from DetectBottomBoard, and
    // the UID question must not follow the failed one.
    script.tagStatus[TAG_BOTTOM_BOARD] = 7;
    script.answerBoard = false;
    progsim::PlayFamily(Sim(), script);
    Sim().ClearRecords();
    EXPECT_EQ(DetectBottomBoard(&link), 7);
    EXPECT_TRUE(logs.Has("[Site:Sim01]Get bottom board information failed"));
    EXPECT_EQ(Trace(), std::vector<std::string>{"163:0x20000100"});
}

TEST_F(BottomBoardTest, ShortOrUnknownRequestsAreAnsweredSafely)
{
    // 19 bytes: the state is read, the name is not.
    std::vector<uint8_t> shortBoard = BoardData(1, "BtmBoard-KQ01", 19);
    // Four bytes take the terminating zero along. The old name shows that a block one byte short
    // leaves the field alone, although the state before it is stored and the result is 0.
    std::memcpy(site.szBottomName, "Old", 4);
    EXPECT_EQ(OnUIDTagRequest(&link, nullptr, TAG_BOTTOM_BOARD, 19, shortBoard.data()), 0);
    EXPECT_EQ(site.iBottomBoard, 1);
    EXPECT_STREQ(site.szBottomName, "Old");
    EXPECT_TRUE(logs.Has("[Site:Sim01]Exception occurs, Save bottom board information failed"));

    uint8_t three[3] = {1, 2, 3};
    // The 5 must survive, since three bytes are too few for the UID.
    site.qwBottomUID = 5;
    EXPECT_EQ(OnUIDTagRequest(&link, nullptr, TAG_BOTTOM_BOARD_UID, 3, three), 0);
    EXPECT_EQ(site.qwBottomUID, 5u);
    EXPECT_TRUE(logs.Has("Exception occurs, Save bottom board UID information failed"));

    // A tag the handler does not know gives -1, whereas short data under a known tag is logged and
    // gives 0.
    EXPECT_EQ(OnUIDTagRequest(&link, nullptr, 0x20000303, 3, three), -1);

    // A 16-byte name without its zero stays a text of 15 characters.
    std::vector<uint8_t> full = BoardData(1, "ABCDEFGHIJKLMNOP");
    EXPECT_EQ(OnUIDTagRequest(&link, nullptr, TAG_BOTTOM_BOARD, 20, full.data()), 0);
    EXPECT_STREQ(site.szBottomName, "ABCDEFGHIJKLMNO");
}

TEST_F(BottomBoardTest, UidStreamsAreReplacedNotAppended)
{
    // The lengths differ on purpose: appending would leave 6 bytes starting with 1, replacing
    // leaves 2 bytes starting with 9.
    uint8_t a[4] = {1, 2, 3, 4}, b[2] = {9, 8};
    EXPECT_EQ(OnUIDTagRequest(&link, nullptr, TAG_ALL_UID_DATA, 4, a), 0);
    EXPECT_EQ(OnUIDTagRequest(&link, nullptr, TAG_ALL_UID_DATA, 2, b), 0);
    ASSERT_EQ(site.allUidStream.GetLength(), 2u);
    EXPECT_EQ(site.allUidStream.GetData()[0], 9);
    EXPECT_EQ(site.dwAllUIDFlag, 1u);

    // The link's own processing stores the UID reply of a running command.
    std::vector<uint8_t> req = Words({TAG_UID_DATA, 3});
    // The request is the tag, the length 3 and then the three bytes. It is injected before DoCmd
    // because the link takes it in while that command runs, and it must get exactly one reply.
    req.insert(req.end(), {0xA1, 0xA2, 0xA3});
    Sim().InjectRequest(REQ_CUSTOM, req);
    ASSERT_EQ(DoCmd(0x7002, &link, nullptr, 0, nullptr), 0);
    ASSERT_EQ(site.uidStream.GetLength(), 3u);
    EXPECT_EQ(site.uidStream.GetData()[2], 0xA3);
    ASSERT_EQ(Sim().Replies().size(), 1u);
    EXPECT_EQ(Sim().Replies()[0].second.status, 0);
}
