// The web-key generator in real site jobs: four simulated sites program at
// once with SnPlugQrw against the HTTPS stub; every chip gets a key of its
// own, and every passed chip, and only those, is reported complete with the
// burn data its key came with.
#include "support/SiteJobTestUtil.h"

#include "serial/CMultiChipSN.h"
#include "serial/SerialPorts.h"
#include "stubs/WebServiceStub.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <set>
#include <thread>

TEST(SiteJobWebKey, FourSitesGetTheirOwnKeysAndCompletePassedChips)
{
    DemoProjectFolder project("sitejobqrw");
    const char* bin = std::getenv("MP_BIN_DIR");
    ASSERT_TRUE(bin);
    // The generator runs from the project's program folder, with its own
    // configuration file there.
    std::filesystem::create_directories(project.path + "/sngen");
    std::filesystem::copy_file(std::string(bin) + "/sngen/SnPlugQrw.so", project.path + "/sngen/SnPlugQrw.so");
    project.Load();
    ASSERT_TRUE(project.Ok());
    GProjInfo().m_chipData.m_chip.opCfgMask |= 0x8000000u;
    CMultiChipSN* sn = ProjectSNHost(GProjInfo());
    ASSERT_TRUE(sn);

    stubs::WebServiceStub stub(true);
    ASSERT_TRUE(stub.Start());
    support::TempDir home("sitejobqrw_home");
    ::setenv("SSL_CERT_FILE", stub.CertFile().c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", home.str().c_str(), 1);
    const std::string host = stub.HostPort();
    support::WriteFile(project.path + "/sngen/SCS_SN_QRW_001.ini",
                       "[Config]\nFactoryURL=" + host + "\nOSSURL=" + host + "\nSysURL=" + host +
                           "\nContentType =0\nHeaderKeyPara=Token\nAccount=op\nPassWord=pw\n");
    constexpr int kChips = 32;
    stub.Script("/api/Account/CreateToken", 200, R"({"Success":true,"Result":"T1"})");
    stub.Script("/OSS/TmpFixs/IsOssCanConnect", 200, "1");
    for (int i = 0; i < kChips; ++i) {
        char burn[256], key[16];
        std::snprintf(burn, sizeof burn,
                      R"({"Success":true,"Result":[{"KeyType":"KT","HashCode":"h","KeyName":"k%d","IsFirstMac":false,"TagName":"t","SnCodeNo":%d}]})",
                      i, 1000 + i);
        std::snprintf(key, sizeof key, "KEY-%02d", i);
        stub.Script("/api/services/app/AtBind/GetBurnData", 200, burn);
        stub.Script("/Attachments/DownloadKeyFile", 200, key);
    }
    stub.Script("/api/services/app/AtBind/SnKeysIsComplete", 200, R"({"Success":true})");

    // Batch "LOT-4", keys written at 0x200.
    std::vector<uint8_t> blob = {'L', 'O', 'T', '-', '4', 0, 0x00, 0x02, 0, 0, 0, 0, 0, 0};
    ASSERT_EQ(sn->LoadSNGenerator("SnPlugQrw"), 1);
    ASSERT_EQ(sn->SetSettingsBlob(blob.data(), uint32_t(blob.size())), 1);
    ASSERT_EQ(sn->PrepareWindowless(""), 0);
    ASSERT_TRUE(sn->SetRange(1, 100, 1));
    support::TempDir run("sitejobqrw_run");
    ASSERT_EQ(sn->SaveSNCFile(CString(run.str() + "/run.snc")), 1);
    ASSERT_EQ(sn->PreLoad(), 0);

    progsim::Simulator sim;
    progsim::SimConfig cfg;
    cfg.sites = 4;
    cfg.port = 0;
    cfg.udpPort = -1;
    cfg.chipSize = 0x1000;
    cfg.chunkSize = 0x1000;
    std::string error;
    ASSERT_TRUE(sim.Start(cfg, &error)) << error;
    std::vector<std::unique_ptr<JobSite>> sites;
    for (int i = 0; i < 4; ++i) {
        sites.push_back(std::make_unique<JobSite>());
        ASSERT_EQ(sites.back()->Open(sim.Site(size_t(i))), 0) << i;
        // Socket 3 of every site fails its Program.
        sim.Site(size_t(i)).FailOperation(progsim::SimFailure{3, 66, 0x2074, 1});
    }
    std::vector<std::thread> workers;
    for (size_t s = 0; s < sites.size(); ++s) workers.emplace_back([&, s] { sites[s]->Run(66, 30000); });
    for (auto& w : workers) w.join();

    // The keys were handed out in the order the burn data came: key i goes
    // with SnCodeNo 1000 + i.
    std::set<std::string> keys;
    std::set<int> passedCodes;
    for (size_t s = 0; s < sim.SiteCount(); ++s) {
        for (const auto& [socket, index] : sim.Site(s).WrittenSN()) {
            const auto mem = sim.Site(s).Memory(socket);
            const std::string key(mem.begin() + 0x200, mem.begin() + 0x206);
            EXPECT_TRUE(keys.insert(key).second) << "key written twice: " << key;
            if (socket != 3) passedCodes.insert(1000 + std::stoi(key.substr(4)));
        }
    }
    EXPECT_GE(keys.size(), size_t(4 * 7));
    EXPECT_EQ(passedCodes.size(), size_t(4 * 7));
    std::set<int> completed;
    for (const auto& hit : stub.HitsOf("/api/services/app/AtBind/SnKeysIsComplete")) {
        const size_t at = hit.body.find("\"BarcodeNo\":\t");
        ASSERT_NE(at, std::string::npos) << hit.body;
        EXPECT_TRUE(completed.insert(std::stoi(hit.body.substr(at + 13))).second) << "completed twice";
        EXPECT_NE(hit.body.find("\"MoLotNo\":\t\"LOT-4\""), std::string::npos);
        EXPECT_EQ(hit.headers.at("Token"), "T1");
    }
    EXPECT_EQ(completed, passedCodes);

    sites.clear();
    sim.Stop();
    sn->ClearSNConfig();
    ::unsetenv("SSL_CERT_FILE");
    ::unsetenv("XDG_CONFIG_HOME");
}
