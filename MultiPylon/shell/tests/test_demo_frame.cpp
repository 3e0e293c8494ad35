// The demo as ./run.sh runs it: the main window over the simulated
// programmer program started with the demo run's options, the password
// project loaded with the Project button, Program then Verify on every
// socket of the four sites.
#include "devlink/CDevMng.h"
#include "projmaker/DemoProjects.h"
#include "shell/CDlgPasswdCheck.h"
#include "shell/CDlgSiteCtl.h"
#include "shell/CMainFrame.h"
#include "shell/CProjInfoBar.h"
#include "site/SitePorts.h"
#include "site/ui/CDlgSite.h"
#include "site/ui/CSiteView.h"
#include "support/DemoSimProcess.h"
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

TEST(DemoFrame, PasswordProjectPassesOnEverySocketOfTheDemoSimulator)
{
    App();
    ASSERT_FALSE(BinDir().empty());
    TempDir folder{"demoframe"};
    const std::string dir = folder.str();
    std::filesystem::create_directory_symlink(BinDir() + "/data", dir + "/data");
    std::filesystem::create_symlink(BinDir() + "/DataPane.so", dir + "/DataPane.so");
    std::filesystem::create_directories(dir + "/buf");
    std::filesystem::create_directories(dir + "/log");
    std::filesystem::create_directories(dir + "/projects");
    WriteFile(dir + "/MultiCfg.ini", "[Buffer]\r\nBuffPath=" + dir + "/buf\r\n[Automatic]\r\nAutoEn=0\r\n");
    SetAppDir(dir);
    DemoProjectSpec spec;
    ASSERT_TRUE(DemoSpecByName("password", spec));
    const std::string project = dir + "/projects/password.pyj";
    CString error;
    ASSERT_EQ(MakeProject(CString(project), spec, CString(BinDir() + "/../Pylon"), error), 0) << error.GetString();
    InstallSitePorts(GDevMng(), GProjInfo());
    MsgBoxRecorder boxes{IDOK};

    support::DemoSimProcess demo;
    ASSERT_TRUE(demo.Start()) << "progsim did not start";
    constexpr int kSites = support::DemoSimProcess::kSites;
    {
        SimulatedShell shell(uint16_t(demo.udpPort), uint16_t(demo.tcpPort));
        ASSERT_TRUE(shell.Open(1400, 1000, kSites));
        CMainFrame* frame = shell.frame.get();

        // Project, the file, the password.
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
        ASSERT_TRUE(QTest::qWaitFor([&] { return ended.count() == 1; }, 30000));
        ASSERT_EQ(ended.at(0).at(0).toInt(), 0);
        EXPECT_EQ(password.answered, 1);

        // Each operation in its window: the project goes to the sites as it
        // opens, then every site's Start.
        CSiteView* view = frame->SiteView();
        auto run = [&](UINT command, uint32_t operation) {
            if (CDlgSiteCtl* open = frame->OperationWindow()) {
                QTest::mouseClick(open->Button(2), Qt::LeftButton);
                if (!QTest::qWaitFor([&] { return frame->OperationWindow() == nullptr; }, 5000)) return false;
            }
            SendMessage(frame, WM_COMMAND, command);
            CDlgSiteCtl* window = frame->OperationWindow();
            if (!window) return false;
            view = window->SiteView();
            if (!QTest::qWaitFor([&] { return Idle(window, kSites); }, 60000)) return false;
            for (int p = 0; p < kSites; ++p) EXPECT_EQ(view->Site(p)->Operation(), operation);
            for (int p = 0; p < kSites; ++p) ClickStart(view->Site(p));
            return QTest::qWaitFor(
                [&] {
                    for (int p = 0; p < kSites; ++p)
                        if (!view->Site(p)->IsStartEnabled() || view->Site(p)->FieldText(1074) != "8") return false;
                    return true;
                },
                60000);
        };
        for (const auto& [command, operation, name] :
             {std::tuple<UINT, uint32_t, const char*>{32786, 66, "Program"}, {32776, 67, "Verify"}}) {
            SCOPED_TRACE(name);
            ASSERT_TRUE(run(command, operation));
            for (int p = 0; p < kSites; ++p) {
                SCOPED_TRACE(p);
                CDlgSite* panel = view->Site(p);
                EXPECT_EQ(panel->FieldText(1072), "8");   // passed
                EXPECT_EQ(panel->FieldText(1073), "0");   // failed
                EXPECT_EQ(panel->FieldText(1075), "100.00%");
            }
        }
        if (CDlgSiteCtl* open = frame->OperationWindow()) QTest::mouseClick(open->Button(2), Qt::LeftButton);
        EXPECT_TRUE(QTest::qWaitFor([&] { return frame->OperationWindow() == nullptr; }, 5000));
    }
    EXPECT_EQ(demo.Stop(), 0);
}

} // namespace
