// A project made from creation parameters on the demo chip database loads
// and goes down to four simulated sites at once.
#include "project/CreateProjParam.h"
#include "site/SiteDownload.h"
#include "support/CreateProgramFolder.h"
#include "support/DownloadTestUtil.h"
#include "support/LogCapture.h"

#include <thread>

// Builds a project file from a small HEX image, loads it into the process-wide project and
// downloads it to four simulated sites, one thread each. The threads share the one loaded project,
// while link, panel and result belong to a single site.
TEST(CreateDownload, CreatedProjectGoesDownToFourSites)
{
    CreateProgramFolder app("e2e");
    support::LogCapture log;
    // One Intel HEX data record: 4 bytes at address 0x0010, then the end record. The bytes before
    // the checksum add up to 0xBE, and 0x100 - 0xBE = 0x42.
    std::string hex = ":040010001122334442\n:00000001FF\n";
    support::WriteFile(app.File("image.hex"), hex);
    CProjInfo maker;
    ASSERT_EQ(SetProjectParaText(maker, "Option", "{ChecksumType}{1}"), 0);
    ASSERT_EQ(SetProjectParaText(maker, "DriverVoltage", "{VCCP}{330}"), 0);
    CreateProjParam param;
    param.ChipName = "W25Q128JVSIQ";
    param.Adapter = "ADP-8X-SOP8-208";
    param.TargetFile = app.File("image.hex").c_str();
    param.FunctionMode = 3;
    const CString path = app.File("created.pyj").c_str();
    ASSERT_EQ(param.BuildProject(maker, path), 0) << log.Text();

    CProjInfo& project = GProjInfo();
    project.Reset();
    ASSERT_EQ(project.LoadProjectFile(path), 0) << log.Text();
    uint8_t b[4] = {};
    ASSERT_EQ(project.GetDataBuffer()->Read(0x10, b, 4), 4u);
    EXPECT_EQ(b[0], 0x11);
    EXPECT_EQ(b[3], 0x44);
    CMultiCfg& cfg = GDevMng().m_cfg;
    cfg.AutoEn = 0;
    cfg.OverlapCheckEn = 0;
    cfg.UIDEn = 0;
    cfg.MatchDevTypeEn = 1;

    constexpr int kSites = 4;
    std::vector<std::unique_ptr<SimulatedSite>> sites;
    for (int i = 0; i < kSites; ++i) {
        sites.push_back(std::make_unique<SimulatedSite>());
        ASSERT_TRUE(sites.back()->Open("ZT4700", i));
    }
    std::vector<std::thread> threads;
    // Starts at 1, so a result that was never written cannot pass for success. Each thread writes
    // its own element, so no lock is needed.
    std::vector<int> results(kSites, 1);
    for (int i = 0; i < kSites; ++i)
        threads.emplace_back([&, i] { results[size_t(i)] = DownloadProject(&sites[size_t(i)]->link, project); });
    // Results and panels are read only after every thread has ended.
    for (auto& t : threads) t.join();
    for (int i = 0; i < kSites; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(results[size_t(i)], 0);
        EXPECT_EQ(sites[size_t(i)]->site.dwProjDownloaded, 1u);
        EXPECT_TRUE(sites[size_t(i)]->panel.Printed("Download Project Pass"));
    }
    project.Reset();
}
