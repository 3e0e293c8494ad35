// The main window in automatic mode driven by the automation application:
// four simulated programmers of eight sockets mapped to the application's
// sites 1-4, the application stand-in on its fixed ports (127.0.0.1:64100,
// the program's 64101). Connecting hands over the task text; the project
// download is followed by PD63 with the sites' adapter inputs; the
// application's chip notices start the jobs and each result comes back as
// PD67. The project carries eight adapters, so socket halves are swapped on
// the wire.
#include "autoapp/AutoAppStub.h"
#include "devlink/CDevMng.h"
#include "devlink/IAutomatic.h"
#include "progsim/ProgSim.h"
#include "shell/CDlgSiteCtl.h"
#include "shell/CMainFrame.h"
#include "site/SitePorts.h"
#include "site/ui/CDlgSite.h"
#include "site/ui/CSiteView.h"
#include "support/FixedPortLock.h"
#include "support/ProgramFolderCopy.h"
#include "support/ShellTestSupport.h"
#include "../SimulatedShell.h"
#include "support/SiteJobTestUtil.h"

#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <filesystem>

using namespace shelltest;
using autoapp::AutoAppStub;
using autoapp::Bytes;

namespace {

uint8_t Swap(uint8_t v)
{
    return uint8_t((v << 4) | (v >> 4));
}

TEST(SProtocalRun, ApplicationFeedsFourSites)
{
    // Another test run on this machine waits for the fixed ports.
    support::FixedPortLock portLock(AutoAppStub::kAppPort);
    App();
    DemoProjectFolder project("sproto");
    ASSERT_TRUE(project.Ok());
    ASSERT_FALSE(BinDir().empty());
    // The program's data folder (resource packs) beside the project.
    ASSERT_TRUE(support::CopyProgramEntry(BinDir(), project.path, "data"));
    InstallSitePorts(GDevMng(), GProjInfo());
    MsgBoxRecorder boxes{IDOK};
    GProjInfo().m_groupFile = 1;   // eight adapters: the application sees the halves swapped

    AutoAppStub app;
    std::string error;
    ASSERT_TRUE(app.Start(AutoAppStub::kAppPort, 0, &error)) << error;

    progsim::SimConfig simCfg = LoopbackSites(4);
    simCfg.sockets = 8;
    progsim::Simulator sim;
    ASSERT_TRUE(sim.Start(simCfg, &error)) << error;
    {
        SimulatedShell shell(sim);
        CDevMng& mng = shell.mng;
        mng.m_cfg.AutoEn = 1;
        mng.m_cfg.AutoScanAndConnect = 0;
        mng.m_cfg.AutoProtocal = "SProtocal";
        mng.m_cfg.SProtocal.IPAddr = "127.0.0.1";
        mng.m_cfg.SProtocal.Port = app.TaskPort();
        mng.m_cfg.SProtocal.MachType = "PA-200";
        mng.m_cfg.SProtocal.NeedTransTaskDataMachType = {"PA-200"};
        mng.m_cfg.SensorInterval = 20;
        ASSERT_TRUE(shell.Open(1200, 800, 4));
        CMainFrame* frame = shell.frame.get();
        CSiteView* view = frame->SiteView();

        // Panel p is the application's site p + 1.
        std::vector<progsim::SimSite*> chips(4, nullptr);
        std::string siteMap;
        for (int p = 0; p < 4; ++p) {
            SITEINFO* rec = view->Site(p)->SiteInfo().record;
            ASSERT_NE(rec, nullptr);
            const CString index(std::to_string(p + 1));
            mng.m_cfg.SiteMap[rec->strAlias] = index;
            siteMap += "<" + rec->strAlias.str() + "," + index.str() + ">";
            for (size_t s = 0; s < sim.SiteCount(); ++s)
                if (sim.Site(s).SerialNumber() == rec->strSN.str()) chips[size_t(p)] = &sim.Site(s);
            ASSERT_NE(chips[size_t(p)], nullptr);
        }
        ASSERT_TRUE(support::WriteFile(project.path + "/MultiCfg.ini",
                                       "[Buffer]\nBuffPath=" + project.path + "/buf\n[AutoSiteMap]\nSiteMap=" +
                                           siteMap + "\n"));
        std::filesystem::create_directories(project.path + "/mes");
        ASSERT_TRUE(support::WriteFile(project.path + "/mes/HostLink.ini",
                                       "[Config]\nWaitcylinderUp=50\nSwapSKT1234_5678=1\nMAXSiteNum=9\n"));
        // Site 2 holds adapters in its first four sockets only.
        progsim::SimAdapter none;
        none.limit = 0xFFFFFFFFu;
        for (int k = 4; k < 8; ++k) chips[1]->SetAdapter(k, none);
        // Site 3's fourth socket fails its programming.
        progsim::SimFailure failure;
        failure.socket = 3;
        failure.operation = 66;
        chips[2]->FailOperation(failure);

        // Automatic > Connect with the task dialog's text: every mapped site
        // gets all eight sockets.
        ASSERT_EQ(mng.ConnectAutomatic("T1,Lot7,1000"), 0);
        auto link = mng.Automatic();
        ASSERT_TRUE(link);
        EXPECT_EQ(link->IsOpen(), 1);
        for (int p = 0; p < 4; ++p) EXPECT_EQ(view->Site(p)->SiteInfo().record->dwAdpEnMask, 0xFFu) << p;
        link.reset();

        // The Program window sends the project to every site; the application
        // hears which sites are ready with which adapters, then gets the task.
        SendMessage(frame, WM_COMMAND, 32786);
        CDlgSiteCtl* window = frame->OperationWindow();
        ASSERT_TRUE(window);
        view = window->SiteView();
        ASSERT_EQ(view->SiteCount(), 4);
        ASSERT_TRUE(QTest::qWaitFor([&] { return !window->IsWorkerBusy(); }, 60000 * kWaitScale));
        ASSERT_TRUE(QTest::qWaitFor([&] { return app.Tasks().size() >= 1; }, 10000 * kWaitScale));
        ASSERT_EQ(app.Frames(0x63).size(), 1u);
        EXPECT_EQ(app.Frames(0x63)[0].data, (Bytes{0xFF, Swap(0x0F), 0xFF, 0xFF, 0, 0, 0, 0, 0}));
        EXPECT_EQ(app.Tasks(), std::vector<std::string>{"T1,Lot7,1000"});

        // Chips on every site: all eight sockets, site 2 the four with adapters
        // (given in the application's swapped positions).
        const uint8_t chipMask[4] = {0xFF, Swap(0x0F), 0xFF, 0xFF};
        for (int p = 0; p < 4; ++p)
            EXPECT_EQ(AutoAppStub::Send(0xE6, {uint8_t(p + 1), chipMask[p]}), autoapp::MakeFrame(0xE6, {0})) << p;
        ASSERT_TRUE(QTest::qWaitFor([&] { return app.Frames(0x67).size() >= 4; }, 60000 * kWaitScale))
            << app.Frames(0x67).size() << " results";

        // Each site's result mask is what the programmer recorded, swapped.
        std::map<int, uint8_t> results;
        for (const auto& f : app.Frames(0x67)) {
            ASSERT_EQ(f.data.size(), 2u);
            results[f.data[0]] = f.data[1];
        }
        for (int p = 0; p < 4; ++p) {
            SCOPED_TRACE(p);
            uint8_t passed = 0;
            const auto tally = chips[size_t(p)]->Tally();
            for (int k = 0; k < 8; ++k)
                if (tally[size_t(k)].pass == 1) passed = uint8_t(passed | (1u << k));
            ASSERT_EQ(results.count(p + 1), 1u);
            EXPECT_EQ(results[p + 1], Swap(passed));
        }
        EXPECT_EQ(results[2], Swap(0x0F));
        EXPECT_EQ(results[3], Swap(0xF7));
        // The chips were taken: no site is ready any more, nothing more starts.
        QTest::qWait(300);
        EXPECT_EQ(app.Frames(0x67).size(), 4u);

        QTest::mouseClick(window->Button(2), Qt::LeftButton);
        ASSERT_TRUE(QTest::qWaitFor([&] { return frame->OperationWindow() == nullptr; }, 5000 * kWaitScale));
        SendMessage(frame, WM_COMMAND, 32820);
        EXPECT_FALSE(mng.Automatic());
    }
    for (const std::string& t : boxes.Texts()) ADD_FAILURE() << "box: " << t;
}

} // namespace
