// NumberHub's server over raw sockets: heartbeat echo, check replies and
// their marks, the parameter block byte for byte, the frame size limit,
// ignored and damaged frames, the pool and the heartbeat cut, the settings
// file, and many clients checking the same numbers at once.
#include "HubFixture.h"
#include "support/WaitUntil.h"

#include "NumberHub/NumberHubConfig.h"

#include <atomic>
#include <map>
#include <thread>

using namespace std::chrono_literals;
using hubtest::Batch;
using hubtest::RawClient;

namespace {

struct Hub {
    Batch batch;
    CNumberHubCore core{nullptr};
    explicit Hub(uint32_t count = 64, int threadCnt = 16, std::chrono::milliseconds heartbeat = 4000ms)
        : batch(count, threadCnt)
    {
        core.SetHeartbeatPeriod(heartbeat);
        EXPECT_EQ(core.OpenDatabase(batch.db.c_str()), 0);
        core.SetDataFile(batch.bin.c_str());
        EXPECT_EQ(core.Start(batch.config.c_str()), CNumberHubCore::StartResult::Started);
    }
    int Port() { return core.Server().Port(); }
};

TEST(NumberHub, HeartbeatIsEchoedWithTheServerTag)
{
    Hub hub;
    RawClient c(hub.Port());
    ASSERT_TRUE(c.connected);
    c.SendRaw({0x43, 0x53, 0x03, 0, 0, 0, 0, 0x99});
    c.Next();
    EXPECT_EQ(c.raw, (std::vector<uint8_t>{0x53, 0x43, 0x03, 0, 0, 0, 0, 0x99}));
    // A frame tagged as the server's own is served all the same.
    c.Send(MSG_HEART_BEAT, "", kSNServerTag);
    EXPECT_EQ(c.Next().pdu, MSG_HEART_BEAT);
}

TEST(NumberHub, CheckRepliesTable)
{
    Hub hub;
    RawClient c(hub.Port());
    struct Case {
        const char* list;
        const char* reply;
    } cases[] = {
        {"1000|1001|", "1|1|"},
        {"1000|", "-2|"},                          // verified by the request before
        {"999|", "-2|"},                           // verified in the file
        {"5|", "0|"},                              // not in the batch
        {"1002|1002|", "1|-2|"},                   // twice in one request
        {"1003||1004|", "1|1|"},                   // an empty token gives no entry
        {"|1005|tail without bar", "1|"},          // text after the last bar is ignored
        {"no bar at all", ""},
        {"", ""},
        {"abc|4294967296|-1|1006x|", "0|0|0|0|"},  // not a 32-bit decimal: 0, unqueried
        {"1007|;AB12,CD34,", "1|"},                // the UID part after the numbers
    };
    for (const Case& k : cases) EXPECT_EQ(c.Check(k.list), k.reply) << k.list;
    // Nothing unqueried was marked: 1006 is still new.
    EXPECT_EQ(c.Check("1006|"), "1|");
}

TEST(NumberHub, ParameterBlockIsTheInfoTextByteForByte)
{
    Hub hub;
    RawClient c(hub.Port());
    ASSERT_TRUE(c.Send(GET_PARA_C2S, ""));
    PackTransData f = c.Next();
    ASSERT_EQ(f.pdu, SEND_PARA_S2C);
    EXPECT_EQ(std::string(f.payload.begin(), f.payload.end()), hubtest::kInfo);
    EXPECT_EQ(c.raw[0], 0x53);
    EXPECT_EQ(c.raw.size(), hubtest::kInfo.size() + 8);
}

TEST(NumberHub, ParameterBlockRefusedWhenOutOfBounds)
{
    // Info lengths the file or the frame cannot hold, and a missing file:
    // no reply; the connection serves the next request.
    struct Case {
        const char* what;
        uint64_t infoLength;
        bool removeFile;
    } cases[] = {{"beyond the file", 1u << 20, false},
                 {"beyond a frame", 4089, false},
                 {"near 2^64", ~0ull, false},
                 {"file gone", 10, true}};
    for (const Case& k : cases) {
        Hub hub;
        std::string big(5000, ' ');
        hubtest::MakeDataFile(hub.batch.bin, big, k.infoLength);
        if (k.removeFile) std::remove(hub.batch.bin.c_str());
        RawClient c(hub.Port());
        c.Send(GET_PARA_C2S, "");
        c.Send(MSG_HEART_BEAT, "");
        EXPECT_EQ(c.Next().pdu, MSG_HEART_BEAT) << k.what;
    }
}

TEST(NumberHub, FrameSizeLimit)
{
    Hub hub;
    // 4088 payload bytes: a check list of 2043 empty tokens and one number.
    std::string most(kSNPayloadMax - 6, '|');
    most += "1000|";
    most.push_back('\0');
    ASSERT_EQ(most.size(), kSNPayloadMax);
    RawClient a(hub.Port(), "127.0.2.1");
    ASSERT_TRUE(a.Send(REQUEST_CHECH_SN_C2S, most));
    PackTransData f = a.Next();
    EXPECT_EQ(f.pdu, SEND_SN_CHECK_RET_S2C);
    EXPECT_EQ(f.PayloadText(), "1|");

    // One byte more: the server ends the connection.
    RawClient b(hub.Port(), "127.0.2.2");
    PackTransData over;
    std::string payload = most + "x";
    over.Set(kSNClientTag, REQUEST_CHECH_SN_C2S, payload.data(), uint32_t(payload.size()));
    CSerial s;
    over.Serial(s);
    b.SendRaw(std::vector<uint8_t>(s.GetData(), s.GetData() + s.GetLength()));
    b.Next();
    EXPECT_EQ(b.lastRecv, SN_RECV_CLOSED);
}

TEST(NumberHub, UnknownAndDamagedFramesGetNoAnswer)
{
    Hub hub;
    RawClient c(hub.Port());
    c.Send(0x77, "unknown");
    c.Send(REQUEST_CHECK_SN_BY_UID_C2S, std::string("{}\0", 3));   // not served here
    PackTransData bad;
    bad.Set(kSNClientTag, REQUEST_CHECH_SN_C2S, "1000|", 6);
    CSerial s;
    bad.Serial(s);
    std::vector<uint8_t> bytes(s.GetData(), s.GetData() + s.GetLength());
    bytes.back() ^= 0xFF;
    c.SendRaw(bytes);
    c.Send(MSG_HEART_BEAT, "");
    EXPECT_EQ(c.Next().pdu, MSG_HEART_BEAT);
    // The damaged check marked nothing.
    EXPECT_EQ(c.Check("1000|"), "1|");
}

TEST(NumberHub, SixteenClientsOnTheSameNumbersGetOneMarkEach)
{
    Hub hub(64, 16);
    constexpr int kClients = 16;
    std::string list;
    for (int n = 1000; n < 1008; ++n) list += std::to_string(n) + "|";
    std::vector<std::string> replies(kClients);
    std::atomic<int> ready{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < kClients; ++i)
        threads.emplace_back([&, i] {
            RawClient c(hub.Port(), "127.0.1." + std::to_string(i + 1));
            ++ready;
            while (ready.load() < kClients) std::this_thread::yield();
            for (int round = 0; round < 4; ++round) replies[i] += c.Check(list);
        });
    for (auto& t : threads) t.join();
    // Per number (position in the list), exactly one "1" over every client and round.
    std::map<int, int> ones;
    for (const std::string& r : replies) {
        int pos = 0;
        size_t at = 0;
        while (at < r.size()) {
            size_t bar = r.find('|', at);
            ASSERT_NE(bar, std::string::npos) << r;
            std::string v = r.substr(at, bar - at);
            ASSERT_TRUE(v == "1" || v == "-2") << r;
            if (v == "1") ++ones[pos % 8];
            at = bar + 1;
            ++pos;
        }
        EXPECT_EQ(pos, 32) << r;
    }
    for (int n = 0; n < 8; ++n) EXPECT_EQ(ones[n], 1) << n;
}

TEST(NumberHub, FullPoolRefusesTheSurplusAndCutSlotsServeNewAddresses)
{
    Hub hub(64, 5);
    std::vector<std::unique_ptr<RawClient>> clients;
    for (int i = 1; i <= 5; ++i) {
        clients.push_back(std::make_unique<RawClient>(hub.Port(), "127.0.3." + std::to_string(i)));
        EXPECT_EQ(clients.back()->Check("5|"), "0|");
    }
    // A sixth address: closed, and the server goes on listening.
    RawClient sixth(hub.Port(), "127.0.3.6");
    sixth.Send(MSG_HEART_BEAT, "");
    sixth.Next();
    EXPECT_LE(sixth.lastRecv, 0);
    // A known address that reconnects gets its slot back.
    clients[0] = std::make_unique<RawClient>(hub.Port(), "127.0.3.1");
    EXPECT_EQ(clients[0]->Check("5|"), "0|");
    // Once a client left, its slot serves a new address.
    clients[4].reset();
    ASSERT_TRUE(support::WaitUntil([&] { return hub.core.Server().ConnectedClients() <= 4; }));
    RawClient seventh(hub.Port(), "127.0.3.7");
    EXPECT_EQ(seventh.Check("5|"), "0|");
}

TEST(NumberHub, SilentClientIsCutAfterThreeHeartbeatPeriods)
{
    // A period well above the live client's beat, so that a busy machine
    // never makes that one look silent.
    Hub hub(8, 5, 300ms);
    RawClient quiet(hub.Port(), "127.0.4.1");
    RawClient alive(hub.Port(), "127.0.4.2");
    ASSERT_EQ(alive.Check("5|"), "0|");
    for (int i = 0; i < 10; ++i) {
        std::this_thread::sleep_for(40ms);
        alive.Send(MSG_HEART_BEAT, "");
        EXPECT_EQ(alive.Next().pdu, MSG_HEART_BEAT);
    }
    quiet.Next();
    EXPECT_EQ(quiet.lastRecv, SN_RECV_CLOSED);
    EXPECT_EQ(alive.Check("5|"), "0|");
}

TEST(NumberHub, StartChecksFilesAndSettings)
{
    Batch batch(4, 5);
    CNumberHubCore core(nullptr);
    EXPECT_EQ(core.Start(batch.config.c_str()), CNumberHubCore::StartResult::InvalidFiles);
    EXPECT_EQ(core.OpenDatabase((batch.dir / "missing.db").c_str()), -1);   // never created
    EXPECT_FALSE(std::filesystem::exists(batch.dir / "missing.db"));
    ASSERT_EQ(core.OpenDatabase(batch.db.c_str()), 0);
    core.SetDataFile(batch.bin.c_str());
    EXPECT_EQ(core.Start((batch.dir / "none.ini").c_str()), CNumberHubCore::StartResult::NoConfig);
    std::string four = batch.dir.File("four.ini", "[Server]\nPort =0\nIP=127.0.0.1\nThreadCnt =4\n");
    EXPECT_EQ(core.Start(four.c_str()), CNumberHubCore::StartResult::PoolTooSmall);
    EXPECT_STREQ(CNumberHubCore::StartMessage(CNumberHubCore::StartResult::PoolTooSmall),
                 "ThreadCnt 不能低于5！请合理配置");
    std::string badIp = batch.dir.File("bad.ini", "[Server]\nPort =0\nIP=not-an-address\n");
    EXPECT_EQ(core.Start(badIp.c_str()), CNumberHubCore::StartResult::Failed);
    EXPECT_EQ(core.Start(batch.config.c_str()), CNumberHubCore::StartResult::Started);

    NumberHubConfig d = NumberHubConfig::Read(batch.dir.File("empty.ini", "[Other]\nPort=5\n").c_str());
    EXPECT_EQ(d.port, 1008);
    EXPECT_EQ(d.ip, "255.255.255.255");
    EXPECT_EQ(d.threadCnt, 5);
}

TEST(NumberHub, WithoutDatabaseEveryNumberFails)
{
    Batch batch(4, 5);
    CNumberHubCore core(nullptr);
    core.OpenDatabase(batch.db.c_str());
    core.SetDataFile(batch.bin.c_str());
    ASSERT_EQ(core.Start(batch.config.c_str()), CNumberHubCore::StartResult::Started);
    core.OpenDatabase((batch.dir / "gone.db").c_str());   // the second pick fails: none open
    RawClient c(core.Server().Port());
    EXPECT_EQ(c.Check("1000|x|"), "-1|0|");
}

TEST(NumberHub, SecondDatabaseReplacesTheFirst)
{
    Batch batch(4, 5);
    std::string second = batch.dir / "second.db";
    hubtest::MakeDatabase(second, 5000, 2);
    CNumberHubCore core(nullptr);
    core.OpenDatabase(batch.db.c_str());
    core.SetDataFile(batch.bin.c_str());
    ASSERT_EQ(core.Start(batch.config.c_str()), CNumberHubCore::StartResult::Started);
    RawClient c(core.Server().Port());
    EXPECT_EQ(c.Check("1000|5000|"), "1|0|");
    ASSERT_EQ(core.OpenDatabase(second.c_str()), 0);
    EXPECT_EQ(c.Check("1001|5000|"), "0|1|");
}

} // namespace
