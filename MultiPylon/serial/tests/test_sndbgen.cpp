// A batch generated in advance from the test generator: its rows and
// image, the limits and refusals, files that appear only whole, and the
// batch served by NumberHub's core to the serial-number client: every
// number passes once, then answers verified-before.
#include "serial/CMultiChipSN.h"
#include "serial/CSNClientMng.h"
#include "serial/CSNDBGenerator.h"

#include "NumberHub/CNumberHubCore.h"
#include "common/CSerial.h"
#include "common/Checksum.h"
#include "common/JsonText.h"
#include "common/platform/AppDir.h"
#include "sngen/SnPlugTestBlob.h"
#include "support/LogCapture.h"
#include "support/SNDataFileReader.h"
#include "support/TempDir.h"
#include "support/WaitUntil.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <thread>

using namespace std::chrono_literals;

namespace {

class SNDBGen : public ::testing::Test {
protected:
    void SetUp() override
    {
        const char* bin = std::getenv("MP_BIN_DIR");
        ASSERT_TRUE(bin);
        SetAppDir(bin);
    }
    void Bind(const sngen::TestBlob& blob, uint32_t start, uint32_t total)
    {
        const auto bytes = blob.Bytes();
        ASSERT_EQ(host.LoadSNGenerator("SnPlugTest"), 1);
        ASSERT_EQ(host.SetSettingsBlob(bytes.data(), uint32_t(bytes.size())), 1);
        ASSERT_EQ(host.PrepareWindowless(""), 0);
        ASSERT_TRUE(host.SetRange(start, total, start));
    }
    // The batch of the generator's indexes (test generator, UIDEn 1) as
    // <name>.snbin and <name>.db, served by NumberHub's core, the client
    // connected and holding the parameter block.
    void ServeBatch(CSNDBGenerator& gen, const char* name)
    {
        Bind(sngen::TestBlob(), 1, 100);
        ASSERT_EQ(gen.Prepare(), 1);
        ASSERT_EQ(gen.Generate((dir / name).c_str(), 1), 0);
        hub = std::make_unique<CNumberHubCore>(nullptr);
        ASSERT_EQ(hub->OpenDatabase((dir / (std::string(name) + ".db")).c_str()), 0);
        hub->SetDataFile((dir / (std::string(name) + ".snbin")).c_str());
        const std::string config = dir.File("Config.ini", "[Server]\nPort =0\nIP=127.0.0.1\nThreadCnt =5\n");
        ASSERT_EQ(hub->Start(config.c_str()), CNumberHubCore::StartResult::Started);
        CSNClientMng& client = CSNClientMng::GetInstance();
        ASSERT_TRUE(client.Start("127.0.0.1", hub->Server().Port()));
        support::WaitUntil([&] { return client.ParamsReceived(); });
        ASSERT_TRUE(client.ParamsReceived());
    }
    CMultiChipSN host;
    support::TempDir dir{"sndbgen"};
    std::unique_ptr<CNumberHubCore> hub;
};

std::vector<uint8_t> ReadAll(const std::string& path)
{
    std::ifstream f(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

TEST_F(SNDBGen, RowsPointIntoTheDataFile)
{
    Bind(sngen::TestBlob(), 5, 100);
    CSNDBGenerator gen(host, 7);
    ASSERT_EQ(gen.Prepare(), 1);
    ASSERT_EQ(gen.Rows().size(), 3u);   // 5, 6, 7
    const uint32_t record = gen.RecordLength();
    EXPECT_EQ(record, 4u + 12 + 8);
    ASSERT_EQ(gen.Generate((dir / "batch").c_str(), 1), 0);
    EXPECT_FALSE(std::filesystem::exists(dir / "batch.snbin.tmp"));

    const std::vector<uint8_t> file = ReadAll(dir / "batch.snbin");
    const CString info = gen.BuildInfo(1);
    ASSERT_EQ(file.size(), 256 + info.GetLength() + 3 * record);
    // The file as NumberHub's clients see it: the info's members in the
    // order "UIDEn, SNTCalc, SNGroup, SNInfo", a group's location before its
    // length, the values of the batch's first record.
    const support::SNDataFile read = support::ReadSNDataFile(file);
    ASSERT_TRUE(read.ok);
    EXPECT_EQ(read.info, info.GetString());
    EXPECT_EQ(read.recordLength, record);
    EXPECT_EQ(read.dataOffset, 256 + info.GetLength());
    EXPECT_EQ(read.dataBytes, 3u * record);
    EXPECT_EQ(support::JsonKeys(read.info),
              (std::vector<std::string>{"UIDEn", "SNTCalc", "SNGroup", "SNInfo", "SNLocation", "SNLen"}));
    Json::Value root;
    ASSERT_TRUE(ParseJsonText(read.info.c_str(), read.info.size(), root));
    EXPECT_EQ(root["UIDEn"].asString(), "1");
    EXPECT_EQ(root["SNTCalc"].asString(), "432190");
    EXPECT_EQ(root["SNGroup"].asString(), "1");
    EXPECT_EQ(root["SNInfo"][0]["SNLocation"].asString(), "0x100");
    EXPECT_EQ(root["SNInfo"][0]["SNLen"].asString(), "0x8");

    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open((dir / "batch.db").c_str(), &db), SQLITE_OK);
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(db, "SELECT ProgramIndex, SNT, SNLocation, SNLen FROM SNTable ORDER BY ProgramIndex", -1, &st,
                       nullptr);
    int rows = 0;
    while (sqlite3_step(st) == SQLITE_ROW) {
        const uint64_t location = uint64_t(sqlite3_column_int64(st, 2));
        // One byte past the start of the record in the file.
        EXPECT_EQ(location, info.GetLength() + 257 + uint64_t(rows) * record);
        const std::vector<uint8_t> bytes(file.begin() + long(location - 1), file.begin() + long(location - 1 + record));
        EXPECT_EQ(uint32_t(sqlite3_column_int64(st, 1)), Crc32Block(bytes.data(), record));
        EXPECT_EQ(sqlite3_column_int(st, 0), 5 + rows);
        ++rows;
    }
    sqlite3_finalize(st);
    sqlite3_close(db);
    EXPECT_EQ(rows, 3);
}

TEST_F(SNDBGen, PreparationRefusals)
{
    support::LogCapture log;
    {
        // The generator fails at index 9.
        sngen::TestBlob blob;
        blob.failCount = 1;
        blob.fail[0] = 9;
        Bind(blob, 1, 100);
        CSNDBGenerator gen(host, 20);
        EXPECT_EQ(gen.Prepare(), 0);
        EXPECT_TRUE(log.Has("Start With 9 Row", LOG_ERROR));
        EXPECT_EQ(gen.Generate((dir / "x").c_str(), 0), -1);
        EXPECT_EQ(gen.Error(), "init failed, please check it");
        EXPECT_FALSE(std::filesystem::exists(dir / "x.db"));
    }
    {
        // One digit per record: index 11 repeats index 1.
        sngen::TestBlob blob;
        blob.size = 1;
        host.UnloadSNGenerator();
        Bind(blob, 1, 100);
        CSNDBGenerator gen(host, 12);
        EXPECT_EQ(gen.Prepare(), 0);
        EXPECT_NE(gen.Error().Find("index 1 and index 11"), -1) << gen.Error().GetString();
    }
    {
        // A record above the record buffer.
        sngen::TestBlob blob;
        blob.size = CSNDBGenerator::kRecordLimit;
        host.UnloadSNGenerator();
        Bind(blob, 1, 100);
        CSNDBGenerator gen(host, 1);
        EXPECT_EQ(gen.Prepare(), 0);
        EXPECT_NE(gen.Error().Find("exceeds"), -1);
    }
    CSNDBGenerator unprepared(host, 1);
    EXPECT_EQ(unprepared.Generate((dir / "y").c_str(), 0), -1);
    EXPECT_EQ(unprepared.Error(), "please wait init finished, and try again later");
}

TEST_F(SNDBGen, LastIndexBelowStartGivesAnEmptyBatch)
{
    Bind(sngen::TestBlob(), 10, 100);
    CSNDBGenerator gen(host, 9);
    ASSERT_EQ(gen.Prepare(), 1);
    EXPECT_TRUE(gen.Rows().empty());
    ASSERT_EQ(gen.Generate((dir / "empty").c_str(), 0), 0);
    EXPECT_EQ(ReadAll(dir / "empty.snbin").size(), 256 + gen.BuildInfo(0).GetLength());
}

TEST_F(SNDBGen, FailedDatabaseLeavesNoFiles)
{
    Bind(sngen::TestBlob(), 1, 100);
    CSNDBGenerator gen(host, 4);
    ASSERT_EQ(gen.Prepare(), 1);
    dir.File("busy.db.tmp/keep", "x");   // a folder where the database would go
    EXPECT_EQ(gen.Generate((dir / "busy").c_str(), 0), -1);
    EXPECT_FALSE(std::filesystem::exists(dir / "busy.snbin"));
    EXPECT_FALSE(std::filesystem::exists(dir / "busy.snbin.tmp"));
    EXPECT_FALSE(std::filesystem::exists(dir / "busy.db"));
}

TEST_F(SNDBGen, GeneratedBatchServedByNumberHub)
{
    CSNDBGenerator gen(host, 32);
    ASSERT_NO_FATAL_FAILURE(ServeBatch(gen, "line"));
    CSNClientMng& client = CSNClientMng::GetInstance();
    EXPECT_EQ(client.GetCheckMode(), "1");
    ASSERT_EQ(client.GetBatchParams().size(), 1u);
    EXPECT_EQ(client.GetBatchParams()[0].words[0], 0x100u);
    EXPECT_EQ(client.GetBatchParams()[0].words[2], 8u);

    // Four sites of eight sockets: every number passes once.
    for (int pass = 0; pass < 2; ++pass)
        for (int site = 0; site < 4; ++site) {
            CString list, expected;
            for (int s = 0; s < 8; ++s) {
                CString n;
                n.Format("%u|", gen.Rows()[size_t(site * 8 + s)].SNT);
                list += n;
                expected += pass == 0 ? "1|" : "-2|";
            }
            list += ";";
            ASSERT_EQ(client.SendSNCheckList(list), 0);
            CString reply;
            ASSERT_TRUE(client.TakeCheckReply(reply, 3s));
            EXPECT_EQ(reply, expected) << pass << " " << site;
        }
}

// A client in UID mode against NumberHub: the parameter block says UIDEn
// "1"; the request by UID (PDU 0x04) is not NumberHub's and gets no answer,
// the client gives that check up and goes on over the same connection with
// the check list that carries the sockets' UIDs after its numbers.
TEST_F(SNDBGen, UIDModeAgainstNumberHub)
{
    CSNDBGenerator gen(host, 2);
    ASSERT_NO_FATAL_FAILURE(ServeBatch(gen, "uid"));
    CSNClientMng& client = CSNClientMng::GetInstance();
    EXPECT_EQ(client.GetCheckMode(), "1");

    ASSERT_EQ(client.SendUIDCheckList("{\"List\":[{\"Index\":1,\"UID\":\"C007\",\"SNMatchRet\":-1}],\"SKTActive\":1}"), 0);
    CString reply;
    EXPECT_FALSE(client.TakeCheckReply(reply, 300ms));

    CString list;
    list.Format("%u|%u|;C007,C008,", gen.Rows()[0].SNT, gen.Rows()[1].SNT);
    ASSERT_EQ(client.SendSNCheckList(list), 0);
    ASSERT_TRUE(client.TakeCheckReply(reply, 3s));
    EXPECT_EQ(reply, "1|1|");
    EXPECT_TRUE(client.IsConnected());
}

} // namespace
