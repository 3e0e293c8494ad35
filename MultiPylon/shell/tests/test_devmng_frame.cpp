// The main frame against the real device manager: simulated programmers on
// the loopback network are found, connected and shown.
#include "devlink/CDevMng.h"
#include "shell/CDevMngShellDevices.h"
#include "site/ui/CDlgSite.h"
#include "shell/CLogView.h"
#include "shell/CMainFrame.h"
#include "shell/CMultiPylonView.h"
#include "shell/COEMBase.h"
#include "shell/CProgStatusBar.h"
#include "site/ui/CSiteView.h"
#include "devlink/CUsbLibHost.h"
#include "progsim/ProgSim.h"
#include "progsim/SimUsb.h"
#include "support/ProgramFolderCopy.h"
#include "support/ShellTestSupport.h"
#include "SimulatedShell.h"

#include <QTest>

#include <gtest/gtest.h>

using namespace shelltest;

// Runs the main frame over a real CDevMng and six simulated programmers, from opening to closing.
// A temporary program folder and the simulator are prepared first, then the shell opens and the
// panels are compared with the manager's connected records. Closing the frame must undo both
// sides: records lose their panels, and the simulator sees its host leave.
TEST(DevMngFrame, SixSimulatedSitesAreFoundConnectedAndShown)
{
    App();
    TempDir tmp("devmng");
    const std::string dir = tmp.str();
    ASSERT_FALSE(BinDir().empty());
    ASSERT_TRUE(support::CopyProgramEntry(BinDir(), dir, "data"));
    std::filesystem::create_directories(dir + "/log");
    SetAppDir(dir);
    MsgBoxRecorder boxes{IDOK};

    progsim::Simulator sim;
    std::string error;
    ASSERT_TRUE(sim.Start(LoopbackSites(6, 0x1000, 0x1000), &error)) << error;
    const char* aliases[] = {"Site6", "Site2", "Site4", "Site1", "Site5", "Site3"};
    // Deliberately out of order, so that start order cannot pass for alias order: simulator 0
    // becomes Site6, while the first panel, Site1, belongs to simulator 3.
    for (size_t i = 0; i < 6; ++i) sim.Site(i).SetAlias(aliases[i]);

    {
        // Declared before the shell, so it is destroyed after it; the block ends both before the
        // simulator stops.
        CDevMng mng;
        mng.m_cfg.CurLang = "English";
        SimulatedShell shell(sim, mng);
        shell.oem->SetBuildVersion("V1.5");
        ASSERT_TRUE(shell.Open(1400, 900, 6, 15000));
        CMainFrame* frame = shell.frame.get();
        CSiteView* view = frame->SiteView();
        EXPECT_EQ(view->PlaceholderCount(), 2);
        EXPECT_EQ(frame->StatusBar()->PaneText(CProgStatusBar::ID_CONNECTION), "6 Sites Connected");
        // In alias order, each panel tied to its record in the manager.
        SiteList connected = mng.SnapshotSites(DEVLIST_CONNECTED);
        // Must stop the test on a mismatch, as the loop below indexes six records.
        ASSERT_EQ(connected.size(), 6u);
        for (int i = 0; i < 6; ++i) {
            EXPECT_EQ(view->Site(i)->title(), QString("Site%1").arg(i + 1));
            EXPECT_EQ(connected[size_t(i)]->pDlg, view->Site(i)->Host());
            EXPECT_EQ(connected[size_t(i)]->dwStatus, 3u);
        }
        EXPECT_EQ(mng.SiteCountOf(DEVLIST_SCANNED), 0u);
        // The manager's lines reach the log view.
        CLogView* list = frame->View()->LogList();
        auto listHas = [&](const QString& needle) {
            for (int i = 0; i < list->count(); ++i)
                if (list->item(i)->text().contains(needle)) return true;
            return false;
        };
        EXPECT_TRUE(QTest::qWaitFor([&] { return listHas("Total sites=6 is connected automatically"); },
                                    5000 * kWaitScale));

        // Closing lets every site go: the panels first, then the links.
        shell.CloseFrame();
        EXPECT_EQ(mng.SiteCountOf(DEVLIST_CONNECTED), 0u);
        // The snapshot taken before closing still holds the records, so their panel pointers can
        // be checked although the manager's list is now empty.
        for (const SiteRef& s : connected) EXPECT_EQ(s->pDlg, nullptr);
        // The simulator may notice the disconnect later than the manager, hence the wait.
        ASSERT_TRUE(QTest::qWaitFor([&] { return sim.Site(0).HostStatus() == 0; }, 5000 * kWaitScale));
    }
    // The recorder would have answered a message box with OK unseen; a clean run raises none.
    EXPECT_EQ(boxes.texts.size(), 0u);
    SetMsgBoxHook(nullptr);
    sim.Stop();
}
