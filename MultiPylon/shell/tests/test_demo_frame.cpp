// The demo as ./run.sh runs it: the main window over the simulated
// programmer program started with the demo run's options, the password
// project and the project with an old serial-number record loaded with the
// Project button, Program then Verify on every socket of the four sites;
// and the same programmers killed between jobs, shown lost on every
// screen, then restarted and connected again.
#include "devlink/CDevMng.h"
#include "devlink/ui/CDevList.h"
#include "devlink/ui/CDlgDevMng.h"
#include "shell/CProgStatusBar.h"
#include "projmaker/DemoProjects.h"
#include "serial/CMultiChipSN.h"
#include "serial/SerialPorts.h"
#include "serial/ui/CDlgSNCfg.h"
#include "shell/CDlgPasswdCheck.h"
#include "shell/CDlgSiteCtl.h"
#include "shell/CMainFrame.h"
#include "shell/CProjInfoBar.h"
#include "site/SitePorts.h"
#include "site/ui/CDlgSite.h"
#include "site/ui/CSiteView.h"
#include "support/DemoSimProcess.h"
#include "support/ProgramFolderCopy.h"
#include "support/ShellTestSupport.h"
#include "SimulatedShell.h"

#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <filesystem>

using namespace shelltest;

namespace {

// The demo's program folder with the password project (and the others as a
// test makes them), the main window over the demo simulator, and the
// operator's steps on it.
class DemoFrame : public ::testing::Test {
protected:
    static constexpr int kSites = support::DemoSimProcess::kSites;

    void SetUp() override
    {
        App();
        ASSERT_FALSE(BinDir().empty());
        const std::string dir = folder.str();
        ASSERT_TRUE(support::CopyProgramEntry(BinDir(), dir, "data"));
        std::filesystem::create_symlink(BinDir() + "/DataPane.so", dir + "/DataPane.so");
        std::filesystem::create_directories(dir + "/buf");
        std::filesystem::create_directories(dir + "/log");
        std::filesystem::create_directories(dir + "/projects");
        WriteFile(dir + "/MultiCfg.ini", "[Buffer]\r\nBuffPath=" + dir + "/buf\r\n[Automatic]\r\nAutoEn=0\r\n");
        SetAppDir(dir);
        ASSERT_NO_FATAL_FAILURE(MakeDemoProject("password"));
        InstallSitePorts(GDevMng(), GProjInfo());
        ASSERT_TRUE(demo.Start()) << "progsim did not start";
    }

    // The demo project of that name in the projects folder, the one the
    // Project button picks from now on.
    void MakeDemoProject(const char* name)
    {
        DemoProjectSpec spec;
        ASSERT_TRUE(DemoSpecByName(name, spec));
        project = folder.str() + "/projects/" + name + ".pyj";
        CString error;
        ASSERT_EQ(MakeProject(CString(project), spec, CString(BinDir() + "/../Pylon"), error), 0) << error.GetString();
    }

    // Project, the file, the password when it is asked for (the password
    // project's): true when the load passed.
    bool LoadProject(CMainFrame* frame, bool passwordAsked = true)
    {
        CProjInfoBar* bar = frame->ProjectBar();
        bar->m_chooseFile = [&](QWidget*, const QString&) { return QString::fromStdString(project); };
        ModalAnswerer password([](QWidget* top) {
            auto* dialog = qobject_cast<CDlgPasswdCheck*>(top);
            if (!dialog) return false;
            dialog->PasswordEdit()->setText("123456");
            dialog->accept();
            return true;
        });
        QSignalSpy ended(bar, &CProjInfoBar::loadEnded);
        QTest::mouseClick(bar->ProjectButton(), Qt::LeftButton);
        return QTest::qWaitFor([&] { return ended.count() == 1; }, 30000 * kWaitScale) &&
               ended.at(0).at(0).toInt() == 0 && password.answered == (passwordAsked ? 1 : 0);
    }

    // The operation window of that menu command, its project sent to the
    // sites as it opens; the one open before is closed first. Null when it
    // does not open.
    static CDlgSiteCtl* OpenOperation(CMainFrame* frame, UINT command)
    {
        if (!CloseOperation(frame)) return nullptr;
        SendMessage(frame, WM_COMMAND, command);
        return frame->OperationWindow();
    }
    static bool CloseOperation(CMainFrame* frame)
    {
        if (CDlgSiteCtl* open = frame->OperationWindow()) QTest::mouseClick(open->Button(2), Qt::LeftButton);
        return QTest::qWaitFor([&] { return frame->OperationWindow() == nullptr; }, 5000 * kWaitScale);
    }

    // Every site's Start in the operation window, until each has counted its
    // eight chips (`total` chips of the operation in all).
    static bool RunAllSites(CDlgSiteCtl* window, uint32_t operation, const QString& total = "8")
    {
        CSiteView* view = window->SiteView();
        if (!QTest::qWaitFor([&] { return Idle(window, kSites); }, 60000 * kWaitScale)) return false;
        for (int p = 0; p < kSites; ++p) EXPECT_EQ(view->Site(p)->Operation(), operation);
        for (int p = 0; p < kSites; ++p) ClickStart(view->Site(p));
        return QTest::qWaitFor(
            [&] {
                for (int p = 0; p < kSites; ++p)
                    if (!view->Site(p)->IsStartEnabled() || view->Site(p)->FieldText(1074) != total) return false;
                return true;
            },
            60000 * kWaitScale);
    }

    // Program, then Verify, each in its window on every site; every socket
    // passes both.
    static void ProgramThenVerifyPassEverywhere(CMainFrame* frame)
    {
        for (const auto& [command, operation, name] :
             {std::tuple<UINT, uint32_t, const char*>{32786, 66, "Program"}, {32776, 67, "Verify"}}) {
            SCOPED_TRACE(name);
            CDlgSiteCtl* window = OpenOperation(frame, command);
            ASSERT_NE(window, nullptr);
            ASSERT_TRUE(RunAllSites(window, operation));
            ExpectAllPassed(window->SiteView());
        }
        EXPECT_TRUE(CloseOperation(frame));
    }

    static void ExpectAllPassed(CSiteView* view, const QString& passed = "8")
    {
        for (int p = 0; p < kSites; ++p) {
            SCOPED_TRACE(p);
            CDlgSite* panel = view->Site(p);
            EXPECT_EQ(panel->FieldText(1072), passed);   // passed
            EXPECT_EQ(panel->FieldText(1073), "0");   // failed
            EXPECT_EQ(panel->FieldText(1075), "100.00%");
        }
    }

    static QString ConnectionText(CMainFrame* frame)
    {
        return frame->StatusBar()->PaneText(CProgStatusBar::ID_CONNECTION);
    }

    // Every panel of the view shows its site lost, and its status line says
    // why; false (with what a panel shows) when not.
    static bool AllShownLost(CSiteView* view, std::string* shown)
    {
        if (view->SiteCount() != kSites) return false;
        for (int p = 0; p < kSites; ++p) {
            CDlgSite* panel = view->Site(p);
            *shown = panel->title().toStdString() + ": " + panel->StatusText().toStdString();
            if (!panel->IsLinkLostShown() || !panel->title().endsWith("(Detached)") ||
                !panel->StatusText().contains("programmer is not connected"))
                return false;
        }
        return true;
    }

    TempDir folder{"demoframe"};
    std::string project;
    MsgBoxRecorder boxes{IDOK};
    support::DemoSimProcess demo;
};

TEST_F(DemoFrame, PasswordProjectPassesOnEverySocketOfTheDemoSimulator)
{
    {
        SimulatedShell shell(uint16_t(demo.udpPort), uint16_t(demo.tcpPort));
        ASSERT_TRUE(shell.Open(1400, 1000, kSites));
        CMainFrame* frame = shell.frame.get();
        ASSERT_TRUE(LoadProject(frame));

        // Each operation in its window: the project goes to the sites as it
        // opens, then every site's Start.
        ProgramThenVerifyPassEverywhere(frame);
    }
    EXPECT_EQ(demo.Stop(), 0);
}

// The project with an old serial-number record: its load turns the record
// into an SNC file and opens the serial-number settings, closed as they
// are. Program writes each chip a number of its own, and Verify passes on
// every chip, the number taken as the chip's own. Loaded again, the
// settings show the progress and the file keeps it: the next Program takes
// the next numbers.
TEST_F(DemoFrame, OldSerialNumberRecordProjectPassesOnEverySocketOfTheDemoSimulator)
{
    std::filesystem::create_directory_symlink(BinDir() + "/sngen", folder.str() + "/sngen");
    ASSERT_NO_FATAL_FAILURE(MakeDemoProject("snlegacy"));
    {
        SimulatedShell shell(uint16_t(demo.udpPort), uint16_t(demo.tcpPort));
        ASSERT_TRUE(shell.Open(1400, 1000, kSites));
        CMainFrame* frame = shell.frame.get();
        QStringList shownIndex;
        ModalAnswerer settings([&](QWidget* top) {
            auto* dialog = dynamic_cast<CDlgSNCfg*>(top);
            if (!dialog) return false;
            shownIndex << dialog->findChild<QLineEdit*>("1156")->text();
            dialog->reject();
            return true;
        });
        ASSERT_TRUE(LoadProject(frame, false));
        EXPECT_EQ(settings.answered, 1);
        ProgramThenVerifyPassEverywhere(frame);
        // Numbers 1 to 32, one per chip, none out.
        const CMultiChipSN* sn = ProjectSNHost(GProjInfo());
        ASSERT_NE(sn, nullptr);
        EXPECT_EQ(sn->GetProgramIndex(), 33u);
        EXPECT_TRUE(sn->Outstanding().empty());
        EXPECT_TRUE(sn->ReuseQueue().empty());

        ASSERT_TRUE(LoadProject(frame, false));
        EXPECT_EQ(settings.answered, 2);
        EXPECT_EQ(shownIndex, QStringList({"1", "33"}));
        CDlgSiteCtl* window = OpenOperation(frame, 32786);
        ASSERT_NE(window, nullptr);
        // The panels count the project's Program jobs of both loads.
        ASSERT_TRUE(RunAllSites(window, 66, "16"));
        ExpectAllPassed(window->SiteView(), "16");
        EXPECT_TRUE(CloseOperation(frame));
        // Numbers 33 to 64, each given back to the generator once its chip
        // has passed.
        EXPECT_EQ(sn->GetProgramIndex(), 65u);
        EXPECT_TRUE(QTest::qWaitFor([&] { return sn->Outstanding().empty(); }, 5000 * kWaitScale));
        EXPECT_TRUE(sn->ReuseQueue().empty());
        // The record's own file in the program's tmp folder.
        const std::string snc = sn->GetSNCPath().str();
        EXPECT_EQ(snc.rfind(folder.str() + "/tmp/", 0), 0u) << snc;
        EXPECT_EQ(snc.size() - snc.rfind('/'), std::string("/0123456789ABCDEF_SNAuto.snc").size()) << snc;
    }
    EXPECT_EQ(demo.Stop(), 0);
}

// The programmers killed while no job runs: nothing is asked of them until
// Program opens, whose project download finds them gone. From then on every
// screen shows them lost: the panels of the operation window and of the
// grid, the status bar's count, the site manager. Restarted, they are
// scanned and connected again in the site manager, and Program passes on
// every socket.
TEST_F(DemoFrame, ProgrammersKilledBetweenJobsAreShownLostEverywhereAndComeBack)
{
    {
        SimulatedShell shell(uint16_t(demo.udpPort), uint16_t(demo.tcpPort));
        ASSERT_TRUE(shell.Open(1400, 1000, kSites));
        CMainFrame* frame = shell.frame.get();
        ASSERT_TRUE(LoadProject(frame));
        EXPECT_TRUE(QTest::qWaitFor([&] { return ConnectionText(frame) == "4 Sites Connected"; }, 5000 * kWaitScale));

        demo.Kill();
        CDlgSiteCtl* window = OpenOperation(frame, 32786);
        ASSERT_NE(window, nullptr);
        std::string shown;
        EXPECT_TRUE(QTest::qWaitFor([&] { return !window->IsWorkerBusy() && AllShownLost(window->SiteView(), &shown); },
                                    30000 * kWaitScale))
            << shown;
        EXPECT_TRUE(QTest::qWaitFor([&] { return ConnectionText(frame) == "0 Sites Connected"; }, 5000 * kWaitScale))
            << ConnectionText(frame).toStdString();
        // The download broke off at the lost link, and says so.
        for (const SiteRef& site : shell.mng.SnapshotSites(DEVLIST_CONNECTED)) {
            EXPECT_TRUE(site->IsLinkLost());
            EXPECT_STREQ(site->strProjFailure.GetString(), "The programmer is not connected");
        }
        // Start says what is wrong, and the panel stays lost.
        CDlgSite* first = window->SiteView()->Site(0);
        // The panel takes a Start once the failed download has given its
        // buttons back; a click before that is not seen.
        ASSERT_TRUE(QTest::qWaitFor([&] { return first->IsStartEnabled(); }, 5000 * kWaitScale));
        ClickStart(first);
        EXPECT_TRUE(QTest::qWaitFor(
            [&] { return first->StatusText() == "Program failed, the programmer is not connected"; },
            5000 * kWaitScale))
            << first->StatusText().toStdString();
        EXPECT_TRUE(first->IsLinkLostShown());

        // The grid behind the window shows them lost too.
        ASSERT_TRUE(CloseOperation(frame));
        EXPECT_TRUE(QTest::qWaitFor([&] { return AllShownLost(frame->SiteView(), &shown); }, 5000 * kWaitScale))
            << shown;

        // Restarted: the site manager lists them lost, scans them again (the
        // status bar still counts them as the program's sites, none
        // connected) and connects them.
        ASSERT_TRUE(demo.StartAgain()) << "progsim did not start again";
        bool managed = false;
        shell.ctx.openSiteManager = [&] {
            CDlgDevMng manager(shell.mng);
            CDevList* connected = manager.ConnectedList();
            EXPECT_EQ(connected->rowCount(), kSites);
            for (int r = 0; r < connected->rowCount(); ++r)
                EXPECT_EQ(connected->item(r, CDevList::ColStatus)->text(), "Detached") << r;
            // A scan ends after a short silence; on a loaded machine a
            // programmer just started may answer after it, and the operator
            // scans again.
            for (int scan = 0; scan < 5 && manager.ScannedList()->rowCount() < kSites; ++scan) {
                manager.OnScan();
                ASSERT_TRUE(QTest::qWaitFor([&] { return !manager.IsScanning(); }, 20000 * kWaitScale));
            }
            ASSERT_EQ(manager.ScannedList()->rowCount(), kSites);
            frame->ShowConnectedCount();
            EXPECT_EQ(ConnectionText(frame).toStdString(), "0 Sites Connected");
            manager.ScannedList()->CheckAll(true);
            manager.OnConnect();
            ASSERT_TRUE(QTest::qWaitFor([&] { return !manager.IsBusy(); }, 30000 * kWaitScale));
            EXPECT_EQ(manager.ScannedList()->rowCount(), 0);
            ASSERT_EQ(connected->rowCount(), kSites);
            for (int r = 0; r < connected->rowCount(); ++r)
                EXPECT_EQ(connected->item(r, CDevList::ColStatus)->text(), "NET Connected") << r;
            managed = true;
        };
        frame->RunMenuCommand(ID_SITE_MANAGER);
        ASSERT_TRUE(managed);
        EXPECT_TRUE(QTest::qWaitFor([&] { return ConnectionText(frame) == "4 Sites Connected"; }, 5000 * kWaitScale))
            << ConnectionText(frame).toStdString();

        window = OpenOperation(frame, 32786);
        ASSERT_NE(window, nullptr);
        ASSERT_TRUE(RunAllSites(window, 66));
        for (int p = 0; p < kSites; ++p) EXPECT_FALSE(window->SiteView()->Site(p)->IsLinkLostShown()) << p;
        ExpectAllPassed(window->SiteView());
        EXPECT_TRUE(CloseOperation(frame));
    }
    EXPECT_EQ(demo.Stop(), 0);
}

} // namespace
