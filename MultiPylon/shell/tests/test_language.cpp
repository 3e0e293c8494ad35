// The program in Chinese ([Language] CurLang "Chinese"): the translation
// built beside the program, the main window's menus and status text, a
// dialog of the menus, a message box with Qt's own buttons, texts built from
// a format, setting values shown in Chinese and stored in English; and
// English kept, with the box, when the translation is missing; the crash
// notice in the program's language.
// The translation file has a text for every text the sources show.
#include "FrameFixture.h"
#include "common/CrashDump.h"
#include "common/platform/WaitScale.h"
#include "common/platform/IniFile.h"
#include "shell/CAppStartup.h"
#include "shell/CDlgGlbSetting.h"
#include "shell/CDlgLogSetting.h"
#include "shell/CMyTabCtrl.h"
#include "shell/CGuiMsgBox.h"
#include "shell/CUiTranslator.h"
#include "shell/notice/CCrashNotice.h"
#include "support/LogCapture.h"
#include "support/MsgBoxRecorder.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QMessageBox>
#include <QStatusBar>
#include <QTabBar>
#include <QTest>

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>

using namespace shelltest;

namespace {
class LanguageTest : public FrameFixture {
protected:
    LanguageTest() : FrameFixture("[Language]\r\nCurLang=Chinese\r\n[Automatic]\r\nAutoEn=1\r\n") {}
    void TearDown() override
    {
        FrameFixture::TearDown();
        m_translator.reset();
    }
    QStringList MenuTitles()
    {
        QStringList titles;
        for (QAction* a : m_frame->menuBar()->actions()) titles << a->text();
        return titles;
    }
    QStringList MenuItems(int menu)
    {
        QStringList items;
        QAction* top = m_frame->menuBar()->actions().value(menu);
        if (top && top->menu())
            for (QAction* a : top->menu()->actions()) items << a->text();
        return items;
    }
    template <typename W>
    static QStringList Texts(QWidget* root)
    {
        QStringList texts;
        for (W* w : root->findChildren<W*>()) texts << w->text();
        return texts;
    }

    std::unique_ptr<CUiTranslator> m_translator;
};
} // namespace

TEST_F(LanguageTest, MainWindowDialogsAndBoxesComeUpInChinese)
{
    CString language;
    GetCurLanguage(language);
    ASSERT_EQ(CUiTranslator::LoadForLanguage(language, m_dir, m_translator), 1);
    ASSERT_TRUE(m_translator);
    CMainFrame* frame = MakeFrame();

    EXPECT_EQ(MenuTitles(), (QStringList{"器件", "工程", "工具", "站点", "设置", "自动化", "帮助"}));
    EXPECT_TRUE(MenuItems(2).contains("固件升级...")) << MenuItems(2).join(", ").toStdString();
    EXPECT_TRUE(MenuItems(2).contains("重启软件"));
    EXPECT_TRUE(MenuItems(5).contains("连接"));
    // The status text set after the window was shown, and one built from a format.
    frame->ShowConnectedCount();
    EXPECT_TRUE(QTest::qWaitFor([&] { return Texts<QLabel>(frame->statusBar()).contains("演示模式"); }, 5000 * kWaitScale))
        << Texts<QLabel>(frame->statusBar()).join("|").toStdString();
    EXPECT_EQ(CUiTranslator::Tr("2 Sites Connected"), "已连接 2 个站点");
    EXPECT_EQ(CUiTranslator::Tr("1 Site Connected"), "已连接 1 个站点");
    EXPECT_EQ(CUiTranslator::Tr("Site03"), "站点03");
    // A number's place never takes a word.
    EXPECT_EQ(CUiTranslator::Tr("SiteZZ"), "SiteZZ");
    // A value that is a text of the program, or a sentence of another
    // format, is translated with its format; a name is not.
    EXPECT_EQ(CUiTranslator::Tr("Program failed, the programmer is not connected"), "编程失败, 烧录器未连接");
    EXPECT_EQ(CUiTranslator::Tr("Download Project Failed: Site type mismatch, The project is suit for P800"),
              "下载工程失败: 站点类型不匹配, 该工程适用于 P800");
    EXPECT_EQ(CUiTranslator::Tr("[Site:Site01]Communication Failed"), "[站点:Site01]通信失败");
    EXPECT_EQ(CUiTranslator::Tr("a text of no window"), "a text of no window");
    // Values padded to a width ("%-8d") keep their columns.
    EXPECT_EQ(CUiTranslator::Tr("    SKT1 [ AD00000000000101 ] Current:0       , Limited:100000  , FailCount:3       "),
              "    座1 [ AD00000000000101 ] 当前次数:0       , 限制次数:100000  , 失败次数:3       ");
    EXPECT_EQ(CUiTranslator::Tr("SiteSN:PSIM0001         , Alias:Sim01"), "站点序列号:PSIM0001         , 别名:Sim01");

    // The Settings window of the menu, with its tabs and check boxes.
    QString title;
    QStringList tabs, checks;
    {
        ModalAnswerer settings([&](QWidget* top) {
            auto* dialog = qobject_cast<QDialog*>(top);
            if (!dialog) return false;
            title = dialog->windowTitle();
            for (QTabBar* bar : dialog->findChildren<QTabBar*>())
                for (int i = 0; i < bar->count(); ++i) tabs << bar->tabText(i);
            checks = Texts<QCheckBox>(dialog);
            dialog->reject();
            return true;
        });
        frame->RunMenuCommand(32814);
    }
    EXPECT_EQ(title, "设置");
    EXPECT_TRUE(tabs.contains("日志和缓冲区")) << tabs.join("|").toStdString();
    EXPECT_TRUE(tabs.contains("语言"));
    EXPECT_TRUE(checks.contains("自动保存报告")) << checks.join("|").toStdString();

    // A message box of the program, through the GUI's box, with Qt's buttons.
    CGuiMsgBox::Install();
    QString boxText, boxButton;
    ModalAnswerer box([&](QWidget* top) {
        auto* b = qobject_cast<QMessageBox*>(top);
        if (!b) return false;
        boxText = b->text();
        boxButton = b->button(QMessageBox::Ok) ? b->button(QMessageBox::Ok)->text() : QString();
        b->accept();
        return true;
    });
    frame->RunMenuCommand(32829);
    SetMsgBoxHook(nullptr);
    EXPECT_EQ(boxText, "尚未连接烧录器, 请先连接");
    EXPECT_EQ(boxButton, "确定");
}

TEST_F(LanguageTest, OnlyChineseLoadsAndAMissingFileKeepsEnglish)
{
    struct Case {
        const char* language;
        int result;
        bool box;
    } cases[] = {
        {"Chinese", 0, true},
        {"English", 1, false},
        {"chinese", 1, false},
        {"Chinese ", 1, false},
    };
    std::filesystem::remove_all(m_dir + "/data");
    std::filesystem::create_directories(m_dir + "/data");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.language);
        MsgBoxRecorder boxes;
        EXPECT_EQ(CUiTranslator::LoadForLanguage(c.language, m_dir, m_translator), c.result);
        EXPECT_FALSE(m_translator);
        EXPECT_EQ(boxes.Texts(), c.box ? std::vector<std::string>{"Load Language Resource Dll Failed"}
                                       : std::vector<std::string>{});
    }
    m_cfg.CurLang = "English";
    MakeFrame();
    EXPECT_EQ(MenuTitles().value(0), "Device");
    EXPECT_EQ(CUiTranslator::Tr("Device"), "Device");
}

TEST_F(LanguageTest, SettingValuesShowInChineseAndAreStoredInEnglish)
{
    ASSERT_EQ(CUiTranslator::LoadForLanguage("Chinese", m_dir, m_translator), 1);
    m_cfg.MES.MESEn = 1;
    m_cfg.MES.MESFirstBoot = "Verify";
    m_cfg.MES.MESManu = "Excel MES";
    m_cfg.SaveSNCfg = "File";
    CDlgGlbSetting dialog(m_cfg, nullptr);
    dialog.show();
    QApplication::processEvents();
    auto* firstBoot = dialog.findChild<QComboBox*>("1167");
    auto* manufacturer = dialog.findChild<QComboBox*>("1168");
    auto* saveIn = dialog.findChild<QComboBox*>("1142");
    ASSERT_TRUE(firstBoot && manufacturer && saveIn);
    auto items = [](QComboBox* c) {
        QStringList texts;
        for (int i = 0; i < c->count(); ++i) texts << c->itemText(i);
        return texts;
    };
    // The stored values chosen, every item in Chinese.
    EXPECT_EQ(items(firstBoot), (QStringList{"编程", "校验", "擦除"}));
    EXPECT_EQ(firstBoot->currentText(), "校验");
    EXPECT_EQ(items(manufacturer), (QStringList{"标准 MES", "Dravo", "Pelkor", "Excel 表格 MES"}));
    EXPECT_EQ(manufacturer->currentText(), "Excel 表格 MES");
    EXPECT_EQ(items(saveIn), (QStringList{"工程", "文件"}));
    EXPECT_EQ(saveIn->currentText(), "文件");

    // Other choices go to the file as their English values.
    firstBoot->setCurrentIndex(2);
    manufacturer->setCurrentIndex(0);
    saveIn->setCurrentIndex(0);
    ASSERT_EQ(dialog.OnSave(), 1);
    const CString ini(m_dir + "/MultiCfg.ini");
    EXPECT_EQ(IniGetString(ini, "MES", "MESFirstBoot", ""), "Erase");
    EXPECT_EQ(IniGetString(ini, "MES", "MESManu", ""), "Standard MES");
    EXPECT_EQ(IniGetString(ini, "SNCfg", "SaveSNCfg", ""), "Project");
    EXPECT_EQ(m_cfg.MES.MESManu, "Standard MES");
}

// The run log stays English in Chinese: a page that refuses the save is
// named by its own name, with the refusal's English text, while its tab and
// the boxes show them in Chinese.
TEST_F(LanguageTest, ARefusedSettingsPageIsLoggedInEnglish)
{
    ASSERT_EQ(CUiTranslator::LoadForLanguage("Chinese", m_dir, m_translator), 1);
    support::MsgBoxRecorder boxes;
    support::LogCapture log;
    CDlgGlbSetting dialog(m_cfg, nullptr);
    dialog.show();
    QApplication::processEvents();
    auto* page = dialog.findChild<CDlgLogSetting*>();
    ASSERT_TRUE(page);
    ASSERT_EQ(dialog.Tabs()->tabText(dialog.Tabs()->indexOf(page)), "日志和缓冲区");
    page->findChild<QLineEdit*>("1124")->setText("");
    EXPECT_EQ(dialog.OnSave(), 0);
    EXPECT_TRUE(log.Has(std::string("Save setting failed: the Log & Buffer page refused it: ") +
                            CDlgLogSetting::kEmptyLogPath,
                        LOG_ERROR))
        << log.Text();
}

// The crash notice is a program of its own: it is handed the language
// library of the crashed program, Chinese here, and shows the fatal message
// and its button in Chinese; handed none, it stays English.
TEST_F(LanguageTest, CrashNoticeSpeaksTheProgramsLanguage)
{
    CString language;
    GetCurLanguage(language);
    const std::string library = CAppStartup::LanguageLibrary(language, m_dir);
    EXPECT_EQ(library, m_dir + "/data/QJChinese.qm");
    struct Case {
        std::string library;
        std::string text;
        std::string button;
    } cases[] = {
        {library, "发生未处理的异常, 软件需要重新启动", "确定"},
        {"", kFatalCrashMessage, "OK"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.library);
        CCrashNotice notice(kFatalCrashMessage, "MultiPylon", QString::fromStdString(c.library));
        EXPECT_EQ(notice.Box().text().toStdString(), c.text);
        EXPECT_EQ(notice.Box().windowTitle().toStdString(), "MultiPylon");
        ASSERT_TRUE(notice.Box().button(QMessageBox::Ok));
        EXPECT_EQ(notice.Box().button(QMessageBox::Ok)->text().toStdString(), c.button);
    }
}

TEST(LanguageFile, EveryShownTextHasItsChineseText)
{
    const std::string script = std::string(MP_SOURCE_DIR) + "/MultiPylon/shell/lang/update_ts.py";
    FILE* p = popen(("python3 '" + script + "' --missing 2>&1").c_str(), "r");
    ASSERT_NE(p, nullptr);
    std::string missing;
    char buf[512];
    for (size_t n; (n = fread(buf, 1, sizeof buf, p)) > 0;) missing.append(buf, n);
    EXPECT_EQ(pclose(p), 0);
    EXPECT_EQ(missing, "") << "texts without a translation (update_ts.py --missing)";
}
