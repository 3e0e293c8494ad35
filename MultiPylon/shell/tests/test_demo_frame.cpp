// The demo as ./run.sh runs it: the main window over the simulated
// programmer program started with the demo run's options, the password
// project and the project with an old serial-number record loaded with the
// Project button, Program then Verify on every socket of the four sites;
// and the same programmers killed between jobs, shown lost on every
// screen, then restarted and connected again.
#include "common/CLogMsg.h"
#include "common/CSerial.h"
#include "devlink/CDevMng.h"
#include "devlink/CPylonDev.h"
#include "devlink/SITEINFO.h"
#include "devlink/ui/CDevList.h"
#include "devlink/ui/CDlgDevMng.h"
#include "shell/CProgStatusBar.h"
#include "projmaker/DemoProjects.h"
#include "serial/CMultiChipSN.h"
#include "serial/SerialPorts.h"
#include "sngen/SnPlugTestBlob.h"
#include "serial/ui/CDlgSNCfg.h"
#include "serial/ui/CDlgSNModeSave.h"
#include "shell/CDlgPasswdCheck.h"
#include "shell/CDlgSiteCtl.h"
#include "shell/CMainFrame.h"
#include "shell/CProjInfoBar.h"
#include "ui/CLogText.h"
#include "site/SitePorts.h"
#include "site/ui/CDlgSite.h"
#include "site/ui/CSiteView.h"
#include "support/SNCBreakPoint.h"
#include "support/SNJournal.h"
#include "support/DemoSimProcess.h"
#include "support/ProcessReset.h"
#include "support/ProgramFolderCopy.h"
#include "support/ShellTestSupport.h"
#include "SimulatedShell.h"

#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <sstream>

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

    // Program on every site, each writing its eight chips, all passing,
    // and every number back from the chips; what the panels and the boxes
    // said when it does not end.
    void ProgramEverySite(CMainFrame* frame, const MsgBoxRecorder& shown);
    // The program started anew: the window, the project and its generator
    // host made again, nothing kept but the files; the boxes from now on
    // in again.
    void StartAnew(std::unique_ptr<SimulatedShell>& shell, CMainFrame*& frame, std::optional<MsgBoxRecorder>& again)
    {
        shell.reset();
        support::ResetProcessState();
        SetAppDir(folder.str());
        again.emplace(IDOK);
        shell = std::make_unique<SimulatedShell>(uint16_t(demo.udpPort), uint16_t(demo.tcpPort));
        ASSERT_TRUE(shell->Open(1400, 1000, kSites));
        frame = shell->frame.get();
    }

    // The project with an old serial-number record, its settings saved into
    // an extern file between two lots as the operator does it (with the
    // generator's write address changed from 100 to 200 when otherAddress is
    // set), and loaded again (after the program started anew when restart is
    // set) for a third lot; every number the simulator wrote into a chip is
    // in its journal.
    void LotsAroundASaveIntoAnExternFile(bool restart, bool otherAddress = false);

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

void DemoFrame::ProgramEverySite(CMainFrame* frame, const MsgBoxRecorder& shown)
{
    CDlgSiteCtl* window = OpenOperation(frame, 32786);
    ASSERT_NE(window, nullptr);
    CSiteView* view = window->SiteView();
    ASSERT_TRUE(QTest::qWaitFor([&] { return Idle(window, kSites); }, 60000 * kWaitScale));
    std::vector<int> before;
    for (int p = 0; p < kSites; ++p) before.push_back(view->Site(p)->FieldText(1074).toInt());
    for (int p = 0; p < kSites; ++p) ClickStart(view->Site(p));
    const bool done = QTest::qWaitFor(
        [&] {
            for (int p = 0; p < kSites; ++p)
                if (!view->Site(p)->IsStartEnabled() || view->Site(p)->FieldText(1074).toInt() != before[p] + 8)
                    return false;
            return true;
        },
        60000 * kWaitScale);
    if (!done) {
        std::string states;
        for (int p = 0; p < kSites; ++p) states += view->Site(p)->StatusText().toStdString() + "\n";
        FAIL() << "the lot did not end; the panels say:\n"
               << states << "the boxes said: " << ::testing::PrintToString(shown.Texts());
    }
    ExpectAllPassed(view, QString::number(before[0] + 8));
    EXPECT_TRUE(CloseOperation(frame));
    const CMultiChipSN* sn = ProjectSNHost(GProjInfo());
    ASSERT_NE(sn, nullptr);
    EXPECT_TRUE(QTest::qWaitFor([&] { return sn->Outstanding().empty(); }, 5000 * kWaitScale));
}

void DemoFrame::LotsAroundASaveIntoAnExternFile(bool restart, bool otherAddress)
{
    const std::string journal = folder.str() + "/written.txt";
    const std::string line = folder.str() + "/line.snc";
    ASSERT_EQ(demo.Stop(), 0);
    ASSERT_TRUE(demo.Start({"--sn-journal", journal})) << "progsim did not start";
    std::filesystem::create_directory_symlink(BinDir() + "/sngen", folder.str() + "/sngen");
    ASSERT_NO_FATAL_FAILURE(MakeDemoProject("snlegacy"));

    auto shell = std::make_unique<SimulatedShell>(uint16_t(demo.udpPort), uint16_t(demo.tcpPort));
    ASSERT_TRUE(shell->Open(1400, 1000, kSites));
    CMainFrame* frame = shell->frame.get();
    // The settings the load opens are left with Exit; opened from the menu
    // they are saved into the extern file first: Save, "Save in extern
    // file", the file, Ok.
    bool save = false;
    QStringList shownIndex;
    ModalAnswerer settings([&](QWidget* top) {
        auto* dialog = dynamic_cast<CDlgSNCfg*>(top);
        if (!dialog) return false;
        shownIndex << dialog->findChild<QLineEdit*>("1156")->text();
        if (save) {
            save = false;
            if (otherAddress) {
                auto* address = dialog->findChild<QLineEdit*>("address");
                EXPECT_NE(address, nullptr);
                if (address) {
                    EXPECT_EQ(address->text(), "100");
                    address->setText("200");
                }
            }
            dialog->pickFile = [&](bool, const QString&) { return QString::fromStdString(line); };
            QTest::mouseClick(dialog->findChild<QPushButton*>("1143"), Qt::LeftButton);
        }
        QTest::mouseClick(dialog->findChild<QPushButton*>("2"), Qt::LeftButton);
        return true;
    });
    ModalAnswerer where([](QWidget* top) {
        auto* mode = dynamic_cast<CDlgSNModeSave*>(top);
        if (!mode) return false;
        QTest::mouseClick(mode->findChild<QRadioButton*>("1154"), Qt::LeftButton);
        QTest::mouseClick(mode->findChild<QPushButton*>("1079"), Qt::LeftButton);
        QTest::mouseClick(mode->findChild<QPushButton*>("1"), Qt::LeftButton);
        return true;
    });
    // Program on every site, each writing its eight chips.
    auto lot = [&] { ProgramEverySite(frame, boxes); };

    ASSERT_TRUE(LoadProject(frame, false));
    ASSERT_NO_FATAL_FAILURE(lot());
    save = true;
    frame->RunMenuCommand(32816);
    ASSERT_FALSE(boxes.Texts().empty());
    EXPECT_EQ(boxes.Texts().back(), "Save SN config successfully");
    CMultiChipSN* sn = ProjectSNHost(GProjInfo());
    ASSERT_NE(sn, nullptr);
    EXPECT_EQ(sn->GetSNCPath(), CString(line));
    {
        // The settings saved are the ones the generator numbers with now.
        sngen::TestBlob saved;
        ASSERT_GE(sn->Context().Length, sizeof saved);
        std::memcpy(&saved, sn->Context().Blob, sizeof saved);
        EXPECT_EQ(saved.address, otherAddress ? 0x200u : 0x100u);
    }
    const std::string record = sn->GetRecordSNCPath().str();
    EXPECT_EQ(record.rfind(folder.str() + "/tmp/", 0), 0u) << record;
    ASSERT_NO_FATAL_FAILURE(lot());
    // Both files hold the break point after the 64 numbers written.
    EXPECT_EQ(sn->GetProgramIndex(), 65u);
    EXPECT_EQ(support::ReadSNCBreakPoint(line).programIndex, 65u);
    EXPECT_EQ(support::ReadSNCBreakPoint(record).programIndex, 65u);

    std::optional<MsgBoxRecorder> again;
    if (restart) {
        ASSERT_NO_FATAL_FAILURE(StartAnew(shell, frame, again));
    }
    ASSERT_TRUE(LoadProject(frame, false));
    EXPECT_EQ(shownIndex, QStringList({"1", "33", "65"}));
    ASSERT_NO_FATAL_FAILURE(lot());
    shell.reset();

    // 96 chips: numbers 1 to 96, each in one chip.
    std::set<uint32_t> all;
    std::vector<uint32_t> twice;
    const auto lines = support::ReadSNJournal(journal);
    for (const support::SNJournalLine& l : lines)
        if (!all.insert(l.index).second) twice.push_back(l.index);
    EXPECT_TRUE(twice.empty()) << "written twice: " << ::testing::PrintToString(twice);
    EXPECT_TRUE(support::NumbersOnTwoChips(lines).empty())
        << ::testing::PrintToString(support::NumbersOnTwoChips(lines));
    EXPECT_EQ(all.size(), 96u);
    EXPECT_EQ(all.empty() ? 0u : *all.rbegin(), 96u);
    EXPECT_EQ(demo.Stop(), 0);
}

// A lot, the settings saved into an extern file, a lot, the project loaded
// again in the same program, a lot: no number on two chips.
TEST_F(DemoFrame, ASaveIntoAnExternFileKeepsTheRecordsProgressForTheNextLoad)
{
    LotsAroundASaveIntoAnExternFile(false);
}

// The same with the program started anew before the load.
TEST_F(DemoFrame, ASaveIntoAnExternFileKeepsTheRecordsProgressAfterARestart)
{
    LotsAroundASaveIntoAnExternFile(true);
}

// Saved with another write address (the numbers stay as they are): the
// load after the save goes on beyond every number written, no number on two
// chips.
TEST_F(DemoFrame, ASaveWithAnotherAddressLetsNoLaterLoadGiveANumberAgain)
{
    LotsAroundASaveIntoAnExternFile(false, true);
}

// The same with the program started anew before the load.
TEST_F(DemoFrame, ASaveWithAnotherAddressLetsNoLoadAfterARestartGiveANumberAgain)
{
    LotsAroundASaveIntoAnExternFile(true, true);
}

// In one session the project with serial numbers programs every chip, then
// the flash project, whose Program's sequence is the one the demo chip
// gives it: its Blank Check finds the chips written, its erase step erases
// them, and Program then Verify pass on every socket.
TEST_F(DemoFrame, FlashProjectProgramsTheChipsTheSerialNumberProjectWrote)
{
    std::filesystem::create_directory_symlink(BinDir() + "/sngen", folder.str() + "/sngen");
    ASSERT_NO_FATAL_FAILURE(MakeDemoProject("snlegacy"));
    {
        SimulatedShell shell(uint16_t(demo.udpPort), uint16_t(demo.tcpPort));
        ASSERT_TRUE(shell.Open(1400, 1000, kSites));
        CMainFrame* frame = shell.frame.get();
        ModalAnswerer settings([&](QWidget* top) {
            auto* dialog = dynamic_cast<CDlgSNCfg*>(top);
            if (!dialog) return false;
            dialog->reject();
            return true;
        });
        ASSERT_TRUE(LoadProject(frame, false));
        CDlgSiteCtl* window = OpenOperation(frame, 32786);
        ASSERT_NE(window, nullptr);
        ASSERT_TRUE(RunAllSites(window, 66));
        ExpectAllPassed(window->SiteView());

        ASSERT_NO_FATAL_FAILURE(MakeDemoProject("flash"));
        ASSERT_TRUE(LoadProject(frame, false));
        window = OpenOperation(frame, 32786);
        ASSERT_NE(window, nullptr);
        EXPECT_EQ(window->Sequence(), (std::vector<CString>{"Blank Check", "Erase if blank check failed", "Program",
                                                            "Verify", "Secure"}));
        ProgramThenVerifyPassEverywhere(frame);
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

// From the window as over remote control: a programmer lost after it wrote
// its chips and before it sent their results, killed (site 1) or frozen
// until the time-out (site 2), fails those chips as lost, and their numbers,
// which the chips hold, are discarded, said in the run log, kept out of the
// reuse queue on the disk too, and never written again. The chip the
// programmer itself failed (site 3) gives its number back, and the next lot
// writes it. The simulator's journal holds every number written into a
// chip: none twice.
TEST_F(DemoFrame, NumbersOfChipsLostWithTheirProgrammerAreNeverWrittenAgain)
{
    const std::string journal = folder.str() + "/written.txt";
    ASSERT_EQ(demo.Stop(), 0);
    ASSERT_TRUE(demo.Start({"--lose-link", "1:drop", "--lose-link", "2:freeze", "--fail", "3:2:0x2074:66:1",
                            "--sn-journal", journal}))
        << "progsim did not start";
    std::filesystem::create_directory_symlink(BinDir() + "/sngen", folder.str() + "/sngen");
    ASSERT_NO_FATAL_FAILURE(MakeDemoProject("snlegacy"));
    // The numbers in the journal by site, in the order they were written.
    auto written = [&] {
        std::map<std::string, std::vector<uint32_t>> bySite;
        for (const support::SNJournalLine& l : support::ReadSNJournal(journal)) bySite[l.site].push_back(l.index);
        return bySite;
    };
    {
        SimulatedShell shell(uint16_t(demo.udpPort), uint16_t(demo.tcpPort));
        ASSERT_TRUE(shell.Open(1400, 1000, kSites));
        CMainFrame* frame = shell.frame.get();
        // The run log, as the program keeps it beside its window's list.
        const std::string runLog = folder.str() + "/log/run.html";
        ASSERT_EQ(CLogMsg::InitLog(&shell.log, CString(runLog), CLogMsg::GetSink()), 0);
        ModalAnswerer settings([](QWidget* top) {
            auto* dialog = dynamic_cast<CDlgSNCfg*>(top);
            if (!dialog) return false;
            dialog->reject();
            return true;
        });
        ASSERT_TRUE(LoadProject(frame, false));
        CDlgSiteCtl* window = OpenOperation(frame, 32786);
        ASSERT_NE(window, nullptr);
        ASSERT_TRUE(QTest::qWaitFor([&] { return Idle(window, kSites); }, 60000 * kWaitScale));
        CSiteView* view = window->SiteView();
        std::map<std::string, CDlgSite*> panels;
        for (int p = 0; p < kSites; ++p) panels[view->Site(p)->SiteInfo().sn.str()] = view->Site(p);
        ASSERT_EQ(panels.size(), size_t(kSites));
        // The frozen programmer is given up after 6 s rather than 10.
        const LinkRef frozen = panels["PSIM0002"]->SiteInfo().record->Link();
        ASSERT_NE(frozen, nullptr);
        frozen->SetExchangeTimeout(uint32_t(6000 * kWaitScale));

        // The programmers to be lost start first and write their chips
        // before the others start: the number the failed chip gives back
        // then waits in the queue instead of going to a chip of a
        // programmer that is lost with it (where it is rightly discarded).
        for (const auto& [site, panel] : panels) EXPECT_EQ(panel->Operation(), 66u) << site;
        for (const char* site : {"PSIM0001", "PSIM0002"}) ClickStart(panels[site]);
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                auto now = written();
                return now["PSIM0001"].size() == 8 && now["PSIM0002"].size() == 8;
            },
            60000 * kWaitScale));
        for (const char* site : {"PSIM0003", "PSIM0004"}) ClickStart(panels[site]);
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                for (const auto& [site, panel] : panels)
                    if (!panel->IsStartEnabled() || panel->FieldText(1074) != "8") return false;
                return true;
            },
            60000 * kWaitScale));
        for (const char* lost : {"PSIM0001", "PSIM0002"})
            EXPECT_TRUE(panels[lost]->SiteInfo().record->IsLinkLost()) << lost;
        auto first = written();
        EXPECT_EQ(first["PSIM0001"].size(), 8u);
        EXPECT_EQ(first["PSIM0002"].size(), 8u);
        EXPECT_EQ(first["PSIM0003"].size(), 7u);
        EXPECT_EQ(first["PSIM0004"].size(), 8u);
        CMultiChipSN* sn = ProjectSNHost(GProjInfo());
        ASSERT_NE(sn, nullptr);
        const std::vector<uint32_t> queued = sn->ReuseQueue();
        ASSERT_EQ(queued.size(), 1u);
        EXPECT_TRUE(sn->Outstanding().empty());
        std::string log;
        CLogFilterReader::Read(CString(runLog), "", false, [&](int, const std::string& line) { log += line + "\n"; });
        EXPECT_NE(log.find("SN Index=" + std::to_string(queued[0]) + " program failed, Put it to the reused queue"),
                  std::string::npos);
        for (const char* lost : {"PSIM0001", "PSIM0002"})
            for (uint32_t index : first[lost]) {
                const std::string line = "SN Index=" + std::to_string(index) +
                                         " may be on its chip, the programmer reported no failure, Discards it";
                EXPECT_NE(log.find(line), std::string::npos) << line;
            }
        {
            const support::SNCBreakPoint saved = support::ReadSNCBreakPoint(sn->GetSNCPath().str());
            ASSERT_TRUE(saved.ok);
            EXPECT_EQ(saved.queue, queued);
        }

        // The next lot on the two programmers still there: the failed chip's
        // number first, then new ones.
        for (const char* site : {"PSIM0003", "PSIM0004"}) ClickStart(panels[site]);
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                for (const char* site : {"PSIM0003", "PSIM0004"})
                    if (!panels[site]->IsStartEnabled() || panels[site]->FieldText(1074) != "16") return false;
                return true;
            },
            60000 * kWaitScale));
        EXPECT_TRUE(sn->ReuseQueue().empty());
        EXPECT_EQ(sn->GetProgramIndex(), 48u);
        EXPECT_TRUE(CloseOperation(frame));
    }
    // 48 chips, one failed by its programmer: numbers 1 to 47, each in one chip.
    std::multiset<uint32_t> all;
    for (const auto& [site, indexes] : written()) all.insert(indexes.begin(), indexes.end());
    std::multiset<uint32_t> expected;
    for (uint32_t i = 1; i <= 47; ++i) expected.insert(i);
    EXPECT_EQ(all, expected);
    EXPECT_EQ(demo.Stop(), 0);
}

// ---------------------------------------------------------------------------
// No number on two chips, whatever the operator opens, saves, chooses or
// types in the serial-number settings: each case is a line of steps taken
// in the main window over the demo simulator, whose journal holds the bytes
// of every number written into a chip. The project's old step record starts
// at 1, so that the step generator's own settings give the record's
// numbers, as a new settings window of the generator does.

// One thing the operator does in the settings dialog before its Exit.
struct SettingsAction {
    enum Kind { kAddress, kIndex, kTotal, kGenerator, kSaveExtern, kSaveProject, kLoad } kind;
    std::string value;   // the address, index, total or generator; the file (in the test's folder)
};

struct GuardStep {
    enum Kind {
        kLoad,        // the project loaded with its button; its settings left with Exit
        kLot,         // Program on every site
        kSettings,    // Utilities > SN Setting: the actions, then Exit
        kRestart,     // the program started anew: nothing kept but the files
        kCopyRecord,  // the record's SNC file copied to a file of the test's folder
    } kind;
    std::vector<SettingsAction> actions;
    std::string file;
};

struct GuardCase {
    const char* name;
    std::vector<GuardStep> steps;
    // What the boxes must have said, in this order among them (a part of
    // each text).
    std::vector<std::string> told;
};

GuardStep Load() { return {GuardStep::kLoad, {}, {}}; }
GuardStep Lot() { return {GuardStep::kLot, {}, {}}; }
GuardStep Restart() { return {GuardStep::kRestart, {}, {}}; }
GuardStep CopyRecord(const char* file) { return {GuardStep::kCopyRecord, {}, file}; }
GuardStep Settings(std::vector<SettingsAction> actions) { return {GuardStep::kSettings, std::move(actions), {}}; }

std::string OnChips(int from, int to)
{
    return "The SN of index " + std::to_string(from) + " to " + std::to_string(to) +
           " are on chips already, programming goes on from index " + std::to_string(to + 1);
}

std::string NoneLeft(int from, int to)
{
    return "The SN of index " + std::to_string(from) + " to " + std::to_string(to) +
           " are on chips already, and no SN is left in the range, which ends at index " + std::to_string(to);
}

class DemoFrameNumbers : public DemoFrame, public ::testing::WithParamInterface<GuardCase> {
protected:
    void Run(const GuardCase& c);
};

void DemoFrameNumbers::Run(const GuardCase& c)
{
    const std::string journal = folder.str() + "/written.txt";
    ASSERT_EQ(demo.Stop(), 0);
    ASSERT_TRUE(demo.Start({"--sn-journal", journal})) << "progsim did not start";
    std::filesystem::create_directory_symlink(BinDir() + "/sngen", folder.str() + "/sngen");
    {
        // The demo's old record, starting at 1.
        DemoProjectSpec spec;
        ASSERT_TRUE(DemoSpecByName("snlegacy", spec));
        CSerial record;
        record << uint32_t(1) << uint64_t(1) << uint32_t(1) << uint32_t(2) << uint32_t(3) << uint32_t(4)
               << CString("SN") << uint32_t(5);
        spec.extraTags.back().payload.assign(record.GetData(), record.GetData() + record.GetLength());
        project = folder.str() + "/projects/snlegacy.pyj";
        CString error;
        ASSERT_EQ(MakeProject(CString(project), spec, CString(BinDir() + "/../Pylon"), error), 0) << error.GetString();
    }
    auto shell = std::make_unique<SimulatedShell>(uint16_t(demo.udpPort), uint16_t(demo.tcpPort));
    ASSERT_TRUE(shell->Open(1400, 1000, kSites));
    CMainFrame* frame = shell->frame.get();

    // The settings dialog, wherever it opens: the pending actions, then
    // Exit. A save's question of where answered as the action says.
    std::vector<SettingsAction> pending;
    bool inDialog = false;
    int saveMode = 0;
    ModalAnswerer settings([&](QWidget* top) {
        auto* dialog = dynamic_cast<CDlgSNCfg*>(top);
        if (!dialog || inDialog) return false;
        inDialog = true;
        for (const SettingsAction& a : pending) {
            const QString value = QString::fromStdString(a.value);
            const QString file = QString::fromStdString(folder.str() + "/" + a.value);
            switch (a.kind) {
            case SettingsAction::kAddress:
                if (auto* address = dialog->findChild<QLineEdit*>("address")) address->setText(value);
                else ADD_FAILURE() << "the generator's window has no address";
                break;
            case SettingsAction::kIndex: dialog->findChild<QLineEdit*>("1156")->setText(value); break;
            case SettingsAction::kTotal: dialog->findChild<QLineEdit*>("1137")->setText(value); break;
            case SettingsAction::kGenerator: {
                auto* combo = dialog->findChild<QComboBox*>("1135");
                const int at = combo->findText(value);
                EXPECT_GE(at, 0) << a.value;
                combo->setCurrentIndex(at);
                break;
            }
            case SettingsAction::kSaveExtern:
            case SettingsAction::kSaveProject:
                saveMode = a.kind == SettingsAction::kSaveExtern ? 1 : 0;
                dialog->pickFile = [file](bool, const QString&) { return file; };
                QTest::mouseClick(dialog->findChild<QPushButton*>("1143"), Qt::LeftButton);
                break;
            case SettingsAction::kLoad:
                dialog->pickFile = [file](bool, const QString&) { return file; };
                QTest::mouseClick(dialog->findChild<QPushButton*>("1149"), Qt::LeftButton);
                break;
            }
        }
        pending.clear();
        QTest::mouseClick(dialog->findChild<QPushButton*>("2"), Qt::LeftButton);
        inDialog = false;
        return true;
    });
    ModalAnswerer where([&](QWidget* top) {
        auto* mode = dynamic_cast<CDlgSNModeSave*>(top);
        if (!mode) return false;
        QTest::mouseClick(mode->findChild<QRadioButton*>(saveMode == 1 ? "1154" : "1153"), Qt::LeftButton);
        if (saveMode == 1) QTest::mouseClick(mode->findChild<QPushButton*>("1079"), Qt::LeftButton);
        QTest::mouseClick(mode->findChild<QPushButton*>("1"), Qt::LeftButton);
        return true;
    });
    std::optional<MsgBoxRecorder> again;
    std::vector<std::string> shown;
    int lots = 0;
    for (const GuardStep& step : c.steps) {
        switch (step.kind) {
        case GuardStep::kLoad: ASSERT_TRUE(LoadProject(frame, false)); break;
        case GuardStep::kLot:
            ASSERT_NO_FATAL_FAILURE(ProgramEverySite(frame, again ? *again : boxes));
            ++lots;
            break;
        case GuardStep::kSettings:
            pending = step.actions;
            frame->RunMenuCommand(32816);
            EXPECT_TRUE(pending.empty());
            break;
        case GuardStep::kRestart:
            for (const std::string& t : again ? again->Texts() : boxes.Texts()) shown.push_back(t);
            ASSERT_NO_FATAL_FAILURE(StartAnew(shell, frame, again));
            break;
        case GuardStep::kCopyRecord: {
            const CMultiChipSN* sn = ProjectSNHost(GProjInfo());
            ASSERT_NE(sn, nullptr);
            ASSERT_FALSE(sn->GetRecordSNCPath().IsEmpty());
            std::filesystem::copy_file(sn->GetRecordSNCPath().str(), folder.str() + "/" + step.file,
                                       std::filesystem::copy_options::overwrite_existing);
            break;
        }
        }
    }
    shell.reset();
    for (const std::string& t : again ? again->Texts() : boxes.Texts()) shown.push_back(t);

    // Every chip of every lot, each number's bytes on one chip only.
    const auto lines = support::ReadSNJournal(journal);
    EXPECT_EQ(lines.size(), size_t(lots) * kSites * 8);
    const auto twice = support::NumbersOnTwoChips(lines);
    EXPECT_TRUE(twice.empty()) << ::testing::PrintToString(twice);
    // The boxes said where numbering goes on, in order.
    size_t at = 0;
    for (const std::string& text : c.told) {
        while (at < shown.size() && shown[at].find(text) == std::string::npos) ++at;
        EXPECT_LT(at, shown.size()) << "not shown: " << text << "\nshown: " << ::testing::PrintToString(shown);
        if (at < shown.size()) ++at;
    }
    EXPECT_EQ(demo.Stop(), 0);
}

TEST_P(DemoFrameNumbers, NoNumberOnTwoChips) { Run(GetParam()); }

void PrintTo(const GuardCase& c, std::ostream* os) { *os << c.name; }

const SettingsAction kAddress200{SettingsAction::kAddress, "200"};
const SettingsAction kAddress100{SettingsAction::kAddress, "100"};
SettingsAction Index(int i) { return {SettingsAction::kIndex, std::to_string(i)}; }
SettingsAction Total(int n) { return {SettingsAction::kTotal, std::to_string(n)}; }
SettingsAction SaveExtern(const char* file) { return {SettingsAction::kSaveExtern, file}; }
const SettingsAction kSaveProject{SettingsAction::kSaveProject, {}};
SettingsAction LoadFile(const char* file) { return {SettingsAction::kLoad, file}; }
SettingsAction Generator(const char* name) { return {SettingsAction::kGenerator, name}; }

INSTANTIATE_TEST_SUITE_P(
    Guard, DemoFrameNumbers,
    ::testing::Values(
        // The extern file saved with another address, loaded in the dialog
        // after the project's own load, a lot from it; the project's next
        // load goes on beyond its numbers.
        GuardCase{"LoadOfTheCurrentExternFile",
                  {Load(), Lot(), Settings({kAddress200, SaveExtern("line.snc")}), Lot(), Load(),
                   Settings({LoadFile("line.snc")}), Lot(), Load(), Lot()},
                  {"Save SN config successfully", OnChips(65, 96)}},
        // The same, the program started anew before the last load.
        GuardCase{"LoadOfTheCurrentExternFileThenARestart",
                  {Load(), Lot(), Settings({kAddress200, SaveExtern("line.snc")}), Lot(), Load(),
                   Settings({LoadFile("line.snc")}), Lot(), Restart(), Load(), Lot()},
                  {"Save SN config successfully", OnChips(65, 96)}},
        // A backup of the record's file from before the first lot.
        GuardCase{"LoadOfAFileBehindTheRecord",
                  {Load(), CopyRecord("backup.snc"), Lot(), Settings({LoadFile("backup.snc")}), Lot()},
                  {OnChips(1, 32)}},
        // Another generator chosen, then the project's own again: a choice
        // starts at index 1 of a range of one number, and the generator's
        // own settings give the record's numbers from index 1; the total
        // typed, Exit goes on beyond the numbers on chips.
        GuardCase{"AGeneratorChosenAndTheProjectsOwnAgain",
                  {Load(), Lot(), Settings({Generator("SnPlugTest"), Generator("SNStep"), Total(1000)}), Lot()},
                  {NoneLeft(1, 1), NoneLeft(1, 1), OnChips(2, 32)}},
        // Back to the record's address below its file: the Save is refused
        // and changes nothing; Exit goes on beyond the numbers on chips.
        GuardCase{"ARefusedSaveThenExit",
                  {Load(), Lot(), Settings({kAddress200, SaveExtern("line.snc")}), Lot(),
                   Settings({kAddress100, Index(1), kSaveProject}), Lot()},
                  {"Save SN config successfully", "is at index 65, beyond Index to Program 1", "Save SN config failed",
                   OnChips(1, 64)}},
        // The index typed lower under the record's settings, no Save; the
        // next load of the project goes on beyond as well.
        GuardCase{"AnIndexTypedLowerUnderTheRecordsSettings",
                  {Load(), Lot(), Lot(), Settings({Index(1)}), Lot(), Load(), Lot()},
                  {OnChips(1, 64)}},
        // The index typed lower with another address, saved into an extern
        // file: the same bytes at another address are the same numbers.
        GuardCase{"AnIndexTypedLowerUnderOtherSettings",
                  {Load(), Lot(), Settings({kAddress200, Index(1), SaveExtern("line.snc")}), Lot()},
                  {OnChips(1, 32), "Save SN config successfully"}}),
    [](const ::testing::TestParamInfo<GuardCase>& info) { return std::string(info.param.name); });

} // namespace
