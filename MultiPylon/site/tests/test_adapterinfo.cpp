// The adapter information record of the socket query and the adapter
// counter report of the "Adapter Counter" window.
#include "devlink/SITEINFO.h"
#include "site/AdapterCounterText.h"
#include "site/AdapterInfoRecord.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

// Builds a full reply by byte offset. The ID sits low byte first at 0 and the serial text starts
// at 2. The pins are 16-bit words from 38 on, so 64 of them end at 38 + 2 * 64 = 166, the size of
// the buffer. Bytes not set here stay 0.
std::vector<uint8_t> InfoBytes()
{
    std::vector<uint8_t> b(166, 0);
    b[0] = 0x34;
    b[1] = 0x12;
    std::memcpy(&b[2], "SKT08", 5);
    b[9] = 3;
    b[10] = 8;
    b[11] = 24;
    b[12] = 1;
    b[13] = 15;
    const uint32_t limit = 100000, current = 700, fail = 5;
    std::memcpy(&b[14], &limit, 4);
    std::memcpy(&b[18], &current, 4);
    std::memcpy(&b[24], &fail, 4);
    b[38] = 0xFF;   // PD00 not connected
    b[39] = 0xFF;
    b[40] = 0;      // PD01 is pin 0
    b[41] = 0;
    // 38 + 126 = 164 is the low byte of the last pin word. Its high byte at 165 stays 0, so the
    // word reads 40.
    b[38 + 2 * 63] = 40;   // PD63 is pin 40
    return b;
}

TEST(AdapterInfoRecord, FieldsPinsAndShortOrLongReplies)
{
    const std::vector<uint8_t> b = InfoBytes();
    AdapterInfoRecord r = AdapterInfoRecord::Parse(b.data(), b.size());
    EXPECT_EQ(r.adapterId, 0x1234);
    EXPECT_EQ(r.serial, "SKT08");
    EXPECT_EQ(r.version, 3);
    EXPECT_EQ(r.sites, 8);
    EXPECT_EQ(r.DateText(), "240115");
    EXPECT_EQ(r.limitCount, 100000u);
    EXPECT_EQ(r.currentCount, 700u);
    EXPECT_EQ(r.failCount, 5u);
    EXPECT_EQ(AdapterInfoRecord::PinText(r.pins[0]), "NC");
    EXPECT_EQ(AdapterInfoRecord::PinText(r.pins[1]), "0");
    EXPECT_EQ(AdapterInfoRecord::PinText(r.pins[63]), "40");

    // Cut after the counters: the pins read as 0. A longer reply is cut at 166 bytes.
    r = AdapterInfoRecord::Parse(b.data(), 28);
    // The fail counter fills bytes 24 to 27, so 28 is the shortest length that still holds it
    // whole.
    EXPECT_EQ(r.failCount, 5u);
    EXPECT_EQ(r.pins[0], 0);
    std::vector<uint8_t> longer = b;
    longer.resize(4096, 0xEE);
    EXPECT_EQ(AdapterInfoRecord::Parse(longer.data(), longer.size()).pins[63], 40);
    // A serial string filling its seven bytes stays within them.
    std::memcpy(&longer[2], "ABCDEFG", 7);
    // No terminator follows the seven letters: the next byte is the version, 3, and a read running
    // on would add it to the text.
    EXPECT_EQ(AdapterInfoRecord::Parse(longer.data(), longer.size()).serial, "ABCDEFG");
    EXPECT_EQ(AdapterInfoRecord::Parse(nullptr, 0).adapterId, 0);
}

TEST(AdapterCounterText, FourSocketsOnScreenEightInTheFile)
{
    SITEINFO site;
    site.strSN = "PSIM0001";
    site.strAlias = "Site1";
    site.iBottomBoard = 1;
    std::strcpy(site.szBottomName, "BB8");
    site.qwBottomUID = 0xAB;
    for (int k = 0; k < 8; ++k) {
        site.adapters[k].current = 10u + uint32_t(k);
        site.adapters[k].limit = 1000;
        site.adapters[k].failCount = uint32_t(k);
        site.adapters[k].serial = 0xAB;
    }
    // The record count limits the screen form to four sockets, while the file form lists all eight
    // regardless.
    site.dwAdpRecCount = 4;
    const auto screen = AdapterCounterText::Lines({&site}, AdapterCounterText::Form::Screen);
    const auto file = AdapterCounterText::Lines({&site}, AdapterCounterText::Form::File);
    const std::string stars(72, '*');
    // Three heading lines, two for the site, one per socket and a blank line at the end.
    ASSERT_EQ(screen.size(), 3u + 2u + 4u + 1u);
    ASSERT_EQ(file.size(), 3u + 2u + 8u + 1u);
    EXPECT_EQ(screen[0], stars);
    EXPECT_EQ(screen[1], "********************  Adapter Counter Information   ********************");
    EXPECT_EQ(screen[3], "SiteSN:PSIM0001         , Alias:Site1");
    EXPECT_EQ(screen[4], "BottomBoard : BB8 [ 00000000000000AB ]");
    EXPECT_EQ(file[4], "BottomBoard : BB8 [ AB ]");
    EXPECT_EQ(screen[5], "    SKT1 [ 00000000000000AB ] Current:10      , Limited:1000    , FailCount:0       ");
    EXPECT_EQ(file[12], "    SKT8 [ AB ] Current:17      , Limited:1000    , FailCount:7       ");
    EXPECT_EQ(screen.back(), "");

    site.iBottomBoard = 0;
    // The flag decides, not the name: szBottomName still holds "BB8" here.
    EXPECT_EQ(AdapterCounterText::Lines({&site}, AdapterCounterText::Form::Screen)[4], "BottomBoard : None");
    EXPECT_EQ(AdapterCounterText::Lines({}, AdapterCounterText::Form::Screen).size(), 3u);
}

TEST(AdapterCounterText, ABareFileNameGetsTxt)
{
    EXPECT_EQ(AdapterCounterText::WithTxtExtension("/tmp/counters"), "/tmp/counters.txt");
    EXPECT_EQ(AdapterCounterText::WithTxtExtension("/tmp/counters.log"), "/tmp/counters.log");
    EXPECT_EQ(AdapterCounterText::WithTxtExtension(""), "");
}

} // namespace
