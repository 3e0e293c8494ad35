// Automatic > Connect with the automation application: the handler task
// dialog for the machine types that need task data, and the text that
// reaches the device manager.
#include "automation/ui/CDlgSProtocalTask.h"
#include "common/platform/WaitScale.h"
#include "common/CMultiCfg.h"
#include "shell/CLogView.h"
#include "shell/CMainFrame.h"
#include "shell/CMultiPylonView.h"
#include "shell/CProgStatusBar.h"
#include "shell/COEMBase.h"
#include "site/ui/IShellDevices.h"
#include "support/ProgramFolderCopy.h"
#include "support/ShellTestSupport.h"

#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <filesystem>
#include <mutex>

using namespace shelltest;

namespace {

// Records the task texts of the connections the frame asks for. The frame
// connects and disconnects on a worker of its own while the test reads and
// sets the fields on the GUI thread: every field is behind the lock.
class RecordingDevices : public CNoShellDevices {
public:
    // The text is recorded before the result is looked at, so a connection that fails still shows
    // up in Tasks(). With a nonzero m_result the connected count stays as it was.
    int ConnectAutomatic(const CString& task) override
    {
        std::lock_guard<std::mutex> hold(m_lock);
        m_tasks.push_back(task.str());
        // The handler's sites are mapped and connected with the link.
        if (m_result == 0) m_connected = 2;
        return m_result;
    }
    // The call is counted and the sites dropped even when m_closeResult makes it report a failure,
    // so a refused close still adds one to Disconnects().
    int DisconnectAutomatic() override
    {
        std::lock_guard<std::mutex> hold(m_lock);
        ++m_disconnects;
        m_connected = 0;
        return m_closeResult;
    }
    // Builds the list from the count alone: with m_connected at 2 it returns two sites numbered
    // SN0 and SN1, and after a disconnect an empty list.
    std::vector<ShellSiteInfo> GetConnectedSites() override
    {
        std::lock_guard<std::mutex> hold(m_lock);
        std::vector<ShellSiteInfo> sites;
        sites.resize(size_t(m_connected));
        for (int i = 0; i < m_connected; ++i) sites[size_t(i)].sn.Format("SN%d", i);
        return sites;
    }
    // Returns a copy taken under the lock, so a test can compare it while the worker adds further
    // entries.
    std::vector<std::string> Tasks() const
    {
        std::lock_guard<std::mutex> hold(m_lock);
        return m_tasks;
    }
    void ClearTasks()
    {
        std::lock_guard<std::mutex> hold(m_lock);
        m_tasks.clear();
    }
    int Disconnects() const
    {
        std::lock_guard<std::mutex> hold(m_lock);
        return m_disconnects;
    }
    void SetResult(int result)
    {
        std::lock_guard<std::mutex> hold(m_lock);
        m_result = result;
    }
    void SetCloseResult(int result)
    {
        std::lock_guard<std::mutex> hold(m_lock);
        m_closeResult = result;
    }

private:
    mutable std::mutex m_lock;
    std::vector<std::string> m_tasks;
    int m_result = 0;
    int m_closeResult = 0;
    int m_connected = 0;
    int m_disconnects = 0;
};

// Drives a real main frame against the recording devices. The settings made in SetUp select a
// machine type that needs task data, so a plain Connect() brings up the task dialog unless the
// test changes m_cfg first.
class AutomaticTask : public ::testing::Test {
protected:
    void SetUp() override
    {
        App();
        ASSERT_FALSE(BinDir().empty());
        // The program's data folder is copied to a temporary folder, which then becomes the
        // application folder. This has to come before the frame is created.
        ASSERT_TRUE(support::CopyProgramEntry(BinDir(), m_tmp.str(), "data"));
        std::filesystem::create_directories(m_tmp / "log");
        SetAppDir(m_tmp.str());
        m_cfg.CurLang = "English";
        m_cfg.AutoEn = 1;
        m_cfg.AutoProtocal = "SProtocal";
        m_cfg.SProtocal.MachType = "PA-500";
        m_cfg.SProtocal.NeedTransTaskDataMachType = {"PA-200", "PA-500"};
        m_oem.reset(CreateOEMObject("Belmoric"));
        // The context holds plain pointers to the fixture's members, so they must outlive the
        // frame. Tests that change m_cfg later reach the frame through the same pointer.
        m_ctx.cfg = &m_cfg;
        m_ctx.oem = m_oem.get();
        m_ctx.log = &m_log;
        m_ctx.devices = &m_devices;
        m_frame = std::make_unique<CMainFrame>(m_ctx);
        ASSERT_EQ(m_frame->OnCreate(), 0);
        m_frame->show();
    }
    void TearDown() override
    {
        // The frame goes first, while the log, the devices and the settings it points to still
        // exist; the log is closed after it.
        m_frame.reset();
        CLogMsg::CloseLog();
    }
    // Polls the log list while Qt keeps handling events, for at most three seconds times
    // kWaitScale. It looks for a part of a line, so a line left by an earlier connection in the
    // same test matches too.
    bool Logged(const QString& text)
    {
        return QTest::qWaitFor(
            [&] {
                CLogView* list = m_frame->View()->LogList();
                for (int i = 0; i < list->count(); ++i)
                    if (list->item(i)->text().contains(text)) return true;
                return false;
            },
            3000 * kWaitScale);
    }
    // The link opens on a worker; its result shows when the worker is done.
    void Connect()
    {
        // Command 32819 is the menu's automatic connect. A test that expects the task dialog must
        // have its ModalAnswerer in place before this call, because the dialog comes up while the
        // connection is being made.
        SendMessage(m_frame.get(), WM_COMMAND, 32819);
        ASSERT_TRUE(QTest::qWaitFor([&] { return !m_frame->IsAutomaticConnecting(); }, 5000 * kWaitScale));
    }

    TempDir m_tmp{"autotask"};
    CMultiCfg m_cfg;
    std::unique_ptr<COEMBase> m_oem;
    CLogMsg m_log;
    ShellContext m_ctx;
    RecordingDevices m_devices;
    MsgBoxRecorder m_boxes{IDOK};
    // Declared last, so it is destroyed before the members its context points to, even if TearDown
    // did not reset it.
    std::unique_ptr<CMainFrame> m_frame;
};

} // namespace

TEST_F(AutomaticTask, TheTaskDialogsTextGoesWithTheConnection)
{
    ModalAnswerer answer([](QWidget* top) {
        // The cast picks out the task dialog, and another top-level window is left alone with
        // false.
        auto* d = qobject_cast<CDlgSProtocalTask*>(top);
        if (!d) return false;
        // The controls are looked up by object name, here their numeric ids as text. The pointers
        // are used unchecked, so a renamed control stops the test at this point.
        d->findChild<QComboBox*>("1359")->setCurrentIndex(0);
        d->findChild<QLineEdit*>("1310")->setText("5");
        d->findChild<QLineEdit*>("1311")->setText("A1");
        d->findChild<QPushButton*>("1307")->click();
        return true;
    });
    Connect();
    EXPECT_EQ(answer.answered, 1);
    // The typed 5 and A1 come back as the second and third fields, followed by two empty fields
    // and three zeros. The vector comparison also proves that there was exactly one connection.
    EXPECT_EQ(m_devices.Tasks(), std::vector<std::string>{"2,5,A1,,,0,0,0"});
    EXPECT_TRUE(Logged("CmdString: 2,5,A1,,,0,0,0"));
    EXPECT_TRUE(Logged("Adapter Data:A1"));
    EXPECT_EQ(m_boxes.Count(), 0u);
}

TEST_F(AutomaticTask, CancelledTaskLeavesTheLinkUnconnected)
{
    ModalAnswerer answer([](QWidget* top) {
        auto* d = qobject_cast<CDlgSProtocalTask*>(top);
        if (!d) return false;
        d->reject();
        return true;
    });
    Connect();
    EXPECT_EQ(answer.answered, 1);
    // Cancelling ends the attempt before the device manager is asked: no text is recorded, not
    // even an empty one, and the user gets one box.
    EXPECT_TRUE(m_devices.Tasks().empty());
    EXPECT_EQ(m_boxes.Texts(), std::vector<std::string>{"Task Setting had been canceled"});
}

TEST_F(AutomaticTask, OtherMachinesAndProtocolsConnectWithoutATask)
{
    struct Case {
        // A null logged text means that no particular log line is checked for that case.
        const char* protocol;
        const char* machine;
        const char* logged;
    } cases[] = {
        {"SProtocal", "pa-500", "pa-500 Don't Need To Transfer Task To AutoApp"},   // compared exactly
        {"SProtocal", "PA-800", "PA-800 Don't Need To Transfer Task To AutoApp"},
        {"sprotocal", "PA-500", nullptr},
        {"HandlerLink", "PA-500", nullptr},
    };
    ModalAnswerer answer([](QWidget* top) {
        // Turns down whatever dialog appears, so an unexpected one cannot block the loop; the
        // answered count of 0 below then proves that none came.
        if (auto* d = qobject_cast<QDialog*>(top)) d->reject();
        return true;
    });
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.protocol) + " " + c.machine);
        m_cfg.AutoProtocal = c.protocol;
        m_cfg.SProtocal.MachType = c.machine;
        // Emptied for each case, so the comparison below sees this case's connection alone.
        m_devices.ClearTasks();
        Connect();
        // One empty string, not an empty list: the connection was asked for, but without task
        // data.
        ASSERT_EQ(m_devices.Tasks(), std::vector<std::string>{""});
        if (c.logged) {
            EXPECT_TRUE(Logged(c.logged));
        }
    }
    EXPECT_EQ(answer.answered, 0);
    EXPECT_EQ(m_boxes.Count(), 0u);
    EXPECT_TRUE(Logged("CmdString: "));
    // The device manager's failure is told.
    m_devices.SetResult(-200);
    // The settings of the last case are still in force, so this attempt also goes without a dialog
    // and reaches the device manager, which now returns -200.
    Connect();
    EXPECT_EQ(m_boxes.Texts(), std::vector<std::string>{"Connect Automatic Device Failed"});
}

TEST_F(AutomaticTask, ConnectAndDisconnectShowTheSitesAndTellAFailedClose)
{
    // This protocol needs no task, so the connection runs through without a ModalAnswerer.
    m_cfg.AutoProtocal = "HandlerLink";
    auto connectedText = [&] { return m_frame->StatusBar()->PaneText(CProgStatusBar::ID_CONNECTION); };
    Connect();
    EXPECT_EQ(connectedText(), "2 Sites Connected");
    SendMessage(m_frame.get(), WM_COMMAND, 32820);
    // Checked straight after the command without waiting, so the command must not return before
    // the device manager has been called.
    EXPECT_EQ(m_devices.Disconnects(), 1);
    EXPECT_EQ(m_boxes.Count(), 0u);
    EXPECT_EQ(connectedText(), "Demo Mode");
    // A close the device manager refuses is told.
    m_devices.SetCloseResult(-1);
    // The link is already closed here, yet the command still has to reach the device manager,
    // whose -1 produces the box.
    SendMessage(m_frame.get(), WM_COMMAND, 32820);
    EXPECT_EQ(m_boxes.Texts(), std::vector<std::string>{"Disconnect automatic device failed"});
}
