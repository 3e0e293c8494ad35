// Site jobs with the serial-number verification server: simulated sites
// holding the demo project, the project's generator host bound to the test
// generator (from index 1, one 8-byte group at 0x200), and the database
// rows a verification station keeps. The server's client is shut down
// after every test.
#pragma once

#include "support/SiteJobTestUtil.h"

#include "common/CSerial.h"
#include "common/JsonText.h"
#include "common/PackTransData.h"
#include "serial/CMultiChipSN.h"
#include "serial/CSNClientMng.h"
#include "sngen/SnPlugTestBlob.h"
#include "support/SNPeer.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>
#include <json/json.h>
#include <sqlite3.h>

#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

class SNServerSites : public ::testing::Test {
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
        // Each test a production line of its own.
        EmptyLedger(*sn);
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

    // A programming line's server: no repeated UIDs for a repeat check
    // (PDU 0x06), and the insert result of a row (PDU 0x41): 1, or 0 for
    // the refused socket.
    static std::vector<support::SNPeer::Reply> ServerAnswer(const PackTransData& f, int refused)
    {
        std::vector<support::SNPeer::Reply> r;
        if (f.pdu == CHECK_REPEAT_UID_C2S) {
            Json::Value q;
            ParseJsonText(f.PayloadText(), q);
            r.push_back({CHECK_REPEAT_UID_S2C, "{\"Cur_Dev\":\"" + q["Cur_Dev"].asString() + "\",\"List\":[]}"});
        }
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
                                                      ",\"InsertResult\":" + (socket == refused ? "0" : "1") + "}"});
        return r;
    }

    inline static DemoProjectFolder* s_project = nullptr;
    support::TempDir dir{"sitejobsnverify_run"};
    CMultiChipSN* sn = nullptr;
    progsim::Simulator sim;
    std::vector<std::unique_ptr<JobSite>> sites;
};
