// Site record defaults, the model families and the error-code texts.
#include "devlink/CDevNet.h"
#include "devlink/ErrorCode.h"
#include "devlink/SITEINFO.h"
#include "devlink/SiteModels.h"
#include "devlink/SiteTags.h"
#include "common/ReturnCodes.h"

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
                 // The low bits of a job's own codes, from a programmer: its
                 // codes have 16 bits, so they name no job's reason.
                 {0xFFE8, "Undefined Error Message"}, {0xFFDA, "Undefined Error Message"},
                 {0xFFCD, "Undefined Error Message"}};
    for (const auto& c : cases) EXPECT_EQ(GetErrorCodeText(c.code), c.text) << std::hex << c.code;
}

// Every code a job puts on a socket it fails without a code from the
// programmer (JobFailureCode of the job's result, the same value in the
// site record, GetErrCode, FailMsg and the report) says why in its own
// words. A row for each result the job flow can end with while its sockets
// failed; a new one needs a row and a text here. The programmer's own codes
// and its answer statuses (0x2000 | status) keep the programmer's texts.
TEST(ErrorCodeText, EveryCodeAJobPutsOnASocketNamesItsReason)
{
    const std::string lost = "The programmer is not connected";
    const std::string notSetUp = "The project or its serial numbers could not be set up on the programmer, or it "
                                 "failed the chip without an error code";
    struct Case {
        int32_t result;     // the job's result (rcode)
        uint32_t code;      // what a socket carries
        std::string text;
    } cases[] = {
        // DoCmd: a receive that failed closed the link; a job whose
        // programmer went before its command (SN step, adapter questions)
        // fails its chips under the same code.
        {rcode::link::kReceiveFailed, 0xFFFFFFE8, lost},
        // DoCmd: a send that wrote short detached the link.
        {rcode::link::kSendShort, 0xFFFFFFE9, lost},
        // DoCmd refused on a released link that was not disconnected.
        {rcode::link::kDetached, 0xFFFFFFFF, lost},
        // FetchSerialNumbers: the link was found detached.
        {rcode::site::kLinkLost, 0xFFFFFFDC, lost},
        // DoCmd: the answer could not be read or the command not written.
        {rcode::link::kSerialFailed, 0xFFFFFFF1, "Communication with the programmer failed"},
        // DoCmd: no memory for the answer's package or blocks.
        {rcode::link::kNoMemory, 0xFFFFFFEB, "No memory for the programmer's answer"},
        // A remote job on a site whose set-up failed ("Init Failed, Can't Be
        // Controlled To Do The Command").
        {rcode::rmt::kSiteNotSetUp, 0xFFFFFFDA, notSetUp},
        // SetMultiDirectMode, DownloadMultiDirectSN or DownloadChipOption
        // refused in the SN step (remote jobs; a panel's Verify).
        {rcode::download::kFailed, 0xFFFFFFDA, notSetUp},
        // A command that passed while the programmer failed a socket and sent
        // no code for it.
        {rcode::kOk, 0xFFFFFFDA, notSetUp},
        // Remote SN step: the project's own SN mode, or the link not in
        // MultiDirect mode at the download.
        {rcode::site::kSerialConflict, 0xFFFFFFFD,
         "The project's or programmer's SN mode does not take the SN generator's numbers"},
        // Remote SN step: a socket got no number (or SNScan, generator not set
        // up); SNScan with UIDs: every socket failed.
        {rcode::site::kNoSerialNumber, 0xFFFFFFD4, "Not every chip of the job got a serial number"},
        // Remote SN step: every socket at the end of the range.
        {rcode::site::kSerialEnd, 0xFFFFFFD3, "SN Max Reach"},
        // Verify: the SN server did not check the chips' numbers.
        {rcode::site::kSerialNotVerified, 0xFFFFFFCF,
         "The chip's serial number or UID could not be checked with the SN server"},
        // A panel's evaluation: the server refused a passed chip's record.
        {rcode::site::kSNInsertRefused, 0xFFFFFFCE, "The SN server refused the chip's serial-number record"},
        // Program: the break point with the job's numbers was not saved.
        {rcode::site::kBreakPointNotSaved, 0xFFFFFFCD, "Save SN break point failed"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.result);
        EXPECT_EQ(JobFailureCode(c.result), c.code);
        EXPECT_EQ(GetErrorCodeText(c.code).str(), c.text);
        EXPECT_NE(GetErrorCodeText(c.code).str(), "Undefined Error Message");
    }
}
