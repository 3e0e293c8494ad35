// A demo project made by the project maker is loaded into the global
// project, downloaded to four simulated sites and programmed there: the
// commands arrive in the download order and every site reads the project's
// buffer bytes through request 151.
#include "common/CMultiCfg.h"
#include "common/platform/AppDir.h"
#include "common/platform/IniFile.h"
#include "devlink/CmdExchange.h"
#include "projmaker/DemoProjects.h"
#include "support/DevTestUtil.h"
#include "support/MsgBoxRecorder.h"
#include "support/ProjTestSupport.h"
#include "support/SiteJobTestUtil.h"
#include "support/TempDir.h"
#include "progsim/SimFamily.h"
#include "site/SiteDownload.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

TEST(ProjectLoadEndToEnd, LoadedProjectReachesFourSimulatedSites)
{
    support::TempDir tmp("mp_e2e");
    const std::string app = tmp.str();
    SetAppDir(app);
    support::WriteFile(app + "/MultiCfg.ini", "[Buffer]\nBuffPath=" + app + "/buf\n");
    // The project's data buffer loads the buffer library from the program folder.
    ProvideBufferLibrary(app, app + "/buf");

    LogCapture logs;
    DemoProjectSpec spec;
    DemoSpecByName("flash", spec);
    const char* bin = std::getenv("MP_BIN_DIR");
    CString error;
    const CString path((app + "/flash.pyj").c_str());
    ASSERT_EQ(MakeProject(path, spec, CString(std::string(bin ? bin : "../bin") + "/../Pylon"), error), 0)
        << error.GetString();
    ASSERT_EQ(GProjInfo().LoadProjectFile(path), 0);

    progsim::SimConfig cfg = progsim::SimConfig::Loopback(4);
    cfg.chipSize = 0x20000;   // past the pattern: erased bytes are read as well
    progsim::Simulator sim;
    std::string simError;
    ASSERT_TRUE(sim.Start(cfg, &simError)) << simError;

    std::vector<uint8_t> expected(cfg.chipSize);
    for (uint32_t i = 0; i < cfg.chipSize; ++i) expected[i] = DemoPattern(i, spec.patternBytes);
    for (size_t s = 0; s < sim.SiteCount(); ++s) {
        SCOPED_TRACE(s);
        SITEINFO site;
        RecordingPanel panel;
        CDevNet link;
        site.strSN = sim.Site(s).SerialNumber();
        site.strAlias = sim.Site(s).Alias();
        site.strType = cfg.model;
        site.strIP = sim.Site(s).Address();
        site.wNetPort = sim.Site(s).Port();
        site.dwLinkFlags = 2;
        site.dwStatus = 3;
        site.sktCount = 8;
        site.pDlg = &panel;
        ASSERT_EQ(link.Connect(&site), 1);
        ASSERT_EQ(DownloadProject(&link, GProjInfo()), 0) << [&] { std::string t; for (auto& l : logs.Lines()) t += l.text; return t; }();
        EXPECT_EQ(site.dwProjDownloaded, 1u);
        // A single-site programmer takes the project in this order; the
        // records a project does not carry are left out, the rest keep their places.
        const std::vector<std::string> order = {"31", "9", "8", "12", "13", "17", "10",
                                                "14", "28", "28", "24", "163:0x20000600"};
        const auto trace = progsim::CommandTrace(sim.Site(s).Commands());
        ASSERT_GE(trace.size(), 7u);
        EXPECT_EQ(std::vector<std::string>(trace.begin(), trace.begin() + 5),
                  (std::vector<std::string>{"31", "9", "8", "12", "13"}));
        size_t at = 0;
        for (const auto& cmd : trace) {
            while (at < order.size() && order[at] != cmd) ++at;
            ASSERT_LT(at, order.size()) << "out of order: " << cmd;
            ++at;
        }
        ASSERT_EQ(DoCmd(66, &link, nullptr, 0, nullptr), 0);
        link.Disconnect();
        for (int socket = 0; socket < 8; ++socket) EXPECT_EQ(sim.Site(s).Memory(socket), expected) << socket;
        const auto commands = sim.Site(s).Commands();
        ASSERT_FALSE(commands.empty());
        EXPECT_EQ(commands.back().cmd, 66u);
    }
    sim.Stop();
}

// Every demo project the project maker writes downloads to simulated sites
// of the model it is made for: the project carries each file such a site is
// sent (the eMMC project's options and checks included).
TEST(ProjectLoadEndToEnd, EveryDemoProjectDownloadsToDefaultSimulatedSites)
{
    const char* bin = std::getenv("MP_BIN_DIR");
    const CString pylon(std::string(bin ? bin : "../bin") + "/../Pylon");
    for (const char* name : {"flash", "emmc"}) {
        SCOPED_TRACE(name);
        support::TempDir tmp("mp_demo_dl");
        const std::string app = tmp.str();
        SetAppDir(app);
        support::WriteFile(app + "/MultiCfg.ini", "[Buffer]\nBuffPath=" + app + "/buf\n");
        ProvideBufferLibrary(app, app + "/buf");
        LogCapture logs;
        DemoProjectSpec spec;
        ASSERT_TRUE(DemoSpecByName(name, spec));
        CString error;
        const CString path((app + "/" + name + ".pyj").c_str());
        ASSERT_EQ(MakeProject(path, spec, pylon, error), 0) << error.GetString();
        ASSERT_EQ(GProjInfo().LoadProjectFile(path), 0);

        progsim::SimConfig cfg = progsim::SimConfig::Loopback(1);
        cfg.model = spec.model.str();
        progsim::Simulator sim;
        std::string simError;
        ASSERT_TRUE(sim.Start(cfg, &simError)) << simError;
        SITEINFO site;
        RecordingPanel panel;
        CDevNet link;
        site.strSN = sim.Site(0).SerialNumber();
        site.strAlias = sim.Site(0).Alias();
        site.strType = cfg.model;
        site.strIP = sim.Site(0).Address();
        site.wNetPort = sim.Site(0).Port();
        site.dwLinkFlags = 2;
        site.dwStatus = 3;
        site.sktCount = 8;
        site.pDlg = &panel;
        ASSERT_EQ(link.Connect(&site), 1);
        EXPECT_EQ(DownloadProject(&link, GProjInfo()), 0) << [&] { std::string t; for (auto& l : logs.Lines()) t += l.text + "\n"; return t; }();
        EXPECT_EQ(site.dwProjDownloaded, 1u);
        EXPECT_TRUE(site.strProjFailure.IsEmpty());
        link.Disconnect();
        sim.Stop();
        GProjInfo().Reset();
    }
}

// A program folder as the build makes it (no buffer folder yet) with the
// settings as Settings > OK writes them, every key and with them the buffer
// folder beside the program: the load makes that folder and the project
// programs a simulated site.
TEST(ProjectLoadEndToEnd, BufferFolderOfSavedSettingsIsMadeByTheLoad)
{
    DemoProjectFolder project("bufsaved");
    ASSERT_EQ(project.made, 0);
    const std::string buffer = project.path + "/buffer";
    std::filesystem::remove(project.path + "/MultiCfg.ini");
    CMultiCfg cfg;
    ASSERT_EQ(cfg.Load(), 0);
    ASSERT_EQ(cfg.Save(), 0);
    ASSERT_EQ(IniGetString(CString(project.path + "/MultiCfg.ini"), "Buffer", "BuffPath", ""), CString(buffer));
    ASSERT_FALSE(std::filesystem::exists(buffer));

    support::MsgBoxRecorder boxes;
    ASSERT_EQ(GProjInfo().LoadProjectFile(CString(project.path + "/flash.pyj")), 0);
    EXPECT_TRUE(std::filesystem::is_directory(buffer));

    progsim::Simulator sim;
    std::string error;
    ASSERT_TRUE(sim.Start(progsim::SimConfig::SmallChips(1), &error)) << error;
    {
        JobSite site;
        ASSERT_EQ(site.Open(sim.Site(0)), 0);
        ASSERT_EQ(site.Run(66), 1);
        EXPECT_EQ(std::vector<uint32_t>(site.site.sktResult, site.site.sktResult + 8), std::vector<uint32_t>(8, 2u));
        std::vector<uint8_t> pattern(0x10000);
        for (size_t i = 0; i < pattern.size(); ++i) pattern[i] = project.Byte(i);
        EXPECT_EQ(sim.Site(0).Memory(0), pattern);
    }
    sim.Stop();
    EXPECT_EQ(boxes.Count(), 0u);
}
