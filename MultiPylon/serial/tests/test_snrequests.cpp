// The data file's messages to the verification server: the description of
// a new file (PDU 0x40) and a programmed socket's row (PDU 0x41) with its
// insert result coming back.
#include "serial/CSNClientMng.h"
#include "serial/SNServerRequests.h"
#include "serial/SerialPorts.h"

#include "common/CSerial.h"
#include "common/JsonText.h"
#include "devlink/CDevMng.h"
#include "project/CProjInfo.h"
#include "support/SNPeer.h"

#include <gtest/gtest.h>

#include <thread>

using namespace std::chrono_literals;

namespace {

TEST(SNRequests, CreateFilePayloadLayout)
{
    uint8_t header[256];
    for (int i = 0; i < 256; ++i) header[i] = uint8_t(i);
    SNDataFileDesc desc{"/opt/sn/tmp", "W25Q\"64\"", "ADP-1", "0x0000ABCD", "SnPlugTest"};
    const CString info = "{\"UIDEn\":\"0\"}";
    std::vector<uint8_t> p = CreateFilePayload(header, desc, info);
    ASSERT_GE(p.size(), 260u);
    EXPECT_TRUE(std::equal(header, header + 256, p.begin()));
    CSerial s(p.data() + 256, 4);
    uint32_t d = 0;
    s >> d;
    ASSERT_EQ(p.size(), 260 + d + info.GetLength());
    const std::string json(p.begin() + 260, p.begin() + 260 + d);
    // The five members in their order, values escaped.
    size_t at = 0;
    for (const char* key : {"PathName", "ChipName", "AdpName", "CheckSum", "SNGen"}) {
        size_t k = json.find(std::string("\"") + key + "\"", at);
        ASSERT_NE(k, std::string::npos) << key;
        at = k;
    }
    Json::Value root;
    ASSERT_TRUE(ParseJsonText(json.c_str(), json.size(), root));
    EXPECT_EQ(root["ChipName"].asString(), "W25Q\"64\"");
    EXPECT_EQ(std::string(p.end() - long(info.GetLength()), p.end()), info.GetString());
}

TEST(SNRequests, RowGoesToTheServerAndItsInsertResultComesBack)
{
    support::SNPeer server;
    server.SetScript([](const PackTransData& f) {
        std::vector<support::SNPeer::Reply> r;
        if (f.pdu == INSERT_DB_C2S) {
            // The server answers for the device and socket of the row.
            CSerial s(f.payload.data(), f.length);
            uint32_t a = 0, b = 0;
            s >> a >> b;
            std::string json(reinterpret_cast<const char*>(f.payload.data()) + 8 + a + b);
            Json::Value row;
            ParseJsonText(json.c_str(), json.size(), row);
            r.push_back({SERVER_INSERT_DB_RESULT_S2C, "{\"Cur_Dev\":\"" + row["Cur_Dev"].asString() +
                                                          "\",\"SktIdx\":" + row["SocketIndex"].asString() +
                                                          ",\"InsertResult\":1}"});
        }
        return r;
    });
    InstallSerialPorts(GDevMng(), GProjInfo());
    CSNClientMng& client = CSNClientMng::GetInstance();
    ASSERT_TRUE(client.Start("127.0.0.1", server.Port()));

    SNDataItem item;
    item.block1 = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 2, 0, 0, 0, 0xAB, 0xCD};
    item.block2 = {9, 9};
    item.info.ProgramIndex = 42;
    item.info.UID = "00FF";
    WriteDataToSNBuildFile(GProjInfo(), 5, "Site-A", item);

    ASSERT_TRUE(server.WaitFor(INSERT_DB_C2S));
    PackTransData sent;
    for (const auto& f : server.Received())
        if (f.pdu == INSERT_DB_C2S) sent = f;
    ASSERT_GT(sent.length, 8u + 18 + 2);
    EXPECT_EQ(sent.payload.back(), 0);   // the JSON with its zero
    EXPECT_EQ(std::vector<uint8_t>(sent.payload.begin() + 8, sent.payload.begin() + 26), item.block1);
    EXPECT_EQ(std::vector<uint8_t>(sent.payload.begin() + 26, sent.payload.begin() + 28), item.block2);
    Json::Value row;
    const char* json = reinterpret_cast<const char*>(sent.payload.data()) + 28;
    ASSERT_TRUE(ParseJsonText(json, strlen(json), row));
    EXPECT_EQ(row["ProgramIndex"].asInt(), 42);
    EXPECT_EQ(row["UID"].asString(), "00FF");
    EXPECT_EQ(row["SocketIndex"].asInt(), 5);
    EXPECT_EQ(row["Cur_Dev"].asString(), "Site-A");
    for (const char* key : {"SNT", "SNLocation", "SNLen", "ProgramStatus", "ProgramStart", "ProgramEnd",
                            "VerifyStatus", "VerifyStart", "VerifyEnd", "VerifyPassCnt", "VerifyFailCnt"})
        EXPECT_TRUE(row.isMember(key)) << key;

    CString result;
    for (int i = 0; i < 400 && !client.TakeInsertResult("Site-A", 5, result); ++i) std::this_thread::sleep_for(5ms);
    EXPECT_EQ(result, "1");
}

// The row as the server reads it: members in the row's order, cJSON's
// formatted layout, unsigned values exact up to 64 bits, texts escaped.
TEST(SNRequests, RowJsonAndPayloadLayout)
{
    SNTableRecord row;
    row.ProgramIndex = 42;
    row.SNT = 0xFFFFFFFFu;
    row.SNLocation = 0xFFFFFFFFFFFFFFFFull;
    row.SNLen = 8;
    row.UID = "00\"FF";
    row.ProgramStatus = -1;
    row.ProgramStart = "2026-12-15 02:00:00";
    row.VerifyPassCnt = 3;
    row.VerifyFailCnt = -2;
    CString json;
    ASSERT_EQ(GetUpdateDBInfoJson(GProjInfo(), json, 5, "Site-A", row), 0);
    EXPECT_EQ(json, "{\n"
                    "\t\"ProgramIndex\":\t42,\n"
                    "\t\"SNT\":\t4294967295,\n"
                    "\t\"SNLocation\":\t18446744073709551615,\n"
                    "\t\"SNLen\":\t8,\n"
                    "\t\"UID\":\t\"00\\\"FF\",\n"
                    "\t\"ProgramStatus\":\t-1,\n"
                    "\t\"ProgramStart\":\t\"2026-12-15 02:00:00\",\n"
                    "\t\"ProgramEnd\":\t\"\",\n"
                    "\t\"VerifyStatus\":\t0,\n"
                    "\t\"VerifyStart\":\t\"\",\n"
                    "\t\"VerifyEnd\":\t\"\",\n"
                    "\t\"VerifyPassCnt\":\t3,\n"
                    "\t\"VerifyFailCnt\":\t-2,\n"
                    "\t\"SocketIndex\":\t5,\n"
                    "\t\"Cur_Dev\":\t\"Site-A\"\n"
                    "}");
    Json::Value parsed;
    ASSERT_TRUE(ParseJsonText(json.GetString(), size_t(json.GetLength()), parsed));
    EXPECT_EQ(parsed["SNLocation"].asUInt64(), 0xFFFFFFFFFFFFFFFFull);

    // Blocks of 16 and 0 bytes and a 300-byte row: 8 + 16 + 300 + 1.
    SNDataItem item;
    item.block1.assign(16, 0xA5);
    const CString text(std::string(300, 'x'));
    const std::vector<uint8_t> p = InsertRowPayload(item, text);
    ASSERT_EQ(p.size(), 325u);
    EXPECT_EQ(std::vector<uint8_t>(p.begin(), p.begin() + 8), (std::vector<uint8_t>{16, 0, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(p[24], 'x');
    EXPECT_EQ(p.back(), 0);
}

TEST(SNRequests, NothingGoesWhileOffLine)
{
    uint8_t header[256] = {};
    EXPECT_EQ(SendCreateFileCMDToServer(header, SNDataFileDesc{}, "{}"), 0);
    InstallSerialPorts(GDevMng(), GProjInfo());
    EXPECT_EQ(WriteDataToSNBuildFile(GProjInfo(), 0, "S", SNDataItem{}), 0);
}

} // namespace
