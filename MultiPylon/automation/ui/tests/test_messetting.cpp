// The MES settings page and the Excel MES and Dravo setting dialogs,
// offscreen.
#include "automation/COptExcel.h"
#include "automation/ui/CDlgDravoSetting.h"
#include "automation/ui/CDlgExcelMesSetting.h"
#include "automation/ui/CDlgMESSetting.h"
#include "common/platform/AppDir.h"
#include "common/platform/MsgBoxHook.h"

#include "support/MsgBoxRecorder.h"
#include "support/TempDir.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>

namespace {

// Qt allows one application object per process and needs it before a widget is constructed, so an
// existing qApp is reused. The object is not deleted and lives until the process ends.
void EnsureApp()
{
    if (qApp) return;
    // QApplication keeps a reference to argc and the argv pointer, so both must outlive it. As
    // plain locals they would dangle as soon as this function returned.
    static int argc = 1;
    static char name[] = "messetting";
    static char* argv[] = {name, nullptr};
    new QApplication(argc, argv);
}

// The Excel and Dravo keys hold different values (retries 3 against 5, delays 2 against 7,
// separate paths), so a dialog that reads or writes the other type's keys fails the comparison.
// Each call builds a fresh record, which a test may change freely.
CMultiCfg MesRecord()
{
    CMultiCfg cfg;
    cfg.MES.MESEn = 1;
    cfg.MES.MESBkEn = 1;
    cfg.MES.MESManu = "Excel MES";
    cfg.MES.MESFirstBoot = "Verify";
    cfg.MES.BarCodeTable = "/books/bar.xlsx";
    cfg.MES.SoftCodeTable = "/books/soft.xlsx";
    cfg.MES.ProjRootPath = "/projects";
    cfg.MES.TryWhenFailed = 3;
    cfg.MES.Delay = 2;
    cfg.MES.DravoBarCode = "/dravo/bar.xlsx";
    cfg.MES.DravoSoftCode = "/dravo/soft.xlsx";
    cfg.MES.DravoProjPath = "/dravo";
    cfg.MES.DravoTryWhenFailed = 5;
    cfg.MES.DravoDelay = 7;
    return cfg;
}

class MesSetting : public ::testing::Test {
protected:
    void SetUp() override
    {
        EnsureApp();
        // Whether the workbook reader runs is state of the whole process, reached through static
        // calls. Releasing it before and after each test keeps one test's start from deciding
        // another's result.
        COptExcel::ReleaseExcelApp();
    }
    void TearDown() override { COptExcel::ReleaseExcelApp(); }

    // The type dialog the Setting button opens is handed to act while it
    // is up; act ends it.
    void OnTypeDialog(CDlgMESSetting& page, std::function<void(CDlgMesTypeSetting*)> act)
    {
        page.SetDialogHook([act](QDialog* d) {
            // The zero timer fires on the next pass of an event loop, so act runs with the dialog
            // up and not inside the hook itself. Using d as context drops the call if the dialog
            // dies first. act is copied because the parameter is gone by then. The cast is
            // unchecked: use this for types whose dialog derives from CDlgMesTypeSetting.
            QTimer::singleShot(0, d, [d, act] { act(static_cast<CDlgMesTypeSetting*>(d)); });
        });
    }
};

} // namespace

TEST_F(MesSetting, PageShowsTheRecordAndTheEnableRuleFollowsTheCheck)
{
    CDlgMESSetting page;
    EXPECT_EQ(page.objectName(), "187");
    ASSERT_EQ(page.FirstBootCombo()->count(), 3);
    EXPECT_EQ(page.FirstBootCombo()->itemText(2), "Erase");
    ASSERT_EQ(page.TypeCombo()->count(), 4);
    EXPECT_EQ(page.TypeCombo()->itemText(0), "Standard MES");
    EXPECT_EQ(page.TypeCombo()->itemText(3), "Excel MES");

    CMultiCfg cfg = MesRecord();
    // The platform's select-string: the first item starting with the text,
    // without regard to case.
    cfg.MES.MESFirstBoot = "verify";
    // The text is a prefix in the wrong case: "excel" must select "Excel MES", the fourth item,
    // just as "verify" above selects "Verify".
    cfg.MES.MESManu = "excel";
    page.LoadSetting(cfg);
    EXPECT_TRUE(page.EnableCheck()->isChecked());
    EXPECT_TRUE(page.BreakpointCheck()->isChecked());
    EXPECT_EQ(page.FirstBootCombo()->currentText(), "Verify");
    EXPECT_EQ(page.TypeCombo()->currentText(), "Excel MES");
    EXPECT_TRUE(page.TypeCombo()->isEnabled());

    // The record was loaded with MESEn 1, so this click turns MES off and the next one turns it on
    // again. The four controls must follow at once, without another load.
    page.EnableCheck()->click();
    for (QWidget* w : {static_cast<QWidget*>(page.FirstBootCombo()), static_cast<QWidget*>(page.TypeCombo()),
                       static_cast<QWidget*>(page.SettingButton()), static_cast<QWidget*>(page.BreakpointCheck())})
        EXPECT_FALSE(w->isEnabled()) << w->objectName().toStdString();
    page.EnableCheck()->click();
    EXPECT_TRUE(page.SettingButton()->isEnabled());

    // Loading into a page already in use must clear boxes ticked by the earlier load, and must
    // apply the enable rule without a click.
    cfg.MES.MESEn = 0;
    cfg.MES.MESBkEn = 0;
    page.LoadSetting(cfg);
    EXPECT_FALSE(page.BreakpointCheck()->isChecked());
    EXPECT_FALSE(page.SettingButton()->isEnabled());
}

TEST_F(MesSetting, SaveWritesTheControlsAndStartsOrStopsTheWorkbookReader)
{
    struct Case {
        const char* name;
        bool enable;
        const char* type;
        bool startedBefore;
        bool startedAfter;
    };
    // The first two rows start the reader and the third quits it. In the last two the state before
    // equals the state after, which shows that saving those types neither starts nor stops it.
    const Case cases[] = {
        {"excel mes on starts it", true, "Excel MES", false, true},
        {"dravo on starts it", true, "Dravo", false, true},
        {"mes off quits it", false, "Excel MES", true, false},
        {"pelkor leaves it running", true, "Pelkor", true, true},
        {"standard mes leaves it stopped", true, "Standard MES", false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each row sets its own starting state, because the row before leaves the reader as its
        // save left it. The first row ends with it running; unless it were stopped here, the Dravo
        // row would pass without starting anything.
        if (c.startedBefore) COptExcel::InitExcelApp();
        else COptExcel::ReleaseExcelApp();
        CDlgMESSetting page;
        CMultiCfg cfg = MesRecord();
        page.LoadSetting(cfg);
        // MesRecord has MES on, so the click happens just in the "mes off" row. The type combo is
        // then disabled, but setCurrentText still works from code, and the save must write the
        // type all the same.
        if (page.EnableCheck()->isChecked() != c.enable) page.EnableCheck()->click();
        page.TypeCombo()->setCurrentText(c.type);
        page.FirstBootCombo()->setCurrentText("Erase");
        page.BreakpointCheck()->setChecked(false);
        // The record still holds "Verify" and a set breakpoint flag at this point, so the values
        // checked below can come from nowhere but the controls.
        EXPECT_EQ(page.SaveSetting(cfg), 1);
        EXPECT_EQ(cfg.MES.MESEn, c.enable ? 1 : 0);
        EXPECT_EQ(cfg.MES.MESBkEn, 0);
        EXPECT_STREQ(cfg.MES.MESManu.GetString(), c.type);
        EXPECT_STREQ(cfg.MES.MESFirstBoot.GetString(), "Erase");
        EXPECT_EQ(COptExcel::IsExcelStarted(), c.startedAfter);
    }
}

TEST_F(MesSetting, AnUnknownTypeLeavesNoSelectionNeedsNoSettingsAndIsKeptOnSave)
{
    support::MsgBoxRecorder boxes;
    CDlgMESSetting page;
    CMultiCfg cfg = MesRecord();
    cfg.MES.MESManu = "Acme MES";
    page.LoadSetting(cfg);
    // No item starts with "Acme MES", so the combo has no selection and its text is empty. The
    // Setting button must then answer with a message and open no dialog.
    EXPECT_EQ(page.TypeCombo()->currentIndex(), -1);
    page.SettingButton()->click();
    EXPECT_EQ(boxes.Texts(), std::vector<std::string>{CDlgMESSetting::kNoSettings});
    // An empty type would stop the next start's settings load.
    page.SaveSetting(cfg);
    EXPECT_STREQ(cfg.MES.MESManu.GetString(), "Acme MES");
}

TEST_F(MesSetting, SettingOpensTheDialogOfTheShownTypeAndOkKeepsItsValuesUntilSave)
{
    support::MsgBoxRecorder boxes;
    CDlgMESSetting page;
    CMultiCfg cfg = MesRecord();
    page.LoadSetting(cfg);
    // Not saved yet: the combo decides.
    page.TypeCombo()->setCurrentText("Dravo");
    // The lambda runs while click() is still waiting for the dialog, so it can fill this local by
    // reference. It collects the object name, the title, the bar code path and the retry count,
    // which gives "189 Dravo Setting /dravo/bar.xlsx 5".
    QString seen;
    OnTypeDialog(page, [&](CDlgMesTypeSetting* d) {
        seen = d->objectName() + " " + d->windowTitle() + " " + d->Field(1172)->text() + " " + d->Field(1214)->text();
        d->Field(1176)->setText("/new/dravo");
        d->Field(1215)->setText("9");
        d->OnOK();
    });
    page.SettingButton()->click();
    EXPECT_EQ(seen, "189 Dravo Setting /dravo/bar.xlsx 5");
    // Values() is the page's working copy. OK in a type dialog writes there, and SaveSetting later
    // carries the copy into the record.
    EXPECT_STREQ(page.Values().DravoProjPath.GetString(), "/new/dravo");
    EXPECT_STREQ(cfg.MES.DravoProjPath.GetString(), "/dravo");   // the record waits for the save

    // Cancel brings nothing back.
    page.TypeCombo()->setCurrentText("Excel MES");
    OnTypeDialog(page, [&](CDlgMesTypeSetting* d) {
        seen = d->objectName() + " " + d->windowTitle();
        d->Field(1172)->setText("/other.xlsx");
        d->reject();
    });
    page.SettingButton()->click();
    EXPECT_EQ(seen, "210 Excel MES Setting");
    EXPECT_STREQ(page.Values().BarCodeTable.GetString(), "/books/bar.xlsx");

    page.SaveSetting(cfg);
    EXPECT_STREQ(cfg.MES.DravoProjPath.GetString(), "/new/dravo");
    // The 9 was typed in the Dravo dialog. It outlives the change of type and the cancelled Excel
    // dialog, and is saved although the combo now shows "Excel MES".
    EXPECT_EQ(cfg.MES.DravoDelay, 9);
    EXPECT_STREQ(cfg.MES.BarCodeTable.GetString(), "/books/bar.xlsx");
    EXPECT_EQ(boxes.Count(), 0u);
}

TEST_F(MesSetting, TypesWithTheirOwnWindowsGoThroughTheirInstalledDialog)
{
    support::MsgBoxRecorder boxes;
    CDlgMESSetting page;
    CMultiCfg cfg = MesRecord();
    page.LoadSetting(cfg);
    page.TypeCombo()->setCurrentText("Pelkor");
    page.SettingButton()->click();
    EXPECT_EQ(boxes.Texts(), std::vector<std::string>{"Pelkor settings are not available in this build"});
    QString opened;
    // The handler is installed by type name. It receives the page as parent and the working values
    // by reference, so what it changes is seen by the next save. The box count stays at 1 because
    // an installed handler replaces the message.
    page.SetTypeSetting("Standard MES", [&](QWidget* parent, MESCfg& values) {
        opened = parent->objectName();
        values.MESFirstBoot = "Erase";
    });
    page.TypeCombo()->setCurrentText("Standard MES");
    page.SettingButton()->click();
    EXPECT_EQ(opened, "187");
    EXPECT_EQ(boxes.Count(), 1u);
    page.SaveSetting(cfg);
    // The page's own combo has the last word over its own key.
    EXPECT_STREQ(cfg.MES.MESFirstBoot.GetString(), "Verify");
}

TEST_F(MesSetting, TypeDialogsCopyTheirFiveValuesBothWays)
{
    struct Case {
        const char* title;
        std::function<CDlgMesTypeSetting*()> make;
        // Pointers to members let the same checks run over both dialogs, although each stores its
        // five values under different keys of MESCfg.
        CString MESCfg::*bar;
        CString MESCfg::*soft;
        CString MESCfg::*root;
        int MESCfg::*tries;
        int MESCfg::*delay;
        bool clearButton;
    };
    const Case cases[] = {
        {"Excel MES Setting", [] { return new CDlgExcelMesSetting; }, &MESCfg::BarCodeTable, &MESCfg::SoftCodeTable,
         &MESCfg::ProjRootPath, &MESCfg::TryWhenFailed, &MESCfg::Delay, true},
        {"Dravo Setting", [] { return new CDlgDravoSetting; }, &MESCfg::DravoBarCode, &MESCfg::DravoSoftCode,
         &MESCfg::DravoProjPath, &MESCfg::DravoTryWhenFailed, &MESCfg::DravoDelay, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        // The table holds makers and not dialogs, so each dialog is built inside the loop, after
        // SetUp has made the application. The maker returns a bare pointer and the unique_ptr
        // takes ownership.
        std::unique_ptr<CDlgMesTypeSetting> d(c.make());
        const CMultiCfg cfg = MesRecord();
        d->LoadSetting(cfg.MES);
        EXPECT_EQ(d->Field(1172)->text().toStdString(), (cfg.MES.*c.bar).GetString());
        EXPECT_EQ(d->Field(1174)->text().toStdString(), (cfg.MES.*c.soft).GetString());
        EXPECT_EQ(d->Field(1176)->text().toStdString(), (cfg.MES.*c.root).GetString());
        EXPECT_EQ(d->Field(1214)->text().toInt(), cfg.MES.*c.tries);
        EXPECT_EQ(d->Field(1215)->text().toInt(), cfg.MES.*c.delay);
        EXPECT_EQ(d->Button(1292) != nullptr, c.clearButton);
        // A path outside ASCII must survive the way from UTF-8 through QString into CString. The
        // -1 below shows that the retry count is signed.
        d->Field(1172)->setText(QString::fromUtf8("/条码/b.xlsx"));
        d->Field(1214)->setText("-1");
        MESCfg out;
        // The target starts empty, so a key found filled was written by this call. The delay was
        // not edited and must come through as loaded: 2 for Excel, 7 for Dravo.
        d->SaveSetting(out);
        EXPECT_EQ(std::string((out.*c.bar).GetString()), "/条码/b.xlsx");
        EXPECT_EQ(out.*c.tries, -1);
        EXPECT_EQ(out.*c.delay, cfg.MES.*c.delay);
        // Only the dialog's own five keys.
        EXPECT_TRUE(out.MESManu.IsEmpty());
    }
}

TEST_F(MesSetting, BrowseButtonsFillTheirFieldAndARetryFieldMustHoldAnInteger)
{
    support::MsgBoxRecorder boxes;
    CDlgExcelMesSetting d;
    d.LoadSetting(MesRecord().MES);
    std::vector<int> asked;
    // The chooser answers in place of the file and folder dialogs. It gets the button's id and the
    // field's current text, and an empty answer means cancel. So 1173 turns "/books/bar.xlsx" into
    // "/books/bar.xlsx.new", while 1175 leaves its field alone.
    d.SetChooser([&](QWidget*, int button, const QString& current) {
        asked.push_back(button);
        if (button == 1175) return QString();   // the operator cancelled
        return button == 1177 ? QString("/chosen/root") : current + ".new";
    });
    d.Button(1173)->click();
    d.Button(1175)->click();
    d.Button(1177)->click();
    EXPECT_EQ(asked, (std::vector<int>{1173, 1175, 1177}));
    EXPECT_EQ(d.Field(1172)->text(), "/books/bar.xlsx.new");
    EXPECT_EQ(d.Field(1174)->text(), "/books/soft.xlsx");
    EXPECT_EQ(d.Field(1176)->text(), "/chosen/root");

    // The dialog has to be shown first, because visibility is how the checks below tell a refused
    // OK from an accepted one.
    d.show();
    d.Field(1215)->setText("");
    d.OnOK();
    EXPECT_TRUE(d.isVisible());
    EXPECT_EQ(boxes.Texts(), std::vector<std::string>{CDlgMesTypeSetting::kNotInteger});
    d.Field(1215)->setText("4");
    d.OnOK();
    EXPECT_FALSE(d.isVisible());
    EXPECT_EQ(d.result(), QDialog::Accepted);
}

TEST_F(MesSetting, ClearingTheWorkOrderDeletesTheBreakpointAfterYes)
{
    support::TempDir dir("mesclear");
    // The program folder is shared by the whole process, so the old value is put back at the end.
    // The checks in between are EXPECTs, which do not leave the function early.
    const std::string saved = AppDir();
    SetAppDir(dir.str());
    std::filesystem::create_directories(dir / "stamp");
    const std::string file = dir / "stamp/MESBK.abk";
    support::WriteFile(file, "break point");
    CDlgExcelMesSetting d;
    {
        // The block ends this recorder, which answers No, before the loop installs one that
        // answers Yes.
        support::MsgBoxRecorder no(IDNO);
        d.Button(1292)->click();
        EXPECT_EQ(no.Texts(), std::vector<std::string>{CDlgExcelMesSetting::kAskClear});
        EXPECT_TRUE(std::filesystem::exists(file));
    }
    // Both rounds expect the same question and the same confirmation, so a breakpoint that is
    // already gone counts as cleared and not as an error.
    for (int round = 0; round < 2; ++round) {   // the second time there is no file
        support::MsgBoxRecorder yes(IDYES);
        d.Button(1292)->click();
        EXPECT_EQ(yes.Texts(), (std::vector<std::string>{CDlgExcelMesSetting::kAskClear, CDlgExcelMesSetting::kCleared}));
        EXPECT_FALSE(std::filesystem::exists(file));
    }
    SetAppDir(saved);
}
