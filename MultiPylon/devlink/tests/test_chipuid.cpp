// Chip UIDs of a site's sockets: the all-UID fetch, the UID of one socket
// for the serial-number host, and the link's per-socket chip table.
#include "devlink/ChipUID.h"
#include "devlink/CmdExchange.h"
#include "common/CSerial.h"
#include "progsim/SimFamily.h"
#include "support/DevTestUtil.h"

#include <gtest/gtest.h>

namespace {

// Copies the bytes without consuming them. An empty stream gives an empty vector, and GetData is
// not called for it.
std::vector<uint8_t> Unread(const CSerial& s)
{
    return s.GetLength() ? std::vector<uint8_t>(s.GetData(), s.GetData() + s.GetLength()) : std::vector<uint8_t>();
}

// Counts the recorded commands that split as custom commands and carry this tag; the others are
// passed over.
size_t CustomCommands(progsim::SimSite& sim, uint32_t tag)
{
    size_t n = 0;
    for (const auto& c : sim.Commands()) {
        uint32_t t = 0;
        std::vector<uint8_t> data;
        if (progsim::SplitCustom(c, t, data) && t == tag) ++n;
    }
    return n;
}

// An all-UID block: size, masks, eight slots.
std::vector<uint8_t> Block(uint16_t size, uint8_t first, uint8_t second, size_t slotBytes)
{
    // The slot size is stored low byte first, so 300 becomes 0x2C, 0x01. The slot bytes count up
    // from 0, which lets a test tell from the values which slot was copied.
    std::vector<uint8_t> b = {uint8_t(size), uint8_t(size >> 8), first, second};
    for (size_t i = 0; i < slotBytes; ++i) b.push_back(uint8_t(i));
    return b;
}

using ChipUID = SimSiteTest;

} // namespace

TEST_F(ChipUID, OneFetchServesEverySocketWithoutFurtherCommands)
{
    // The simulator counts sockets from 0 and FetchChipUIDForSN from 1, so this is the UID of
    // socket 3.
    Sim().SetChipUID(2, {0xDE, 0xAD, 0xBE, 0xEF, 0x00, 0x01, 0x02, 0x03});
    CSerial block;
    ASSERT_EQ(FetchAllSKTChipUID(&link, &block), 0);
    EXPECT_EQ(link.m_bUIDFetch, 0);
    EXPECT_EQ(site.dwAllUIDFlag, 1u);
    const std::vector<uint8_t> got = Unread(block);
    // Four header bytes and eight slots of 8 bytes make 68.
    ASSERT_EQ(got.size(), 4u + 8 * 8);
    EXPECT_EQ(got[0], 8);
    EXPECT_EQ(got[2], 0xFF);
    EXPECT_EQ(got[3], 0xFF);

    // With the records emptied here, the empty command list after the loop proves that all eight
    // sockets were served from the stored block.
    Sim().ClearRecords();
    for (int s = 1; s <= 8; ++s) {
        CSerial out;
        ASSERT_EQ(FetchChipUIDForSN(&link, &out, s), 0) << s;
        // Each answer starts with two 16-bit values, both 8 here, followed by the eight UID bytes,
        // 12 bytes in all.
        std::vector<uint8_t> expect = {8, 0, 8, 0};
        const auto uid = Sim().ChipUID(s - 1);
        expect.insert(expect.end(), uid.begin(), uid.end());
        EXPECT_EQ(Unread(out), expect) << s;
    }
    EXPECT_TRUE(Sim().Commands().empty());
}

TEST_F(ChipUID, MalformedBlocksAndMissingUidsFail)
{
    // The field "appended" is the length of the output after the failure. A refused socket has
    // already left 4 bytes there, so a caller must go by the result and not by the length. The
    // mask 0xFB has bit 2 clear, which is socket 3, and a clear bit in either mask is enough to
    // refuse it. A block of 63 slot bytes misses 8 * 8 by one, while 300 * 8 = 2400 agrees with
    // its header and fails later.
    struct Case {
        std::vector<uint8_t> block;
        int socket;
        const char* text;
        size_t appended;
    } cases[] = {
        {Block(8, 0xFF, 0xFB, 64), 3, "Site[Sim01] SKT[3] Get UID Failed", 4},
        {Block(8, 0xFB, 0xFF, 64), 3, "Site[Sim01] SKT[3] Get UID Failed", 4},
        {Block(8, 0xFF, 0xFF, 0), 1, "Please Check TAG_FETCH_ALLCHIPUID Execute Successfully, TagDataSize:4", 0},
        {Block(0, 0xFF, 0xFF, 0), 1, "TagDataSize:4", 0},
        {Block(0, 0xFF, 0xFF, 5), 1, "Please Check TAG_FETCH_ALLCHIPUID Execute Successfully, UIDSize:0,UIDDataSize:5", 0},
        {Block(8, 0xFF, 0xFF, 63), 1, "UIDSize:8,UIDDataSize:63", 0},
        {Block(300, 0xFF, 0xFF, 2400), 1, nullptr, 4},  // larger than any UID
    };
    for (const Case& c : cases) {
        logs.Clear();
        // Setting the block and its flag by hand makes the fetch work from these bytes instead of
        // asking the programmer.
        site.allUidStream = CSerial(c.block.data(), uint32_t(c.block.size()));
        site.dwAllUIDFlag = 1;
        CSerial out;
        EXPECT_EQ(FetchChipUIDForSN(&link, &out, c.socket), -1);
        if (c.text) {
            EXPECT_TRUE(logs.Has(c.text)) << c.text;
        }
        EXPECT_EQ(out.GetLength(), c.appended);
    }
    // The socket the masks allow is served from the same block.
    const std::vector<uint8_t> b = Block(8, 0xFF, 0xFB, 64);
    site.allUidStream = CSerial(b.data(), uint32_t(b.size()));
    CSerial out;
    ASSERT_EQ(FetchChipUIDForSN(&link, &out, 2), 0);
    // Socket 2 has its slot at (2 - 1) * 8 = 8 behind the header, hence the values 8 to 15.
    EXPECT_EQ(Unread(out), (std::vector<uint8_t>{8, 0, 8, 0, 8, 9, 10, 11, 12, 13, 14, 15}));
    EXPECT_TRUE(Sim().Commands().empty());
}

TEST_F(ChipUID, SingleSocketRequestWithoutBlock)
{
    // With the flag at 0 there is no block to serve from, so the fetch has to send one
    // TAG_FETCH_CHIPUID command for the socket.
    ASSERT_EQ(site.dwAllUIDFlag, 0u);
    CSerial out;
    ASSERT_EQ(FetchChipUIDForSN(&link, &out, 4), 0);
    std::vector<uint8_t> expect = {8, 0, 8, 0};
    const auto uid = Sim().ChipUID(3);
    expect.insert(expect.end(), uid.begin(), uid.end());
    EXPECT_EQ(Unread(out), expect);
    EXPECT_EQ(CustomCommands(Sim(), TAG_FETCH_CHIPUID), 1u);

    // A programmer that rejects the tag: its result, logged as a warning.
    Sim().SetChipPresent(4, false);
    CSerial none;
    EXPECT_EQ(FetchChipUIDForSN(&link, &none, 5), 1);
    EXPECT_EQ(none.GetLength(), 0u);
    bool warned = false;
    // Has() is given a text only, so the lines are walked here to check the level together with
    // the text.
    for (const auto& [level, text] : logs.lines)
        warned |= level == 1 && text.find("Driver not support to fetch Unique ID") != std::string::npos;
    EXPECT_TRUE(warned);
}

TEST_F(ChipUID, ChipTableTakesUidTextsAndLabels)
{
    Sim().SetChipUID(0, {0x01, 0xAB, 0xCD, 0xEF, 0x10, 0x32, 0x54, 0x76});
    Sim().SetChipPresent(6, false);  // no UID read there
    // An entry made beforehand shows that a socket without a UID keeps its old text instead of
    // being emptied.
    link.m_mapSktChip[6].uid = "KEPT";
    ASSERT_EQ(GetSocketUIDList(&link, &site, 0, 0, true), 0);
    // The size is checked before the entries are read, because operator[] would itself create a
    // missing one. The keys run from 0 to 7 and the socket numbers from 1 to 8.
    ASSERT_EQ(link.m_mapSktChip.size(), 8u);
    // Each byte becomes two upper-case hex digits, and the leading zero of 0x01 is kept.
    EXPECT_EQ(link.m_mapSktChip[0].uid, "01ABCDEF10325476");
    EXPECT_EQ(link.m_mapSktChip[6].uid, "KEPT");
    for (int i = 0; i < 8; ++i) EXPECT_EQ(link.m_mapSktChip[i].socketNumber, i + 1);

    // With false as the last argument the number 1234 becomes the label text of entry 3, and its
    // UID from the first call stays.
    ASSERT_EQ(GetSocketUIDList(&link, &site, 3, 1234, false), 0);
    EXPECT_EQ(link.m_mapSktChip[3].snLabel, "1234");
    EXPECT_EQ(link.m_mapSktChip[3].uid.IsEmpty(), false);
    EXPECT_EQ(GetSocketUIDList(&link, &site, 9, 1, false), 0);  // no such socket: nothing made
    EXPECT_EQ(link.m_mapSktChip.size(), 8u);
}

TEST_F(ChipUID, SiteWithoutAllUidTagStillNumbersItsSockets)
{
    // All commands 163 are answered with 2, so the fetch for all sockets fails. The list call
    // still returns 0 and makes eight numbered entries with empty UIDs.
    Sim().SetHandler(163, [](progsim::Exchange& ex) { ex.Answer(2); });
    ASSERT_EQ(GetSocketUIDList(&link, &site, 0, 0, true), 0);
    EXPECT_TRUE(logs.Has("Driver not support to fetch UID in one time"));
    ASSERT_EQ(link.m_mapSktChip.size(), 8u);
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(link.m_mapSktChip[i].socketNumber, i + 1);
        EXPECT_TRUE(link.m_mapSktChip[i].uid.IsEmpty());
    }
    // The fetch flag has to be back at 0 after a failure as well as after a success.
    EXPECT_EQ(link.m_bUIDFetch, 0);
}
