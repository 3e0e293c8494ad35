// The interface's wire form, the start line, and every callback's payload in
// the three character sets, as the client receives it over Ice.
#include "RmtTestUtil.h"

#include "RmtServer/CIceServerApp.h"
#include "RmtServer/CRmtServer.h"
#include "RmtServer/ServerMode.h"
#include "common/CSerial.h"
#include "common/platform/CodePage.h"
#include "devlink/CDevMng.h"
#include "project/CProjInfo.h"

#include <Ice/Ice.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <future>

using namespace rmttest;

TEST(ServerStartLine, Table)
{
    // The rows show how digits are read: reading stops at the first other character (60010abc
    // gives 60010), the first Port= in the line counts even when it stands before /Server (123,
    // not 456), and no range is checked, so -5 is accepted.
    struct Case {
        const char* line;
        bool ok;
        int port, demo, charCode;
    } cases[] = {
        {"/Server Port=60000 Demo=0 CharCode=1", true, 60000, 0, 1},
        {"/Server Port=60000 CharCode=1", true, 60000, 0, 0},          // no Demo: CharCode stays 0
        {"/Server Port=60000 Demo= CharCode=2", true, 60000, 0, 0},    // empty Demo likewise
        {"/Server Port= Demo=1", false, 0, 0, 0},
        {"/Server Demo=1", false, 0, 0, 0},
        {"/Server Port=60010abc Demo=1 CharCode=2", true, 60010, 1, 2},
        {"/Server Port=abc Demo=1", false, 0, 0, 0},                   // no digits: refused like empty
        {"Port=123 /Server Port=456 Demo=1 CharCode=1", true, 123, 1, 1},
        {"/Server Port=-5 Demo=3 CharCode=7", true, -5, 3, 7},
    };
    for (const Case& c : cases) {
        ServerParam p;
        // Both fields start at 99, so the rows that expect 0 prove that the parser writes the 0
        // itself and doesn't just leave the field as it was.
        p.Demo = p.CharCode = 99;
        EXPECT_EQ(ParseServerParam(p, c.line), c.ok) << c.line;
        // After a refusal the fields aren't compared; the zeros in the refused rows are fillers.
        if (!c.ok) continue;
        EXPECT_EQ(p.Port, c.port) << c.line;
        EXPECT_EQ(p.Demo, c.demo) << c.line;
        EXPECT_EQ(p.CharCode, c.charCode) << c.line;
    }
}

TEST(RemotePylonWire, CmdDataBytes)
{
    auto encode = [](const RemotePylon::CmdResult& r) {
        Ice::OutputStream out;
        out.write(r);
        std::vector<Ice::Byte> bytes;
        out.finished(bytes);
        return std::vector<uint8_t>(bytes.begin(), bytes.end());
    };
    // Nine bytes: four for the return code, four for the data size, and one for the length of the
    // empty sequence.
    EXPECT_EQ(encode({0, 0, {}}), std::vector<uint8_t>(9, 0));

    // 300 bytes pass the 254 that Ice can write as a one-byte sequence length, so this payload
    // brings out the long form.
    std::vector<uint8_t> payload(300);
    for (size_t i = 0; i < payload.size(); ++i) payload[i] = uint8_t(i);
    auto bytes = encode({0, 300, payload});
    ASSERT_EQ(bytes.size(), 8u + 5u + 300u);
    // 300 is 0x12C, sent low byte first as 2C 01 00 00. It appears twice: as the data size field,
    // then as the sequence length behind the 0xFF that marks the five-byte form.
    EXPECT_EQ(std::vector<uint8_t>(bytes.begin(), bytes.begin() + 13),
              (std::vector<uint8_t>{0, 0, 0, 0, 0x2C, 1, 0, 0, 0xFF, 0x2C, 1, 0, 0}));
    EXPECT_EQ(std::vector<uint8_t>(bytes.begin() + 13, bytes.end()), payload);
}

TEST(RemotePylonWire, ServantTypeIds)
{
    CDevMng mng;
    CIceServerApp app(mng, GProjInfo());
    CRmtServer servant(app);
    Ice::Current current;
    EXPECT_TRUE(servant.ice_isA("::RemotePylon::Server", current));
    EXPECT_TRUE(servant.ice_isA("::Ice::Object", current));
    EXPECT_FALSE(servant.ice_isA("::RemotePylon::Client", current));
    // Ice lists the type ids in alphabetical order, not from base to derived, while ice_id gives
    // the most derived one.
    EXPECT_EQ(servant.ice_ids(current), (std::vector<std::string>{"::Ice::Object", "::RemotePylon::Server"}));
    EXPECT_EQ(servant.ice_id(current), "::RemotePylon::Server");
}

class Callbacks : public ::testing::Test {
protected:
    // Sets the client directly, without going through the servant's SetupCallback, which has a
    // test of its own below.
    void SetUp() override { app.SetClient(rig.proxy); }
    // A text given in UTF-8, as the local code page holds it.
    static CString Local(const std::string& utf8)
    {
        std::string s;
        // An ASSERT can't be used in a function that returns a value, so a failed conversion is
        // recorded and the test goes on.
        EXPECT_TRUE(cp::Utf8ToLocal(utf8, s));
        return CString(s);
    }
    Call Only(const std::string& name)
    {
        auto calls = rig.servant->Named(name);
        EXPECT_EQ(calls.size(), 1u) << name;
        // EXPECT_EQ doesn't stop the test, so an empty Call is returned here instead of indexing
        // an empty vector.
        return calls.empty() ? Call{} : calls[0];
    }

    // Must stay declared before app, which is constructed from it: members are built in the order
    // of declaration and destroyed in reverse.
    CDevMng mng;
    CIceServerApp app{mng, GProjInfo()};
    ClientRig rig;
};

TEST_F(Callbacks, PayloadsInEachCharacterSet)
{
    // A local code page that differs from UTF-8, so that all three sets differ.
    cp::SetLocalCodePage("GBK");
    const std::string siteU8 = "站A";
    // Has to come after the code page is set, because the bytes held here depend on it. siteU8
    // stays in UTF-8 as the source of the expected bytes.
    const CString site = Local(siteU8);
    for (int cs : {0, 1, 2}) {
        SCOPED_TRACE(cs);
        // The same client serves all three rounds; without this the count of twelve calls would
        // fail from the second round on.
        rig.servant->Clear();
        app.m_nCharCode = cs;
        app.SetProgress(site, 3, 3);
        // Of the level 0x102 just the low byte goes out, hence the single 2 in front of the
        // expected payload.
        app.Output(site.GetString(), 0x102, "x%d", 5);
        app.SetChecksumExt_Json(Local("{\"名\":1}"));
        app.SetLoadResult("ALL", -5);
        // The wire order differs from the argument order: site and command come first, then the
        // numbers 2 and 9.
        app.SetJobResult(2, site, "Program", 9);
        app.SetJobResultExt(2, site, "Program", 9, 1, 1);
        app.SetStatus(2, site, 0xA);
        const uint8_t data[3] = {1, 2, 3};
        EXPECT_EQ(app.DoCustom(site, 0x20000123, data, 3, nullptr, nullptr), 0);
        EXPECT_EQ(app.DoCustom(site, 0x20000124, nullptr, 5, nullptr, nullptr), 0);
        app.SetCreateProjResult("ALL", 0);
        app.UIDFetched(Local("UID站"));
        CSerial init;
        // The character set must be chosen before the site is written, since SetInitResult is
        // expected to deliver these bytes as they stand.
        init.SetCharSet(cs);
        init << uint8_t(1) << site << uint32_t(0xFFFFFFFF);
        app.SetInitResult(init);

        auto calls = rig.servant->Calls();
        // Stops the test on a wrong count, because the loop below indexes calls by the position in
        // want.
        ASSERT_EQ(calls.size(), 12u);
        const std::vector<uint8_t> s = Str(cs, siteU8);
        std::vector<std::pair<std::string, std::vector<uint8_t>>> want = {
            {"SetProgress", Cat({s, U32(3), U32(3)})},
            {"Output", Cat({{2}, s, Str(cs, "x5")})},
            {"SetChecksumExt_Json", Str(cs, "{\"名\":1}")},
            {"SetLoadResult", Cat({Str(cs, "ALL"), U32(0xFFFFFFFB)})},
            {"SetJobResult", Cat({s, Str(cs, "Program"), U32(2), U32(9)})},
            {"SetJobResultExt", Cat({s, Str(cs, "Program"), U32(2), U32(9), U32(1), U32(1)})},
            {"SetStatus", Cat({s, U32(2), U32(0xA)})},
            {"DoCustom", Cat({s, U32(0x20000123), U32(3), {1, 2, 3}})},
            {"DoCustom", Cat({s, U32(0x20000124), U32(5)})},   // no data: the length only
            {"SetCreateProjResult", Cat({Str(cs, "ALL"), U32(0)})},
            {"UIDFetched", Str(0, "UID站")},                   // always the local code page
            {"SetInitResult", Cat({{1}, s, U32(0xFFFFFFFF)})},
        };
        for (size_t i = 0; i < want.size(); ++i) {
            EXPECT_EQ(calls[i].name, want[i].first) << i;
            EXPECT_EQ(calls[i].data, want[i].second) << want[i].first;
            EXPECT_EQ(calls[i].dataSize, int(want[i].second.size())) << want[i].first;
        }
    }
}

TEST_F(Callbacks, SuppressedCases)
{
    // Progress beyond its total, or with a total of 0, isn't sent; neither are the status and job
    // results below, whose first argument is 0.
    app.SetProgress(CString("ALL"), 5, 3);
    app.SetProgress(CString("ALL"), 0, 0);
    app.SetStatus(0, "S1", 3);
    app.SetJobResult(0, "S1", "Program", 1);
    app.SetJobResultExt(0, "S1", "Program", 1, 1, 0);
    app.SetJobResultExt_Json(0, "S1", "Program", 1, 1, 0);   // no JSON, no GetErrCode (no Output line)
    // A text of 1024 characters is dropped whole, not cut short; 1023 is the longest that gets
    // through.
    app.Output("ALL", 0, "%s", std::string(1024, 'a').c_str());
    EXPECT_TRUE(rig.servant->Calls().empty());

    // The counterparts just inside the limits, 3 of 3 and 1023 characters, do arrive, which shows
    // that the silence above came from the limits and not from a dead connection.
    app.SetProgress(CString("ALL"), 3, 3);
    app.Output("ALL", 0, "%s", std::string(1023, 'a').c_str());
    EXPECT_EQ(rig.servant->Calls().size(), 2u);
}

TEST_F(Callbacks, StatusChangeJson)
{
    // One byte for the number of sockets, then 64 bytes of text for each: 129 bytes for two.
    std::vector<uint8_t> block(1 + 2 * 64, 0);
    block[0] = 2;
    // Copies nine letters without a terminator; the zeros already in the block end the text. The
    // second socket's text stays empty and is reported as "No Message".
    std::memcpy(&block[1], "Inserting", 9);
    EXPECT_EQ(app.StatusChange("S1", block.data(), uint32_t(block.size())), 1);
    const std::string json = "{\n   \"SKTStatus\" : [\n      {\n         \"SKT\" : 1,\n         \"Status\" : \"Inserting\"\n"
                             "      },\n      {\n         \"SKT\" : 2,\n         \"Status\" : \"No Message\"\n      }\n"
                             "   ],\n   \"SiteSN\" : \"S1\"\n}\n";
    EXPECT_EQ(Only("StatusChange").data, Str(0, json));
    // A block shorter than its count: nothing sent.
    rig.servant->Clear();
    // 128 bytes can't hold the two entries that the first byte announces.
    EXPECT_EQ(app.StatusChange("S1", block.data(), uint32_t(block.size() - 1)), -1);
    EXPECT_TRUE(rig.servant->Calls().empty());
}

TEST_F(Callbacks, DoCustomHandsBackTheClientsData)
{
    rig.servant->SetReply(7, {9, 8, 7});
    uint8_t* out = nullptr;
    uint32_t length = 0;
    // The client's return code comes back as the result, and its data in a buffer that the caller
    // must release with free.
    EXPECT_EQ(app.DoCustom("S1", 1, nullptr, 0, &out, &length), 7);
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(std::vector<uint8_t>(out, out + length), (std::vector<uint8_t>{9, 8, 7}));
    std::free(out);
    // Data returned and no area to put them: -38.
    EXPECT_EQ(app.DoCustom("S1", 1, nullptr, 0, nullptr, nullptr), -38);
    // With no data in the reply the null output pointers do no harm, and the client's own code is
    // passed on.
    rig.servant->SetReply(-4, {});
    EXPECT_EQ(app.DoCustom("S1", 1, nullptr, 0, nullptr, nullptr), -4);
}

TEST_F(Callbacks, ASecondSetupCallbackTakesOver)
{
    ClientRig second;
    CRmtServer servant(app);
    Ice::Current current;
    // Repeats the client that SetUp has already set, so the next call replaces one that came in by
    // the same route.
    EXPECT_EQ(servant.SetupCallback(rig.proxy, current), 0);
    EXPECT_EQ(servant.SetupCallback(second.proxy, current), 0);
    app.Output("ALL", 1, "to the second");
    EXPECT_TRUE(rig.servant->Calls().empty());
    EXPECT_EQ(second.servant->OutputTexts(), std::vector<std::string>{"to the second"});
    // A null proxy clears the client.
    EXPECT_EQ(servant.SetupCallback(nullptr, current), 0);
    EXPECT_FALSE(app.HasClient());
    EXPECT_EQ(app.DoCustom("S1", 1, nullptr, 0, nullptr, nullptr), -1);
}

TEST_F(Callbacks, AGoneClientFailsAtOnce)
{
    rig.Kill();
    // The three calls share one clock, and its bound of 15 s is half of a single time-out, so even
    // one call that waited in full would fail the test.
    const auto start = std::chrono::steady_clock::now();
    app.Output("ALL", 0, "nobody listens");
    app.SetProgress(CString("ALL"), 1, 2);
    EXPECT_EQ(app.DoCustom("S1", 1, nullptr, 0, nullptr, nullptr), -1);
    // Each call would otherwise wait out the 30 s callback time-out.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(15));
}

TEST_F(Callbacks, AHungClientTimesOut)
{
    // The client's handler never returns within the limit (it answers once
    // the test is done, at the latest after 30 s): the call fails instead of
    // holding the callback lock for ever.
    class Hung : public RemotePylon::Client {
    public:
        explicit Hung(std::shared_future<void> release) : m_release(std::move(release)) {}
        RemotePylon::CmdResult ClientDoCmd(std::string, RemotePylon::CmdResult, const Ice::Current&) override
        {
            // Ends early once the promise is set; the limit keeps the handler's thread from
            // blocking for good if the test stops before that.
            m_release.wait_for(std::chrono::seconds(30));
            return {0, 0, {}};
        }

    private:
        std::shared_future<void> m_release;
    };
    std::promise<void> release;
    // Port 0 lets the system pick a free port; the proxy that add returns carries the real one.
    auto adapter = rig.client->createObjectAdapterWithEndpoints("Hung", "tcp -h 127.0.0.1 -p 0");
    auto prx = adapter->add(std::make_shared<Hung>(release.get_future().share()), Ice::stringToIdentity("Hung"));
    adapter->activate();
    // A proxy calls through the communicator that made it, so it is turned into text and rebuilt
    // in the server's. The unchecked cast makes no remote call, which this client would leave
    // hanging.
    app.SetClient(Ice::uncheckedCast<RemotePylon::ClientPrx>(rig.server->stringToProxy(prx->ice_toString())));
    app.SetCallbackTimeout(200);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(app.DoCustom("S1", 1, nullptr, 0, nullptr, nullptr), -1);
    // Far above the 200 ms limit to allow for a slow machine, yet below the handler's 30 s, so a
    // call that waited for the answer would be caught.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
    // Lets the handler return now; its thread would otherwise stay in the wait for the rest of its
    // 30 s while the fixture is torn down.
    release.set_value();
}
