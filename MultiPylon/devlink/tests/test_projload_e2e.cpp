// A demo project made by the project maker is loaded into the global
// project and programmed on four simulated sites: every site reads the
// project's buffer bytes through request 151.
#include "AppDir.h"
#include "CmdExchange.h"
#include "DemoProjects.h"
#include "DevTestUtil.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

TEST(ProjectLoadEndToEnd, LoadedProjectReachesFourSimulatedSites)
{
    char tmpl[] = "/tmp/mp_e2e_XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    const std::string app = tmpl;
    SetAppDir(app);
    std::ofstream(app + "/MultiCfg.ini") << "[Buffer]\nBuffPath=" << app << "/buf\n";
    // The project's data buffer loads the buffer library from the program folder.
    const char* binDir = std::getenv("MP_BIN_DIR");
    std::filesystem::create_symlink(std::string(binDir ? binDir : "../bin") + "/DataPane.so", app + "/DataPane.so");
    std::filesystem::create_directories(app + "/buf");

    LogCapture logs;
    CLogMsg::SetSink(&logs);
    DemoProjectSpec spec;
    DemoSpecByName("flash", spec);
    const char* bin = std::getenv("MP_BIN_DIR");
    CString error;
    const CString path((app + "/flash.pyj").c_str());
    ASSERT_EQ(MakeProject(path, spec, CString(std::string(bin ? bin : "../bin") + "/../Pylon"), error), 0)
        << error.GetString();
    ASSERT_EQ(GProjInfo().LoadProjectFile(path), 0);

    progsim::SimConfig cfg;
    cfg.sites = 4;
    cfg.firstAddress = "127.0.0.2";
    cfg.port = 0;
    cfg.chipSize = 0x20000;   // past the pattern: erased bytes are read as well
    cfg.chunkSize = 0x8000;
    progsim::Simulator sim;
    std::string simError;
    ASSERT_TRUE(sim.Start(cfg, &simError)) << simError;

    std::vector<uint8_t> expected(cfg.chipSize);
    for (uint32_t i = 0; i < cfg.chipSize; ++i) expected[i] = DemoPattern(i, spec.patternBytes);
    for (size_t s = 0; s < sim.SiteCount(); ++s) {
        SCOPED_TRACE(s);
        SITEINFO site;
        FakePanel panel;
        CDevNet link;
        site.strSN = sim.Site(s).SerialNumber();
        site.strAlias = sim.Site(s).Alias();
        site.strType = cfg.model;
        site.strIP = sim.Site(s).Address();
        site.wNetPort = sim.Site(s).Port();
        site.dwLinkFlags = 2;
        site.sktCount = 8;
        site.pDlg = &panel;
        ASSERT_EQ(link.Connect(&site), 1);
        ASSERT_EQ(DoCmd(66, &link, nullptr, 0, nullptr), 0);
        link.Disconnect();
        for (int socket = 0; socket < 8; ++socket) EXPECT_EQ(sim.Site(s).Memory(socket), expected) << socket;
        const auto commands = sim.Site(s).Commands();
        ASSERT_FALSE(commands.empty());
        EXPECT_EQ(commands.back().cmd, 66u);
    }
    sim.Stop();
    GProjInfo().Reset();
    CLogMsg::SetSink(nullptr);
    std::error_code ec;
    std::filesystem::remove_all(app, ec);
}
