// SnPlugZv against the MAC stub and the upload sink: the MAC record, the
// production record of each index, and the cache when the upload fails.
#include "GenPlug.h"

#include "stubs/WebServiceStub.h"
#include "support/MsgBoxRecorder.h"

#include "common/platform/WaitScale.h"

#include <gtest/gtest.h>

#include <chrono>

namespace {

struct ZvRun : ::testing::Test {
    void SetUp() override
    {
        ASSERT_TRUE(stub.Start());
        ASSERT_TRUE(sink.Start());
        ASSERT_TRUE(plug.Open());
    }
    void Configure(int uploadPort, uint32_t macLen = 16)
    {
        // MACSNAddr is hexadecimal without a prefix: 1F0 comes back as 0x1F0 in the record.
        plug.Cfg("SCS_SN_WQZMAC_001.ini",
                 "[Config]\nURLPara=http://" + stub.HostPort() + "/mac?lot=1\nUploadIPAddr=127.0.0.1\nUploadIPPort =" +
                     std::to_string(uploadPort) + "\nMACSNAddr=1F0\nMACSNLen =" + std::to_string(macLen) +
                     "\nWorkOrderID=WO-1\nCachePath=" + (plug.dir / "cache") + "\n_MATNR=M1\nToken=SECRET-T\nPC_MAC=PC\n");
        // CacheFiles() iterates over this folder and would throw if it did not exist.
        std::filesystem::create_directories(plug.dir / "cache");
    }
    std::vector<std::string> CacheFiles() const
    {
        std::vector<std::string> out;
        for (const auto& e : std::filesystem::directory_iterator(plug.dir / "cache")) {
            out.push_back(support::ReadFile(e.path().string()));
        }
        return out;
    }

    // Members are destroyed in reverse order, so the plug-in is unloaded while both servers still
    // exist.
    stubs::WebServiceStub stub{false};
    stubs::TcpSink sink;
    GenPlug plug{"SnPlugZv"};
};

} // namespace

TEST_F(ZvRun, MacRecordsThenUploadsFoundByIndex)
{
    Configure(sink.Port());
    // The answers are used in turn, one per MAC. Quoted and bare forms are mixed to show that the
    // quotes do not become part of the MAC.
    stub.Script("/mac", 200, "\"AABBCCDDEEFF0001\"");
    stub.Script("/mac", 200, "AABBCCDDEEFF0002");
    stub.Script("/mac", 200, "\"AABBCCDDEEFF0003\"");
    ASSERT_EQ(plug.preLoad(&plug.ctx), 0);

    std::vector<uint8_t> rec;
    for (uint32_t i = 1; i <= 3; ++i) {
        // 16 bytes of header and 16 of MAC make 32, so the default first buffer of 16 is too small
        // each time.
        ASSERT_EQ(plug.Record(i, rec), 32) << i;   // -2 first, then the record
        EXPECT_EQ(Le32(rec, 0), 1u);
        EXPECT_EQ(Le64(rec, 4), 0x1F0u);
        EXPECT_EQ(Le32(rec, 12), 16u);
    }
    // rec still holds the last pass of the loop, hence the third MAC.
    EXPECT_EQ(std::string(rec.begin() + 16, rec.end()), "AABBCCDDEEFF0003");
    EXPECT_EQ(stub.HitsOf("/mac")[0].target, "/mac?lot=1");
    EXPECT_EQ(stub.HitsOf("/mac").size(), 3u);   // a regrow takes no second MAC

    // Uploads in another order still find their own entries.
    EXPECT_EQ(plug.tell(&plug.ctx, 2, 1), 0);
    // The last argument is the result: 1 is uploaded as OK, 0 as NG.
    EXPECT_EQ(plug.tell(&plug.ctx, 1, 0), 0);
    // Index 5 was never queried, yet it is uploaded too, with an empty start time and MAC.
    EXPECT_EQ(plug.tell(&plug.ctx, 5, 1), 0);
    // The received texts are indexed below, so the test must not go on with fewer than three. They
    // stand in the order of the calls, index 2 first.
    ASSERT_TRUE(sink.WaitFor(3, 30000 * kWaitScale));
    const auto got = sink.Received();
    EXPECT_NE(got[0].find("\"_MAC\":\t\"AABBCCDDEEFF0002\""), std::string::npos) << got[0];
    EXPECT_NE(got[0].find("\"Result\":\t\"OK\""), std::string::npos);
    EXPECT_NE(got[1].find("\"_MAC\":\t\"AABBCCDDEEFF0001\""), std::string::npos);
    EXPECT_NE(got[1].find("\"FwResult\":\t\"NG\""), std::string::npos);
    EXPECT_NE(got[2].find("\"_StartTime\":\t\"\""), std::string::npos);   // never queried
    EXPECT_NE(got[2].find("\"_MAC\":\t\"\""), std::string::npos);
    // The record itself carries the token; the log shows it starred.
    const std::string& r = got[0];
    const char* order[] = {"_ZGDH", "_StartTime", "_MATNR", "Token", "PC_MAC", "Communicate", "_TestTUsetime",
                           "TestResultList"};
    // Each key must lie beyond the one before it. Starting at 0 works for the first key too,
    // because the object's opening brace precedes it.
    size_t at = 0;
    for (const char* key : order) {
        const size_t pos = r.find(std::string("\"") + key + "\"");
        // Has to end the test, as a missing key would otherwise pass the order check with npos.
        ASSERT_NE(pos, std::string::npos) << key;
        EXPECT_GT(pos, at) << key;
        at = pos;
    }
    EXPECT_NE(r.find("SECRET-T"), std::string::npos);
    const std::string log = plug.Logs();
    EXPECT_EQ(log.find("SECRET-T"), std::string::npos);
    EXPECT_NE(log.find("\"Token\":\t\"********\""), std::string::npos);
    // Nothing is cached while the uploads succeed.
    EXPECT_TRUE(CacheFiles().empty());
}

TEST_F(ZvRun, WrongLengthAndFailedServiceFailTheQuery)
{
    Configure(sink.Port());
    // 12 characters against the configured 16.
    stub.Script("/mac", 200, "\"AABBCCDDEEFF\"");
    ASSERT_EQ(plug.preLoad(&plug.ctx), 0);
    std::vector<uint8_t> rec;
    // With 64 bytes from the start the buffer cannot be the cause of the failure.
    EXPECT_EQ(plug.Record(1, rec, 64), -1);
    EXPECT_NE(plug.Logs().find("length is error"), std::string::npos);
    stub.Stop();
    EXPECT_EQ(plug.Record(2, rec, 64), -1);
    EXPECT_EQ(plug.query(&plug.ctx, 0, rec.data(), nullptr), -1);
}

TEST_F(ZvRun, UploadServerDownTriesTwiceThenCaches)
{
    // A port with nobody listening.
    stubs::TcpSink closed;
    // Starting and stopping a sink yields a valid port number on which nothing listens any more.
    ASSERT_TRUE(closed.Start());
    const int port = closed.Port();
    closed.Stop();
    Configure(port);
    stub.Script("/mac", 200, "AABBCCDDEEFF0001");
    ASSERT_EQ(plug.preLoad(&plug.ctx), 0);
    std::vector<uint8_t> rec;
    // The MAC has to be fetched first, or the cached records would have an empty one.
    ASSERT_EQ(plug.Record(1, rec, 64), 32);
    // Must exist before the calls whose message boxes it records.
    support::MsgBoxRecorder boxes;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(plug.tell(&plug.ctx, 1, 1), 0);
    EXPECT_EQ(plug.tell(&plug.ctx, 1, 1), 0);   // the same second: a file of its own
    // The 600 ms are the least for both calls together, each of which makes its two attempts.
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(600));
    // One box for each call, not for each attempt.
    ASSERT_EQ(boxes.Count(), 2u);
    EXPECT_EQ(boxes.Texts()[0], "连接服务器失败，烧录结果将无法上传至服务器，请检查网络环境！");
    const auto files = CacheFiles();
    ASSERT_EQ(files.size(), 2u);
    // Both files belong to index 1 and carry the same MAC, so the unspecified directory order does
    // not matter.
    EXPECT_NE(files[0].find("\"_MAC\":\t\"AABBCCDDEEFF0001\""), std::string::npos);
    EXPECT_EQ(plug.Logs().find("SECRET-T"), std::string::npos);
}
