/*
 * Drives CMakeDetail through whole makes and through its single steps, with the simulated card
 * standing in for hardware. A test scripts the card, runs MakeMcard or the steps ParseJob,
 * ScanFiles, ProgramCard and VerifyCard in that order, and then compares the recorded tags, the
 * card's content, the log lines and the return code. The tag order is part of what is checked, so
 * adding or moving a card command in the make will change the expected lists.
 */
#include "MmcTestRig.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace mmctag;

TEST(MmcChipInfo, AcceptsTheChipAndRefusesBrokenJson)
{
    MmcTestRig rig;
    EXPECT_EQ(rig.detail.SetChipInfo(R"({"Name":"KLM8G1","Type":"eMMC","Pack":"BGA153","Manu":"Sam","Adapter":"AE-1",)"
                                     R"("Version":"12","ChipID":"1A2B","SkbID":"ff"})"),
              0);
    EXPECT_EQ(rig.detail.Chip().name, "KLM8G1");
    EXPECT_EQ(rig.detail.Chip().version, 12u);
    // ChipID and SkbID are read as hexadecimal even without a 0x prefix, while Version is decimal.
    EXPECT_EQ(rig.detail.Chip().chipID, 0x1A2Bu);
    EXPECT_EQ(rig.detail.Chip().skbID, 0xFFu);
    EXPECT_EQ(rig.detail.SetChipInfo("{\"Name\":"), -1);
    EXPECT_EQ(rig.detail.SetChipInfo(nullptr), -1);
}

// Partition names are matched with regard to case, and one that is not accepted falls back to the
// user area, as RPMB and boot1 do here. Unreadable JSON or an unusable file gives -1, a missing or
// unknown platform -2. The QJMBN path is only noted at this stage: x.qjmbn does not exist, and
// parsing still succeeds.
TEST(MmcJob, ParseCases)
{
    MmcTestRig rig;
    const std::string a = rig.File("a.bin", std::string(600, 'a'));
    struct Case {
        std::string json;
        int result;
        size_t records;
        uint32_t partition;
        const char* line;
    } cases[] = {
        {MmcTestRig::Job({}), 0, 0, 0, nullptr},
        {MmcTestRig::Job({{a, "0x100000", "RPMB"}}), 0, 1, mmc::PART_USER, nullptr},
        {MmcTestRig::Job({{a, "0x0", "GPP3"}}), 0, 1, mmc::PART_GPP1 + 2, nullptr},
        {MmcTestRig::Job({{a, "0x0", "boot1"}}), 0, 1, mmc::PART_USER, nullptr},
        {MmcTestRig::Job({{rig.dir / "missing.bin", "0x0", "USER"}}), -1, 0, 0, "Open File: "},
        {MmcTestRig::Job({{rig.dir.str(), "0x0", "USER"}}), -1, 0, 0, "Open File: "},
        {R"({"Platform":"Other"})", -2, 0, 0, "Platform Not Support, Only SeperatedBin is supported now"},
        {R"({"Files":[]})", -2, 0, 0, "Platform Not Support"},
        {"{not json", -1, 0, 0, nullptr},
        {MmcTestRig::Job({}, ",\"QJMBN\":\"x.qjmbn\""), 0, 0, 0, "QJMBN File : x.qjmbn"},
    };
    for (const Case& c : cases) {
        // Clearing the log stops a line from an earlier case satisfying this one. The records are
        // not cleared here, so each parse must replace them itself.
        rig.lines.clear();
        EXPECT_EQ(rig.detail.ParseJob(c.json.c_str()), c.result) << c.json;
        ASSERT_EQ(rig.detail.Records().size(), c.records) << c.json;
        if (c.records) {
            EXPECT_EQ(rig.detail.Records()[0].partition, c.partition);
            EXPECT_EQ(rig.detail.Records()[0].size, 600u);
            // The end is rounded up to whole 512-byte blocks: 600 bytes need two, which gives
            // 1024.
            EXPECT_EQ(rig.detail.Records()[0].endAddr, rig.detail.Records()[0].loadAddr + 1024);
        }
        if (c.line) {
            EXPECT_TRUE(rig.Logged(c.line)) << c.json;
        }
    }
}

TEST(MmcMake, EmptyJobMakesACardWithNothingToProgram)
{
    MmcTestRig rig;
    EXPECT_EQ(rig.detail.MakeMcard(MmcTestRig::Job({}).c_str(), ""), 0);
    // Even without files one write is made, inside its own pair of partition enter and leave. The
    // result is sent after the card has been closed.
    EXPECT_EQ(rig.Tags(), (std::vector<uint32_t>{CARD_INIT, CARD_INFO, PART_ENTER, WRITE_BLOCKS, PART_LEAVE, CARD_CLOSE,
                                                 MAKE_RESULT}));
    EXPECT_EQ(rig.card.MakeResult(), 0);
    EXPECT_TRUE(rig.Logged("Make master card successfully"));
}

TEST(MmcMake, SegmentsAreWrittenAndVerifiedInTheCommandOrder)
{
    MmcTestRig rig;
    rig.Settings(1, 1, 3);
    // Data sits only in the first and the fifth MiB. The three between them hold nothing but 0xFF
    // and should be skipped, which leaves two segments and so two verify commands.
    std::string bytes(5u << 20, '\xFF');   // erased content 0xFF
    bytes.replace(100, 5, "hello");
    bytes.replace((4u << 20) + 7, 3, "abc");
    const std::string f = rig.File("img.bin", bytes);
    ASSERT_EQ(rig.detail.MakeMcard(MmcTestRig::Job({{f, "0x200000", "BOOT1"}}).c_str(), ""), 0);
    const auto rec = rig.card.Record();
    std::vector<uint32_t> tags = rig.Tags();
    const std::vector<uint32_t> head{CARD_INIT, CARD_INFO, PART_ENTER, WRITE_BLOCKS, PART_LEAVE, CARD_ERASE, PART_ENTER};
    ASSERT_GE(tags.size(), head.size());
    // Only the opening seven commands are compared exactly; the number of writes after them
    // depends on how the data is cut up.
    EXPECT_EQ(std::vector<uint32_t>(tags.begin(), tags.begin() + long(head.size())), head);
    EXPECT_EQ(rig.card.LastMakePos(), 3u);
    EXPECT_EQ(tags.back(), MAKE_RESULT);
    EXPECT_EQ(tags[tags.size() - 2], CARD_CLOSE);
    for (const auto& c : rec)
        if (c.tag == WRITE_BLOCKS) {
            // The 8 bytes come on top of the data, so the limit applies to the data alone.
            EXPECT_LE(c.length, 8u + MAX_WRITE);
        }
    EXPECT_EQ(std::count(tags.begin(), tags.end(), VERIFY_BLOCKS), 2);
    EXPECT_EQ(rig.card.Read(mmc::PART_BOOT1, 0x200000 + 100, 5), std::vector<uint8_t>({'h', 'e', 'l', 'l', 'o'}));
    EXPECT_EQ(rig.card.Read(mmc::PART_BOOT1, 0x200000 + (4u << 20) + 7, 3), std::vector<uint8_t>({'a', 'b', 'c'}));
    // Only the two 1 MiB chunks holding data went to the card.
    EXPECT_LE(rig.card.BlocksHeld(), 2u * 2048 + 256);
}

TEST(MmcMake, InitAndInfoFailures)
{
    {
        MmcTestRig rig;
        // When initialising fails there is no open card, so neither a close nor a result is sent
        // and the code goes straight back to the caller.
        rig.card.FailTag(CARD_INIT, 0x55);
        EXPECT_EQ(rig.detail.MakeMcard(MmcTestRig::Job({}).c_str(), ""), 0x55);
        EXPECT_EQ(rig.Tags(), std::vector<uint32_t>{CARD_INIT});
        EXPECT_FALSE(rig.Logged("Make master card failed"));
    }
    {
        MmcTestRig rig;
        // From here on the card is open, so a failure still has to close it and report the result,
        // in that order.
        rig.card.FailTag(CARD_INFO, 0x66);
        EXPECT_EQ(rig.detail.MakeMcard(MmcTestRig::Job({}).c_str(), ""), 0x66);
        EXPECT_EQ(rig.Tags(), (std::vector<uint32_t>{CARD_INIT, CARD_INFO, CARD_CLOSE, MAKE_RESULT}));
        EXPECT_EQ(rig.card.MakeResult(), 0x66);
        EXPECT_TRUE(rig.Logged("Make master card failed"));
    }
    {
        MmcTestRig rig;
        EXPECT_EQ(rig.detail.MakeMcard("{]", ""), -1);
        EXPECT_TRUE(rig.Logged("MakeMcard: Parser Parameters Failed"));
        // The result is sent even though the card was never initialised.
        EXPECT_EQ(rig.Tags(), std::vector<uint32_t>{MAKE_RESULT});
    }
}

TEST(MmcDeviceTags, LogProgressAndCardInformation)
{
    MmcTestRig rig;
    std::vector<uint8_t> info(291, 7);
    EXPECT_EQ(CMakeDetail::OnDeviceTag(nullptr, &rig.detail, CARD_INFO, 291, info.data()), 0);
    std::vector<uint8_t> other(290, 9);
    // Card information of another length is ignored but still answered with 0, so the first byte
    // remains 7.
    EXPECT_EQ(CMakeDetail::OnDeviceTag(nullptr, &rig.detail, CARD_INFO, 290, other.data()), 0);
    EXPECT_EQ(rig.detail.CardInfo()[0], 7);
    const char text[] = "100%s done %n";
    EXPECT_EQ(CMakeDetail::OnDeviceTag(nullptr, &rig.detail, DEVICE_LOG, sizeof text, reinterpret_cast<const uint8_t*>(text)), 0);
    // The device's text must reach the log as it is and never be used as a format string, or %s
    // and %n would read and write through arguments that do not exist.
    EXPECT_EQ(rig.lines.back(), "100%s done %n");
    // A text without its zero ends with the data.
    EXPECT_EQ(CMakeDetail::OnDeviceTag(nullptr, &rig.detail, DEVICE_LOG, 3, reinterpret_cast<const uint8_t*>("abcdef")), 0);
    EXPECT_EQ(rig.lines.back(), "abc");
    // Two little-endian 32-bit values, 5 and 9.
    const uint8_t pr[8] = {5, 0, 0, 0, 9, 0, 0, 0};
    EXPECT_EQ(CMakeDetail::OnDeviceTag(nullptr, &rig.detail, DEVICE_PROGRESS, 8, pr), 0);
    EXPECT_EQ(rig.progress.back(), std::make_pair(5u, 9u));
    // A tag the builder does not handle is answered with 1, the same answer the rig gives for a
    // tag without a handler.
    EXPECT_EQ(CMakeDetail::OnDeviceTag(nullptr, &rig.detail, 0x10000105, 8, pr), 1);
}

TEST(MmcMake, DeviceTagsDuringTheMakeReachTheCallbacks)
{
    MmcTestRig rig;
    rig.card.SetDeviceTags(true);
    const std::string f = rig.File("a.bin", std::string(2048, 'x'));
    ASSERT_EQ(rig.detail.MakeMcard(MmcTestRig::Job({{f, "0x0", "USER"}}).c_str(), ""), 0);
    EXPECT_TRUE(rig.Logged("Card in socket 1 initialised"));
    EXPECT_NE(std::find(rig.progress.begin(), rig.progress.end(), std::make_pair(4u, 0u)), rig.progress.end());
}

TEST(MmcVerify, FirstSegmentFailureLeavesThePartitionAndPassesTheCode)
{
    MmcTestRig rig;
    const std::string f = rig.File("a.bin", std::string(2048, 'x'));
    rig.card.FailTag(VERIFY_BLOCKS, 0x21);
    EXPECT_EQ(rig.detail.MakeMcard(MmcTestRig::Job({{f, "0x0", "GPP1"}}).c_str(), ""), 0x21);
    EXPECT_TRUE(rig.Logged("Verify File Failed"));
    EXPECT_FALSE(rig.Logged("Verify File Pass"));
    auto tags = rig.Tags();
    auto v = std::find(tags.begin(), tags.end(), VERIFY_BLOCKS);
    ASSERT_NE(v, tags.end());
    // The partition has to be left even after a failed verify, directly after the failing command.
    EXPECT_EQ(*(v + 1), PART_LEAVE);
    EXPECT_EQ(rig.card.MakeResult(), 0x21);
}

TEST(MmcVerify, DataChangedOnTheCardFailsTheCrc)
{
    MmcTestRig rig;
    const std::string f = rig.File("a.bin", std::string(2048, 'x'));
    rig.card.FailTag(VERIFY_BLOCKS, 0, 0);   // nothing scripted: the CRC decides
    ASSERT_EQ(rig.detail.ParseJob(MmcTestRig::Job({{f, "0x0", "USER"}}).c_str()), 0);
    ASSERT_EQ(rig.detail.ScanFiles(), 0);
    ASSERT_EQ(rig.detail.ProgramCard(), 0);
    EXPECT_EQ(rig.detail.VerifyCard(), 0);
    // The mismatch is made on the builder's side: the expected CRC changes by one bit while the
    // card keeps the bytes it was given. The VerifyCard call before it shows that the two agreed.
    rig.detail.Records()[0].segs[0].crc ^= 1;
    EXPECT_EQ(rig.detail.VerifyCard(), 3);
}
