// The configuration dialog and the embedded page under the offscreen
// platform: a page from the demo chip description and one from the fake
// chip driver library, their buttons, save and load, and the exports.
#include "DrvShared/CDrvLibrary.h"
#include "DrvShared/DataPaneInfoList.h"
#include "DrvShared/ui/CCfgContainer.h"
#include "DrvShared/ui/CCfgView.h"
#include "DrvShared/ui/CDrvSharedApp.h"
#include "common/platform/AppDir.h"
#include "common/platform/DynLib.h"
#include "support/LineLog.h"
#include "support/MsgBoxRecorder.h"
#include "support/TempDir.h"

#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

namespace {

// QApplication keeps references to argc and argv for as long as it lives, so both are static
// rather than locals. An application that already exists is reused through qApp, which lets tests
// run in whatever order they like.
QApplication* App()
{
    static int argc = 1;
    static char name[] = "drvshared_ui_tests";
    static char* argv[] = {name, nullptr};
    // One application object per process, shared by every file of the program.
    static QApplication* app = qApp ? qApp : new QApplication(argc, argv);
    return app;
}

// With MP_BIN_DIR set to /b/bin this gives /b/bin/../Pylon/bin. Without the variable the current
// directory takes its place.
std::string ChipBin()
{
    const char* bin = std::getenv("MP_BIN_DIR");
    return std::string(bin ? bin : ".") + "/../Pylon/bin";
}

// A parameter block wired to its own log and pane list. p holds raw pointers to both, so a Record
// must not be copied or moved and has to outlive the dialog built on it. Xml() or Driver() chooses
// the source of the page; with neither, both paths stay empty.
struct Record {
    Record()
    {
        App();
        // Zeroing comes first, since it would wipe the pointers and names set below. It also
        // leaves the unset paths, the host window and the stand-alone flag at zero.
        std::memset(&p, 0, sizeof p);
        p.logger = &log;
        p.dataPaneInfo = &list;
        p.algorithm = 0x21;
        std::snprintf(p.chipName, sizeof p.chipName, "W25Q128JV");
        std::snprintf(p.adapterName, sizeof p.adapterName, "ADP-SOP8-208");
    }
    // Frees the member list, not whatever p.dataPaneInfo points to by then. A list made by the
    // library is handed back to it by the test itself.
    ~Record() { FreeDataPaneList(list); }
    void Xml() { std::snprintf(p.xmlPath, sizeof p.xmlPath, "%s/demo_cfg.xml", ChipBin().c_str()); }
    void Driver() { std::snprintf(p.driverPath, sizeof p.driverPath, "%s/drvfake.so", ChipBin().c_str()); }
    DrvPara p;
    support::LineLog log;
    DataPaneInfoList list;
};

// Compares the whole caption and returns the first match, or null. Tests that use the result
// directly rely on the caption being on the page.
QCheckBox* Box(CCfgView* view, const char* text)
{
    for (QCheckBox* b : view->findChildren<QCheckBox*>())
        if (b->text() == text) return b;
    return nullptr;
}

// The test's own handle sees the calls made through CDrvLibrary because both refer to one loaded
// module. If the export is not found the result is an empty text, so the comparison fails instead
// of calling through null.
std::string FakeCalls(HMODULE lib)
{
    auto calls = GetProc<const char* (*)()>(lib, "DrvFakeCalls");
    return calls ? calls() : "";
}

// Button ids used in these tests: 3000 sets the defaults, 3001 toggles the edit lock, 3002 toggles
// select all, 3003 opens the help and 3008 shows the configuration of the typed chip.
TEST(CfgDialog, XmlPageButtonsAndOk)
{
    Record r;
    r.Xml();
    CCfgContainer dlg(&r.p, nullptr);
    ASSERT_NE(dlg.View(), nullptr);
    ASSERT_EQ(dlg.View()->Controls().Controls().size(), 10u) << r.log.Text();
    QCheckBox* wp = Box(dlg.View(), "Write protect status register");
    ASSERT_NE(wp, nullptr);
    EXPECT_FALSE(wp->isEnabled());   // the page starts locked
    EXPECT_FALSE(dlg.Button(3002)->isEnabled());
    dlg.Button(3001)->click();
    EXPECT_TRUE(wp->isEnabled());
    EXPECT_EQ(dlg.Button(3001)->text(), "Edit Disable");
    dlg.Button(3000)->click();   // defaults
    // The defaults leave a zero-terminated text at offset 0x10 of the config bytes, so it can be
    // compared as a C string.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(r.p.config + 0x10)), "ZT");
    dlg.Button(3002)->click();   // select all
    EXPECT_TRUE(wp->isChecked());
    EXPECT_EQ(dlg.Button(3002)->text(), "Select None");
    // findChild looks for the object name, not the caption. mouseClick sends press and release
    // events through Qt, where click() triggers the button directly.
    QTest::mouseClick(dlg.findChild<QPushButton*>("OK"), Qt::LeftButton);
    EXPECT_EQ(dlg.result(), QDialog::Accepted);
    // 0x84 is bits 7 and 2. Comparing with the full mask demands both; a test for nonzero would
    // pass with one of them. The other bits of the byte are not checked.
    EXPECT_EQ(r.p.config[0] & 0x84, 0x84);
    EXPECT_TRUE(r.log.Has("******************    Config Dump    ********************************"));
    EXPECT_TRUE(r.log.Has("    [*] Write protect status register"));
    EXPECT_EQ(r.log.stamps, (std::vector<int>{0, 1}));
}

// The fake library records its calls as one comma-separated text, so a missing, extra or reordered
// call fails the comparison. lib creates the page and must delete it; the dialog is only lent it.
TEST(CfgDialog, DriverPageCallsInOrder)
{
    Record r;
    r.Driver();
    CDrvLibrary lib;
    ASSERT_TRUE(lib.Load(&r.p)) << r.log.Text();
    HMODULE fake = LoadLibrary(r.p.driverPath);
    // Reset after Load and before Create, so that the record begins with Create.
    GetProc<void (*)()>(fake, "DrvFakeReset")();
    IDrvCfgDlg* page = lib.Create(&r.p);
    {
        // The inner block ends the dialog while its page still exists. After it the page is
        // deleted, then the library is released, because the page's code lives in that library.
        CCfgContainer dlg(&r.p, page);
        EXPECT_EQ(FakeCalls(fake), "Create,CreatePage,GetPageRect,EnableEdit,MovePage,ShowPara,UpdatePage(0),ShowPage");
        // A second reset separates the calls of opening the dialog from those of the clicks below.
        GetProc<void (*)()>(fake, "DrvFakeReset")();
        dlg.Button(3001)->click();
        QCheckBox* box = Box(dlg.View(), "Fake option");
        ASSERT_NE(box, nullptr);
        box->setChecked(true);
        dlg.findChild<QPushButton*>("OK")->click();
        // EnableEdit comes from the unlock click. OK must then collect the page with UpdatePage(1)
        // and GetPara before DumpPara writes it out.
        EXPECT_EQ(FakeCalls(fake), "EnableEdit,UpdatePage(1),GetPara,DumpPara");
        EXPECT_EQ(r.p.config[0] & 1, 1);
        EXPECT_TRUE(r.log.Has("Fake option=1"));
    }
    lib.Delete(&r.p, page);
    lib.Release();
    FreeLibrary(fake);
}

// Here the page sits inside a host widget and app keeps it between calls, so DoOk can work on a
// page shown earlier.
TEST(CfgDialog, EmbeddedDriverPageIsReplacedAndDoFunctionsReachIt)
{
    Record r;
    r.Driver();
    QWidget host;
    host.resize(500, 300);
    r.p.hostWindow = &host;
    HMODULE fake = LoadLibrary(r.p.driverPath);
    GetProc<void (*)()>(fake, "DrvFakeReset")();
    CDrvSharedApp app;
    EXPECT_EQ(app.ShowDlgConfigContainer(&r.p), 1);
    ASSERT_NE(app.EmbeddedView(), nullptr);
    // The view is 12 pixels smaller than the host in both directions: 500 - 12 = 488 and 300 - 12
    // = 288.
    EXPECT_EQ(app.EmbeddedView()->geometry(), QRect(0, 0, 488, 288));
    EXPECT_EQ(app.DoOk(&r.p), 1);
    EXPECT_EQ(app.ShowDlgConfigContainer(&r.p), 1);
    // Three stretches in a row: the first show, DoOk, and the second show, which must delete the
    // old page before it creates the new one.
    EXPECT_EQ(FakeCalls(fake),
              "Create,CreatePage,GetPageRect,EnableEdit,MovePage,ShowPara,UpdatePage(0),ShowPage,"
              "UpdatePage(1),GetPara,"
              "Delete,Create,CreatePage,GetPageRect,EnableEdit,MovePage,ShowPara,UpdatePage(0),ShowPage");
    // The same parameters without a host window must get 0 from DoOk, even though the page of the
    // first host is still up.
    DrvPara noHost = r.p;
    noHost.hostWindow = nullptr;
    EXPECT_EQ(app.DoOk(&noHost), 0);
    FreeLibrary(fake);
}

// The second Record names neither a chip nor a description, so what its dialog shows after loading
// has to come from the saved file.
TEST(CfgDialog, SaveThenLoadRestoresThePage)
{
    support::TempDir dir;
    support::MsgBoxRecorder boxes;
    std::filesystem::create_directories(dir / "Pylon/bin");
    // The description lies in Pylon/bin beside the application folder prog. The loading side has
    // no xmlPath and has to find the file through this layout.
    std::filesystem::create_directories(dir / "prog");
    std::filesystem::copy_file(ChipBin() + "/demo_cfg.xml", dir / "Pylon/bin/demo_cfg.xml");
    // The application folder is shared by the whole process, so the old value is kept here and put
    // back at the end.
    const std::string oldApp = AppDir();
    SetAppDir(dir / "prog");
    std::string path = dir / "chip";
    {
        // The saving dialog and its Record are gone before the loading one is built, so the page
        // cannot be carried over in memory.
        Record r;
        std::snprintf(r.p.xmlPath, sizeof r.p.xmlPath, "%s", (dir / "Pylon/bin/demo_cfg.xml").c_str());
        CCfgContainer dlg(&r.p, nullptr);
        dlg.Button(3001)->click();
        dlg.Button(3000)->click();
        Box(dlg.View(), "Block protect BP0")->setChecked(true);
        // SaveTo gets the path without an extension: chip becomes chip.cfg and chip.cfg.log.
        ASSERT_TRUE(dlg.SaveTo(QString::fromStdString(path))) << r.log.Text();
        EXPECT_TRUE(std::filesystem::exists(path + ".cfg"));
        EXPECT_TRUE(std::filesystem::exists(path + ".cfg.log"));
    }
    Record back;
    back.p.standAlone = 1;   // the dialog opens without a page
    // The constructor has filled in W25Q128JV. Emptying it makes the later check of the chip edit
    // prove that the name was loaded.
    back.p.chipName[0] = 0;
    CCfgContainer dlg(&back.p, nullptr);
    EXPECT_EQ(dlg.View(), nullptr);
    ASSERT_TRUE(dlg.LoadFrom(QString::fromStdString(path + ".cfg"))) << back.log.Text();
    ASSERT_NE(dlg.View(), nullptr);
    EXPECT_TRUE(Box(dlg.View(), "Block protect BP0")->isChecked());
    // This box was left unticked, which shows that loading restores single values rather than
    // ticking everything.
    EXPECT_FALSE(Box(dlg.View(), "Write protect status register")->isChecked());
    EXPECT_EQ(dlg.ChipEdit()->text(), "W25Q128JV");
    SetAppDir(oldApp);
}

int g_lookups = 0;

// Plays the chip database behind p.chipInfo. Zero means found, with xmlPath filled in; nonzero
// means unknown. The record argument is left untouched.
int FindChip(DrvPara* para, ChipInfoRecord*)
{
    ++g_lookups;
    if (std::string(para->chipName) != "W25Q128JV") return 1;
    std::snprintf(para->xmlPath, sizeof para->xmlPath, "%s/demo_cfg.xml", ChipBin().c_str());
    return 0;
}

// The dialog opens empty, then a wrong chip name must give the message and still no page, and the
// right name must build the page in the same dialog. The help button is tested on that page
// afterwards.
TEST(CfgDialog, StandAloneShowConfigAndHelp)
{
    Record r;
    support::MsgBoxRecorder boxes;
    r.p.standAlone = 1;
    r.p.chipInfo = &FindChip;
    CCfgContainer dlg(&r.p, nullptr);
    EXPECT_EQ(dlg.View(), nullptr);
    EXPECT_TRUE(dlg.Button(3008)->isEnabled());
    dlg.ChipEdit()->setText("NOPE");
    dlg.Button(3008)->click();
    EXPECT_EQ(boxes.Texts().back(), "Error: Get Chip Information From Database Failed");
    EXPECT_EQ(dlg.View(), nullptr);
    dlg.ChipEdit()->setText("W25Q128JV");
    dlg.Button(3008)->click();
    ASSERT_NE(dlg.View(), nullptr);
    EXPECT_EQ(dlg.View()->Controls().Controls().size(), 10u);
    EXPECT_EQ(r.p.config[2], 0x02);   // the defaults ran after the page was built
    std::snprintf(r.p.helpTopic, sizeof r.p.helpTopic, "a.htm");
    std::snprintf(r.p.helpFile, sizeof r.p.helpFile, "/nonexistent/Device.HLP");
    dlg.Button(3003)->click();
    EXPECT_EQ(boxes.Texts().back(), "Help file not available");

    // The help file is found by the path as given, only its extension
    // changed, and opened at the topic's page.
    support::TempDir dir("cfghelp");
    QString opened;
    // The opener is replaced by one that notes file and page, so the test needs no help viewer.
    dlg.SetHelpOpener([&](const QString& file, const QString& page) { opened = file + "::" + page; });
    // Each row has its own folder, so a file created for an earlier row cannot satisfy a later
    // one. Upper shows that .hlp may lead to .CHM; Lower shows that device does not match Device,
    // since the case of the name itself counts.
    const struct {
        const char* present;   // the file beside the path
        const char* path;
        const char* file;      // opened, or null for the message
    } cases[] = {
        {"Pylon/Device.chm", "Pylon/Device.HLP", "Pylon/Device.chm"},
        {"Upper/Device.CHM", "Upper/Device.hlp", "Upper/Device.CHM"},
        {"Chips/Help.chm", "Chips/Help.chm", "Chips/Help.chm"},
        {"Lower/device.chm", "Lower/Device.HLP", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        dir.File(c.present, "ITSF");
        std::snprintf(r.p.helpFile, sizeof r.p.helpFile, "%s", (dir / c.path).c_str());
        // Cleared per row, as the text of the row before would hide a click that opened nothing.
        opened.clear();
        const size_t before = boxes.Count();
        dlg.Button(3003)->click();
        if (c.file) {
            // The topic a.htm is expected as the page /html/a.htm. The slash operator binds before
            // the plus, so the suffix is added to the full path.
            EXPECT_EQ(opened.toStdString(), dir / c.file + "::/html/a.htm");
            EXPECT_EQ(boxes.Count(), before);
        } else {
            EXPECT_TRUE(opened.isEmpty());
            EXPECT_EQ(boxes.Texts().back(), "Help file not available");
        }
    }
    // Without a topic there is nothing to show.
    r.p.helpTopic[0] = 0;
    opened.clear();
    dlg.Button(3003)->click();
    EXPECT_TRUE(opened.isEmpty());
}

TEST(CfgDialog, ExportsOfTheLibrary)
{
    App();
    const char* bin = std::getenv("MP_BIN_DIR");
    // There is no fallback to the current directory here as in ChipBin; without the variable the
    // test is skipped.
    if (!bin) GTEST_SKIP() << "MP_BIN_DIR not set";
    HMODULE lib = LoadLibrary((std::string(bin) + "/DrvShared.so").c_str());
    ASSERT_NE(lib, nullptr) << GetLastLoadError();
    // The lookup uses plain names, so these functions must be exported with C linkage.
    for (const char* name : {"ShowDlgConfigContainer", "GetDlgCfgDefaultValue", "FreeDataPaneInfo", "SetPropertyValue",
                             "DoOkDlgCfg", "DoResetDlgCfg", "DoSelectAllDlgCfg", "DoSelectOppositeDlgCfg", "DoPrintDlgCfg"})
        EXPECT_NE(GetProcAddress(lib, name), nullptr) << name;
    // This is the mangled name of an internal C++ function, ComputeDefaults. Finding it would mean
    // that the library exposes more than its C interface.
    EXPECT_EQ(GetProcAddress(lib, "_Z15ComputeDefaultsP7DrvParaR17CXMLCtrlContainerR11CDrvLibrary"), nullptr);
    Record r;
    r.Xml();
    EXPECT_EQ(GetProc<PFN_SetPropertyValue>(lib, "SetPropertyValue")(&r.p), 0);
    EXPECT_TRUE(r.log.Has("Not Implement Yet", 2));
    EXPECT_EQ(GetProc<PFN_FreeDataPaneInfo>(lib, "FreeDataPaneInfo")(nullptr), 0);
    // Without a host window there is no embedded page to confirm, so the result is 0.
    EXPECT_EQ(GetProc<PFN_DoOkDlgCfg>(lib, "DoOkDlgCfg")(&r.p), 0);
    ASSERT_EQ(GetProc<PFN_GetDlgCfgDefaultValue>(lib, "GetDlgCfgDefaultValue")(&r.p), 1) << r.log.Text();
    ASSERT_NE(r.p.dataPaneInfo, nullptr);   // the library's list, until it is handed back
    EXPECT_NE(r.p.configSum, 0u);
    // The list goes back to the library that made it, and before FreeLibrary unloads the code that
    // frees it.
    EXPECT_EQ(GetProc<PFN_FreeDataPaneInfo>(lib, "FreeDataPaneInfo")(r.p.dataPaneInfo), 1);
    FreeLibrary(lib);
}

} // namespace
