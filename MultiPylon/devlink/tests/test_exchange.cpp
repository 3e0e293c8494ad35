// Command exchanges with a simulated programmer over loopback TCP.
#include "common/CSerial.h"
#include "devlink/CmdExchange.h"
#include "support/DevTestUtil.h"
#include "support/WaitUntil.h"
#include "support/TempDir.h"
#include "common/LogFolders.h"
#include "common/platform/AppDir.h"
#include "common/ReturnCodes.h"
#include "common/platform/WaitScale.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <thread>

using progsim::Exchange;
using progsim::Malformed;
using progsim::Message;

namespace {
constexpr uint32_t kScript = 0x7001;  // a command code the tests script
}

TEST_F(SimSiteTest, MessageOf65512BytesIsOnePackageAnd65513AreTwo)
{
    std::vector<uint8_t> param(65512 - 18, 0xA5);
    Sim().ClearRecords();
    ASSERT_EQ(DoCmd(kScript, &link, param.data(), uint32_t(param.size()), nullptr), 0);
    auto pk = Sim().Packages();
    ASSERT_EQ(pk.size(), 1u);
    EXPECT_EQ(pk[0].packageLength, 65535);
    EXPECT_EQ(pk[0].payloadLength, 65512);
    EXPECT_EQ(pk[0].messageLength, 65512u);
    EXPECT_EQ(pk[0].packageCount, 1u);
    EXPECT_EQ(pk[0].packageIndex, 0u);
    EXPECT_EQ(pk[0].type, 1);
    EXPECT_EQ(pk[0].trailer, 0x55AA);
    ASSERT_FALSE(Sim().Commands().empty());
    EXPECT_EQ(Sim().Commands().back().param, param);

    param.push_back(0x5A);
    Sim().ClearRecords();
    ASSERT_EQ(DoCmd(kScript, &link, param.data(), uint32_t(param.size()), nullptr), 0);
    pk = Sim().Packages();
    ASSERT_EQ(pk.size(), 2u);
    for (uint32_t i = 0; i < 2; ++i) {
        EXPECT_EQ(pk[i].messageLength, 65513u);
        EXPECT_EQ(pk[i].packageCount, 2u);
        EXPECT_EQ(pk[i].packageIndex, i);
    }
    EXPECT_EQ(pk[0].payloadLength, 65512);
    EXPECT_EQ(pk[1].payloadLength, 1);
    EXPECT_EQ(pk[1].packageLength, 24);
    EXPECT_EQ(uint16_t(pk[0].sequence + 1), pk[1].sequence);
    ASSERT_FALSE(Sim().Commands().empty());
    EXPECT_EQ(Sim().Commands().back().param, param);
}

TEST_F(SimSiteTest, SequenceNumbersKeepCountingAndWrap)
{
    link.SetSequence(65534);
    std::vector<uint8_t> param(2 * 65512, 1);  // three packages with the message's own fields
    Sim().ClearRecords();
    ASSERT_EQ(DoCmd(kScript, &link, param.data(), uint32_t(param.size()), nullptr), 0);
    ASSERT_EQ(DoCmd(16, &link, nullptr, 0, nullptr), 0);
    auto pk = Sim().Packages();
    ASSERT_EQ(pk.size(), 4u);
    EXPECT_EQ(pk[0].sequence, 65534);
    EXPECT_EQ(pk[1].sequence, 65535);
    EXPECT_EQ(pk[2].sequence, 0);
    EXPECT_EQ(pk[3].sequence, 1);
    EXPECT_EQ(link.GetSequence(), 2);
}

TEST_F(SimSiteTest, FinalAnswerBlocksReachTheResultRecord)
{
    Sim().SetHandler(kScript, [](Exchange& ex) { ex.Answer(0, {1, 2}, {3, 4, 5}); });
    CMDRESULT r{};
    ASSERT_EQ(DoCmd(kScript, &link, nullptr, 0, &r), 0);
    EXPECT_EQ(r.byRetLen, 2);
    EXPECT_EQ(r.pRet[1], 2);
    ASSERT_EQ(r.dwDataLen, 3u);
    EXPECT_EQ(r.pData[2], 5);
    FreeCmdResult(&r);

    // A message that is not a final answer by its code is one by its status.
    Sim().SetHandler(kScript, [](Exchange& ex) {
        Message m;
        m.cmd = 151;
        m.status = 5;
        ex.AnswerMessage(m);
    });
    EXPECT_EQ(DoCmd(kScript, &link, nullptr, 0, &r), 5);
}

TEST_F(SimSiteTest, SiteInformationIsABelievableRecord)
{
    const uint8_t zero[4] = {};
    CMDRESULT r{};
    ASSERT_EQ(DoCmd(15, &link, zero, 4, &r), 0);
    CSerial s(r.pData, r.dwDataLen);
    CString sn, alias, type, mode, fw;
    uint32_t status = 0;
    s >> sn >> alias >> type >> mode >> status >> fw;
    EXPECT_EQ(sn, site.strSN);
    EXPECT_EQ(alias, site.strAlias);
    EXPECT_EQ(type, "ZT4700");
    EXPECT_EQ(status, 0u);  // idle: no host holds it yet
    EXPECT_EQ(fw, "V0.80");
    CString skip;
    for (int i = 0; i < 12; ++i) s >> skip;  // the other version and network texts
    uint32_t dhcp = 1;
    s >> dhcp;
    EXPECT_EQ(dhcp, 0u);
    uint8_t settings[20];
    s.SerialOutBuff(20, settings);
    CString sd;
    s >> sd;
    EXPECT_NE(sd.Find("SDCardStatus"), -1);
    EXPECT_EQ(s.GetLength(), 0u);
    FreeCmdResult(&r);

    // Once the host has sent its record the site reports itself held over
    // the network.
    uint8_t host[kLocalHostInfoSize] = {};
    ASSERT_EQ(CustomDoCmd(&link, 0x20000000, host, sizeof host), 0);
    ASSERT_EQ(DoCmd(15, &link, zero, 4, &r), 0);
    CSerial again(r.pData, r.dwDataLen);
    again >> sn >> alias >> type >> mode >> status;
    EXPECT_EQ(status, 3u);
    FreeCmdResult(&r);
}

// Every request kind answered as the table says, and the exchange goes on
// to the final answer whatever a request's outcome.
TEST_F(SimSiteTest, EachRequestKindIsAnsweredByTheTable)
{
    std::vector<uint8_t> content(0x10000);
    for (size_t i = 0; i < content.size(); ++i) content[i] = uint8_t(i);
    buffer.Assign(content);
    std::vector<uint8_t> spc(1024, 0x3C);
    struct Case {
        const char* what;
        uint32_t code;
        std::vector<uint8_t> param;
        uint8_t status;
    };
    auto with = [](std::vector<uint8_t> a, std::vector<uint8_t> b) {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    };
    std::vector<Case> cases = {
        {"read", 151, Words({0x10, 0x20}), 0},
        {"read zero bytes", 151, Words({0, 0}), 12},
        {"read past the end", 151, Words({0xFFF0, 0x20}), 13},
        {"read above the cap", 151, Words({0, 0x10000000}), 12},
        {"read short parameter", 151, Words({0}), 1},
        {"write", 152, with(Words({0x100, 4}), {9, 8, 7, 6}), 0},
        {"write past the end", 152, with(Words({0xFFFE, 4}), {1, 2, 3, 4}), 1},
        {"write fewer bytes than said", 152, with(Words({0x200, 8}), {1, 2, 3, 4}), 1},
        {"progress", 153, Words({100, 50}), 0},
        {"special block", 156, spc, 0},
        {"ignored", 158, {1, 2, 3}, 0},
        {"no operation", 160, {}, 0},
        {"unknown custom tag", 163, Words({0x12345678, 0}), 0xFF},
        {"custom tag longer than sent", 163, with(Words({0x12345678, 10}), {1}), 1},
        {"security without a service", 164, Words({1}), 2},
        {"155", 155, {}, 2},
        {"161", 161, {}, 2},
        {"162", 162, {}, 2},
        {"200", 200, {}, 2},
    };
    for (const auto& c : cases) Sim().InjectRequest(c.code, c.param);
    ASSERT_EQ(DoCmd(kScript, &link, nullptr, 0, nullptr), 0);
    auto replies = Sim().Replies();
    ASSERT_EQ(replies.size(), cases.size());
    for (size_t i = 0; i < cases.size(); ++i) {
        EXPECT_EQ(replies[i].second.status, cases[i].status) << cases[i].what;
        if (cases[i].status != 0) {
            EXPECT_TRUE(replies[i].second.data.empty()) << cases[i].what;
        }
    }
    std::vector<uint8_t> expect(content.begin() + 0x10, content.begin() + 0x30);
    EXPECT_EQ(replies[0].second.data, expect);
    EXPECT_EQ(buffer.At(0x100), 9);
    EXPECT_EQ(buffer.At(0x103), 6);
    EXPECT_EQ(buffer.At(0x200), 0x00);  // untouched by the short write
    EXPECT_EQ(panel.progress, (std::vector<std::pair<uint32_t, uint32_t>>{{50, 100}}));
    EXPECT_EQ(GProjInfo().m_spcBuff.IsFilled(), 1);

    // A read that falls short is no dispatch error; an unserved code is.
    EXPECT_FALSE(logs.Has("DoCmd=151, ErrCode=-27"));
    EXPECT_TRUE(logs.Has("DispatchCmdMsg Error: DoCmd=155, ErrCode=-26"));
    EXPECT_TRUE(logs.Has("ReadBuffer Can't Be Zero Byte"));
    EXPECT_TRUE(logs.Has("CustomTagID=0x12345678 is not support"));
    EXPECT_TRUE(logs.Has("CustomDoCmd Tag=0x12345678 Failed"));
}

TEST_F(SimSiteTest, SpecialBlockOfTheWrongLengthLeavesTheFlag)
{
    GProjInfo().m_spcBuff.InitBuffer(0, 0);
    Sim().InjectRequest(156, std::vector<uint8_t>(100, 1));
    ASSERT_EQ(DoCmd(kScript, &link, nullptr, 0, nullptr), 0);
    EXPECT_EQ(Sim().Replies().at(0).second.status, 1);
    EXPECT_EQ(GProjInfo().m_spcBuff.IsFilled(), 0);
    uint8_t b = 1;
    GProjInfo().m_spcBuff.Read(0, &b, 1);
    EXPECT_EQ(b, 0);
}

TEST_F(SimSiteTest, ProgressWithoutATotalChangesNothingOnAPanel)
{
    Sim().InjectRequest(153, Words({0, 5}));
    Sim().InjectRequest(153, Words({10, 11}));
    Sim().InjectRequest(153, Words({10, 10}));
    ASSERT_EQ(DoCmd(kScript, &link, nullptr, 0, nullptr), 0);
    EXPECT_EQ(panel.progress, (std::vector<std::pair<uint32_t, uint32_t>>{{10, 10}}));
}

TEST_F(SimSiteTest, LogLinesAreCutAtLineFeeds)
{
    std::vector<uint8_t> p = Words({1});
    for (const char* t : {"a\nb", "third\n"}) p.insert(p.end(), t, t + std::strlen(t) + 1);
    Sim().InjectRequest(154, p);
    std::vector<uint8_t> longLine = Words({0});
    std::string text(3000, 'x');
    text += "\nafter-the-long-line\n";
    longLine.insert(longLine.end(), text.begin(), text.end());
    longLine.push_back(0);
    Sim().InjectRequest(154, longLine);
    std::vector<uint8_t> unterminated = Words({0});
    for (char c : std::string("tail-without-zero")) unterminated.push_back(uint8_t(c));
    Sim().InjectRequest(154, unterminated);
    ASSERT_EQ(DoCmd(kScript, &link, nullptr, 0, nullptr), 0);
    EXPECT_EQ(logs.Count("[Site:Sim01]a\n"), 1u);
    EXPECT_EQ(logs.Count("[Site:Sim01]b\r\n"), 1u);
    EXPECT_EQ(logs.Count("[Site:Sim01]third\n"), 1u);
    EXPECT_TRUE(logs.Has("[Site:Sim01]LogMsg Is Too Long"));
    EXPECT_FALSE(logs.Has("after-the-long-line"));
    EXPECT_TRUE(logs.Has("[Site:Sim01]tail-without-zero"));
    for (const auto& l : logs.Lines())
        if (l.text.find("[Site:Sim01]a") != std::string::npos) {
            EXPECT_EQ(l.level, 1);
        }
}

TEST_F(SimSiteTest, LogLinesGoIntoTheSiteLog)
{
    support::TempDir tmp("devlink_log");
    const std::string dir = tmp.str();
    std::filesystem::create_directories(dir + "/log");
    SetAppDir(dir);
    ASSERT_EQ(LoadLogConfig(), 0);
    CString folder;
    ASSERT_EQ(CreateLogFolder(folder, "day"), 0);
    OpenSiteLog(site.strAlias, "proj");
    std::vector<uint8_t> p = Words({2});
    for (char c : std::string("first\nsecond")) p.push_back(uint8_t(c));
    p.push_back(0);
    Sim().InjectRequest(154, p);
    ASSERT_EQ(DoCmd(kScript, &link, nullptr, 0, nullptr), 0);
    const std::string path = GetSiteLogPath(site.strAlias).str();
    CloseSiteLog(site.strAlias);
    std::ifstream f(path);
    std::string text((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    EXPECT_NE(text.find("-W]first\n"), std::string::npos) << text;
    EXPECT_NE(text.find("-W]second\r\n"), std::string::npos) << text;
}

TEST_F(SimSiteTest, CustomTagHandlerAnswersWithTheLowByteOfItsResult)
{
    static std::vector<uint8_t> seen;
    static void* seenContext;
    seen.clear();
    int ctx = 0;
    ASSERT_EQ(RegisterCustomTagHandler(&link, 0x20000105, &ctx,
                                       [](CPylonDev*, void* c, uint32_t, uint32_t n, const uint8_t* d) -> int32_t {
                                           seen.assign(d, d + n);
                                           seenContext = c;
                                           return 0x1234;
                                       }),
              0);
    EXPECT_EQ(RegisterCustomTagHandler(&link, 0x20000105, nullptr, nullptr), -1);
    Sim().SetHandler(kScript, [](Exchange& ex) { ex.Answer(ex.Custom(0x20000105, {7, 8, 9})); });
    EXPECT_EQ(DoCmd(kScript, &link, nullptr, 0, nullptr), 0x34);
    EXPECT_EQ(seen, (std::vector<uint8_t>{7, 8, 9}));
    EXPECT_EQ(seenContext, &ctx);

    // The default tags are there from the first command on, with the site.
    CustomTagEntry e{};
    ASSERT_TRUE(link.FindCustomTag(TAG_STATUS_CHANGE, &e));
    EXPECT_EQ(e.context, &site);
    EXPECT_EQ(link.CustomTagCount(), 10u);
    // Outside server mode a status change is handled locally with 0, an
    // adapter-counter tag without its handling gives -1.
    Sim().SetHandler(kScript, [](Exchange& ex) {
        uint8_t a = ex.Custom(TAG_STATUS_CHANGE, {0});
        uint8_t b = ex.Custom(TAG_ADP_COUNTER, {0});
        ex.Answer(0, {a, b});
    });
    CMDRESULT r{};
    ASSERT_EQ(DoCmd(kScript, &link, nullptr, 0, &r), 0);
    EXPECT_EQ(r.pRet[0], 0);
    EXPECT_EQ(r.pRet[1], 0xFF);
    FreeCmdResult(&r);
}

TEST_F(SimSiteTest, ProgramThenVerifyAndReadAreConsistent)
{
    std::vector<uint8_t> content(0x10000);
    for (size_t i = 0; i < content.size(); ++i) content[i] = uint8_t(i * 13 + 1);
    buffer.Assign(content);
    Sim().FailSocket(3, 0x2074);
    ASSERT_EQ(DoCmd(66, &link, nullptr, 0, nullptr), 0);
    ASSERT_EQ(panel.results.size(), 1u);
    EXPECT_EQ(panel.results[0], (std::vector<uint32_t>{2, 2, 2, 4, 2, 2, 2, 2}));
    std::vector<uint8_t> chip(content.begin(), content.begin() + Sim().ChipSize());
    EXPECT_EQ(Sim().Memory(0), chip);
    EXPECT_EQ(Sim().Memory(3), std::vector<uint8_t>(Sim().ChipSize(), 0xFF));
    EXPECT_EQ(Sim().ErrorCode(3), 0x2074);
    ASSERT_FALSE(panel.progress.empty());
    EXPECT_EQ(panel.progress.back(), std::make_pair(Sim().ChipSize(), Sim().ChipSize()));
    EXPECT_TRUE(logs.Has("[Site:Sim01]Program start"));

    Sim().ClearFailures();
    ASSERT_EQ(DoCmd(67, &link, nullptr, 0, nullptr), 0);
    ASSERT_EQ(panel.results.size(), 2u);
    EXPECT_EQ(panel.results[1], (std::vector<uint32_t>{2, 2, 2, 4, 2, 2, 2, 2}));  // socket 3 was never programmed

    // Read gives back what Program wrote, whatever the buffer holds now.
    buffer.Assign(std::vector<uint8_t>(content.size(), 0));
    ASSERT_EQ(DoCmd(61, &link, nullptr, 0, nullptr), 0);
    EXPECT_EQ(buffer.Get(0, chip.size()), chip);
    buffer.Put(5, {uint8_t(buffer.At(5) ^ 0xFF)});
    const size_t before = panel.results.size();
    ASSERT_EQ(DoCmd(67, &link, nullptr, 0, nullptr), 0);
    ASSERT_EQ(panel.results.size(), before + 1);
    EXPECT_EQ(panel.results.back(), (std::vector<uint32_t>{4, 4, 4, 4, 4, 4, 4, 4}));
}

TEST_F(SimSiteTest, UnreadableAnswerFailsEverySocket)
{
    // The site has the USB bit: the first package may carry only 64 bytes,
    // and the site-information answer is longer.
    site.dwLinkFlags = 1;
    const uint8_t zero[4] = {};
    EXPECT_EQ(DoCmd(15, &link, zero, 4, nullptr), rcode::link::kReceiveFailed);
    EXPECT_TRUE(logs.Has("NET GetPack Error Size="));
    ASSERT_EQ(panel.results.size(), 1u);
    EXPECT_EQ(panel.results[0], std::vector<uint32_t>(8, 4));
    EXPECT_EQ(link.m_iLastError, rcode::link::kLastErrorReceive);
}

class LinkFailures : public SimSiteTest {};

TEST_F(LinkFailures, LinkDroppedMidCommandFailsEverySocket)
{
    Sim().DropMidCommand(3);
    int r = DoCmd(66, &link, nullptr, 0, nullptr);
    EXPECT_LT(r, 0);
    EXPECT_EQ(link.m_iLastError, rcode::link::kLastErrorReceive);
    ASSERT_FALSE(panel.results.empty());
    EXPECT_EQ(panel.results.back(), std::vector<uint32_t>(8, 4));
    // The failed receive closed the socket and cleared the connected flag.
    EXPECT_EQ(link.IsConnected(), 0);
    EXPECT_EQ(link.GetSocket(), -1);
}

// A link whose writes can be counted.
class CountingNet : public CDevNet {
public:
    int RawWrite(const uint8_t* b, uint32_t n, uint32_t* c) override
    {
        ++writes;
        return CDevNet::RawWrite(b, n, c);
    }
    int writes = 0;
};

TEST_F(LinkFailures, WriteFailureDetachesAndTheNextCommandFailsWithoutIO)
{
    link.Disconnect();  // the simulated site serves one connection at a time
    CountingNet net;
    ASSERT_EQ(net.Connect(&site), 1);
    ASSERT_EQ(DoCmd(16, &net, nullptr, 0, nullptr), 0);
    net.Disconnect();
    panel.results.clear();
    EXPECT_EQ(DoCmd(16, &net, nullptr, 0, nullptr), rcode::link::kSendShort);
    EXPECT_EQ(net.m_bDetached, 1);
    EXPECT_EQ(net.m_iLastError, rcode::link::kLastErrorSend);
    EXPECT_TRUE(logs.Has("will be detached"));
    const int writes = net.writes;
    EXPECT_EQ(DoCmd(16, &net, nullptr, 0, nullptr), -1);
    EXPECT_EQ(net.writes, writes);
    ASSERT_EQ(panel.results.size(), 2u);
    EXPECT_EQ(panel.results[1], std::vector<uint32_t>(8, 4));
}

TEST_F(LinkFailures, SilentPeerEndsTheCommandWithinTheTimeOut)
{
    Sim().SetSilent(true);
    auto t0 = std::chrono::steady_clock::now();
    int r = DoCmd(16, &link, nullptr, 0, nullptr);
    auto secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    EXPECT_EQ(r, rcode::link::kReceiveFailed);
    EXPECT_GE(secs, kNetRecvTimeoutMs / 1000.0 - 0.5);
    EXPECT_LT(secs, kNetRecvTimeoutMs / 1000.0 * 1.8);   // one time-out, not a second
    ASSERT_EQ(panel.results.size(), 1u);
    EXPECT_EQ(panel.results.back(), std::vector<uint32_t>(8, 4));
    EXPECT_TRUE(logs.Has("NET recvFunc Timeout: Cmd=16 received nothing in 1"));  // 10 s and a little
}

TEST_F(LinkFailures, LateAnswerWithinTheTimeOutIsTaken)
{
    Sim().SetAnswerDelay(300);
    EXPECT_EQ(DoCmd(16, &link, nullptr, 0, nullptr), 0);
    EXPECT_TRUE(panel.results.empty());
}

// The deadline is the whole message's, not each read's: an answer that
// comes a byte at a time, every byte well within the time-out, fails at the
// time-out as a silent one does, and the link is detached.
TEST_F(LinkFailures, AnAnswerTrickledAByteAtATimeFailsAtTheTimeOut)
{
    constexpr uint32_t kTimeoutMs = 1500;
    link.SetExchangeTimeout(kTimeoutMs);
    Sim().SetTrickle(150);  // the answer's 40-odd bytes would take 6 s
    const auto t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(DoCmd(16, &link, nullptr, 0, nullptr), rcode::link::kReceiveFailed);
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0);
    EXPECT_GE(ms.count(), kTimeoutMs * 9 / 10);  // not before the deadline (ticks are whole milliseconds)
    EXPECT_LT(ms.count(), kTimeoutMs * 19 / 10);  // one time-out, not a second
    EXPECT_TRUE(logs.Has("NET recvFunc Timeout: Cmd=16 the message was not whole in 1."));
    ASSERT_EQ(panel.results.size(), 1u);
    EXPECT_EQ(panel.results.back(), std::vector<uint32_t>(8, 4));
    EXPECT_TRUE(link.IsDetached());
    // Detached: the next command fails at once and nothing reaches the site.
    Sim().SetTrickle(0);
    Sim().ClearRecords();
    EXPECT_EQ(DoCmd(16, &link, nullptr, 0, nullptr), rcode::link::kDetached);
    EXPECT_EQ(Sim().Totals().packages, 0u);
}

// Each message of the programmer starts its own deadline: a command that
// runs for several time-outs while its programmer reports progress in
// between is never cut.
TEST_F(LinkFailures, ALongCommandThatReportsProgressIsNotCut)
{
    constexpr uint32_t kTimeoutMs = 2000;
    link.SetExchangeTimeout(kTimeoutMs);
    Sim().SetHandler(kScript, [](Exchange& ex) {
        for (uint32_t step = 1; step <= 8; ++step) {
            std::this_thread::sleep_for(std::chrono::milliseconds(kTimeoutMs / 4));
            ex.Progress(8, step);
        }
        ex.Answer(0, {}, {1, 2, 3, 4});
    });
    CMDRESULT res{};
    ASSERT_EQ(DoCmd(kScript, &link, nullptr, 0, &res), 0);
    EXPECT_EQ(std::vector<uint8_t>(res.pData, res.pData + res.dwDataLen), (std::vector<uint8_t>{1, 2, 3, 4}));
    FreeCmdResult(&res);
    EXPECT_EQ(panel.progress.size(), 8u);
    EXPECT_FALSE(link.IsDetached());
}

struct MalformedCase {
    Malformed kind;
    int result;
    bool closes;         // the stream is out of step: the link is closed
    const char* logged;
};

class MalformedAnswer : public SimSiteTest, public ::testing::WithParamInterface<MalformedCase> {};

TEST_P(MalformedAnswer, FailsTheExchangeWithALoggedError)
{
    ASSERT_EQ(DoCmd(16, &link, nullptr, 0, nullptr), 0);  // the site's packages have been seen
    Sim().SendMalformedNext(GetParam().kind);
    EXPECT_EQ(DoCmd(16, &link, nullptr, 0, nullptr), GetParam().result);
    EXPECT_TRUE(logs.Has(GetParam().logged));
    if (GetParam().result == 0) {
        // Taken as it came: no failure reported, and the next command runs.
        EXPECT_TRUE(panel.results.empty());
        EXPECT_EQ(DoCmd(16, &link, nullptr, 0, nullptr), 0);
    } else {
        ASSERT_FALSE(panel.results.empty());
        EXPECT_EQ(panel.results.back(), std::vector<uint32_t>(8, 4));
    }
    EXPECT_EQ(link.IsConnected(), GetParam().closes ? 0 : 1);
    EXPECT_EQ(link.GetSocket() == -1, GetParam().closes);
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, MalformedAnswer,
    ::testing::Values(MalformedCase{Malformed::BadSignature, rcode::link::kReceiveFailed, true, "Package Signature Error"},
                      MalformedCase{Malformed::ZeroPayload, rcode::link::kReceiveFailed, true, "Site return zero bytes data"},
                      MalformedCase{Malformed::TruncatedMessage, rcode::link::kSerialFailed, false, "UnSerialCmdMsg Error"},
                      MalformedCase{Malformed::LyingLength, rcode::link::kSerialFailed, false, "UnSerialCmdMsg Error"},
                      MalformedCase{Malformed::HugeMessage, rcode::link::kReceiveFailed, true, "Is Above The Limit"},
                      MalformedCase{Malformed::BadTrailer, 0, false, "Package Trailer=0xAA55 Is Not 0x55AA"},
                      MalformedCase{Malformed::RepeatedSequence, 0, false, "ReadData: Package Sequence="},
                      MalformedCase{Malformed::WrongIndex, 0, false, "ReadData: Package Index=1, Expected=0"},
                      MalformedCase{Malformed::Oversize, rcode::link::kReceiveFailed, true, "NET GetPack Error"}));

// A final package that comes twice: sent at once, the copy is dropped before
// the next command goes out. Sent late, the copy is the next command's
// answer (its number is only logged), and the true answer behind it is
// dropped before the command after that; the link stays up throughout.
TEST_F(SimSiteTest, AFinalPackageSentTwice)
{
    struct Case {
        progsim::Repeat when;
        uint32_t nextData;    // data length of the next command's answer
        const char* logged;
    } cases[] = {
        {progsim::Repeat::AtOnce, 2, "Bytes Left From An Earlier Exchange Were Dropped"},
        {progsim::Repeat::BeforeNextAnswer, 3, "ReadData: Package Sequence="},
    };
    Sim().SetHandler(kScript, [](Exchange& ex) { ex.Answer(0, {}, {1, 1, 1}); });
    Sim().SetHandler(kScript + 1, [](Exchange& ex) { ex.Answer(0, {}, {2, 2}); });
    for (const Case& c : cases) {
        logs.Clear();
        Sim().RepeatFinalPackage(c.when);
        CMDRESULT r{};
        ASSERT_EQ(DoCmd(kScript, &link, nullptr, 0, &r), 0);
        EXPECT_EQ(r.dwDataLen, 3u);
        FreeCmdResult(&r);
        Sim().RepeatFinalPackage(progsim::Repeat::None);
        EXPECT_EQ(DoCmd(kScript + 1, &link, nullptr, 0, &r), 0);
        EXPECT_EQ(r.dwDataLen, c.nextData);
        FreeCmdResult(&r);
        EXPECT_TRUE(logs.Has(c.logged));
        // Whatever was left is gone before the next command: it gets its own answer.
        ASSERT_EQ(DoCmd(kScript + 1, &link, nullptr, 0, &r), 0);
        EXPECT_EQ(r.dwDataLen, 2u);
        FreeCmdResult(&r);
        EXPECT_EQ(link.IsConnected(), 1);
    }
}

// Request 159 reads files of the loaded project and nothing else.
class ProjectFileRead : public SimSiteTest {
protected:
    void SetUp() override
    {
        SimSiteTest::SetUp();
        namespace fs = std::filesystem;
        root = tmp.str();
        fs::create_directories(root + "/prj/sub");
        std::ofstream(root + "/prj/demo.mpj") << "project";
        std::ofstream(root + "/prj/data.bin") << "0123456789";
        std::ofstream(root + "/prj/sub/more.bin") << "abc";
        std::ofstream(root + "/secret.bin") << "secret";
        fs::create_symlink(root + "/secret.bin", root + "/prj/link.bin");
        GProjInfo().m_strProjFilePath = CString(root + "/prj/demo.mpj");
        GProjInfo().SetPathVar("$PRJPATH", CString(root + "/prj"));
    }
    static std::vector<uint8_t> Param(const std::string& name, uint32_t offset, uint32_t length)
    {
        std::vector<uint8_t> p(name.begin(), name.end());
        p.push_back(0);
        auto w = Words({offset, length});
        p.insert(p.end(), w.begin(), w.end());
        return p;
    }
    support::TempDir tmp{"devlink_prj"};
    std::string root;
};

TEST_F(ProjectFileRead, OnlyFilesInsideTheProjectFolderAreRead)
{
    struct Case {
        std::string name;
        uint32_t offset, length;
        uint8_t status;
        std::string data;
    };
    std::vector<Case> cases = {
        {"data.bin", 2, 4, 0, "2345"},
        {"data.bin", 8, 100, 0, "89"},
        {"sub\\more.bin", 0, 3, 0, "abc"},
        {"$PRJPATH/data.bin", 0, 1, 0, "0"},
        {"data.bin", 10, 1, 13, ""},
        {"missing.bin", 0, 1, 11, ""},
        {"../secret.bin", 0, 6, 11, ""},
        {"sub/../../secret.bin", 0, 6, 11, ""},
        {root + "/secret.bin", 0, 6, 11, ""},
        {"link.bin", 0, 6, 11, ""},
        {"sub", 0, 6, 11, ""},
    };
    for (const auto& c : cases) Sim().InjectRequest(159, Param(c.name, c.offset, c.length));
    Sim().InjectRequest(159, {'x'});  // name without offset and length
    ASSERT_EQ(DoCmd(kScript, &link, nullptr, 0, nullptr), 0);
    auto replies = Sim().Replies();
    ASSERT_EQ(replies.size(), cases.size() + 1);
    for (size_t i = 0; i < cases.size(); ++i) {
        EXPECT_EQ(replies[i].second.status, cases[i].status) << cases[i].name;
        EXPECT_EQ(std::string(replies[i].second.data.begin(), replies[i].second.data.end()), cases[i].data)
            << cases[i].name;
    }
    EXPECT_TRUE(logs.Has("DispatchCmdMsg Error: Catch An Exception"));
}

TEST_F(ProjectFileRead, NoProjectLoadedMeansNoFile)
{
    GProjInfo().m_strProjFilePath.Empty();
    Sim().InjectRequest(159, Param("data.bin", 0, 4));
    ASSERT_EQ(DoCmd(kScript, &link, nullptr, 0, nullptr), 0);
    EXPECT_EQ(Sim().Replies().at(0).second.status, 11);
}

// In server mode requests are also passed to the remote client.
class ServerMode : public SimSiteTest {
protected:
    void SetUp() override
    {
        SimSiteTest::SetUp();
        SetRemoteSink(&remote);
        SetServerMode(1);
    }
    FakeRemote remote;
};

TEST_F(ServerMode, ProgressAndSocketResultsReachTheClient)
{
    site.sktActive[1] = 0;
    Sim().InjectRequest(153, Words({0, 0}));  // panel: nothing at all
    Sim().InjectRequest(153, Words({8, 4}));
    Sim().InjectRequest(157, Words({1, 1, 2, 0, 4, 1, 1, 1}));
    ASSERT_EQ(DoCmd(kScript, &link, nullptr, 0, nullptr), 0);
    ASSERT_EQ(remote.progress.size(), 1u);
    EXPECT_EQ(remote.progress[0].target, site.strSN.str());
    EXPECT_EQ(remote.progress[0].current, 4u);
    ASSERT_EQ(remote.status.size(), 1u);
    // Codes per socket: 1, 0 (inactive), 2, 3, 3, 1, 1, 1.
    uint32_t mask = 1 | 0 << 2 | 2 << 4 | 3 << 6 | 3 << 8 | 1 << 10 | 1 << 12 | 1 << 14;
    EXPECT_EQ(remote.status[0].mask, mask);
    EXPECT_EQ(remote.status[0].count, 8u);
    EXPECT_EQ(site.sktResult[1], 0u);
    EXPECT_EQ(site.sktResult[4], 4u);

    // Without a panel the client gets progress whatever the values.
    site.pDlg = nullptr;
    Sim().InjectRequest(153, Words({0, 3}));
    ASSERT_EQ(DoCmd(kScript, &link, nullptr, 0, nullptr), 0);
    EXPECT_EQ(remote.progress.size(), 2u);
}

TEST_F(ServerMode, UnknownTagsGoToTheClientAndStatusChangesAreConverted)
{
    remote.customResult = 0x105;
    remote.charCode = 2;
    std::vector<uint8_t> change(1 + 64, 0);
    change[0] = 1;
    std::memcpy(&change[1], "Ready", 5);
    Sim().SetHandler(kScript, [&](Exchange& ex) {
        uint8_t a = ex.Custom(0x30000001, {1, 2});
        uint8_t b = ex.Custom(TAG_STATUS_CHANGE, change);
        ex.Answer(0, {a, b});
    });
    CMDRESULT r{};
    ASSERT_EQ(DoCmd(kScript, &link, nullptr, 0, &r), 0);
    EXPECT_EQ(r.pRet[0], 0x05);
    EXPECT_EQ(r.pRet[1], 0x05);
    FreeCmdResult(&r);
    ASSERT_EQ(remote.customs.size(), 2u);
    EXPECT_EQ(remote.customs[0].tag, 0x30000001u);
    EXPECT_EQ(remote.customs[0].data, (std::vector<uint8_t>{1, 2}));
    ASSERT_EQ(remote.statusChanges.size(), 1u);
    EXPECT_EQ(remote.statusChanges[0].data, change);
    const auto& sent = remote.customs[1].data;
    ASSERT_EQ(sent.size(), change.size());
    EXPECT_EQ(std::vector<uint8_t>(sent.begin() + 1, sent.begin() + 13),
              (std::vector<uint8_t>{'R', 0, 'e', 0, 'a', 0, 'd', 0, 'y', 0, 0, 0}));
}

TEST_F(ServerMode, NothingGoesToTheClientOutsideServerMode)
{
    SetServerMode(0);
    Sim().InjectRequest(153, Words({8, 4}));
    Sim().InjectRequest(163, Words({0x30000001, 0}));
    ASSERT_EQ(DoCmd(kScript, &link, nullptr, 0, nullptr), 0);
    EXPECT_TRUE(remote.progress.empty());
    EXPECT_TRUE(remote.customs.empty());
    EXPECT_EQ(Sim().Replies().at(1).second.status, 0xFF);
}

TEST_F(ServerMode, CounterRequestKeepsTheAnswerLocal)
{
    site.dwCounterRequest = 1;
    Sim().SetHandler(kScript, [](Exchange& ex) {
        ex.Custom(TAG_ADP_COUNTER, {1});
        ex.Custom(TAG_ADP_COUNTER, {2});
        ex.Answer(0);
    });
    ASSERT_EQ(DoCmd(kScript, &link, nullptr, 0, nullptr), 0);
    EXPECT_EQ(site.dwCounterRequest, 0u);
    ASSERT_EQ(remote.customs.size(), 1u);  // only the second one went to the client
    EXPECT_EQ(remote.customs[0].data, (std::vector<uint8_t>{2}));
}

TEST_F(ServerMode, FailedCommandReportsErrorStatusForActiveSockets)
{
    site.sktActive[7] = 0;
    Sim().DropMidCommand(0);
    EXPECT_LT(DoCmd(16, &link, nullptr, 0, nullptr), 0);
    ASSERT_EQ(remote.status.size(), 1u);
    EXPECT_EQ(remote.status[0].mask, 0x3FFFu);
    EXPECT_EQ(site.sktResult[0], 4u);
    EXPECT_EQ(site.sktResult[7], 0u);
}

// A programmer that, after one message that moves its command on, repeats
// one kind of request up to a millisecond before the deadline and then
// stays quiet while the deadline comes, and would only then answer. A
// request the host does not carry out moves the command nowhere: the
// command fails at the deadline of the message that did. One the host
// carries out, however often it repeats, keeps the command going. The
// deadlines are counted on a clock the programmer moves, so the machine's
// load cannot move them.
struct RepeatedRequest {
    const char* kind;
    uint32_t code;
    std::vector<uint8_t> param;
    uint8_t status;   // the host's reply to it
    bool movesOn;
};

void PrintTo(const RepeatedRequest& r, std::ostream* os) { *os << r.kind; }

class RepeatedRequests : public SimSiteTest, public ::testing::WithParamInterface<RepeatedRequest> {};

TEST_P(RepeatedRequests, OnlyRequestsCarriedOutMoveTheCommandOn)
{
    const RepeatedRequest& row = GetParam();
    constexpr uint32_t kTimeoutMs = 1000;
    constexpr uint64_t kStart = 1000000;
    link.SetExchangeTimeout(kTimeoutMs);
    // The programmer goes on after the command has failed, past the end of
    // this test's body: what it keeps lives as long as the handler.
    struct Seen {
        std::atomic<uint64_t> clock{kStart};
        std::atomic<int> looksAtDeadline{0};   // the host's reads of its clock at the deadline or later
        std::atomic<bool> lookedTwice{false};
        std::atomic<int> asked{0};
        std::atomic<int> wrongStatus{0};
        std::atomic<bool> ended{false};
    };
    auto seen = std::make_shared<Seen>();
    link.SetClock([seen] {
        const uint64_t now = seen->clock.load();
        if (now >= kStart + kTimeoutMs) ++seen->looksAtDeadline;
        return now;
    });
    Sim().SetHandler(kScript, [seen, row](Exchange& ex) {
        struct Ended {
            Seen& s;
            ~Ended() { s.ended = true; }
        } ended{*seen};
        auto ask = [&] {
            if (ex.Request(row.code, row.param).status != row.status) ++seen->wrongStatus;
            ++seen->asked;
        };
        ex.Progress(2, 1);   // its deadline: one time-out from the start
        ask();
        seen->clock = kStart + kTimeoutMs - 1;
        ask();
        ask();
        seen->clock = kStart + kTimeoutMs;
        // Nothing on the line while the host looks at its clock at the
        // deadline: once to wait, once to decide.
        seen->lookedTwice = support::WaitUntil([&] { return seen->looksAtDeadline.load() >= 2; });
        ex.Answer(0);
    });
    const int r = DoCmd(kScript, &link, nullptr, 0, nullptr);
    ASSERT_TRUE(support::WaitUntil([&] { return seen->ended.load(); }));
    EXPECT_TRUE(seen->lookedTwice.load());
    EXPECT_EQ(seen->wrongStatus.load(), 0);
    EXPECT_EQ(seen->asked.load(), 3);   // all before the deadline: none failed the command
    if (row.movesOn) {
        EXPECT_EQ(r, 0);
        EXPECT_TRUE(panel.results.empty());
        return;
    }
    EXPECT_EQ(r, rcode::link::kReceiveFailed);   // at the deadline, not with the answer after it
    EXPECT_EQ(panel.progress.size(), 1u);
    ASSERT_FALSE(panel.results.empty());
    EXPECT_EQ(panel.results.back(), std::vector<uint32_t>(8, 4));
}

std::vector<uint8_t> FileRequest(const char* name)
{
    std::vector<uint8_t> param(name, name + std::strlen(name) + 1);
    const std::vector<uint8_t> words = Words({0, 16});
    param.insert(param.end(), words.begin(), words.end());
    return param;
}

INSTANTIATE_TEST_SUITE_P(
    LinkFailures, RepeatedRequests,
    ::testing::Values(RepeatedRequest{"NotServed", 155, {}, 2, false},
                      RepeatedRequest{"ProgressTooShort", 153, {}, 1, false},
                      RepeatedRequest{"SpecialBlockOfAWrongLength", 156, std::vector<uint8_t>(16, 1), 1, false},
                      RepeatedRequest{"FileThatIsNotThere", 159, FileRequest("absent.bin"), 11, false},
                      RepeatedRequest{"WriteBeyondTheBuffer", 152, Words({0x20000, 4, 0}), 1, false},
                      RepeatedRequest{"TagWithoutHandler", 163, Words({0x7E000001, 0}), 0xFF, false},
                      RepeatedRequest{"LogLinesWithoutLevel", 154, {}, 0, false},
                      RepeatedRequest{"SameProgress", 153, Words({2, 1}), 0, true},
                      RepeatedRequest{"Ignored", 158, {}, 0, true}),
    [](const ::testing::TestParamInfo<RepeatedRequest>& info) { return std::string(info.param.kind); });
