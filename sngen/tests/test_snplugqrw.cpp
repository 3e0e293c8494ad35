// SnPlugQrw against the web-key stub (HTTPS): login, service check, burn
// data, key download and completion with their exact URLs; what the log
// shows and hides; the refusals and the per-index keys.
#include "GenPlug.h"

#include "common/platform/DataProtect.h"
#include "common/platform/IniFile.h"
#include "stubs/WebServiceStub.h"
#include "support/MsgBoxRecorder.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

const char* kBurn = R"({"Success":true,"Result":[{"KeyType":"KT1","HashCode":"h","KeyName":"key 1&2","IsFirstMac":false,"TagName":"t","SnCodeNo":42}]})";

struct QrwRun : ::testing::Test {
    void SetUp() override
    {
        ASSERT_TRUE(stub.Start());
        ::setenv("SSL_CERT_FILE", stub.CertFile().c_str(), 1);
        ::setenv("XDG_CONFIG_HOME", (plug.dir / "home").c_str(), 1);
        ASSERT_TRUE(plug.Open());
    }
    void TearDown() override
    {
        ::unsetenv("SSL_CERT_FILE");
        ::unsetenv("XDG_CONFIG_HOME");
    }
    // The configuration aimed at the stub, with a protected password.
    void Configure(int contentType = 0, const std::string& password = "pa+ss/w?")
    {
        std::string pwd;
        ASSERT_TRUE(DataProtect().Protect(password, pwd));
        const std::string host = stub.HostPort();
        plug.Cfg("SCS_SN_QRW_001.ini", "[Config]\r\nFactoryURL=" + host + "\r\nOSSURL=" + host + "\r\nSysURL=" + host +
                                           "\r\nContentType =" + std::to_string(contentType) +
                                           "\r\nHeaderKeyPara=Authorization\r\nAccount=op@x.com\r\nPassWord=" + pwd +
                                           "\r\n");
    }
    void ScriptHappy(const std::string& key = std::string("\x01\x00\x02\xff", 4))
    {
        stub.Script("/api/Account/CreateToken", 200, R"({"Success":true,"Result":"TOKEN-XYZ"})");
        stub.Script("/OSS/TmpFixs/IsOssCanConnect", 200, "1");
        stub.Script("/api/services/app/AtBind/GetBurnData", 200, kBurn);
        stub.Script("/Attachments/DownloadKeyFile", 200, key);
        stub.Script("/api/services/app/AtBind/SnKeysIsComplete", 200, R"({"Success":true})");
    }
    // Loads the settings blob {batch, start address} the host keeps.
    void Blob(const std::string& batch, uint64_t addr)
    {
        std::vector<uint8_t> b(batch.begin(), batch.end());
        b.push_back(0);
        for (int i = 0; i < 8; ++i) b.push_back(uint8_t(addr >> (8 * i)));
        std::memcpy(plug.blob, b.data(), b.size());
        plug.ctx.Length = uint32_t(b.size());
        ASSERT_EQ(plug.init(&plug.ctx), 1);
    }

    stubs::WebServiceStub stub{true};
    GenPlug plug{"SnPlugQrw"};
};

} // namespace

TEST_F(QrwRun, FetchesAKeyPerIndexAndCompletesPassedOnes)
{
    Configure();
    ScriptHappy();
    Blob("LOT 7", 0x8000);
    ASSERT_EQ(plug.preLoad(&plug.ctx), 0);

    std::vector<uint8_t> rec;
    // 4 key bytes do not fit the first 16-byte buffer: -2, then the same key.
    ASSERT_EQ(plug.Record(3, rec), 20);
    EXPECT_EQ(Le32(rec, 0), 1u);
    EXPECT_EQ(Le64(rec, 4), 0x8000u);
    EXPECT_EQ(Le32(rec, 12), 4u);
    EXPECT_EQ(std::string(rec.begin() + 16, rec.end()), std::string("\x01\x00\x02\xff", 4));
    EXPECT_EQ(stub.HitsOf("/Attachments/DownloadKeyFile").size(), 1u);   // the regrow fetched nothing

    const std::string host = stub.HostPort();
    const auto login = stub.HitsOf("/api/Account/CreateToken");
    ASSERT_EQ(login.size(), 1u);
    // "pa+ss/w?" in Base64 is "cGErc3Mvdz8=", percent-encoded in the query.
    EXPECT_EQ(login[0].target, "/api/Account/CreateToken?Email=op%40x.com&Pwd=cGErc3Mvdz8%3D");
    EXPECT_EQ(stub.HitsOf("/OSS/TmpFixs/IsOssCanConnect").size(), 1u);
    const auto burn = stub.HitsOf("/api/services/app/AtBind/GetBurnData");
    ASSERT_EQ(burn.size(), 1u);
    EXPECT_EQ(burn[0].target, "/api/services/app/AtBind/GetBurnData?MoLotNo=LOT%207&SnCodeNo=0");
    EXPECT_EQ(burn[0].headers.at("Authorization"), "TOKEN-XYZ");
    EXPECT_EQ(burn[0].headers.at("Content-Type"), "application/json;charset=UTF-8");
    EXPECT_EQ(stub.HitsOf("/Attachments/DownloadKeyFile")[0].target,
              "/Attachments/DownloadKeyFile?KeyName=key%201%262&ContentType=0");

    // Result 0 sends nothing; a pass sends that index's burn data once;
    // an index never fetched sends nothing.
    EXPECT_EQ(plug.tell(&plug.ctx, 3, 1), 0);
    EXPECT_EQ(plug.tell(&plug.ctx, 3, 1), 0);
    EXPECT_EQ(plug.tell(&plug.ctx, 9, 1), 0);
    ASSERT_EQ(plug.Record(4, rec), 20);
    EXPECT_EQ(plug.tell(&plug.ctx, 4, 0), 0);
    const auto done = stub.HitsOf("/api/services/app/AtBind/SnKeysIsComplete");
    ASSERT_EQ(done.size(), 1u);
    EXPECT_EQ(done[0].method, "POST");
    EXPECT_EQ(done[0].body, "{\n\t\"MoLotNo\":\t\"LOT 7\",\n\t\"BarCode\":\t\"\",\n\t\"BarcodeNo\":\t42,\n"
                            "\t\"KeyTypes\":\t[\"KT1\"]\n}");
    EXPECT_EQ(plug.tell(&plug.ctx, 0, 1), -1);
    EXPECT_EQ(plug.query(&plug.ctx, 0, rec.data(), nullptr), -1);

    // The log shows the request lines with the password starred; neither
    // the password, its Base64 nor the token appear.
    const std::string log = plug.Logs();
    EXPECT_NE(log.find("QuerySN strURL=https://" + host + "/api/Account/CreateToken?Email=op%40x.com&Pwd=**************, "
                       "strResponse=, HttpGet Ret=0"),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("-E]FactoryURL=" + host), std::string::npos);
    EXPECT_NE(log.find("is not json format"), std::string::npos);
    EXPECT_NE(log.find("TellResult Idx=3, ret=1"), std::string::npos);
    for (const char* secret : {"TOKEN-XYZ", "pa+ss", "cGErc3Mvdz8"}) EXPECT_EQ(log.find(secret), std::string::npos) << secret;
}

TEST_F(QrwRun, KeyAnswersByContentTypeAndFailures)
{
    // ContentType 0: a JSON body is an error answer.
    Configure(0);
    ScriptHappy(R"({"Success":false,"Error":"no key"})");
    Blob("L", 0);
    ASSERT_EQ(plug.preLoad(&plug.ctx), 0);
    std::vector<uint8_t> rec;
    EXPECT_EQ(plug.Record(1, rec, 256), -1);
    EXPECT_NE(plug.Logs().find("DownloadKeyFileFromServer fail"), std::string::npos);

    // Any other ContentType (but 1): the JSON answer is the key text.
    stub.ClearScript();
    Configure(2);
    const std::string answer = R"({"Success":true,"Result":"K"})";
    ScriptHappy(answer);
    ASSERT_EQ(plug.preLoad(&plug.ctx), 0);
    ASSERT_EQ(plug.Record(1, rec, 256), int(16 + answer.size()));
    EXPECT_EQ(std::string(rec.begin() + 16, rec.end()), answer);

    // Burn data missing a member fails the query.
    stub.ClearScript();
    ScriptHappy();
    stub.ClearScript();
    stub.Script("/api/Account/CreateToken", 200, R"({"Success":true,"Result":"T"})");
    stub.Script("/OSS/TmpFixs/IsOssCanConnect", 200, "1");
    stub.Script("/api/services/app/AtBind/GetBurnData", 200, R"({"Result":[{"KeyType":"a"}]})");
    ASSERT_EQ(plug.preLoad(&plug.ctx), 0);
    EXPECT_EQ(plug.Record(2, rec, 256), -1);
    EXPECT_NE(plug.Logs().find("GetBurnDataFromServer fail"), std::string::npos);
}

TEST_F(QrwRun, NoQueriesWithoutLoginOrService)
{
    support::MsgBoxRecorder boxes;
    std::vector<uint8_t> rec;
    // No configuration file: a box, and every query fails.
    ASSERT_EQ(plug.preLoad(&plug.ctx), 0);
    ASSERT_EQ(boxes.Count(), 1u);
    EXPECT_EQ(boxes.Texts()[0], "找不到SCS_SN_QRW_001.ini配置文件，请检查!");
    EXPECT_EQ(plug.Record(1, rec, 256), -1);

    struct Case { std::string token, oss; } cases[] = {
        {R"({"Success":false,"Result":"T"})", "1"},
        {R"({"Result":"T"})", "1"},
        {R"({"Success":true,"Result":"T"})", "0"},
        {R"({"Success":true,"Result":"T"})", "yes"},
    };
    Configure();
    for (const Case& c : cases) {
        stub.ClearScript();
        stub.Script("/api/Account/CreateToken", 200, c.token);
        stub.Script("/OSS/TmpFixs/IsOssCanConnect", 200, c.oss);
        stub.Script("/api/services/app/AtBind/GetBurnData", 200, kBurn);
        ASSERT_EQ(plug.preLoad(&plug.ctx), 0);
        EXPECT_EQ(plug.Record(1, rec, 256), -1) << c.token << " " << c.oss;
    }
    EXPECT_TRUE(stub.HitsOf("/api/services/app/AtBind/GetBurnData").empty());

    // ContentType 1 is refused at pre-load.
    Configure(1);
    ASSERT_EQ(plug.preLoad(&plug.ctx), 0);
    EXPECT_EQ(boxes.Texts().back(), "目前ContentType只有字节流的，字符串的请联系研发人员确认");
}

TEST_F(QrwRun, SettingsBlobAndStoredPassword)
{
    // A password written by hand is read as it is, then stored protected.
    plug.Cfg("SCS_SN_QRW_001.ini", "[Config]\nAccount=a\nPassWord=plain-pw\n");
    SNPlugCtx ctx{};
    ctx.Blob = plug.blob;
    ctx.Capacity = 4;
    ASSERT_EQ(plug.create(&ctx, SNRect{}), 1);
    ASSERT_EQ(plug.get(&ctx), -2);   // 1 + 8 bytes do not fit 4
    EXPECT_EQ(ctx.Length, 9u);
    ctx.Capacity = sizeof plug.blob;
    ASSERT_EQ(plug.get(&ctx), 0);
    const std::string stored = IniGetString(plug.dir / "sngen/SCS_SN_QRW_001.ini", "Config", "PassWord", "").GetString();
    EXPECT_TRUE(DataProtect::IsProtected(stored));
    std::string plain;
    ASSERT_TRUE(DataProtect().Unprotect(stored, plain));
    EXPECT_EQ(plain, "plain-pw");
    ctx.Blob = nullptr;
    EXPECT_EQ(plug.get(&ctx), -3);
    // A damaged blob leaves the settings as they were.
    ctx.Blob = plug.blob;
    ctx.Length = 3;
    std::memcpy(plug.blob, "abc", 3);
    EXPECT_EQ(plug.init(&ctx), 1);
    EXPECT_EQ(plug.destroy(&ctx), 1);
    EXPECT_EQ(ctx.DialogObject, nullptr);
}
