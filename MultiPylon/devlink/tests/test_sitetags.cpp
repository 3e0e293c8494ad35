// The link's own handling of the per-socket tags: error codes into the site
// record and the report, adapter counters, counter blocks and serials.
#include "devlink/CDevNet.h"
#include "devlink/CmdExchange.h"
#include "devlink/SiteTags.h"
#include "support/DevTestUtil.h"
#include "support/RecordingLinkPorts.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <thread>

namespace {

// Puts the low byte first whatever the byte order of the host, as the serials tag expects its
// 64-bit values.
std::vector<uint8_t> Bytes64(std::initializer_list<uint64_t> values)
{
    std::vector<uint8_t> out;
    for (uint64_t v : values)
        for (int i = 0; i < 8; ++i) out.push_back(uint8_t(v >> (8 * i)));
    return out;
}

// Joins a link to a site record, a recording report and a log capture, so a test can send a tag
// and look at what reached each of them. Members are destroyed in reverse order, so the link
// outlives the record it points to; TearDown therefore detaches it first. The log sink is shared
// by the whole program and must be reset too, or later tests would log into a destroyed object.
class SiteTags : public ::testing::Test {
protected:
    void SetUp() override
    {
        site.strSN = "PSIM0009";
        site.strAlias = "Sim09";
        site.sktCount = 8;
        link.m_pSite = &site;
        ports.report = &report;
        link.SetPorts(&ports);
        CLogMsg::SetSink(&logs);
    }
    void TearDown() override
    {
        link.m_pSite = nullptr;
        CLogMsg::SetSink(nullptr);
    }
    // Through the link's custom-tag dispatch, as a programmer's request 163
    // reaches it.
    int32_t Tag(uint32_t tag, const std::vector<uint8_t>& data)
    {
        // Empty data is passed as a null pointer with length 0, so the handlers must check the
        // length before they read.
        return OnDeviceCustomTag(&link, &site, tag, uint32_t(data.size()), data.empty() ? nullptr : data.data());
    }

    CDevNet link;
    SITEINFO site;
    LinkPorts ports;
    RecordingSiteReport report;
    LogCapture logs;
};

} // namespace

TEST_F(SiteTags, ErrorCodesOfActiveSocketsWithoutErrorBecome4000AndGoToTheReport)
{
    // Socket 2 is switched off, so its code stays 0, while the zeros of the active sockets become
    // 0x4000. The log counts sockets from 1 and shows the active ones as bits: sockets 1, 3 and 4
    // give 1 + 4 + 8 = 0x0D. Just four codes were sent, so the mask and the reported count stop at
    // four.
    site.sktActive[1] = 0;
    link.m_dwCurCmd = 66;
    ASSERT_EQ(Tag(TAG_SKT_ERROR_CODES, Words({0, 0, 0, 0})), 0);
    EXPECT_EQ(std::vector<uint32_t>(site.sktErrCode, site.sktErrCode + 4),
              (std::vector<uint32_t>{0x4000, 0, 0x4000, 0x4000}));
    EXPECT_TRUE(logs.Has("[Site:Sim09]S[1]EC=0x4000 S[2]EC=0x0000 S[3]EC=0x4000 S[4]EC=0x4000 AdpEn:0x0D"));
    // They count once the command's answer has come.
    EXPECT_TRUE(report.Calls().empty());
    // The tag only queues the codes. This call, made when the command is over, passes them on if
    // its second argument says the answer came.
    HandOverCodeReports(&link, true);
    const auto calls = report.Calls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].sn, "PSIM0009");
    EXPECT_EQ(calls[0].count, 4);
    EXPECT_EQ(calls[0].codes, (std::vector<uint32_t>{0x4000, 0, 0x4000, 0x4000}));
    // The queue was emptied by the first call, so a repeated one must not count the same sockets
    // again.
    HandOverCodeReports(&link, true);
    EXPECT_EQ(report.Calls().size(), 1u) << "handed over once";
}

// A command cut short (its link lost before the answer) counts every socket
// failed in its job: the verdicts the programmer sent before are not counted.
TEST_F(SiteTags, ErrorCodesOfACommandWithoutItsAnswerAreNotCounted)
{
    link.m_dwCurCmd = 66;
    // Two sets of codes are waiting when the command ends, and the single call with false has to
    // drop both.
    ASSERT_EQ(Tag(TAG_SKT_ERROR_CODES, Words({0, 0x2074})), 0);
    ASSERT_EQ(Tag(TAG_SKT_ERROR_CODES, Words({0, 0})), 0);
    HandOverCodeReports(&link, false);
    EXPECT_TRUE(report.Calls().empty());
    EXPECT_TRUE(logs.Has("[Site:Sim09]Command=66 ended without its answer: the socket error codes it reported are "
                         "not counted"));
    HandOverCodeReports(&link, true);
    EXPECT_TRUE(report.Calls().empty()) << "dropped, not kept for the next command";
}

TEST_F(SiteTags, ErrorCodesOfInsertionCheckAndUidFetchAreNotCounted)
{
    // Two situations in which codes are no job result: command 57, and command 163 while the UID
    // fetch flag is set. For 163 the flag decides, as the end of the test shows.
    struct Case {
        uint32_t cmd;
        int uidFetch;
        const char* text;
    } cases[] = {{57, 0, "Doing Insertion Check, Do Not Need to Add the Result Counter To Report, AdpEn[0xFF]"},
                 {163, 1, "Doing CustomTag, Do Not Need to Add the Result Counter To Report, AdpEn[0xFF]"}};
    for (const Case& c : cases) {
        // Cleared for each case, so a text logged by the case before cannot satisfy the check.
        logs.Clear();
        link.m_dwCurCmd = c.cmd;
        link.m_bUIDFetch = c.uidFetch;
        ASSERT_EQ(Tag(TAG_SKT_ERROR_CODES, Words({0, 0x2074, 0, 0, 0, 0, 0, 0})), 0);
        EXPECT_TRUE(logs.Has(c.text)) << c.cmd;
        // Leaving the codes out of the count does not keep them out of the site record, which
        // still shows the error of socket 2.
        EXPECT_EQ(site.sktErrCode[1], 0x2074u);
    }
    EXPECT_TRUE(report.Calls().empty());
    // Handing over with true shows that nothing was queued; an empty report before this call would
    // not prove it.
    HandOverCodeReports(&link, true);
    EXPECT_TRUE(report.Calls().empty());
    // A custom command outside the UID fetch is a job's result.
    link.m_bUIDFetch = 0;
    // The current command is still 163 from the last case. With the flag cleared, the same tag is
    // now counted.
    ASSERT_EQ(Tag(TAG_SKT_ERROR_CODES, Words({0x2074})), 0);
    HandOverCodeReports(&link, true);
    EXPECT_EQ(report.Calls().size(), 1u);
}

TEST_F(SiteTags, ShortOrOversizedDataIsReadWithinItsLength)
{
    // Known values go in first, so that a partial write by a rejected tag would be visible.
    for (int i = 0; i < 8; ++i) site.sktErrCode[i] = 7;
    std::memset(site.adapters, 0x11, sizeof site.adapters);
    site.dwAdpRecCount = 5;
    const AdapterRecord before = site.adapters[0];
    std::vector<uint8_t> block(4 + 64, 0);
    block[0] = 2;  // two blocks announced, one sent
    // Short data is refused as a whole. Complete codes, pairs or blocks ahead of the gap are not
    // stored either: 6 bytes hold one full code, but sktErrCode[0] stays 7.
    struct Case {
        uint32_t tag;
        std::vector<uint8_t> data;
    } shortData[] = {
        {TAG_SKT_ERROR_CODES, {1, 2, 3, 4, 5, 6}},          // a code and a half
        {TAG_ADP_COUNTER, {}},                              // no count
        {TAG_ADP_COUNTER, Words({3, 10, 20, 11, 21})},      // three pairs announced, two sent
        {TAG_ADP_COUNTER_BLOCKS, {1, 0}},                   // head cut short
        {TAG_ADP_COUNTER_BLOCKS, block},
        {TAG_ADP_SERIALS, std::vector<uint8_t>(63, 0)},     // eight serials less a byte
    };
    for (const Case& c : shortData) {
        EXPECT_EQ(Tag(c.tag, c.data), -1) << std::hex << c.tag << " " << c.data.size();
        EXPECT_EQ(site.sktErrCode[0], 7u);
        EXPECT_EQ(site.dwAdpRecCount, 5u);
        EXPECT_EQ(std::memcmp(&site.adapters[0], &before, sizeof before), 0);
    }
    EXPECT_TRUE(report.Calls().empty());

    // More than eight codes: the first eight are taken.
    link.m_dwCurCmd = 66;
    // None of the nine codes is zero, so none is replaced by 0x4000. The eighth, 0x2001, must land
    // in the last slot, and the ninth must not be written past the array.
    ASSERT_EQ(Tag(TAG_SKT_ERROR_CODES, Words({1, 2, 3, 4, 5, 6, 7, 0x2001, 0x2002})), 0);
    EXPECT_EQ(site.sktErrCode[7], 0x2001u);
    HandOverCodeReports(&link, true);
    EXPECT_EQ(report.Calls().at(0).count, 8);
}

TEST_F(SiteTags, AdapterCountersFillUpToEightRecords)
{
    // The data is a 32-bit count followed by pairs of current and limit, so pair i starts at byte
    // 4 + 8 * i. Ten announced pairs are no error: eight are stored and the record count is cut to
    // 8.
    struct Case {
        std::vector<uint8_t> data;
        uint32_t records;
    } cases[] = {
        {Words({0}), 0},
        {Words({2, 100, 5000, 7, 6000}), 2},
        {Words({10, 1, 11, 2, 12, 3, 13, 4, 14, 5, 15, 6, 16, 7, 17, 8, 18, 9, 19, 10, 20}), 8},
    };
    for (const Case& c : cases) {
        // Zeroed before each case, so the all-ones values checked below must have been written by
        // the handler.
        std::memset(site.adapters, 0, sizeof site.adapters);
        ASSERT_EQ(Tag(TAG_ADP_COUNTER, c.data), 0);
        EXPECT_EQ(site.dwAdpRecCount, c.records);
        for (uint32_t i = 0; i < 8; ++i) {
            if (i < c.records) {
                EXPECT_EQ(site.adapters[i].current, Word(c.data, 4 + 8 * i));
                EXPECT_EQ(site.adapters[i].limit, Word(c.data, 8 + 8 * i));
                // This tag carries no failure count, so the field is marked with all ones instead
                // of 0, which would read as a real count.
                EXPECT_EQ(site.adapters[i].failCount, 0xFFFFFFFFu);
            } else {
                EXPECT_EQ(site.adapters[i].limit, 0xFFFFFFFFu) << i;
                EXPECT_EQ(site.adapters[i].serial, ~0ull) << i;
            }
        }
    }
}

TEST_F(SiteTags, CounterBlocksAndSerials)
{
    // The count is the first byte of a 4-byte head. The other three are filled to show that they
    // are not read as part of it: the result must be two blocks.
    std::vector<uint8_t> data = {2, 0xAA, 0xBB, 0xCC};
    for (uint32_t b = 0; b < 2; ++b) {
        // A block is 64 bytes long, but its fields take 13: three 32-bit words and the flag byte.
        // The second block is found only if the reader steps by 64, past the filler.
        std::vector<uint8_t> block = Words({100 + b, 1000 + b, 3 + b});
        block.push_back(uint8_t(0x40 + b));
        block.resize(64, 0xEE);
        data.insert(data.end(), block.begin(), block.end());
    }
    ASSERT_EQ(Tag(TAG_ADP_COUNTER_BLOCKS, data), 0);
    EXPECT_EQ(site.dwAdpRecCount, 2u);
    EXPECT_EQ(site.adapters[1].current, 101u);
    EXPECT_EQ(site.adapters[1].limit, 1001u);
    EXPECT_EQ(site.adapters[1].failCount, 4u);
    EXPECT_EQ(site.adapters[1].flag, 0x41);
    // Records beyond the announced count are set to all ones, so the rest of a longer earlier
    // table cannot remain.
    EXPECT_EQ(site.adapters[2].limit, 0xFFFFFFFFu);

    // The last serial uses its top byte, so a value cut to 32 bits would fail.
    ASSERT_EQ(Tag(TAG_ADP_SERIALS, Bytes64({1, 2, 3, 4, 5, 6, 7, 0xAD00000000000008ull})), 0);
    EXPECT_EQ(site.adapters[0].serial, 1u);
    EXPECT_EQ(site.adapters[7].serial, 0xAD00000000000008ull);
    EXPECT_EQ(site.adapters[1].current, 101u);  // the counters stay
}

// The link's thread fills the records while the operation window and the
// remote-control server read them on theirs: a reader gets one whole reply,
// never the count of one and the records of another.
TEST_F(SiteTags, AdapterTableReadWhileTheLinkWritesIsOneWholeReply)
{
    // Builds a reply in which every record has the same current. The two replies used pair count 2
    // with current 1 and count 8 with current 2, so a mix of them can be recognised from the
    // count.
    auto blocks = [](uint8_t count, uint32_t current) {
        std::vector<uint8_t> data = {count, 0, 0, 0};
        for (uint8_t b = 0; b < count; ++b) {
            std::vector<uint8_t> block = Words({current, 1000, 0});
            block.push_back(0);
            block.resize(64, 0);
            data.insert(data.end(), block.begin(), block.end());
        }
        return data;
    };
    const std::vector<uint8_t> two = blocks(2, 1), eight = blocks(8, 2);
    // Sent before the thread starts, so the first read already finds one of the two replies.
    ASSERT_EQ(Tag(TAG_ADP_COUNTER_BLOCKS, two), 0);

    std::atomic<bool> stop{false};
    std::thread linkThread([&] {
        for (int i = 0; !stop; ++i) Tag(TAG_ADP_COUNTER_BLOCKS, i % 2 ? two : eight);
    });
    int torn = 0;
    for (int i = 0; i < 2000; ++i) {
        // Count and records come from one call, which returns a copy. Reading the fields of the
        // site one by one would let a new reply in between.
        const AdapterTable t = site.Adapters();
        const uint32_t expected = t.count == 2 ? 1 : 2;
        for (uint32_t k = 0; k < 8; ++k) {
            const bool inReply = k < t.count;
            // Records past the count must hold all ones. With count 2, a current of 2 in the third
            // record would be left over from the reply with eight.
            if (t.records[k].current != (inReply ? expected : 0xFFFFFFFFu)) ++torn;
        }
    }
    // The thread uses the link and local data, so it is stopped and joined before the result is
    // checked and the test ends.
    stop = true;
    linkThread.join();
    EXPECT_EQ(torn, 0);
}
