// Site jobs with the serial-number verification server. Verify: four
// simulated sites programmed from the test generator, a batch of the same
// numbers generated in advance and served by NumberHub's core, one chip
// carrying a number the batch does not have; Verify passes every chip the
// server knows, fails exactly the stranger, and marks in the database
// exactly the numbers it passed; a second Verify fails every chip (each
// number verifies once). Program: each passed chip's record goes to the
// project's data file and, with its row, to the server, whose insert result
// decides the chip.
#include "support/SiteJobTestUtil.h"

#include "NumberHub/CNumberHubCore.h"
#include "serial/CBuildSNDataFile.h"
#include "serial/CMultiChipSN.h"
#include "serial/CSNClientMng.h"
#include "serial/CSNDBGenerator.h"
#include "serial/SerialPorts.h"
#include "sngen/SnPlugTestBlob.h"
#include "support/SNPeer.h"
#include "support/TempDir.h"

#include "common/CSerial.h"
#include "common/Checksum.h"
#include "common/JsonText.h"

#include <gtest/gtest.h>
#include <json/json.h>
#include <sqlite3.h>

#include <filesystem>
#include <map>
#include <thread>

using namespace std::chrono_literals;

namespace {

class SiteJobSNVerify : public ::testing::Test {
protected:
    static void SetUpTestSuite() { s_project = new DemoProjectFolder("sitejobsnverify"); }
    static void TearDownTestSuite()
    {
        delete s_project;
        s_project = nullptr;
    }

    void SetUp() override
    {
        ASSERT_TRUE(s_project);
        sn = LoadSerialDemoProject(*s_project);
        ASSERT_TRUE(sn);
        Configure();
    }
    void TearDown() override
    {
        CSNClientMng::GetInstance().Shutdown();
        sites.clear();
        sim.Stop();
        if (sn) sn->ClearSNConfig();
    }

    // The generator from index 1, one 8-byte group at 0x200.
    void Configure()
    {
        sngen::TestBlob blob;
        blob.address = 0x200;
        blob.size = 8;
        const auto bytes = blob.Bytes();
        ASSERT_EQ(sn->LoadSNGenerator("SnPlugTest"), 1);
        ASSERT_EQ(sn->SetSettingsBlob(bytes.data(), uint32_t(bytes.size())), 1);
        ASSERT_EQ(sn->PrepareWindowless(""), 0);
        ASSERT_TRUE(sn->SetRange(1, 100, 1));
    }
    void StartSites(int count)
    {
        progsim::SimConfig cfg;
        cfg.sites = count;
        cfg.port = 0;
        cfg.udpPort = -1;
        cfg.chipSize = 0x1000;
        cfg.chunkSize = 0x1000;
        std::string error;
        ASSERT_TRUE(sim.Start(cfg, &error)) << error;
        for (int i = 0; i < count; ++i) {
            sites.push_back(std::make_unique<JobSite>());
            ASSERT_EQ(sites.back()->Open(sim.Site(size_t(i))), 0) << i;
        }
    }
    // Every site runs the operation at once; the sites' result words after it.
    std::vector<std::vector<uint32_t>> RunAll(uint32_t operation)
    {
        std::vector<std::thread> workers;
        std::vector<int> done(sites.size(), -1);
        for (size_t s = 0; s < sites.size(); ++s)
            workers.emplace_back([&, s] { done[s] = sites[s]->Run(operation); });
        for (auto& w : workers) w.join();
        std::vector<std::vector<uint32_t>> words;
        for (size_t s = 0; s < sites.size(); ++s) {
            EXPECT_EQ(done[s], 1) << s;
            words.emplace_back(sites[s]->site.sktResult, sites[s]->site.sktResult + 8);
        }
        return words;
    }
    // VerifyStatus of every row of the database, by SNT.
    std::map<uint32_t, int> VerifyStatus(const std::string& path)
    {
        std::map<uint32_t, int> rows;
        sqlite3* db = nullptr;
        EXPECT_EQ(sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
        sqlite3_stmt* st = nullptr;
        EXPECT_EQ(sqlite3_prepare_v2(db, "SELECT SNT, VerifyStatus FROM SNTable", -1, &st, nullptr), SQLITE_OK);
        while (st && sqlite3_step(st) == SQLITE_ROW)
            rows[uint32_t(sqlite3_column_int64(st, 0))] = sqlite3_column_int(st, 1);
        sqlite3_finalize(st);
        sqlite3_close(db);
        return rows;
    }

    static DemoProjectFolder* s_project;
    support::TempDir dir{"sitejobsnverify_run"};
    CMultiChipSN* sn = nullptr;
    progsim::Simulator sim;
    std::vector<std::unique_ptr<JobSite>> sites;
};
DemoProjectFolder* SiteJobSNVerify::s_project = nullptr;

TEST_F(SiteJobSNVerify, FourSitesVerifyAgainstNumberHub)
{
    // The batch: the generator's first 32 numbers, made in advance.
    CSNDBGenerator gen(*sn, 32);
    ASSERT_EQ(gen.Prepare(), 1);
    ASSERT_EQ(gen.Generate((dir / "line").c_str(), 0), 0);
    ASSERT_EQ(gen.Rows().size(), 32u);
    std::map<uint32_t, uint32_t> sntOfIndex;
    for (const SNTableRecord& row : gen.Rows()) sntOfIndex[row.ProgramIndex] = row.SNT;

    // The programming line: every chip of four sites takes its number.
    StartSites(4);
    for (const auto& words : RunAll(66))
        for (int p = 0; p < 8; ++p) ASSERT_EQ(words[size_t(p)], 2u) << p;
    std::map<std::pair<size_t, int>, uint32_t> indexOf;   // (site, position) -> index
    for (size_t s = 0; s < sites.size(); ++s)
        for (const auto& [position, index] : sim.Site(s).WrittenSN()) indexOf[{s, position}] = index;
    ASSERT_EQ(indexOf.size(), 32u);

    // One chip carries a number the batch does not have.
    const size_t strangerSite = 2;
    const int strangerPos = 4;
    std::vector<uint8_t> chip = sim.Site(strangerSite).Memory(strangerPos);
    chip[0x203] ^= 0x5A;
    sim.Site(strangerSite).SetMemory(strangerPos, chip);
    const uint32_t strangersOwnSNT = sntOfIndex.at(indexOf.at({strangerSite, strangerPos}));

    // The verification station: NumberHub serves the batch.
    CNumberHubCore hub(nullptr);
    ASSERT_EQ(hub.OpenDatabase((dir / "line.db").c_str()), 0);
    hub.SetDataFile((dir / "line.snbin").c_str());
    const std::string config = dir.File("Config.ini", "[Server]\nPort =0\nIP=127.0.0.1\nThreadCnt =5\n");
    ASSERT_EQ(hub.Start(config.c_str()), CNumberHubCore::StartResult::Started);
    CSNClientMng& client = CSNClientMng::GetInstance();
    ASSERT_TRUE(client.Start("127.0.0.1", hub.Server().Port()));
    for (int i = 0; i < 400 && !client.ParamsReceived(); ++i) std::this_thread::sleep_for(5ms);
    ASSERT_TRUE(client.ParamsReceived());
    for (auto& site : sites) site->job->SetPorts(nullptr);   // the program's own server client

    const std::string line = "SKT[5]:verify failed, is not matched in database";
    auto words = RunAll(67);
    for (size_t s = 0; s < sites.size(); ++s)
        for (int p = 0; p < 8; ++p) {
            const bool stranger = s == strangerSite && p == strangerPos;
            EXPECT_EQ(words[s][size_t(p)], stranger ? 4u : 2u) << s << " " << p;
            EXPECT_EQ(sim.Site(s).Tally().at(size_t(p)).fail, stranger ? 1u : 0u) << s << " " << p;
        }
    for (size_t s = 0; s < sites.size(); ++s) EXPECT_EQ(sites[s]->host.Printed(line), s == strangerSite) << s;
    // The database: the 31 numbers verified, the stranger's own number not.
    auto status = VerifyStatus(dir / "line.db");
    ASSERT_EQ(status.size(), 32u);
    for (const auto& [snt, verified] : status) EXPECT_EQ(verified, snt == strangersOwnSNT ? 0 : 1) << snt;
    EXPECT_EQ(client.m_verifyCounter.load(), 32u);

    // Each number verifies once: a second Verify fails every chip.
    for (auto& site : sites) site->host.Clear();
    words = RunAll(67);
    for (size_t s = 0; s < sites.size(); ++s) {
        for (int p = 0; p < 8; ++p) EXPECT_EQ(words[s][size_t(p)], 4u) << s << " " << p;
        EXPECT_TRUE(sites[s]->host.Printed("SKT[1]:verify failed, is not matched in database")) << s;
        EXPECT_TRUE(sites[s]->host.Printed("SKT[8]:verify failed, is not matched in database")) << s;
    }
    EXPECT_EQ(VerifyStatus(dir / "line.db"), status);
}

// Without the server's parameters, or when the programmer sends no
// read-back, the chips are not verified without the server: every socket
// fails and the job reports the code.
TEST_F(SiteJobSNVerify, UncheckedNumbersFailTheJob)
{
    support::SNPeer server;   // answers nothing: no parameter block
    StartSites(1);
    ASSERT_EQ(sites[0]->Run(66), 1);
    CSNClientMng& client = CSNClientMng::GetInstance();
    ASSERT_TRUE(client.Start("127.0.0.1", server.Port()));
    sites[0]->job->SetPorts(nullptr);
    ASSERT_EQ(sites[0]->Run(67), 1);
    EXPECT_TRUE(sites[0]->host.Printed("Verify failed, RtnCode:-49"));
    for (int p = 0; p < 8; ++p) EXPECT_EQ(sites[0]->site.sktResult[p], 4u) << p;

    // Parameters, but a verification list whose group lies outside the
    // chip: the programmer keeps no list and reads nothing back.
    server.SetScript([](const PackTransData& f) {
        std::vector<support::SNPeer::Reply> r;
        if (f.pdu == GET_PARA_C2S)
            r.push_back({SEND_PARA_S2C, "{\"UIDEn\":\"0\",\"SNTCalc\":\"432190\",\"SNGroup\":\"1\","
                                        "\"SNInfo\":[{\"SNLocation\":\"0x7FFF0000\",\"SNLen\":\"0x8\"}]}"});
        return r;
    });
    ASSERT_TRUE(client.Start("127.0.0.1", server.Port()));
    for (int i = 0; i < 400 && !client.ParamsReceived(); ++i) std::this_thread::sleep_for(5ms);
    ASSERT_TRUE(client.ParamsReceived());
    sites[0]->host.Clear();
    ASSERT_EQ(sites[0]->Run(67), 1);
    EXPECT_TRUE(sites[0]->host.Printed("Verify failed, RtnCode:-49"));
    EXPECT_TRUE(sites[0]->host.Has("the serial numbers were not checked with the server"));
    for (int p = 0; p < 8; ++p) EXPECT_EQ(sites[0]->site.sktResult[p], 4u) << p;
    for (const auto& f : server.Received()) EXPECT_NE(f.pdu, REQUEST_CHECH_SN_C2S);
}

// With the server's UID mode the chips' UIDs go to the server, which sends
// each chip's record with its answer; a record it does not match fails
// that chip.
TEST_F(SiteJobSNVerify, ByUIDTheServerSendsTheRecords)
{
    StartSites(1);
    for (int s = 0; s < 8; ++s) sim.Site(0).SetChipUID(s, {0xC0, uint8_t(s)});
    ASSERT_EQ(sites[0]->Run(66), 1);
    std::map<int, uint32_t> indexOf;
    for (const auto& [position, index] : sim.Site(0).WrittenSN()) indexOf[position] = index;
    ASSERT_EQ(indexOf.size(), 8u);

    // The reply: every socket's record as the chip holds it; socket 3 not matched.
    CSerial part;
    part << uint8_t(0) << uint8_t(0xFF);
    for (int p = 0; p < 8; ++p) {
        const std::vector<uint8_t> bytes = sngen::TestRecordData(indexOf.at(p), 8);
        part << uint8_t(p + 1) << uint32_t(1) << uint64_t(0x200) << uint32_t(bytes.size());
        part.SerialInBuff(uint32_t(bytes.size()), bytes.data());
    }
    CSerial all;
    all << part.GetLength();
    all.SerialInBuff(part.GetLength(), part.GetData());
    const std::string text = "1|1|0|1|1|1|1|1|";
    all.SerialInBuff(uint32_t(text.size()), text.data());
    const std::string reply(reinterpret_cast<const char*>(all.GetData()), all.GetLength());
    support::SNPeer server;
    server.SetScript([reply](const PackTransData& f) {
        std::vector<support::SNPeer::Reply> r;
        if (f.pdu == GET_PARA_C2S)
            r.push_back({SEND_PARA_S2C, "{\"UIDEn\":\"1\",\"SNTCalc\":\"432190\",\"SNGroup\":\"1\","
                                        "\"SNInfo\":[{\"SNLocation\":\"0x200\",\"SNLen\":\"0x8\"}]}"});
        if (f.pdu == REQUEST_CHECK_SN_BY_UID_C2S) r.push_back({SN_CHECK_Ret_BY_UID_S2C, reply});
        return r;
    });
    CSNClientMng& client = CSNClientMng::GetInstance();
    ASSERT_TRUE(client.Start("127.0.0.1", server.Port()));
    for (int i = 0; i < 400 && !client.ParamsReceived(); ++i) std::this_thread::sleep_for(5ms);
    ASSERT_TRUE(client.ParamsReceived());
    sites[0]->job->SetPorts(nullptr);

    ASSERT_EQ(sites[0]->Run(67), 1);
    for (int p = 0; p < 8; ++p) EXPECT_EQ(sites[0]->site.sktResult[p], p == 2 ? 4u : 2u) << p;
    EXPECT_TRUE(sites[0]->host.Printed("SKT[3]:verify failed, is not matched in database"));
    // The UIDs went to the server; nothing was read back from the chips.
    bool byUID = false;
    for (const auto& f : server.Received()) {
        EXPECT_NE(f.pdu, REQUEST_CHECH_SN_C2S);
        byUID = byUID || (f.pdu == REQUEST_CHECK_SN_BY_UID_C2S && std::string(f.PayloadText().GetString()).find("C007") != std::string::npos);
    }
    EXPECT_TRUE(byUID);
}

// Program with the server connected: the records of the passed chips are
// appended to the data file and sent with their rows (PDU 0x41); a chip the
// server refuses (insert result 0) fails and its number is not committed.
TEST_F(SiteJobSNVerify, ProgramWritesEachPassedChipToDataFileAndServer)
{
    support::SNPeer server;
    server.SetScript([](const PackTransData& f) {
        std::vector<support::SNPeer::Reply> r;
        if (f.pdu != INSERT_DB_C2S) return r;
        CSerial s(f.payload.data(), f.length);
        uint32_t a = 0, b = 0;
        s >> a >> b;
        const std::string json(reinterpret_cast<const char*>(f.payload.data()) + 8 + a + b);
        Json::Value row;
        ParseJsonText(json.c_str(), json.size(), row);
        const int socket = row["SocketIndex"].asInt();
        r.push_back({SERVER_INSERT_DB_RESULT_S2C, "{\"Cur_Dev\":\"" + row["Cur_Dev"].asString() +
                                                      "\",\"SktIdx\":" + std::to_string(socket) +
                                                      ",\"InsertResult\":" + (socket == 6 ? "0" : "1") + "}"});
        return r;
    });
    CBuildSNDataFile* builder = ProjectSNDataFile(GProjInfo());
    ASSERT_TRUE(builder);
    SNDataFileDesc desc;
    desc.PathName = CString(dir / "data");
    ASSERT_EQ(builder->CreateDestFile(desc), 1);
    StartSites(1);
    CSNClientMng& client = CSNClientMng::GetInstance();
    ASSERT_TRUE(client.Start("127.0.0.1", server.Port()));
    sites[0]->job->SetPorts(nullptr);

    ASSERT_EQ(sites[0]->Run(66), 1);
    const SITEINFO& site = sites[0]->site;
    for (int p = 0; p < 8; ++p) EXPECT_EQ(site.sktResult[p], p == 6 ? 4u : 2u) << p;
    EXPECT_EQ(site.passCount[0], 7u);
    EXPECT_EQ(site.failCount[0], 1u);
    // Every chip's record went to the server with its row, in the row's
    // member order, the SNT the CRC-32 of the record.
    std::map<int, uint32_t> sntOf;
    for (const auto& f : server.Received()) {
        if (f.pdu != INSERT_DB_C2S) continue;
        CSerial s(f.payload.data(), f.length);
        uint32_t a = 0, b = 0;
        s >> a >> b;
        ASSERT_EQ(b, 0u);
        const std::string json(reinterpret_cast<const char*>(f.payload.data()) + 8 + a);
        EXPECT_EQ(f.length, 8 + a + json.size() + 1);
        EXPECT_EQ(json.rfind("{\n\t\"ProgramIndex\":\t", 0), 0u) << json;
        Json::Value row;
        ASSERT_TRUE(ParseJsonText(json.c_str(), json.size(), row));
        EXPECT_EQ(row["Cur_Dev"].asString(), site.strAlias.str());
        EXPECT_EQ(row["SNT"].asUInt(), Crc32Stream(f.payload.data() + 8, a));
        sntOf[row["SocketIndex"].asInt()] = row["SNT"].asUInt();
    }
    EXPECT_EQ(sntOf.size(), 8u);
    // The refused chip's number goes back to the queue; the others stay taken.
    EXPECT_EQ(sn->ReuseQueue().size(), 1u);
    EXPECT_TRUE(sn->Outstanding().empty());
    builder->Close();
    std::map<uint32_t, int> rows = VerifyStatus(dir / "data.db");
    EXPECT_EQ(rows.size(), 8u);
    for (const auto& [socket, snt] : sntOf) EXPECT_EQ(rows.count(snt), 1u) << socket;
}

} // namespace
