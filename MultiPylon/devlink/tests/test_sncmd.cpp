// Serial-number commands against a simulated programmer.
#include "common/CSerial.h"
#include "devlink/CmdExchange.h"
#include "support/DevTestUtil.h"
#include "devlink/SNCommands.h"
#include "common/ReturnCodes.h"

using progsim::Exchange;

// Mode 0 means no serial-number setting goes down: the call still returns 0, but no command is
// sent and the link's mode word stays as it was.
TEST_F(SimSiteTest, SNConfigGoesDownOnlyWithAModeAndSetsTheWordOnSuccess)
{
    CProjInfo& project = GProjInfo();
    // 4 differs from both project modes used here (0 and 2), so an unwanted write to the word
    // would show.
    link.m_dwSNMode = 4;
    project.m_chipSN.m_mode = 0;
    Sim().ClearRecords();
    EXPECT_EQ(DownloadSNConfig(project, &link), 0);
    EXPECT_TRUE(Sim().Commands().empty());
    EXPECT_EQ(link.m_dwSNMode, 4u);

    project.m_chipSN.m_mode = 2;
    // The expected payload comes from the same Serial() call on the project's settings, so the
    // test follows the stream layout instead of fixing its bytes.
    CSerial expect;
    project.m_chipSN.Serial(expect);
    EXPECT_EQ(DownloadSNConfig(project, &link), 0);
    ASSERT_EQ(Sim().Commands().size(), 1u);
    EXPECT_EQ(Sim().Commands()[0].cmd, 24u);
    EXPECT_EQ(Sim().Commands()[0].param, std::vector<uint8_t>(expect.GetData(), expect.GetData() + expect.GetLength()));
    EXPECT_EQ(link.m_dwSNMode, 2u);
    project.m_chipSN.m_mode = 0;
}

TEST_F(SimSiteTest, RefusedSNSettingsLeaveTheModeWordAsItWas)
{
    // DownloadSNConfig and SetMultiDirectMode both send command 24, so this one handler refuses
    // both calls below.
    Sim().SetHandler(24, [](Exchange& ex) { ex.Answer(5); });
    CProjInfo& project = GProjInfo();
    project.m_chipSN.m_mode = 1;
    link.m_dwSNMode = 4;
    EXPECT_EQ(DownloadSNConfig(project, &link), rcode::download::kFailed);
    EXPECT_EQ(link.m_dwSNMode, 4u);
    EXPECT_TRUE(logs.Has("[Site:Sim01]Download SN Config Error: Command Execute, ErrCode=5"));

    // Success would have set the word to 0, so a word still at 4 shows that it changes only once
    // the command is accepted.
    EXPECT_EQ(SetMultiDirectMode(&link, 0), rcode::download::kFailed);
    EXPECT_EQ(link.m_dwSNMode, 4u);
    project.m_chipSN.m_mode = 0;
}

TEST_F(SimSiteTest, MultiDirectModeWords)
{
    // Enable 1 and 2 both send the word 4, but only 1 writes the log line; enable 0 sends 0.
    struct Case {
        uint32_t enable;
        uint32_t sent;
        bool line;
    } cases[] = {{1, 4, true}, {2, 4, false}, {0, 0, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.enable);
        Sim().ClearRecords();
        logs.Clear();
        // 7 is none of the words sent, so the later check passes only if the call stored the word
        // itself.
        link.m_dwSNMode = 7;
        ASSERT_EQ(SetMultiDirectMode(&link, c.enable), 0);
        ASSERT_EQ(Sim().Commands().size(), 1u);
        EXPECT_EQ(Sim().Commands()[0].cmd, 24u);
        EXPECT_EQ(Sim().Commands()[0].param, Words({c.sent}));
        EXPECT_EQ(link.m_dwSNMode, c.sent);
        EXPECT_EQ(logs.Has("[Site:Sim01] Set MultiDirectMode Enable"), c.line);
    }
}

TEST_F(SimSiteTest, SNTagsAndListsCarryTheirExactBytes)
{
    Sim().ClearRecords();
    EXPECT_EQ(SendSNFlagTag(&link), 0);
    EXPECT_EQ(SendUIDMode(&link, 3), 0);
    // An empty list is still sent: its payload is the count alone, 4 bytes holding 0.
    EXPECT_EQ(SendSNVerifyList({}, &link), 0);
    EXPECT_EQ(SendSNVerifyList({{{1, 2, 3}}, {{4, 5, 0xFFFFFFFF}}}, &link), 0);
    auto cmds = Sim().Commands();
    ASSERT_EQ(cmds.size(), 4u);
    for (const auto& c : cmds) EXPECT_EQ(c.cmd, 163u);
    // Each parameter is a tag word, the payload's length in bytes, then the payload.
    EXPECT_EQ(cmds[0].param, Words({0x20000120, 4, 1}));
    EXPECT_EQ(cmds[1].param, Words({0x20000301, 4, 3}));
    EXPECT_EQ(cmds[2].param, Words({0x20000305, 4, 0}));
    // Two entries of three words plus the count make 7 words, hence the length 28.
    EXPECT_EQ(cmds[3].param, Words({0x20000305, 28, 2, 1, 2, 3, 4, 5, 0xFFFFFFFF}));
}

TEST_F(SimSiteTest, MultiDirectSerialNumbersAreTheStreamsUnreadBytes)
{
    CSerial sn;
    // Seven bytes go in (1 + 4 + 1 + 1); reading the first leaves six, with the 32-bit value
    // lowest byte first.
    sn << uint8_t(9) << uint32_t(0x11223344) << uint8_t(1) << uint8_t(2);
    uint8_t first = 0;
    sn >> first;  // already read: not sent
    Sim().ClearRecords();
    ASSERT_EQ(DownloadMultiDirectSN(sn, &link), 0);
    // Sending does not consume the stream, so the second download below still has the same six
    // bytes to send.
    EXPECT_EQ(sn.GetLength(), 6u);
    ASSERT_EQ(Sim().Commands().size(), 1u);
    EXPECT_EQ(Sim().Commands()[0].cmd, 35u);
    EXPECT_EQ(Sim().Commands()[0].param, (std::vector<uint8_t>{0x44, 0x33, 0x22, 0x11, 1, 2}));
    EXPECT_TRUE(logs.Has("[Site:Sim01]Download MultiDirect SN, DataSize:6"));

    Sim().SetHandler(35, [](Exchange& ex) { ex.Answer(3); });
    EXPECT_EQ(DownloadMultiDirectSN(sn, &link), rcode::download::kFailed);
    EXPECT_TRUE(logs.Has("[Site:Sim01]Download MultiDirect SN Error: Command Execute, ErrCode=3"));
}
