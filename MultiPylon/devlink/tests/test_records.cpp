// Site record defaults, the model families and the error-code texts.
#include "devlink/CDevNet.h"
#include "devlink/ErrorCode.h"
#include "devlink/SITEINFO.h"
#include "devlink/SiteModels.h"

#include <gtest/gtest.h>

TEST(SiteRecord, NewRecordHasTheDefaults)
{
    SITEINFO s;
    for (int i = 0; i < kMaxSiteSockets; ++i) {
        EXPECT_EQ(s.sktActive[i], 1);
        EXPECT_EQ(s.adapters[i].limit, 0xFFFFFFFFu);
        EXPECT_EQ(s.adapters[i].serial, ~0ull);
    }
    EXPECT_EQ(s.sktCount, 0);
    EXPECT_EQ(s.iBottomBoard, -1);
    EXPECT_TRUE(s.strSN.IsEmpty());
    EXPECT_TRUE(s.strType.IsEmpty());
    EXPECT_EQ(s.Link(), nullptr);
    EXPECT_EQ(s.wNetPort, kPylonNetPort);
}

TEST(SiteRecord, ResetLetsGoOfTheLinkAndClearsStatistics)
{
    SITEINFO s;
    auto held = std::make_shared<CDevNet>();  // a holder keeps it alive: the reset only lets go
    CDevNet& link = *held;
    s.SetLink(held);
    s.strSN = "SN1";
    s.passCount[3] = 7;
    s.sktActive[2] = 0;
    s.dwAllUIDFlag = 1;
    s.dwCounterRequest = 1;
    s.uidStream << uint32_t(0x11223344);
    s.allUidStream << uint8_t(7);
    s.Reset();
    EXPECT_EQ(s.uidStream.GetLength(), 4u);
    EXPECT_EQ(s.allUidStream.GetLength(), 1u);
    EXPECT_EQ(s.Link(), nullptr);
    EXPECT_EQ(held.use_count(), 1);
    EXPECT_TRUE(s.strSN.IsEmpty());
    EXPECT_EQ(s.passCount[3], 0u);
    EXPECT_EQ(s.sktActive[2], 1);
    EXPECT_EQ(s.dwAllUIDFlag, 0u);
    EXPECT_EQ(s.dwCounterRequest, 0u);
    EXPECT_EQ(link.IsConnected(), 0);
}

TEST(SiteModels, SocketCountByModel)
{
    struct Case {
        const char* model;
        uint8_t sockets;
    } cases[] = {{"", 1}, {"ZT4700", 8}, {"ZT4800", 8}, {"ZT4700F", 8}, {"ZT4700C", 8}, {"ZT4100", 8},
                 {"KM4100", 8}, {"zt4700", 0}, {"ZT9999", 0}};
    for (const auto& c : cases) {
        SITEINFO s;
        s.strType = c.model;
        EXPECT_EQ(GetSiteSocketCount(&s), c.sockets) << c.model;
    }
    EXPECT_EQ(GetSiteSocketCount(nullptr), 0);
}

TEST(ErrorCodeText, LowFourteenBitsSelectTheText)
{
    struct Case {
        uint32_t code;
        const char* text;
    } cases[] = {{0x0000, "Inactive"},        {0x4000, "Inactive"},
                 {0xC000, "Inactive"},        {0x2074, "Program Fail"},
                 {0x6074, "Program Fail"},    {0xA074, "Program Fail"},
                 {0x2011, "Undefined Error Message"}, {0x2124, "Chip Overlap"},
                 {0x20A9, "PaswdRDFail"},     {0x12345, "Undefined Error Message"},
                 // A job's own code: the link lost on a receive or a send, and
                 // the same low bits from a programmer.
                 {0xFFFFFFE8, "The programmer is not connected"},
                 {0xFFFFFFE9, "The programmer is not connected"},
                 {0xFFE8, "Undefined Error Message"}, {0xFFFFFFDA, "Undefined Error Message"},
                 // A Program refused because its serial-number break point
                 // could not be saved; the same low bits from a programmer.
                 {0xFFFFFFCD, "Save SN break point failed"}, {0xFFCD, "Undefined Error Message"},
                 // The job's serial-number refusals name themselves too.
                 {0xFFFFFFD4, "No serial number for the chip"}, {0xFFFFFFD3, "SN Max Reach"},
                 {0xFFFFFFDC, "The programmer is not connected"},
                 {0xFFFFFFCF, "The chip's serial number or UID could not be checked with the SN server"},
                 {0xFFFFFFCE, "The SN server refused the chip's serial-number record"}};
    for (const auto& c : cases) EXPECT_EQ(GetErrorCodeText(c.code), c.text) << std::hex << c.code;
}
