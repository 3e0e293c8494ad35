// Verify through the site job against NumberHub's core, the client
// started from its settings window: four simulated sites programmed from
// the test generator, a batch of the same numbers generated in advance,
// one chip carrying a number the batch does not have. Verify passes every
// chip the server knows, fails exactly the stranger and marks in the
// database exactly the numbers it passed; a second Verify fails every chip
// (each number verifies once).
#include "support/SNServerSites.h"

#include "NumberHub/CNumberHubCore.h"
#include "common/CMultiCfg.h"
#include "serial/CSNDBGenerator.h"
#include "serial/ui/CSNConectSetting.h"
#include "support/ShellTestSupport.h"
#include "support/WaitUntil.h"

#include <QLineEdit>
#include <QPushButton>

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace {

class SNVerifyEndToEnd : public SNServerSites {
protected:
    void SetUp() override
    {
        shelltest::App();
        SNServerSites::SetUp();
    }
};

TEST_F(SNVerifyEndToEnd, FourSitesVerifyAgainstNumberHub)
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
    // The client is started from its settings window, as an operator does.
    CMultiCfg cfg;
    cfg.SNNetIP = "0.0.0.0";
    cfg.SNNetPort = 1;
    int saves = 0;
    CSNConectSetting dialog(cfg, nullptr, [&saves](CMultiCfg&) {
        ++saves;
        return rcode::kOk;
    });
    dialog.IpEdit()->setText("127.0.0.1");
    dialog.PortEdit()->setText(QString::number(hub.Server().Port()));
    dialog.ConnectButton()->click();
    CSNClientMng& client = CSNClientMng::GetInstance();
    ASSERT_TRUE(client.IsConnected());
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(saves, 1);
    EXPECT_EQ(cfg.SNNetIP, "127.0.0.1");
    EXPECT_EQ(cfg.SNNetPort, uint32_t(hub.Server().Port()));
    support::WaitUntil([&] { return client.ParamsReceived(); });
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

} // namespace
