// The Device Option dialog, its operation pages and the driver parameter
// dialog under the offscreen platform.
#include "OptionPane/ui/CDlgDrvParam.h"
#include "OptionPane/ui/CDlgOption.h"
#include "OptionPane/ui/COptDlgBase.h"
#include "common/platform/DynLib.h"
#include "support/LineLog.h"
#include "support/MsgBoxRecorder.h"
#include "support/TempDir.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// QApplication keeps referring to argc and argv for as long as it lives, so these are statics and
// not locals. Widgets need an application object first, which is why Record and the tests without
// one call this before making a dialog.
QApplication* App()
{
    static int argc = 1;
    static char name[] = "optionpane_ui_tests";
    static char* argv[] = {name, nullptr};
    // One application object per process, shared by every file of the program.
    static QApplication* app = qApp ? qApp : new QApplication(argc, argv);
    return app;
}

// The mask that Lookup reports. Lookup is handed over as a bare function with no state of its own,
// so tests steer it through this global; the Record constructor sets it afresh, so a change made
// by one test does not reach the next.
uint32_t g_mask = 0;

int Lookup(OptDlgPara* para, ChipInfoRecord* info)
{
    if (std::string(para->chipName) != "W25Q128JV") return 1;
    info->operationMask = g_mask;
    // The last address of 0x1000000 is FFFFFF, the text the first test expects in the end field.
    info->chipSize = 0x1000000;
    info->chipWord = 7;
    return 0;
}

// p points at log, so a Record must outlive the dialogs that use it; the tests declare it before
// them.
struct Record {
    Record()
    {
        App();
        g_mask = 0x6A | 0x80 | 0x1 | 0x1000 | 0x400 | 0x4000000;
        // Clearing comes before the assignments, since it would wipe the pointers set below.
        std::memset(&p, 0, sizeof p);
        p.logger = &log;
        p.chipInfo = &Lookup;
        p.programVersion = "V1.0";
        const char* bin = std::getenv("MP_BIN_DIR");
        std::snprintf(p.checksumPath, sizeof p.checksumPath, "%s/../Pylon/bin/chkbytesum.chk", bin ? bin : ".");
    }
    OptDlgPara p;
    support::LineLog log;
    support::MsgBoxRecorder boxes;
};

std::vector<std::string> Items(QListWidget* list)
{
    std::vector<std::string> v;
    for (int i = 0; i < list->count(); ++i) v.push_back(list->item(i)->text().toStdString());
    return v;
}

// Calls the handler directly instead of clicking. The chip name must be the one Lookup knows, or
// it returns 1 without filling the record.
void ShowChip(CDlgOption& dlg)
{
    dlg.ChipEdit()->setText("W25Q128JV");
    dlg.AdapterEdit()->setText("ADP-SOP8-208");
    dlg.OnShowOption();
}

TEST(OptionDialog, ShowOptionFillsTheDialogFromTheCallback)
{
    Record r;
    CDlgOption dlg(&r.p);
    EXPECT_EQ(dlg.ChipEdit()->text(), "MB95F636K");
    ShowChip(dlg);
    EXPECT_EQ(Items(dlg.Operations()), (std::vector<std::string>{"Erase", "Program", "Verify", "Read"}));
    EXPECT_EQ(Items(dlg.Flow()), (std::vector<std::string>{"Erase", "Blank"}));
    EXPECT_EQ(dlg.ChecksumBox()->count(), 2);
    EXPECT_TRUE(dlg.CheckIdBox()->isChecked());
    EXPECT_TRUE(dlg.PinCheckBox()->isChecked());
    EXPECT_EQ(dlg.InsertionBox()->currentIndex(), 1);
    EXPECT_EQ(dlg.EndEdit()->text(), "FFFFFF");

    // Row 1 is "Program" in the list checked above. The page is fetched after the row change, as
    // the combos to set belong to that operation.
    dlg.Operations()->setCurrentRow(1);   // Program
    COptDlgBase* page = dlg.CurrentPage();
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(Items(dlg.Flow()), (std::vector<std::string>{"Blank", "Erase if blank fail", "Program", "Verify"}));
    // These two choices leave the first steps of the flow as they were; index 0 in the verify box
    // is what takes "Verify" off its end.
    page->Combo(COptFlowRules::kEraseBox)->setCurrentIndex(2);
    page->Combo(COptFlowRules::kCheckBox)->setCurrentIndex(1);   // Blank Check
    page->Combo(COptFlowRules::kVerifyBox)->setCurrentIndex(0);
    EXPECT_EQ(Items(dlg.Flow()), (std::vector<std::string>{"Blank", "Erase if blank fail", "Program"}));
    dlg.OnOk();
    EXPECT_TRUE(r.log.Has("    Blank Check -> Erase if blank fail -> Program"));
    EXPECT_TRUE(r.log.Has("Insertion Check : Enabled"));

    g_mask = 0;
    // The dialog still works on r.p, so clearing the callback there is enough to make the next
    // call fail with a message box.
    r.p.chipInfo = nullptr;
    dlg.OnShowOption();
    EXPECT_EQ(r.boxes.Texts().back(), "Error: DrvPara is NULL, Please check first");
}

TEST(OptionDialog, SaveThenLoadRestoresThePage)
{
    Record r;
    support::TempDir dir;
    std::string path = dir / "chip";
    {
        // The inner scope ends the first dialog before the second is made, so what the second
        // shows can come only from the file or its own defaults.
        CDlgOption dlg(&r.p);
        ShowChip(dlg);
        dlg.Operations()->setCurrentRow(1);
        dlg.CurrentPage()->Combo(COptFlowRules::kVerifyBox)->setCurrentIndex(0);
        dlg.PinCheckBox()->setChecked(false);
        dlg.Model().voltages[0][0] = 330;
        ASSERT_TRUE(dlg.SaveTo(QString::fromStdString(path))) << r.boxes.Texts().back();
    }
    CDlgOption dlg(&r.p);
    // SaveTo was given the path without an extension, while LoadFrom names the ".opt" file in
    // full. ShowChip is not called here, so the chip name must come from the file.
    ASSERT_TRUE(dlg.LoadFrom(QString::fromStdString(path + ".opt"))) << r.log.Text();
    EXPECT_EQ(dlg.ChipEdit()->text(), "W25Q128JV");
    EXPECT_FALSE(dlg.PinCheckBox()->isChecked());
    EXPECT_EQ(dlg.Model().voltages[0][0], 330u);
    dlg.Operations()->setCurrentRow(1);
    EXPECT_EQ(Items(dlg.Flow()), (std::vector<std::string>{"Blank", "Erase if blank fail", "Program"}));
    EXPECT_EQ(dlg.CurrentPage()->Combo(COptFlowRules::kVerifyBox)->currentIndex(), 0);
}

TEST(OptionDialog, DriverParamRoundsToTenMillivolts)
{
    App();
    uint32_t times[11][3] = {}, volts[10][3] = {};
    // Voltages are held in units of ten millivolts: 500 shows as "5.00", "3.3" is stored as 330,
    // and "3.305", which is 330.5 units, is expected as 331.
    volts[1][0] = 500;
    CDlgDrvParam dlg(times, volts);
    EXPECT_EQ(dlg.VoltageEdit(1)->text(), "5.00");
    dlg.VoltageEdit(0)->setText("3.3");
    dlg.VoltageEdit(1)->setText("3.305");
    dlg.TimeEdit(7)->setText("12");
    dlg.OnOk();
    EXPECT_EQ(volts[0][0], 330u);
    EXPECT_EQ(volts[1][0], 331u);
    EXPECT_EQ(volts[2][0], 0u);
    EXPECT_EQ(times[7][0], 12u);
}

TEST(OptionDialog, ExportsOfTheLibrary)
{
    App();
    const char* bin = std::getenv("MP_BIN_DIR");
    if (!bin) GTEST_SKIP() << "MP_BIN_DIR not set";
    HMODULE lib = LoadLibrary((std::string(bin) + "/OptionPane.so").c_str());
    ASSERT_NE(lib, nullptr) << GetLastLoadError();
    EXPECT_NE(GetProcAddress(lib, "ShowOptionDlg"), nullptr);
    auto def = GetProc<PFN_GetOptionDlgDefValue>(lib, "GetOptionDlgDefValue");
    // def points into the library, so it has to be called before FreeLibrary.
    ASSERT_NE(def, nullptr);
    EXPECT_EQ(def(), 0);
    FreeLibrary(lib);
}

} // namespace
