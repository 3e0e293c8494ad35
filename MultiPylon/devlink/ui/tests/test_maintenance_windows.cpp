// The maintenance windows offscreen, over the real device manager and
// simulated programmers: firmware update, SD card test, environment.
#include "support/DevMngTestUtil.h"
#include "support/GuiResponsiveness.h"
#include "support/ShellTestSupport.h"
#include "devlink/ui/CDlgEnvSetting.h"
#include "devlink/ui/CDlgFWUpdate.h"
#include "devlink/ui/CDlgSDTestCtrl.h"
#include "devlink/ui/CDlgSiteSDTest.h"
#include "devlink/ui/CDlgSiteUpdate.h"

#include <QApplication>
#include <QLineEdit>

#include <chrono>
#include <fstream>
#include <thread>

namespace {

// Handles GUI events between checks, because results from worker threads reach the widgets only
// when this thread processes its queue; sleeping alone would never let them arrive. One last round
// after the deadline still counts an event that came during the final sleep.
template <class Pred>
bool WaitFor(Pred pred, int ms = 5000)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < end) {
        QApplication::processEvents();
        if (pred()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    QApplication::processEvents();
    return pred();
}

// Gives each test two connected programmers of the same model. Their records are cleared after
// connecting, so the commands a test finds come from the window under test.
class MaintenanceWindows : public DevMngTest {
protected:
    void Configure(progsim::SimConfig& cfg) override { cfg.sites = 2; }
    void SetUp() override
    {
        shelltest::App();
        DevMngTest::SetUp();
        // A fatal assertion in the base SetUp leaves only that function, so this one has to stop
        // by itself.
        if (HasFatalFailure()) return;
        boxes.answer = IDYES;
        ASSERT_TRUE(ScanAll());
        for (size_t i = 0; i < 2; ++i) {
            SiteRef s = Find(DEVLIST_SCANNED, sim.Site(i).SerialNumber());
            ASSERT_NO_FATAL_FAILURE(ConnectByHand(s));
            s->strType = "ZT4700";
            sim.Site(i).ClearRecords();
        }
    }
    std::string WriteFile(const std::vector<uint8_t>& bytes)
    {
        const std::string path = dir / "fw.bin";
        // The temporary stream is closed at the end of this statement, so the file is complete
        // before its path is used. Each call overwrites the same file.
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        return path;
    }
    support::TempDir dir{"fwupdate"};
};

} // namespace

TEST_F(MaintenanceWindows, FirmwareGoesToTheTickedSiteWhichIsReleasedAfterwards)
{
    std::vector<uint8_t> file(40000, 0x42);
    std::memcpy(file.data(), "QJMP", 4);
    CDlgFWUpdate dlg(*mng);
    ASSERT_EQ(dlg.Panels().size(), 2u);
    dlg.Panels()[1]->SetSelected(false);

    dlg.OnStart();
    EXPECT_EQ(boxes.Texts().back(), "Please select the firmware first");
    dlg.SetPath(QString::fromStdString(WriteFile(std::vector<uint8_t>(20, 'Q'))));
    dlg.OnStart();
    EXPECT_EQ(boxes.Texts().back(), "The firmware format is not support!");

    dlg.SetPath(QString::fromStdString(WriteFile(file)));
    dlg.OnStart();
    ASSERT_TRUE(WaitFor([&] { return dlg.Panels()[0]->IsFinished() && dlg.Panels()[0]->Site() == nullptr; }));
    // The worker sets the finished flag, while progress and state may still be waiting in the GUI
    // queue, so each gets a wait of its own.
    EXPECT_TRUE(WaitFor([&] { return dlg.Panels()[0]->ProgressValue() == 100; }));
    EXPECT_EQ(sim.Site(0).FirmwareBytes(), file);
    // The updated site has left the connected list, so one of the two remains.
    EXPECT_EQ(mng->SiteCountOf(DEVLIST_CONNECTED), 1u);
    EXPECT_FALSE(HasCommand(sim.Site(1), 19));
    // Each panel tells its site's state; the run log what was done.
    EXPECT_TRUE(WaitFor([&] { return dlg.Panels()[0]->State() == "PASS"; }));
    EXPECT_EQ(dlg.Panels()[1]->State(), "");
    const std::string sn = sim.Site(0).SerialNumber();
    EXPECT_TRUE(logs.Has(sn + " Update firmware " + (dir / "fw.bin")));
    EXPECT_TRUE(logs.Has(sn + " Update firmware pass, the programmer restarts and is released"));
}

TEST_F(MaintenanceWindows, ProgrammerFirmwareIsCheckedAgainstEachSitesModelAndDate)
{
    std::vector<uint8_t> file(5000, 0x11);
    std::memcpy(file.data(), "ZIDE", 4);
    // Day, month and years since 1900: 6, 5 and 124 give 20240506, the date the programmer reports
    // at the end.
    file[12] = 6;    // 2024-05-06
    file[13] = 5;
    file[14] = 124;
    // Seven bytes: the six characters of the model and the terminating zero.
    std::memcpy(file.data() + 18, "ZT4700", 7);
    CDlgFWUpdate dlg(*mng);
    ASSERT_EQ(dlg.Panels().size(), 2u);
    SITEINFO* bottom = dlg.Panels()[0]->Site();
    SITEINFO* newer = dlg.Panels()[1]->Site();
    // One start meets two different objections: the first site has another model than the file,
    // and the second has firmware dated 20250101, newer than the file's 20240506.
    bottom->strType = "ZT4100";
    newer->strFwDate = "20250101";
    const std::string newerSN = newer->strSN.str();
    dlg.SetPath(QString::fromStdString(WriteFile(file)));

    boxes.answer = IDNO;
    dlg.OnStart();
    EXPECT_TRUE(logs.Has("The firmware selected is suit for ZT4700, can't used on " + bottom->strSN.str()));
    // Only the older date asks a question; the wrong model is just logged, which leaves a single
    // box.
    ASSERT_EQ(boxes.Count(), 1u);
    EXPECT_EQ(boxes.Texts()[0], "The firmware is older than the one on the " + newerSN + ", do you want to continue?");
    // After the No neither update goes ahead, and both panels must still count as finished.
    for (CDlgSiteUpdate* p : dlg.Panels()) EXPECT_TRUE(p->IsFinished());

    // Yes starts the older firmware; the unticked panel never starts.
    boxes.answer = IDYES;
    newer->strType = "ZT4700";
    // With the models matching, the date is the only objection left, and Yes overrides it.
    bottom->strType = "ZT4700";
    dlg.Panels()[0]->SetSelected(false);
    dlg.OnStart();
    ASSERT_TRUE(WaitFor([&] { return dlg.Panels()[1]->IsFinished() && dlg.Panels()[1]->Site() == nullptr; }));
    EXPECT_EQ(sim.Site(1).FirmwareBytes(), file);
    EXPECT_EQ(sim.Site(1).FirmwareDate(), "20240506");
    EXPECT_FALSE(HasCommand(sim.Site(0), 19));
}

TEST_F(MaintenanceWindows, ClosingWhileAnUpdateRunsAsks)
{
    std::vector<uint8_t> file(100, 0);
    std::memcpy(file.data(), "QJMP", 4);
    // The slow answers keep this 100-byte update running until reject() is called; otherwise it
    // could be over already and no question would appear.
    sim.Site(0).SetAnswerDelay(300);
    CDlgFWUpdate dlg(*mng);
    dlg.Panels()[1]->SetSelected(false);
    dlg.SetPath(QString::fromStdString(WriteFile(file)));
    dlg.OnStart();
    boxes.answer = IDNO;
    dlg.reject();
    ASSERT_EQ(boxes.Count(), 1u);
    EXPECT_EQ(boxes.Texts()[0], std::string(sim.Site(0).SerialNumber()) + " update not complete, do you want to quit?");
    // No keeps the dialog open, and the update must run on undisturbed to its normal end.
    EXPECT_TRUE(WaitFor([&] { return dlg.Panels()[0]->IsFinished(); }, 8000));
    EXPECT_TRUE(WaitFor([&] { return dlg.Panels()[0]->State() == "PASS"; }));
}

TEST_F(MaintenanceWindows, SDTestShowsPassAndFailPerSite)
{
    // Makes the second programmer's test fail, so one run shows both verdicts.
    sim.Site(1).SetSDTest(3, 0);
    CDlgSDTestCtrl dlg(*mng);
    ASSERT_EQ(dlg.Panels().size(), 2u);
    // Four loops exceed the limit of 3 and are refused; the later call with 2 is accepted and
    // reaches the programmer unchanged.
    dlg.SetTest(4, 16);
    dlg.OnStart();
    EXPECT_EQ(boxes.Texts().back(), "Loop Count Not More Than 3");
    dlg.SetTest(2, 16);
    dlg.OnStart();
    ASSERT_TRUE(WaitFor([&] { return dlg.Panels()[0]->State() == "PASS" && dlg.Panels()[1]->State() == "FAIL"; }));
    EXPECT_EQ(sim.Site(0).LastSDTest(), (std::pair<uint32_t, uint32_t>{2, 16}));

    // A panel without a link shows RUNNING and ends with 1.
    SITEINFO bare;
    CDlgSiteSDTest panel(&bare, nullptr);
    // Called directly instead of through the worker, so that its return value can be checked.
    EXPECT_EQ(panel.RunSDTest(), 1);
    EXPECT_TRUE(WaitFor([&] { return panel.State() == "RUNNING"; }));
    EXPECT_TRUE(panel.IsFinished());
}

TEST_F(MaintenanceWindows, EnvironmentDialogReadsAndWrites)
{
    SiteRef s = Find(DEVLIST_CONNECTED, sim.Site(0).SerialNumber());
    CDlgEnvSetting dlg(s.get());
    // The programmer is asked on the dialog's thread; the answer is shown
    // when it arrives on the GUI thread.
    auto answered = [&] { return WaitFor([&] { return !dlg.IsBusy(); }); };
    dlg.OnRead();
    EXPECT_EQ(boxes.Texts().back(), "Please enter the environment name first");
    EXPECT_TRUE(sim.Site(0).Commands().empty());

    dlg.NameEdit()->setText("ipaddr");
    dlg.ValueEdit()->setText("127.0.0.9");
    dlg.OnWrite();
    ASSERT_TRUE(answered());
    EXPECT_EQ(boxes.Texts().back(), "Write the environment name successfully");
    // Emptied first, so the address found after the read can only have come from the programmer
    // and not from the text typed for the write.
    dlg.ValueEdit()->clear();
    dlg.OnRead();
    ASSERT_TRUE(answered());
    EXPECT_EQ(boxes.Texts().back(), "Read the environment name successfully");
    EXPECT_EQ(dlg.ValueEdit()->text(), "127.0.0.9");

    dlg.NameEdit()->setText("missing");
    dlg.OnRead();
    ASSERT_TRUE(answered());
    EXPECT_EQ(boxes.Texts().back(), "Read the environment name failed");

    // A programmer that never answers holds neither the window nor a close.
    ShortenReceive(*s, support::kFrozenMs);
    sim.Site(0).SetSilent(true);
    // The number of boxes so far; an equal number after reject() shows that closing during a read
    // raises no message.
    const size_t shown = boxes.Texts().size();
    const auto before = std::chrono::steady_clock::now();
    dlg.OnRead();
    // OnRead must return long before the receive wait ends, which shows that the exchange does not
    // run on the GUI thread.
    EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::milliseconds(support::kAnswerMs));
    EXPECT_TRUE(dlg.IsBusy());
    dlg.reject();
    EXPECT_EQ(boxes.Texts().size(), shown);
    // The dialog object outlives its closing here, so the read still ends when the shortened wait
    // runs out, and its failure is reported.
    ASSERT_TRUE(WaitFor([&] { return !dlg.IsBusy(); }, support::kFreezeEndsMs));
    EXPECT_EQ(boxes.Texts().back(), "Read the environment name failed");
    // Lets the programmer answer again before the fixture is torn down.
    sim.Site(0).SetSilent(false);
}
