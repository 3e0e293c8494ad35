// The main program under the offscreen platform: demo projects loaded
// through the Project button on the bar's worker, the command bar and menus
// that follow the project, the commands and their openers, factory mode,
// the shut-down with its questions and restart, the Settings window, the
// log filter and the About dialog.
#include "common/CSerial.h"
#include "common/Checksum.h"
#include "common/platform/WaitScale.h"
#include "common/ReturnCodes.h"
#include "common/CMultiCfg.h"
#include "common/platform/IniFile.h"
#include "project/CProjInfo.h"
#include "projmaker/DemoProjects.h"
#include "shell/CAppStartup.h"
#include "shell/CDlgAbout.h"
#include "shell/CDlgChipInfo.h"
#include "shell/CDlgFileImportsInfo.h"
#include "shell/CDlgGlbSetting.h"
#include "shell/CMyTabCtrl.h"
#include "shell/CDlgLangSetting.h"
#include "shell/CDlgLogFilter.h"
#include "shell/CDlgLogSetting.h"
#include "shell/CDlgPasswdCheck.h"
#include "shell/CLogView.h"
#include "shell/CDlgSiteCtl.h"
#include "shell/CMainFrame.h"
#include "shell/CMenuCommands.h"
#include "shell/CMultiPylonView.h"
#include "shell/COEMBase.h"
#include "shell/CProjInfoBar.h"
#include "shell/CProjLoadFlow.h"
#include "serial/CMultiChipSN.h"
#include "serial/SerialPorts.h"
#include "serial/ui/CDlgSNCfg.h"
#include "serial/ui/CDlgSNModeSave.h"
#include "serial/ui/CSNConectSetting.h"
#include "site/ui/CDlgReporter.h"
#include "site/ui/CSiteView.h"
#include "support/LogCapture.h"
#include "support/ProgramFolderCopy.h"
#include "support/ShellTestSupport.h"
#include "support/SimSites.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QTest>
#include <QThread>
#include <QToolBar>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <zlib.h>

using namespace shelltest;

namespace {
// Simulated sites whose countdown can be left pending.
class CountdownSites : public CSimShellDevices {
public:
    using CSimShellDevices::CSimShellDevices;
    int IsCountdownFinished() override { return finished; }
    std::atomic<int> finished{1};
};

std::string ReadText(const std::string& path)
{
    std::ifstream in(path);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    return text;
}

QAction* ToolButton(QToolBar* bar, const QString& text)
{
    for (QAction* a : bar->actions())
        if (a->text() == text) return a;
    return nullptr;
}

class MainProgTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        App();
        ASSERT_FALSE(BinDir().empty());
        ASSERT_TRUE(support::CopyProgramEntry(BinDir(), m_dir, "data"));
        std::filesystem::create_symlink(BinDir() + "/DataPane.so", m_dir + "/DataPane.so");
        std::filesystem::create_directories(m_dir + "/log");
        std::filesystem::create_directories(m_dir + "/buf");
        WriteFile(m_dir + "/MultiCfg.ini", "[Buffer]\r\nBuffPath=" + m_dir + "/buf\r\n[Automatic]\r\nAutoEn=0\r\n");
        SetAppDir(m_dir);
        m_cfg.Load();
        m_cfg.CurLang = "English";
        m_oem.reset(CreateOEMObject("Belmoric"));
        m_oem->SetBuildVersion("V1.5");
        m_ctx.cfg = &m_cfg;
        m_ctx.oem = m_oem.get();
        m_ctx.log = &m_log;
    }
    void TearDown() override
    {
        m_frame.reset();
        CLogMsg::CloseLog();
    }
    // A demo project in the program folder's "projects", where the Project
    // button's file dialog opens.
    std::string Project(const char* name)
    {
        DemoProjectSpec spec;
        DemoSpecByName(name, spec);
        return Project(name, spec);
    }
    std::string Project(const char* name, const DemoProjectSpec& spec)
    {
        const std::string path = m_dir + "/projects/" + name + ".pyj";
        std::filesystem::create_directories(m_dir + "/projects");
        CString error;
        EXPECT_EQ(MakeProject(CString(path), spec, CString(BinDir() + "/../Pylon"), error), 0) << error.GetString();
        return path;
    }
    CMainFrame* MakeFrame(IShellDevices* devices)
    {
        m_ctx.devices = devices;
        m_frame = std::make_unique<CMainFrame>(m_ctx);
        EXPECT_EQ(m_frame->OnCreate(), 0);
        m_frame->resize(1400, 900);
        m_frame->show();
        EXPECT_TRUE(QTest::qWaitFor([&] { return ListHas("Software Version"); }, 5000 * kWaitScale));
        return m_frame.get();
    }
    bool ListHas(const QString& needle)
    {
        CLogView* list = m_frame->View()->LogList();
        for (int i = 0; i < list->count(); ++i)
            if (list->item(i)->text().contains(needle)) return true;
        return false;
    }
    void ConnectSites(CSimShellDevices& devices, int n)
    {
        PostMessage(m_frame.get(), WM_AUTOSCAN_CONNECT);
        ASSERT_TRUE(QTest::qWaitFor([&] { return m_frame->SiteView()->SiteCount() == n; }, 10000 * kWaitScale));
        (void)devices;
    }
    // Presses Project with the file dialog answering the path; the load's result.
    int LoadThroughButton(const std::string& path)
    {
        CProjInfoBar* bar = m_frame->ProjectBar();
        bar->m_chooseFile = [path](QWidget*, const QString&) { return QString::fromStdString(path); };
        QSignalSpy ended(bar, &CProjInfoBar::loadEnded);
        QTest::mouseClick(bar->ProjectButton(), Qt::LeftButton);
        if (!QTest::qWaitFor([&] { return ended.count() == 1; }, 20000 * kWaitScale)) return 12345;
        return ended.at(0).at(0).toInt();
    }
    bool BoxShown(const std::string& text)
    {
        std::lock_guard<std::mutex> l(m_boxes.mx);
        for (const std::string& t : m_boxes.texts)
            if (t == text) return true;
        return false;
    }
    std::string LastBox()
    {
        std::lock_guard<std::mutex> l(m_boxes.mx);
        return m_boxes.texts.empty() ? std::string() : m_boxes.texts.back();
    }
    // A script that writes its first argument (or the restart variable and
    // its argument count) into a file.
    std::string Script(const char* name, const char* body)
    {
        const std::string path = m_dir + "/" + name;
        WriteFile(path, std::string("#!/bin/sh\n") + body + "\n");
        ::chmod(path.c_str(), 0755);
        return path;
    }

    TempDir m_tmp{"prog"};
    const std::string m_dir = m_tmp.str();
    CMultiCfg m_cfg;
    std::unique_ptr<COEMBase> m_oem;
    CLogMsg m_log;
    ShellContext m_ctx;
    MsgBoxRecorder m_boxes{IDOK};
    std::unique_ptr<CMainFrame> m_frame;
};
} // namespace

TEST_F(MainProgTest, ProjectButtonLoadsDemoProjectsOnTheWorker)
{
    const std::string flash = Project("flash");
    const std::string password = Project("password");
    CSimShellDevices devices(4);
    CMainFrame* frame = MakeFrame(&devices);
    ConnectSites(devices, 4);
    CProjInfoBar* bar = frame->ProjectBar();

    // No project: empty texts, no FilesInfo, only a disabled Buffer and a separator.
    EXPECT_TRUE(bar->FieldText(CProjInfoBar::ID_CHIP).isEmpty());
    EXPECT_TRUE(bar->FilesInfoButton()->isHidden());
    ASSERT_EQ(frame->ToolBar()->actions().size(), 2);
    EXPECT_FALSE(frame->ToolBar()->actions()[0]->isEnabled());
    // The file dialog opens where the demo projects are.
    EXPECT_EQ(bar->ProjectFolder(), QString::fromStdString(m_dir + "/projects"));

    std::thread::id loadThread;
    GProjInfo().m_hooks.resetSitesProject = [&] { loadThread = std::this_thread::get_id(); };
    QString folderSeen;
    bar->m_chooseFile = [&](QWidget*, const QString& folder) {
        folderSeen = folder;
        return QString::fromStdString(flash);
    };
    QSignalSpy ended(bar, &CProjInfoBar::loadEnded);
    QTest::mouseClick(bar->ProjectButton(), Qt::LeftButton);
    // The worker waits for this thread to refresh the bar: the load is still on.
    EXPECT_TRUE(bar->IsLoading());
    ASSERT_TRUE(QTest::qWaitFor([&] { return ended.count() == 1; }, 20000 * kWaitScale));
    EXPECT_EQ(ended.at(0).at(0).toInt(), 0);
    EXPECT_EQ(folderSeen, QString::fromStdString(m_dir + "/projects"));
    EXPECT_NE(loadThread, std::thread::id());
    EXPECT_NE(loadThread, std::this_thread::get_id());
    EXPECT_EQ(devices.projectResets.load(), 1);

    // The bar follows the project.
    EXPECT_EQ(bar->FieldText(CProjInfoBar::ID_PROJFILE), QString::fromStdString(flash));
    EXPECT_EQ(bar->FieldText(CProjInfoBar::ID_CHIP), "W25Q128JVSIQ");
    EXPECT_EQ(bar->FieldText(CProjInfoBar::ID_ADAPTER), "ADP-8X-SOP8-208");
    EXPECT_EQ(bar->FieldText(CProjInfoBar::ID_CHECKSUM),
              QString::fromUtf8(FormatBufferChecksum(GProjInfo().m_options.m_checksum).GetString()));
    EXPECT_FALSE(bar->FilesInfoButton()->isHidden());
    // So does the tool bar: the project's operations, and Buffer for the editor.
    QAction* program = ToolButton(frame->ToolBar(), "Program");
    ASSERT_NE(program, nullptr);
    EXPECT_TRUE(program->isEnabled());
    EXPECT_TRUE(ToolButton(frame->ToolBar(), "Buffer")->isEnabled());
    EXPECT_TRUE(ToolButton(frame->ToolBar(), "Info")->isEnabled());
    bool menuHasProgram = false;
    for (QAction* a : frame->DeviceMenu()->actions()) menuHasProgram |= a->text() == "Program..." && a->isEnabled();
    EXPECT_TRUE(menuHasProgram);

    // The password project asks through the password dialog; Project is
    // refused while the load waits for it, and five characters are refused.
    int step = 0;
    bool refusedWhileLoading = false;
    ModalAnswerer answer([&](QWidget* top) {
        auto* dialog = qobject_cast<CDlgPasswdCheck*>(top);
        if (!dialog) return false;
        if (step == 0) {
            EXPECT_EQ(dialog->windowTitle(), "Verify Project Password");
            bar->OnProjectButton();
            refusedWhileLoading = LastBox() == CProjLoadFlow::kLoading;
            dialog->PasswordEdit()->setText("12345");
            dialog->accept();
            EXPECT_TRUE(dialog->isVisible());
            EXPECT_EQ(LastBox(), CDlgPasswdCheck::kWrongLength);
        } else {
            dialog->PasswordEdit()->setText("123456");
            dialog->accept();
        }
        ++step;
        return true;
    });
    EXPECT_EQ(LoadThroughButton(password), 0);
    EXPECT_TRUE(refusedWhileLoading);
    EXPECT_EQ(step, 2);
    EXPECT_EQ(bar->FieldText(CProjInfoBar::ID_PROJFILE), QString::fromStdString(password));

    frame->close();
    EXPECT_EQ(devices.released, (std::vector<int>{2, 1}));
    EXPECT_FALSE(GProjInfo().IsLoaded());
}

TEST_F(MainProgTest, CancelledPasswordLoadsNothing)
{
    const std::string password = Project("password");
    CNoShellDevices devices;
    CMainFrame* frame = MakeFrame(&devices);
    ModalAnswerer answer([&](QWidget* top) {
        auto* dialog = qobject_cast<CDlgPasswdCheck*>(top);
        if (dialog) dialog->reject();
        return dialog != nullptr;
    });
    EXPECT_NE(LoadThroughButton(password), 0);
    EXPECT_EQ(answer.answered, 1);
    EXPECT_FALSE(GProjInfo().IsLoaded());
    EXPECT_TRUE(frame->ProjectBar()->FieldText(CProjInfoBar::ID_CHIP).isEmpty());
    EXPECT_TRUE(frame->ProjectBar()->FilesInfoButton()->isHidden());
    EXPECT_EQ(frame->ToolBar()->actions().size(), 2);
}

// A wrong project password is told in a box. The load fails, and the
// project loaded before does not come back: the load closes its task and
// resets it before the new file's password is asked.
TEST_F(MainProgTest, WrongPasswordIsToldAndTheLoadFails)
{
    const std::string flash = Project("flash");
    const std::string password = Project("password");
    CNoShellDevices devices;
    CMainFrame* frame = MakeFrame(&devices);
    ASSERT_EQ(LoadThroughButton(flash), 0);
    const size_t before = m_boxes.Count();
    ModalAnswerer answer([&](QWidget* top) {
        auto* dialog = qobject_cast<CDlgPasswdCheck*>(top);
        if (!dialog) return false;
        dialog->PasswordEdit()->setText("654321");
        dialog->accept();
        return true;
    });
    EXPECT_EQ(LoadThroughButton(password), rcode::projread::kRefused);
    EXPECT_EQ(answer.answered, 1);
    EXPECT_EQ(m_boxes.Count(), before + 1);
    EXPECT_EQ(LastBox(), "Project Password Is Incorrect");
    EXPECT_FALSE(GProjInfo().IsLoaded());
    EXPECT_TRUE(frame->ProjectBar()->FieldText(CProjInfoBar::ID_CHIP).isEmpty());
    EXPECT_EQ(frame->ToolBar()->actions().size(), 2);
}

TEST_F(MainProgTest, LongFileNameLoadsAsItIs)
{
    // No short names here: a name of 140 characters is loaded by its own path.
    DemoProjectSpec spec;
    DemoSpecByName("flash", spec);
    const std::string name(136, 'n');
    const std::string path = Project(name.c_str(), spec);
    ASSERT_EQ(std::filesystem::path(path).filename().string().size(), 140u);
    CNoShellDevices devices;
    CMainFrame* frame = MakeFrame(&devices);
    EXPECT_EQ(LoadThroughButton(path), 0);
    EXPECT_EQ(frame->ProjectBar()->FieldText(CProjInfoBar::ID_PROJFILE), QString::fromStdString(path));
}

TEST_F(MainProgTest, ProjectConfigShowsTheContainerForATypedChip)
{
    // DrvShared and a chip database whose flash chip has a configuration
    // description (the demo description, for the chip's algorithm).
    const std::string pylon = m_dir + "/Pylon";
    std::filesystem::create_directories(pylon + "/bin");
    std::filesystem::create_symlink(BinDir() + "/DrvShared.so", m_dir + "/DrvShared.so");
    std::filesystem::create_symlink(BinDir() + "/../Pylon/chipdata_ZT4700.dbs", pylon + "/chipdata_ZT4700.dbs");
    std::string xml = ReadText(BinDir() + "/../Pylon/bin/demo_cfg.xml");
    xml.replace(xml.find("0x10,0x11,0x21"), 14, "0x101");
    WriteFile(pylon + "/bin/spinor_zt.xml", xml);
    WriteFile(m_dir + "/mes/HostLink.ini", "[Config]\nDevType=ZT4700\nPylonPath=" + pylon + "\n");
    CNoShellDevices devices;
    CMainFrame* frame = MakeFrame(&devices);

    int shown = 0;
    bool chipEditable = false, blankBefore = false;
    int boxesOnPage = 0;
    ModalAnswerer answer([&](QWidget* top) {
        if (top->objectName() != "Config") return false;
        ++shown;
        const QList<QLineEdit*> edits = top->findChildren<QLineEdit*>(QString(), Qt::FindDirectChildrenOnly);
        auto* show = top->findChild<QPushButton*>("3008");
        chipEditable = edits.size() >= 2 && edits[0]->isEnabled() && show && show->isEnabled();
        blankBefore = top->findChildren<QCheckBox*>().isEmpty();
        if (chipEditable) {
            edits[0]->setText("W25Q128JVSIQ");
            edits[1]->setText("ADP-8X-SOP8-208");
            show->click();
        }
        boxesOnPage = int(top->findChildren<QCheckBox*>().size());
        static_cast<QDialog*>(top)->reject();
        return true;
    });
    SendMessage(frame, WM_COMMAND, 32827);
    EXPECT_EQ(shown, 1);
    EXPECT_TRUE(chipEditable);
    EXPECT_TRUE(blankBefore);
    // The typed chip was looked up and its description built into the page.
    EXPECT_EQ(boxesOnPage, 2);
    EXPECT_EQ(m_boxes.Count(), 0u);
    EXPECT_FALSE(ListHas("Load Controls On Config Dialog Error"));
}

TEST_F(MainProgTest, ExecCmdAndEveryMenuItem)
{
    CSimShellDevices devices(0);
    CMainFrame* frame = MakeFrame(&devices);
    struct Case { uint32_t index; int result; const char* box; } cases[] = {
        // No project: the buffer editor has no buffer to show.
        {0, 0, "Project not open yet, Please load project first"},
        {1, 0, nullptr},
        // Operations open their window: no box.
        {2, 0, nullptr},
        {5, 0, nullptr},
        {8, 0, nullptr},
        // Without OptionPane beside the program the host only logs.
        {9, 0, nullptr},
        // Without a project the configuration host finds no driver files and only logs.
        {10, 0, nullptr},
        {11, 0, nullptr},
        // Device Information opens (and is closed by the answerer below).
        {12, 0, nullptr},
        {13, -3, "ExecCmd=13 not support yet"},
        {16, -3, "ExecCmd=16 not support yet"},
    };
    int chipInfoShown = 0;
    ModalAnswerer closeChipInfo([&](QWidget* top) {
        if (std::string(top->metaObject()->className()) != "CDlgChipInfo") return false;
        ++chipInfoShown;
        static_cast<QDialog*>(top)->reject();
        return true;
    });
    for (const Case& c : cases) {
        const size_t before = m_boxes.Count();
        EXPECT_EQ(frame->ExecCmd(*CCommandTable::FindByIndex(c.index)), c.result) << c.index;
        if (CDlgSiteCtl* window = frame->OperationWindow()) {
            EXPECT_GE(c.index, 2u);
            window->done(0);
        }
        if (c.box) EXPECT_EQ(LastBox(), c.box) << c.index;
        else EXPECT_EQ(m_boxes.Count(), before) << c.index;
    }
    EXPECT_EQ(chipInfoShown, 1);
    EXPECT_TRUE(QTest::qWaitFor([&] { return ListHas("OptionPane had not loaded yet"); }, 5000 * kWaitScale));
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            return ListHas("Can't Find XML Or Driver DLL File Under tmp or bin Directory") ||
                   ListHas("Open DLL Failed");
        },
        5000 * kWaitScale));
    // A filtered log shows every line again before an operation.
    frame->View()->ApplyLogFilter("Sim01");
    ASSERT_TRUE(frame->View()->LogList()->IsFiltered());
    frame->ExecCmd(*CCommandTable::FindById(32786));
    EXPECT_FALSE(frame->View()->LogList()->IsFiltered());
    ASSERT_TRUE(frame->OperationWindow());
    frame->OperationWindow()->done(0);
    frame->OnCommandButton(4711);
    EXPECT_EQ(LastBox(), "Click Cmd=0x1267,Unknow");

    // Of the Project menu only "Open Project..." is left; it presses Project.
    QMenu* project = frame->menuBar()->actions()[1]->menu();
    ASSERT_EQ(project->actions().size(), 1);
    EXPECT_EQ(project->actions()[0]->text(), "Open Project...");
    int chosen = 0;
    frame->ProjectBar()->m_chooseFile = [&](QWidget*, const QString&) { ++chosen; return QString(); };
    project->actions()[0]->trigger();
    ASSERT_TRUE(QTest::qWaitFor([&] { return chosen == 1; }, 5000 * kWaitScale));

    // Every other item opens its dialog or names what is missing.
    for (const MenuCommand& c : CMenuCommands::Items()) {
        SCOPED_TRACE(c.id);
        if (std::string(c.menu) == "Device" || c.opener == MenuOpener::ProjectButton) continue;
        if (std::string(c.menu) != "Project") {
            ASSERT_NE(frame->MenuAction(c.id), nullptr);
            EXPECT_EQ(frame->MenuAction(c.id)->text(), c.text);
        }
        if (!c.missing) continue;
        frame->RunMenuCommand(c.id);
        EXPECT_EQ(LastBox(), CMenuCommands::NotAvailableText(c.missing).str());
    }
    // "Adapter Counter..." needs a connected site.
    frame->RunMenuCommand(32829);
    EXPECT_EQ(LastBox(), CMainFrame::kNoSiteConnected);
    // "Reporter..." opens the reporter window with Clear Statistic.
    bool clearEnabled = false;
    ModalAnswerer answer([&](QWidget* top) {
        auto* reporter = dynamic_cast<CDlgReporter*>(top);
        if (!reporter) return false;
        clearEnabled = reporter->ClearButton()->isEnabled();
        reporter->reject();
        return true;
    });
    frame->RunMenuCommand(32830);
    EXPECT_EQ(answer.answered, 1);
    EXPECT_TRUE(clearEnabled);
    // "SN Setting" opens the server connection dialog.
    ModalAnswerer snSetting([&](QWidget* top) {
        auto* dialog = dynamic_cast<CSNConectSetting*>(top);
        if (!dialog) return false;
        dialog->reject();
        return true;
    });
    frame->RunMenuCommand(32833);
    EXPECT_EQ(snSetting.answered, 1);
    // "Serial Number..." opens the configuration of the project's generator host.
    ModalAnswerer snConfig([&](QWidget* top) {
        auto* dialog = dynamic_cast<CDlgSNCfg*>(top);
        if (!dialog) return false;
        dialog->reject();
        return true;
    });
    frame->RunMenuCommand(32816);
    EXPECT_EQ(snConfig.answered, 1);
    // Without a project factory mode is off; without a command, PC Device Manager.
    frame->UpdateMenuStates();
    EXPECT_FALSE(frame->MenuAction(32810)->isEnabled());
    EXPECT_FALSE(frame->MenuAction(32824)->isEnabled());
    // The site manager missing at start-up is logged, not asked about.
    const size_t before = m_boxes.Count();
    SendMessage(frame, WM_COMMAND, ID_SITE_MANAGER);
    EXPECT_EQ(m_boxes.Count(), before);
}

// A project carrying an old-style serial-number record, loaded through the
// Project button in each [SNCfg] SNCfgInProjectHandle mode. Mode 2 converts
// the record into an SNC file and opens the serial-number settings on the
// GUI thread while the load's worker waits for them; the SNC file is whole
// on the disk while the dialog is open, so a kill then loses no number.
TEST_F(MainProgTest, OldSerialNumberRecordLoadsInEachHandlingMode)
{
    ASSERT_TRUE(support::CopyProgramEntry(BinDir(), m_dir, "sngen"));
    const std::string project = Project("snlegacy");
    CNoShellDevices devices;
    CMainFrame* frame = MakeFrame(&devices);
    const struct {
        int handle;
        int rc;
        const char* line;
        bool dialog;
    } cases[] = {
        {0, rcode::projread::kRefused, "Project Include SN Config, It Is Not Allow To Load Project Like This", false},
        {1, 0, "Project Include SN Config, It Will Not Work Well When More Than One Sites Connected", false},
        {2, 0, "Load SNC File Pass", true},
    };
    for (const auto& c : cases) {
        WriteFile(m_dir + "/MultiCfg.ini", "[Buffer]\r\nBuffPath=" + m_dir + "/buf\r\n[Automatic]\r\nAutoEn=0\r\n[SNCfg]\r\n" +
                                               "SNCfgInProjectHandle=" + std::to_string(c.handle) + "\r\n");
        m_cfg.SNCfgInProjectHandle = c.handle;
        int shown = 0;
        bool onGuiThread = false, workerWaits = false;
        QString generator;
        std::vector<uint8_t> whileOpen;
        ModalAnswerer answer([&](QWidget* top) {
            auto* dialog = dynamic_cast<CDlgSNCfg*>(top);
            if (!dialog) return false;
            if (shown++ == 0) {
                onGuiThread = QThread::currentThread() == qApp->thread() && dialog->thread() == qApp->thread();
                workerWaits = frame->ProjectBar()->IsLoading();
                generator = dialog->findChild<QComboBox*>("1135")->currentText();
                std::ifstream in(ProjectSNHost(GProjInfo())->GetSNCPath().str(), std::ios::binary);
                whileOpen.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
            }
            dialog->reject();   // Exit
            return true;
        });
        EXPECT_EQ(LoadThroughButton(project), c.rc) << c.handle;
        EXPECT_TRUE(QTest::qWaitFor([&] { return ListHas(c.line); }, 5000 * kWaitScale)) << c.handle;
        EXPECT_EQ(shown, c.dialog ? 1 : 0) << c.handle;
        if (!c.dialog) continue;
        EXPECT_TRUE(onGuiThread);
        EXPECT_TRUE(workerWaits);
        EXPECT_EQ(generator, "SNStep");
        EXPECT_EQ(GProjInfo().GetSNGeneratorName(), "SNStep");
        EXPECT_EQ(GProjInfo().m_chipSN.m_mode, 0u);
        // The file as it lay on the disk during the dialog, read by its
        // layout: both sections whole under their CRC-32, the range 1 to
        // 99,999,999 from index 1 with nothing queued.
        ASSERT_GE(whileOpen.size(), 4u + 8 + 4 + 8);
        auto u32 = [&](size_t at) {
            return uint32_t(whileOpen[at]) | uint32_t(whileOpen[at + 1]) << 8 | uint32_t(whileOpen[at + 2]) << 16 |
                   uint32_t(whileOpen[at + 3]) << 24;
        };
        size_t at = 12;
        const std::string chip(reinterpret_cast<const char*>(&whileOpen[at]));
        at += chip.size() + 1;
        const std::string name(reinterpret_cast<const char*>(&whileOpen[at]));
        at += name.size() + 1;
        const size_t modeEnd = at + 4 + u32(at);
        ASSERT_EQ(whileOpen.size(), modeEnd + 12);
        EXPECT_EQ(chip, "W25Q128JVSIQ");
        EXPECT_EQ(name, "SNStep");
        EXPECT_EQ(u32(4), 1u);
        EXPECT_EQ(u32(8), 99999999u);
        EXPECT_EQ(u32(0), uint32_t(crc32(0, &whileOpen[4], uInt(modeEnd - 4))));
        EXPECT_EQ(u32(modeEnd), uint32_t(crc32(0, &whileOpen[modeEnd + 4], 8)));
        EXPECT_EQ(u32(modeEnd + 4), 1u);
        EXPECT_EQ(u32(modeEnd + 8), 0u);
    }
}

// The converted file keeps the record's progress through the window: the
// serial-number settings saved into the project ("Project", the save
// dialog's default) after some numbers were taken leave the break points
// in that file, so the reload goes on after the last number taken. A file
// whose progress is unknown (damaged, its break point outside its range,
// or one that cannot be opened) refuses the next load, tells the operator
// which file and what to do, and stays as it is.
TEST_F(MainProgTest, OldSerialNumberRecordKeepsItsProgressThroughASaveIntoTheProject)
{
    ASSERT_TRUE(support::CopyProgramEntry(BinDir(), m_dir, "sngen"));
    const std::string project = Project("snlegacy");
    CNoShellDevices devices;
    CMainFrame* frame = MakeFrame(&devices);
    // At the load the settings are closed as they are; opened from the
    // menu they are saved first.
    bool save = false, refused = false;
    QStringList shownIndex;
    ModalAnswerer settings([&](QWidget* top) {
        auto* dialog = dynamic_cast<CDlgSNCfg*>(top);
        if (!dialog) return false;
        shownIndex << dialog->findChild<QLineEdit*>("1156")->text();
        // A load that should have been refused: closed whatever its values
        // (Exit keeps it open on an index outside the range).
        if (refused) dialog->QDialog::done(QDialog::Rejected);
        if (save) dialog->OnSave();
        dialog->reject();
        return true;
    });
    bool projectChosen = false;
    ModalAnswerer where([&](QWidget* top) {
        auto* mode = dynamic_cast<CDlgSNModeSave*>(top);
        if (!mode) return false;
        projectChosen = mode->findChild<QRadioButton*>("1153")->isChecked();
        mode->OnOk();
        return true;
    });
    // Numbers taken and programmed as a Program job takes them.
    auto take = [&](int n) {
        CMultiChipSN* sn = ProjectSNHost(GProjInfo());
        ASSERT_TRUE(sn);
        std::vector<uint32_t> taken;
        for (int i = 0; i < n; ++i) {
            uint32_t index = 0;
            CSerial record;
            ASSERT_EQ(sn->GetSNForSocket(index, "PSIM0001(Sim01)", uint32_t(i), record), 0);
            taken.push_back(index);
        }
        ASSERT_EQ(sn->SaveBreakPoint(), 1);
        for (uint32_t index : taken) sn->TellSNResult(index, 1);
        ASSERT_EQ(sn->SaveBreakPoint(), 1);
    };

    ASSERT_EQ(LoadThroughButton(project), 0);
    const std::string snc = ProjectSNHost(GProjInfo())->GetSNCPath().str();
    EXPECT_EQ(snc.rfind(m_dir + "/tmp/", 0), 0u) << snc;
    ASSERT_NO_FATAL_FAILURE(take(4));
    save = true;
    frame->RunMenuCommand(32816);
    save = false;
    EXPECT_TRUE(projectChosen);
    EXPECT_EQ(LastBox(), "Save SN config successfully");
    ASSERT_NO_FATAL_FAILURE(take(4));
    ASSERT_EQ(LoadThroughButton(project), 0);
    EXPECT_EQ(shownIndex, QStringList({"1", "5", "9"}));
    EXPECT_EQ(ProjectSNHost(GProjInfo())->GetProgramIndex(), 9u);

    const std::string good = support::ReadFile(snc);
    namespace fs = std::filesystem;
    // The file with this break point (program index, queue), its CRC-B good.
    auto breakPoint = [&](uint32_t index, std::vector<uint32_t> queue) {
        std::string section;
        auto put = [&section](uint32_t v) {
            for (int i = 0; i < 4; ++i) section.push_back(char(v >> (8 * i)));
        };
        put(index);
        put(uint32_t(queue.size()));
        for (uint32_t v : queue) put(v);
        std::string file = good.substr(0, good.size() - 12);
        const uint32_t crc = uint32_t(crc32(0, reinterpret_cast<const Bytef*>(section.data()), uInt(section.size())));
        for (int i = 0; i < 4; ++i) file.push_back(char(crc >> (8 * i)));
        support::WriteFile(snc, file + section);
    };
    // The file an earlier version named by the project's title alone, when
    // the record's own file is not there: taken over when whole, so damaged
    // it refuses the load as well, and is neither moved nor passed over for
    // a new file from index 1.
    const std::string former = m_dir + "/tmp/snlegacy_SNAuto.snc";
    const struct {
        const char* what;
        const std::string& file;   // the file named as damaged
        std::function<void()> make;
    } unknown[] = {
        {"a flipped byte", snc,
         [&] {
             std::string bytes = good;
             bytes.back() ^= 0x5A;
             support::WriteFile(snc, bytes);
         }},
        {"program index 0", snc, [&] { breakPoint(0, {}); }},
        {"beyond the range", snc, [&] { breakPoint(0xFFFFFFFF, {}); }},
        {"a queued number not given out", snc, [&] { breakPoint(9, {12}); }},
        // As root no permission stops a read: a folder in its place, or a
        // link to itself, cannot be opened as a file either.
        {"a folder in its place", snc,
         [&] {
             fs::remove(snc);
             fs::create_directory(snc);
         }},
        {"a link to itself", snc,
         [&] {
             fs::remove(snc);
             fs::create_symlink(fs::path(snc).filename(), snc);
         }},
        {"an earlier version's file with a flipped byte", former,
         [&] {
             fs::remove(snc);
             std::string bytes = good;
             bytes.back() ^= 0x5A;
             support::WriteFile(former, bytes);
         }},
    };
    // What lies at a path: its kind, and a file's bytes.
    auto state = [](const std::string& path) {
        const fs::file_status status = fs::symlink_status(path);
        return std::make_pair(status.type(), fs::is_regular_file(status) ? support::ReadFile(path) : std::string());
    };
    refused = true;
    for (const auto& c : unknown) {
        SCOPED_TRACE(c.what);
        ASSERT_NO_FATAL_FAILURE(c.make());
        const auto before = std::make_pair(state(snc), state(former));
        const size_t boxes = m_boxes.Count();
        EXPECT_EQ(LoadThroughButton(project), rcode::projread::kRefused);
        EXPECT_EQ(m_boxes.Count(), boxes + 1);
        EXPECT_EQ(LastBox(), "SNC File " + c.file +
                                 " is damaged, the SN progress of this project is unknown; check it, or remove it to "
                                 "start from index 1");
        EXPECT_TRUE(QTest::qWaitFor([&] { return ListHas("Load SNC File Failed"); }, 5000 * kWaitScale));
        EXPECT_EQ(shownIndex.size(), 3);
        EXPECT_TRUE(std::make_pair(state(snc), state(former)) == before);
        if (before.first.first == fs::file_type::directory) {
            EXPECT_TRUE(fs::is_empty(snc));
        }
        fs::remove(c.file);
    }
}

TEST_F(MainProgTest, ProjectWindowsOpenOnTheLoadedProject)
{
    std::filesystem::create_symlink(BinDir() + "/OptionPane.so", m_dir + "/OptionPane.so");
    const std::string flash = Project("flash");
    CNoShellDevices devices;
    CMainFrame* frame = MakeFrame(&devices);
    ASSERT_EQ(LoadThroughButton(flash), 0);

    // Each command opens its window modally; the answerer records and closes it.
    std::vector<std::string> shown;
    QString chipShown, filesText;
    bool filesReadOnly = false;
    QSize editorSize;
    ModalAnswerer answer([&](QWidget* top) {
        shown.push_back(top->metaObject()->className());
        if (shown.back() == "CDlgBufEditor") editorSize = top->size();
        if (auto* info = dynamic_cast<CDlgChipInfo*>(top)) chipShown = info->FieldText(1105);
        if (auto* files = dynamic_cast<CDlgFileImportsInfo*>(top)) {
            filesText = files->Edit()->toPlainText();
            filesReadOnly = files->Edit()->isReadOnly();
        }
        top->close();
        return true;
    });
    frame->ExecCmd(*CCommandTable::FindById(32787));
    QTest::mouseClick(frame->ProjectBar()->FilesInfoButton(), Qt::LeftButton);
    // The tool bar's Buffer button opens the editor.
    ToolButton(frame->ToolBar(), "Buffer")->trigger();
    frame->RunMenuCommand(32828);
    ASSERT_EQ(shown.size(), 4u);
    EXPECT_EQ(shown[0], "CDlgChipInfo");
    EXPECT_EQ(chipShown, "W25Q128JVSIQ");
    EXPECT_EQ(shown[1], "CDlgFileImportsInfo");
    EXPECT_EQ(filesText, QString::fromUtf8(GProjInfo().GetFilesImportsInfo().GetString()));
    EXPECT_TRUE(filesReadOnly);
    EXPECT_EQ(shown[2], "CDlgBufEditor");
    // The editor opens at a size its pages can be used at.
    EXPECT_GE(editorSize.width(), 400) << editorSize.width();
    EXPECT_GE(editorSize.height(), 400) << editorSize.height();
    EXPECT_FALSE(ListHas("Show Buffer Editor Failed"));
    EXPECT_FALSE(ListHas("Open DLL Failed"));
}

// The eMMC demo project keeps its data in the card's files, not in buffers:
// Buffer says so (the set is missing, or empty after a project that had
// one), and no editor is left open, empty and modal, to hold the main window.
TEST_F(MainProgTest, BufferWithoutBuffersLeavesTheMainWindowFree)
{
    const std::string emmc = Project("emmc");
    CNoShellDevices devices;
    CMainFrame* frame = MakeFrame(&devices);
    ASSERT_EQ(LoadThroughButton(emmc), 0);

    std::vector<std::string> shown;
    QString boxText;
    ModalAnswerer answer([&](QWidget* top) {
        shown.push_back(top->metaObject()->className());
        if (auto* box = qobject_cast<QMessageBox*>(top)) boxText = box->text();
        top->close();
        return true;
    });
    ToolButton(frame->ToolBar(), "Buffer")->trigger();
    EXPECT_EQ(shown, std::vector<std::string>{"QMessageBox"});
    EXPECT_TRUE(boxText == "Error: MultiBuf is empty, Check first!" || boxText == "Error: Buffer counter is zero")
        << boxText.toStdString();
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    for (QWidget* w : QApplication::topLevelWidgets())
        EXPECT_FALSE(w->isVisible() && w->windowTitle() == "Buffer Editor");

    // The next click on the main window is taken.
    QTest::mouseClick(frame->ProjectBar()->FilesInfoButton(), Qt::LeftButton);
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[1], "CDlgFileImportsInfo");
}

TEST_F(MainProgTest, FactoryModeSwitchesTheMask)
{
    DemoProjectSpec spec;
    DemoSpecByName("flash", spec);
    std::vector<uint8_t> factory = {0x20, 0, 0, 0};   // Verify only
    uint8_t digest[32];
    PasswordDigest("654321", digest);
    factory.insert(factory.end(), digest, digest + 32);
    spec.extraTags.push_back({31, factory});
    const std::string path = Project("factory", spec);
    CNoShellDevices devices;
    CMainFrame* frame = MakeFrame(&devices);
    ASSERT_EQ(LoadThroughButton(path), 0);
    QAction* item = frame->MenuAction(32810);
    EXPECT_TRUE(item->isEnabled());
    EXPECT_EQ(item->text(), "Factory Mode Unprotect...");
    EXPECT_FALSE(ToolButton(frame->ToolBar(), "Program")->isEnabled());
    EXPECT_TRUE(ToolButton(frame->ToolBar(), "Verify")->isEnabled());
    for (QAction* a : frame->DeviceMenu()->actions()) {
        if (a->text() == "Program...") {
            EXPECT_FALSE(a->isEnabled());
        }
    }

    const char* typed = "000000";
    ModalAnswerer answer([&](QWidget* top) {
        auto* dialog = qobject_cast<CDlgPasswdCheck*>(top);
        if (!dialog) return false;
        EXPECT_EQ(dialog->windowTitle(), "Verify Factory Mode Password");
        if (!typed) {
            dialog->reject();
            return true;
        }
        dialog->PasswordEdit()->setText(typed);
        dialog->accept();
        return true;
    });
    frame->RunMenuCommand(32810);
    EXPECT_EQ(LastBox(), CMainFrame::kFactoryPasswordError);
    EXPECT_EQ(GProjInfo().m_factoryMode.protect, 1u);

    typed = "654321";
    frame->RunMenuCommand(32810);
    EXPECT_EQ(GProjInfo().m_factoryMode.protect, 0u);
    EXPECT_EQ(item->text(), "Factory Mode Protect...");
    EXPECT_TRUE(ToolButton(frame->ToolBar(), "Program")->isEnabled());

    frame->RunMenuCommand(32810);
    EXPECT_EQ(GProjInfo().m_factoryMode.protect, 1u);
    EXPECT_EQ(item->text(), "Factory Mode Unprotect...");
    EXPECT_FALSE(ToolButton(frame->ToolBar(), "Program")->isEnabled());

    typed = nullptr;
    frame->RunMenuCommand(32810);
    EXPECT_EQ(GProjInfo().m_factoryMode.protect, 1u);
    EXPECT_EQ(answer.answered, 4);
}

TEST_F(MainProgTest, DeclinedCloseReleasesNothingAndRestoresTheLog)
{
    CountdownSites devices(2);
    devices.finished = 0;
    CMainFrame* frame = MakeFrame(&devices);
    ConnectSites(devices, 2);
    CLogView* list = frame->View()->LogList();
    m_boxes.answer = IDNO;
    EXPECT_FALSE(frame->close());
    EXPECT_TRUE(BoxShown(CShutdown::kCountdownQuestion));
    EXPECT_TRUE(devices.released.empty());
    EXPECT_EQ(frame->SiteView()->SiteCount(), 2);
    EXPECT_EQ(CLogMsg::GetSink(), static_cast<CBaseView*>(list));
    m_log.PrintLog(0, "still shown after the question");
    EXPECT_TRUE(QTest::qWaitFor([&] { return ListHas("still shown after the question"); }, 5000 * kWaitScale));

    // Asked again at the next close; Yes closes in order.
    m_boxes.answer = IDYES;
    const size_t asked = m_boxes.Count();
    EXPECT_TRUE(frame->close());
    EXPECT_EQ(m_boxes.Count(), asked + 1);
    EXPECT_EQ(devices.released, (std::vector<int>{2, 1}));
    EXPECT_EQ(frame->SiteView()->SiteCount(), 0);
    EXPECT_EQ(CLogMsg::GetSink(), nullptr);
}

TEST_F(MainProgTest, ServerModeClosesWithoutAsking)
{
    CountdownSites devices(1);
    devices.finished = 0;
    m_ctx.serverRunning = true;
    CMainFrame* frame = MakeFrame(&devices);
    ConnectSites(devices, 1);
    const size_t before = m_boxes.Count();
    EXPECT_TRUE(frame->close());
    EXPECT_EQ(m_boxes.Count(), before);
    EXPECT_EQ(devices.released, (std::vector<int>{2, 1}));
}

TEST_F(MainProgTest, CloseDuringALoadWaitsForIt)
{
    const std::string password = Project("password");
    CSimShellDevices devices(2);
    CMainFrame* frame = MakeFrame(&devices);
    ConnectSites(devices, 2);
    size_t releasedAtLoadEnd = 99;
    QObject::connect(frame->ProjectBar(), &CProjInfoBar::loadEnded, [&] { releasedAtLoadEnd = devices.released.size(); });
    bool closedWhileLoading = true;
    ModalAnswerer answer([&](QWidget* top) {
        auto* dialog = qobject_cast<CDlgPasswdCheck*>(top);
        if (!dialog) return false;
        closedWhileLoading = frame->close();
        EXPECT_TRUE(frame->IsClosePending());
        EXPECT_TRUE(frame->isVisible());
        dialog->PasswordEdit()->setText("123456");
        dialog->accept();
        return true;
    });
    EXPECT_EQ(LoadThroughButton(password), 0);
    EXPECT_FALSE(closedWhileLoading);
    // The close runs once the load has ended, and only then.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !frame->isVisible(); }, 5000 * kWaitScale));
    EXPECT_EQ(releasedAtLoadEnd, 0u);
    EXPECT_EQ(devices.released, (std::vector<int>{2, 1}));
    EXPECT_FALSE(GProjInfo().IsLoaded());
}

TEST_F(MainProgTest, RestartStartsANewProcess)
{
    const std::string marker = m_dir + "/restarted.txt";
    CNoShellDevices devices;
    CMainFrame* frame = MakeFrame(&devices);
    frame->SetRestartProgram(QString::fromStdString(
        Script("restart.sh", ("echo \"$MP_RESTARTED_FROM $#\" > " + marker).c_str())));
    m_boxes.answer = IDCANCEL;
    frame->RunMenuCommand(32825);
    EXPECT_EQ(LastBox(), CMainFrame::kRestartQuestion);
    EXPECT_EQ(frame->RestartFlag(), 0);
    m_boxes.answer = IDOK;
    frame->RunMenuCommand(32825);
    EXPECT_EQ(frame->RestartFlag(), 1);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !frame->isVisible(); }, 5000 * kWaitScale));
    ASSERT_TRUE(QTest::qWaitFor([&] { return std::filesystem::exists(marker) && !ReadText(marker).empty(); },
                                5000 * kWaitScale));
    EXPECT_EQ(ReadText(marker), std::to_string(::getpid()) + " 0");
    EXPECT_EQ(frame->RestartFlag(), 0);
}

TEST_F(MainProgTest, SettingsCommitOnlyWhenEveryPageAccepts)
{
    CNoShellDevices devices;
    CMainFrame* frame = MakeFrame(&devices);
    const CString broadcast = m_cfg.NetBroadcastAddr;
    const int logSize = m_cfg.LogSize;
    int step = 0;
    auto answer = std::make_unique<ModalAnswerer>([&](QWidget* top) {
        auto* dialog = qobject_cast<CDlgGlbSetting*>(top);
        if (!dialog) return false;
        if (step == 0) {
            // The scan page first, then a size the log page refuses.
            dialog->findChild<QLineEdit*>("1269")->setText("127.255.255.255");
            dialog->findChild<CDlgLogSetting*>()->findChild<QLineEdit*>("1125")->setText("abc");
            dialog->SaveButton()->click();
            EXPECT_TRUE(dialog->isVisible());
            EXPECT_TRUE(BoxShown(CDlgLogSetting::kNotANumber));
            EXPECT_EQ(LastBox(), CMultiCfg::kSaveFailed);
            EXPECT_EQ(m_cfg.NetBroadcastAddr, broadcast);
            EXPECT_EQ(m_cfg.LogSize, logSize);
        } else {
            dialog->findChild<CDlgLogSetting*>()->findChild<QLineEdit*>("1125")->setText("2048");
            // Automatic mode switched on in its page; the menu follows it afterwards.
            auto* automatic = dialog->findChild<QCheckBox*>("1157");
            EXPECT_TRUE(automatic);
            if (automatic) automatic->setChecked(true);
            dialog->OkButton()->click();
        }
        ++step;
        return true;
    });
    EXPECT_EQ(CMainFrame::FindMenuItem(frame->menuBar(), "Automatic"), -1);
    frame->RunMenuCommand(32814);
    EXPECT_EQ(step, 2);
    EXPECT_EQ(m_cfg.NetBroadcastAddr, CString("127.255.255.255"));
    EXPECT_EQ(m_cfg.LogSize, 2048);
    const std::string ini = m_dir + "/MultiCfg.ini";
    EXPECT_EQ(GetPrivateProfileInt("Log", "LogSize", 0, ini.c_str()), 2048u);
    EXPECT_GE(CMainFrame::FindMenuItem(frame->menuBar(), "Automatic"), 0);
    answer.reset();

    // Save closes and saves as OK does.
    ModalAnswerer save([&](QWidget* top) {
        auto* dialog = qobject_cast<CDlgGlbSetting*>(top);
        if (!dialog) return false;
        dialog->findChild<CDlgLogSetting*>()->findChild<QLineEdit*>("1127")->setText("30");
        dialog->SaveButton()->click();
        return true;
    });
    frame->RunMenuCommand(32814);
    EXPECT_EQ(m_cfg.LogDay, 30);
    EXPECT_EQ(GetPrivateProfileInt("Log", "LogDay", 0, ini.c_str()), 30u);
}

// An empty log or buffer folder would stop the settings at the next start:
// the Log & Buffer page refuses it, naming the field, the window shows that
// page whichever was open, logs why the save failed, and keeps the record
// and the file as they were.
TEST_F(MainProgTest, LogAndBufferPageRefusesAnEmptyFolder)
{
    const std::string ini = m_dir + "/MultiCfg.ini";
    const std::string stored = ReadText(ini);
    const CString buffPath = m_cfg.BuffPath;
    const struct {
        const char* field;
        const char* text;
        const char* refusal;
    } cases[] = {
        {"1124", "", CDlgLogSetting::kEmptyLogPath},
        {"1141", "", CDlgLogSetting::kEmptyBuffPath},
        {"1141", "   ", CDlgLogSetting::kEmptyBuffPath},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.field) + " '" + c.text + "'");
        support::LogCapture log;
        const size_t before = m_boxes.Count();
        CDlgGlbSetting dialog(m_cfg, nullptr);
        dialog.show();
        auto* page = dialog.findChild<CDlgLogSetting*>();
        ASSERT_TRUE(page);
        page->findChild<QLineEdit*>(c.field)->setText(c.text);
        dialog.Tabs()->setCurrentIndex(0);
        EXPECT_EQ(dialog.OnSave(), 0);
        EXPECT_TRUE(dialog.isVisible());
        const std::vector<std::string> boxes = m_boxes.Texts();
        EXPECT_EQ(std::vector<std::string>(boxes.begin() + long(std::min(before, boxes.size())), boxes.end()),
                  (std::vector<std::string>{c.refusal, CMultiCfg::kSaveFailed}));
        EXPECT_EQ(dialog.Tabs()->currentWidget(), page);
        EXPECT_TRUE(log.Has(std::string("Save setting failed: the Log & Buffer page refused it: ") + c.refusal,
                            LOG_ERROR))
            << log.Text();
        EXPECT_EQ(m_cfg.BuffPath, buffPath);
        EXPECT_EQ(ReadText(ini), stored);
    }
}

// Settings the file cannot take (MultiCfg.ini is a folder here): the save
// fails, which the operator is told with "Save setting failed" while the
// window stays open, and the run log says the file does not hold them.
TEST_F(MainProgTest, SettingsTheFileCannotTakeKeepTheWindowOpenAndAreSaidNotSaved)
{
    const std::string ini = m_dir + "/MultiCfg.ini";
    std::filesystem::remove(ini);
    ASSERT_TRUE(std::filesystem::create_directory(ini));
    support::LogCapture log;
    const size_t before = m_boxes.Count();
    {
        CDlgGlbSetting dialog(m_cfg, nullptr);
        dialog.show();
        EXPECT_EQ(dialog.OnSave(), 0);
        EXPECT_TRUE(dialog.isVisible());
    }
    const std::vector<std::string> boxes = m_boxes.Texts();
    EXPECT_EQ(std::vector<std::string>(boxes.begin() + long(std::min(before, boxes.size())), boxes.end()),
              (std::vector<std::string>{CMultiCfg::kSaveFailed}));
    EXPECT_TRUE(log.Has(std::string(CMultiCfg::kSaveFailed) + ": " + ini + " does not hold them", LOG_ERROR))
        << log.Text();
    EXPECT_TRUE(log.Has("settings not saved", LOG_ERROR)) << log.Text();
    std::filesystem::remove(ini);
}

// Settings stored with an empty buffer folder stop the start-up's read at
// that key: the run log names it, the fields after it have their defaults
// (no empty broadcast address for the Site Manager page to refuse), the
// Settings window shows what the file holds, and once the folder is filled
// OK saves: the settings the start-up did not read are kept, and the next
// start reads the whole file.
TEST_F(MainProgTest, SettingsStoppedAtAnEmptyFolderAreNamedAtStartAndSavedOnceFilled)
{
    const std::string ini = m_dir + "/MultiCfg.ini";
    WriteFile(ini, "[Log]\r\nLogPath=" + m_dir + "/log\r\nLogSize=7\r\n[Buffer]\r\nBuffPath=\r\n"
                   "[DevScan]\r\nScanUSB=0\r\nScanNET=1\r\nAutoConnect=1\r\nNetBroadcastAddr=127.255.255.255\r\n"
                   "[Automatic]\r\nAutoEn=0\r\n[Timer]\r\nSensorInterval=500\r\n");
    CMultiCfg started;
    CfgLoadStop startStop;
    ASSERT_EQ(CAppStartup::LoadSettings(started, &startStop), rcode::settings::kRequiredEmpty);
    EXPECT_EQ(startStop.section, CString("Buffer"));
    EXPECT_EQ(startStop.key, CString("BuffPath"));
    EXPECT_EQ(started.LoadStop().key, CString("BuffPath"));
    EXPECT_EQ(started.LogSize, 7);
    EXPECT_EQ(started.NetBroadcastAddr, CString("255.255.255.255"));
    EXPECT_EQ(started.SensorInterval, 200);
    m_cfg = started;

    CNoShellDevices devices;
    CMainFrame* frame = MakeFrame(&devices);
    EXPECT_TRUE(ListHas(QString::fromStdString("[Buffer] BuffPath is empty in " + ini +
                                               ", so the settings after it were not read and have their defaults; "
                                               "set it under Settings > Log & Buffer")));

    const std::string buffer = m_dir + "/buffer2";
    bool shownFromFile = false;
    int visits = 0;
    ModalAnswerer answer([&](QWidget* top) {
        auto* dialog = qobject_cast<CDlgGlbSetting*>(top);
        if (!dialog) return false;
        // Still open after OK: refused (checked below); closed so the test ends.
        if (++visits > 1) {
            dialog->reject();
            return true;
        }
        shownFromFile = dialog->findChild<QLineEdit*>("1269")->text() == "127.255.255.255" &&
                        dialog->findChild<QCheckBox*>("1134")->isChecked();
        dialog->findChild<QLineEdit*>("1141")->setText(QString::fromStdString(buffer));
        dialog->OkButton()->click();
        return true;
    });
    frame->RunMenuCommand(32814);
    EXPECT_TRUE(shownFromFile);
    EXPECT_EQ(visits, 1);
    EXPECT_FALSE(BoxShown(CMultiCfg::kSaveFailed)) << LastBox();
    EXPECT_FALSE(m_cfg.LoadStop().IsSet());
    EXPECT_EQ(m_cfg.BuffPath, CString(buffer));
    EXPECT_EQ(m_cfg.ScanNET, 1);
    EXPECT_EQ(m_cfg.SensorInterval, 500);

    CMultiCfg next;
    CfgLoadStop stop;
    EXPECT_EQ(next.Load(&stop), 0);
    EXPECT_FALSE(stop.IsSet());
    EXPECT_EQ(next.BuffPath, CString(buffer));
    EXPECT_EQ(next.LogSize, 7);
    EXPECT_EQ(next.ScanUSB, 0);
    EXPECT_EQ(next.ScanNET, 1);
    EXPECT_EQ(next.AutoConnect, 1);
    EXPECT_EQ(next.NetBroadcastAddr, CString("127.255.255.255"));
    EXPECT_EQ(next.SensorInterval, 500);
}

TEST_F(MainProgTest, LanguageChangeAsksForARestart)
{
    CNoShellDevices devices;
    CMainFrame* frame = MakeFrame(&devices);
    const std::string marker = m_dir + "/restarted.txt";
    frame->SetRestartProgram(QString::fromStdString(Script("restart.sh", ("echo \"$#\" > " + marker).c_str())));
    const std::string ini = m_dir + "/MultiCfg.ini";
    const char* pick = "1301";
    ModalAnswerer answer([&](QWidget* top) {
        auto* dialog = qobject_cast<CDlgGlbSetting*>(top);
        if (!dialog) return false;
        dialog->findChild<QRadioButton*>(pick)->setChecked(true);
        dialog->OkButton()->click();
        return true;
    });
    // Cancel in the question keeps the new language written for the next start.
    m_boxes.answer = IDCANCEL;
    frame->RunMenuCommand(32814);
    EXPECT_EQ(LastBox(), CDlgLangSetting::kRestartQuestion);
    CString lang;
    GetCurLanguage(lang, CString(ini));
    EXPECT_EQ(lang, CString("Chinese"));
    EXPECT_EQ(frame->RestartFlag(), 0);

    // The language already set asks nothing.
    const size_t before = m_boxes.Count();
    frame->RunMenuCommand(32814);
    EXPECT_EQ(m_boxes.Count(), before);

    // OK restarts: the frame closes and starts the program again.
    pick = "1300";
    m_boxes.answer = IDOK;
    frame->RunMenuCommand(32814);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !frame->isVisible(); }, 5000 * kWaitScale));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !ReadText(marker).empty(); }, 5000 * kWaitScale));
    EXPECT_EQ(ReadText(marker), "0");
    GetCurLanguage(lang, CString(ini));
    EXPECT_EQ(lang, CString("English"));
}

TEST_F(MainProgTest, PCDeviceManagerRunsItsCommandWithoutAShell)
{
    const std::string out = m_dir + "/devmgr.txt";
    const std::string script = Script("devmgr.sh", ("printf '%s' \"$1\" > " + out).c_str());
    const std::string ini = m_dir + "/MultiCfg.ini";
    WritePrivateProfileString("Utilities", "PCDeviceManager", ("\"" + script + "\" \"a b;c\" $HOME").c_str(), ini.c_str());
    CNoShellDevices devices;
    CMainFrame* frame = MakeFrame(&devices);
    frame->UpdateMenuStates();
    EXPECT_TRUE(frame->MenuAction(32824)->isEnabled());
    frame->RunMenuCommand(32824);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !ReadText(out).empty(); }, 5000 * kWaitScale));
    EXPECT_EQ(ReadText(out), "a b;c");

    WritePrivateProfileString("Utilities", "PCDeviceManager", (m_dir + "/missing-program").c_str(), ini.c_str());
    frame->RunMenuCommand(32824);
    EXPECT_EQ(LastBox(), "Open PC Device Manager Failed ErrCode=0");
}

TEST_F(MainProgTest, LogFilterDialogChecksTheAlias)
{
    CNoShellDevices devices;
    CMainFrame* frame = MakeFrame(&devices);
    int step = 0;
    ModalAnswerer answer([&](QWidget* top) {
        auto* dialog = qobject_cast<CDlgLogFilter*>(top);
        if (!dialog) return false;
        QLineEdit* edit = dialog->AliasEdit();
        if (step == 0) {
            dialog->accept();
            EXPECT_EQ(LastBox(), CDlgLogFilter::kEmpty);
            QTest::keyClicks(edit, QString(33, 'x'));
            EXPECT_EQ(edit->text().size(), CDlgLogFilter::kMaxAlias);
        } else {
            edit->setText("Sim02");
            dialog->accept();
        }
        ++step;
        return true;
    });
    frame->RunMenuCommand(32812);
    EXPECT_EQ(step, 2);
    EXPECT_TRUE(frame->View()->LogList()->IsFiltered());
}

TEST_F(MainProgTest, AboutShowsTheBrand)
{
    CMainFrame::SetAppTitle("MultiPylon-Belmoric Build Version V1.5-GUI V1.5");
    {
        CDlgAbout about(m_oem.get());
        EXPECT_EQ(about.Text(CDlgAbout::ID_VERSION), "MultiPylon-Belmoric Build Version V1.5-GUI V1.5  SVN:1294");
        // The dialog's own texts stay; the links lead to the brand.
        EXPECT_EQ(about.Text(CDlgAbout::ID_WEBSITE), "Web Site: www.belmoric.example");
        EXPECT_EQ(about.Text(CDlgAbout::ID_MAIL), "Support: support@belmoric.example");
        EXPECT_EQ(about.Target(CDlgAbout::ID_WEBSITE), "http://www.belmoric.example");
        EXPECT_EQ(about.Target(CDlgAbout::ID_MAIL), "mailto:support@belmoric.example");
    }
    std::unique_ptr<COEMBase> tams(CreateOEMObject("Tamsword"));
    tams->SetBuildVersion("V1.5");
    AboutInfo info;
    tams->GetAboutInfo(&info);
    CDlgAbout about(tams.get());
    EXPECT_EQ(about.Text(CDlgAbout::ID_VERSION), QString::fromUtf8(info.versionTitle.GetString()) + "  SVN:1294");
    EXPECT_EQ(about.Text(CDlgAbout::ID_WEBSITE), "Web Site: www.tamsword.example");
    EXPECT_EQ(about.Text(CDlgAbout::ID_MAIL), "Support: service@tamsword.example");
    EXPECT_EQ(about.Text(CDlgAbout::ID_ADDRESS), QString::fromUtf8(info.address.GetString()));
    EXPECT_EQ(about.Target(CDlgAbout::ID_MAIL), "mailto:service@tamsword.example");

    // Help > About opens it over the frame.
    CNoShellDevices devices;
    CMainFrame* frame = MakeFrame(&devices);
    ModalAnswerer answer([&](QWidget* top) {
        auto* dialog = qobject_cast<CDlgAbout*>(top);
        if (dialog) dialog->accept();
        return dialog != nullptr;
    });
    frame->RunMenuCommand(57664);
    EXPECT_EQ(answer.answered, 1);
}

TEST_F(MainProgTest, SiteDialogsRunWithThePanelsOffTheRecords)
{
    CSimShellDevices devices(3);
    int opened = 0;
    bool panelsLeft = true;
    // What the site manager or a firmware update may release must not be
    // a record a panel still stands in.
    auto open = [&] {
        ++opened;
        for (const ShellSiteInfo& s : devices.GetConnectedSites())
            if (s.record && s.record->pDlg) panelsLeft = false;
    };
    m_ctx.openSiteManager = open;
    m_ctx.openFirmwareUpdate = open;
    CMainFrame* frame = MakeFrame(&devices);
    ConnectSites(devices, 3);
    for (uint32_t id : {32802u, 32821u}) {
        SCOPED_TRACE(id);
        frame->RunMenuCommand(id);
        EXPECT_TRUE(panelsLeft);
        // The panels are made anew from what is connected.
        EXPECT_EQ(frame->SiteView()->SiteCount(), 3);
        for (const ShellSiteInfo& s : devices.GetConnectedSites()) {
            ASSERT_NE(s.record, nullptr);
            EXPECT_NE(s.record->pDlg, nullptr);
        }
    }
    EXPECT_EQ(opened, 2);
    // The frame's panels point at the site records these devices own: the
    // frame goes first.
    m_frame.reset();
}
