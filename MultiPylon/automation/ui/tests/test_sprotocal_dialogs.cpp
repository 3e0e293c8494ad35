// The SProtocal dialogs (settings, handler task) and the HostLink setting
// dialog, offscreen. File and folder questions are answered through the
// dialogs' picker hooks, message boxes by the recorder.
#include "automation/ui/CDlgHostLinkSetting.h"
#include "automation/ui/CDlgSProtocalSetting.h"
#include "automation/ui/CDlgSProtocalTask.h"
#include "common/CMultiCfg.h"
#include "common/platform/AppDir.h"
#include "common/platform/IniFile.h"
#include "common/platform/MsgBoxHook.h"
#include "support/LogCapture.h"
#include "support/MsgBoxRecorder.h"
#include "support/TempDir.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>

#include <gtest/gtest.h>

#include <deque>
#include <filesystem>

#include <unistd.h>

using support::MsgBoxRecorder;
using support::ReadFile;
using support::TempDir;
using support::WriteFile;

namespace {

QApplication* App()
{
    static int argc = 1;
    static char name[] = "automation_ui_tests";
    static char* argv[] = {name, nullptr};
    // One application object per process, shared by every file of the program.
    static QApplication* app = qApp ? qApp : new QApplication(argc, argv);
    return app;
}

// A program folder of the test's own (MultiCfg.ini, mes/HostLink.ini).
class AutomationDialogs : public ::testing::Test {
protected:
    void SetUp() override
    {
        App();
        // The folder is set before a test builds a dialog, because the dialogs read their
        // remembered values from files under it as they are constructed.
        SetAppDir(dir.str());
    }
    // Controls are found by object name, which is the control id written as a string. A name that
    // is absent or belongs to another widget class gives null.
    QLineEdit* Edit(QWidget* w, const char* id) { return w->findChild<QLineEdit*>(id); }
    QCheckBox* Check(QWidget* w, const char* id) { return w->findChild<QCheckBox*>(id); }
    QPushButton* Button(QWidget* w, const char* id) { return w->findChild<QPushButton*>(id); }
    // Answers the dialog's file questions in order; an empty answer cancels.
    void Answer(CDlgSProtocalTask& d, std::deque<QString> answers)
    {
        // The queue is copied into the lambda, and mutable lets each call take one answer off it.
        // Once it is empty, further questions count as cancelled. The question itself goes into
        // asked as the mode plus the filter, such as "save HandlerTask(*.htask)".
        d.pickFile = [this, answers](bool save, const QString& filter) mutable {
            asked.push_back((save ? "save " : "open ") + filter.toStdString());
            QString a = answers.empty() ? QString() : answers.front();
            if (!answers.empty()) answers.pop_front();
            return a;
        };
    }

    TempDir dir{"sprotodlg"};
    MsgBoxRecorder boxes{IDOK};
    std::vector<std::string> asked;
};

// Which of the dialog's edits and checks are enabled, by id.
std::string Enabled(QWidget* d)
{
    // The ids are tested in this fixed order and joined by spaces, so an expected string must list
    // them in the same order. That is why 1318 stands last in both constants. An id without a
    // widget is left out, just like a disabled one.
    std::string out;
    for (const char* id : {"1310", "1309", "1311", "1312", "1313", "1314", "1129", "1308", "1080", "1081", "1317",
                           "1315", "1325", "1360", "1361", "1362", "1319", "1320", "1321", "1322", "1323", "1324",
                           "1318"}) {
        QWidget* w = d->findChild<QWidget*>(id);
        if (w && w->isEnabled()) out += std::string(out.empty() ? "" : " ") + id;
    }
    return out;
}

// These are the controls enabled while the three position checks are off. Ticking a check adds its
// own pair of fields, so 1319 to 1324 are not listed.
const char* const kCommand3Controls = "1317 1315 1325 1360 1361 1362 1318";
const char* const kCommand2Controls = "1310 1309 1311 1312 1313 1314 1129 1308 1080 1081 1318";

} // namespace

TEST_F(AutomationDialogs, SettingDialogLoadsSelectsAndSavesBack)
{
    SProtocalCfg cfg;
    cfg.IPAddr = "192.168.1.20";
    cfg.Port = 1000;
    cfg.AllMachType = {"PA-200", "PA-500", "pa-500", "PA-800"};
    cfg.MachType = "Pa-500";
    CDlgSProtocalSetting d;
    // Both LoadSetting and SaveSetting answer a null record with 0, and a record they used with 1.
    EXPECT_EQ(d.LoadSetting(nullptr), 0);
    ASSERT_EQ(d.LoadSetting(&cfg), 1);
    EXPECT_EQ(d.AddressEdit()->text(), "192.168.1.20");
    EXPECT_EQ(d.MachineCombo()->count(), 4);
    EXPECT_EQ(d.MachineCombo()->currentIndex(), 2);   // the last one equal in any case

    // Not a port: named, the dialog stays open and the record keeps its values.
    d.PortEdit()->setText("10x");
    d.OnOK();
    // Rejected is also the result of a dialog that has not been closed, so this shows that OK did
    // not accept.
    EXPECT_EQ(d.result(), QDialog::Rejected);
    ASSERT_EQ(boxes.Count(), 1u);
    EXPECT_EQ(boxes.Texts()[0], CDlgSProtocalSetting::kNotUnsigned);

    d.PortEdit()->setText("64100");
    d.AddressEdit()->setText("10.1");   // the address control always gives four numbers
    d.MachineCombo()->setCurrentIndex(3);
    d.OnOK();
    EXPECT_EQ(d.result(), QDialog::Accepted);
    // The save goes into a copy, so the checks see what SaveSetting wrote. The missing groups of
    // "10.1" are filled with zeros, which gives 10.1.0.0.
    SProtocalCfg out = cfg;
    ASSERT_EQ(d.SaveSetting(&out), 1);
    EXPECT_EQ(d.SaveSetting(nullptr), 0);
    EXPECT_EQ(out.IPAddr, CString("10.1.0.0"));
    EXPECT_EQ(out.Port, 64100);
    EXPECT_EQ(out.MachType, CString("PA-800"));

    // Without a machine type, or with one not offered: the first entry.
    for (const char* type : {"", "PA-999"}) {
        cfg.MachType = type;
        CDlgSProtocalSetting other;
        other.LoadSetting(&cfg);
        EXPECT_EQ(other.MachineCombo()->currentIndex(), 0) << type;
    }
}

TEST_F(AutomationDialogs, TaskDialogStartsWithTheRememberedExtensionAndCommand)
{
    struct Case {
        const char* ini;
        const char* ext;
        int command;
        int index;
    } cases[] = {
        {nullptr, "tsk", 3, 1},
        {"[SProtocal]\nAutoTaskFileExt=dat\nAutoTaskLoadCmd=2\n", "dat", 2, 0},
        {"[SProtocal]\nAutoTaskFileExt=\nAutoTaskLoadCmd=2\n", "tsk", 3, 1},   // empty: the defaults stay
        {"[SProtocal]\nAutoTaskLoadCmd=9\n", "tsk", 1, -1},
    };
    // An empty extension and an absent one differ. In the third row the empty value discards the
    // stored command 2 as well, so the dialog starts with "tsk" and 3. In the fourth the key is
    // absent: "tsk" is used, but the stored 9 is still read, matches no entry and becomes command
    // 1.
    for (const Case& c : cases) {
        // The file of the previous row would otherwise still be there, and the row without a file
        // has to find none.
        std::filesystem::remove(dir / "MultiCfg.ini");
        if (c.ini) {
            ASSERT_TRUE(WriteFile(dir / "MultiCfg.ini", c.ini));
        }
        CDlgSProtocalTask d;
        SCOPED_TRACE(c.ini ? c.ini : "no file");
        EXPECT_EQ(d.TaskFileExt(), c.ext);
        EXPECT_EQ(d.Command(), c.command);
        EXPECT_EQ(d.findChild<QComboBox*>("1359")->currentIndex(), c.index);
        // Command 1 enables the same controls as command 3; among the rows, command 2 alone has a
        // set of its own.
        EXPECT_EQ(Enabled(&d), c.command == 2 ? kCommand2Controls : kCommand3Controls);
    }
}

TEST_F(AutomationDialogs, Command2FromPickedFilesGivesItsTextLogsAndIsRemembered)
{
    support::LogCapture capture;
    CLogMsg log;
    CDlgSProtocalTask d;
    d.SetLogger(&log);
    // The list order is not the command number: index 0 is command 2 and index 1 is command 3.
    d.findChild<QComboBox*>("1359")->setCurrentIndex(0);
    EXPECT_EQ(d.Command(), 2);
    EXPECT_EQ(Enabled(&d), kCommand2Controls);
    // The answers are used up in click order: adapter, tray, a cancelled tape question, then the
    // tape. The folder and the extension are dropped, so "/lib/adapters/A1.Adp" becomes "A1" in
    // the command.
    Answer(d, {"/lib/adapters/A1.Adp", "/trays/T1.Try", "", "/reels/R1.Rel"});
    Button(&d, "1308")->click();
    Button(&d, "1080")->click();
    Edit(&d, "1313")->setText("old");
    Button(&d, "1081")->click();   // cancelled: the field is emptied
    EXPECT_EQ(Edit(&d, "1313")->text(), "");
    Button(&d, "1081")->click();
    EXPECT_EQ(asked, (std::vector<std::string>{"open Adapter Data(*.Adp);;All Files(*.*)",
                                               "open Tray Data(*.Try);;All Files(*.*)",
                                               "open Tape Data(*.Rel);;All Files(*.*)",
                                               "open Tape Data(*.Rel);;All Files(*.*)"}));
    Edit(&d, "1310")->setText("5");
    Check(&d, "1309")->setChecked(true);
    Edit(&d, "1314")->setText("3");
    Edit(&d, "1129")->setText("4");
    Button(&d, "1307")->click();
    ASSERT_EQ(d.result(), QDialog::Accepted);
    // The text reads: command 2, lot 5, adapter A1, tray T1, tape R1, tape-in 1, then position 3
    // and 4. The log lines below state the same values by name.
    EXPECT_EQ(d.GetTaskCommand(), CString("2,5,A1,T1,R1,1,3,4"));
    EXPECT_EQ(boxes.Count(), 0u);
    for (const char* line : {"****************Handler Task Setting**************", "Pass Lot:5", "Tape In:TRUE",
                             "Adapter Data:A1", "Tray Data:T1", "Tape Data:R1", "XPos:3, YPos:4"})
        EXPECT_TRUE(capture.Has(line, 0)) << line;
    EXPECT_EQ(IniGetString(CString(dir / "MultiCfg.ini"), "SProtocal", "AutoTaskLoadCmd"), CString("2"));
    EXPECT_EQ(IniGetString(CString(dir / "MultiCfg.ini"), "SProtocal", "AutoTaskFileExt"), CString("tsk"));
    // A new dialog reads the file that the accepted one wrote, so it starts with command 2 and not
    // with the default 3.
    CDlgSProtocalTask next;
    EXPECT_EQ(next.Command(), 2);
}

TEST_F(AutomationDialogs, Command3PositionsFollowTheirChecks)
{
    // The extension also decides the file question: with "job" stored, the picker must ask for
    // "*.job".
    ASSERT_TRUE(WriteFile(dir / "MultiCfg.ini", "[SProtocal]\nAutoTaskFileExt=job\nAutoTaskLoadCmd=3\n"));
    support::LogCapture capture;
    CLogMsg log;
    CDlgSProtocalTask d;
    d.SetLogger(&log);
    Answer(d, {"/tasks/a,1.job", "/tasks/line 1.job"});
    Button(&d, "1318")->click();
    Check(&d, "1360")->click();
    Check(&d, "1362")->click();
    // Check 1360 unlocks 1319 and 1320, and 1362 unlocks 1323 and 1324. 1361 stays off, so its
    // fields 1321 and 1322 remain disabled and are missing here.
    EXPECT_EQ(Enabled(&d), "1317 1315 1325 1360 1361 1362 1319 1320 1323 1324 1318");
    Check(&d, "1362")->click();
    EXPECT_FALSE(Edit(&d, "1323")->isEnabled());
    Check(&d, "1362")->click();
    for (auto [id, value] : {std::pair{"1315", "7"}, {"1319", "11"}, {"1320", "12"}, {"1323", "31"}, {"1324", "32"},
                             {"1325", "9"}})
        Edit(&d, id)->setText(value);
    // The picked path holds a comma: it would shift every later field.
    Button(&d, "1307")->click();
    EXPECT_NE(d.result(), QDialog::Accepted);
    ASSERT_EQ(boxes.Count(), 1u);
    EXPECT_NE(boxes.Texts()[0].find("Tsk Path must not contain ','"), std::string::npos);
    // The second answer replaces the refused path. It contains a space, which is allowed, because
    // fields are separated by commas alone.
    Button(&d, "1318")->click();
    Button(&d, "1307")->click();
    ASSERT_EQ(d.result(), QDialog::Accepted);
    EXPECT_EQ(asked[0], "open Task File(*.job);;All Files(*.*)");
    // After command, lot and path come three groups of switch, X and Y: supply 1,11,12, then OK
    // 0,0,0 because its check is off, then NG 1,31,32. The reel position 9 follows. The run of
    // commas at the end belongs to the command and must not be trimmed.
    EXPECT_EQ(d.GetTaskCommand(), CString("3,7,/tasks/line 1.job,1,11,12,0,0,0,1,31,32,9,,,,,,,"));
    for (const char* line : {"Pass Lot:7", "Task Path:/tasks/line 1.job", "Supply Start Position Set:YES, X:11, Y:12",
                             "OK Start Position Set:NO, X:0, Y:0", "NG Start Position Set:YES, X:31, Y:32",
                             "Reel Start Position:9", "**************************************************"})
        EXPECT_TRUE(capture.Has(line, 0)) << line;
}

TEST_F(AutomationDialogs, TaskFieldsThatAreNotNumbersOrCannotBeSentKeepTheDialogOpen)
{
    CDlgSProtocalTask d;
    d.findChild<QComboBox*>("1359")->setCurrentIndex(0);
    // Position fields take unsigned numbers, so "-1" is refused. It is corrected before the next
    // attempt, so that the comma in the tray name is what stops that one.
    Edit(&d, "1314")->setText("-1");
    Button(&d, "1307")->click();
    Edit(&d, "1314")->setText("1");
    Edit(&d, "1312")->setText("tray,2");
    Button(&d, "1307")->click();
    EXPECT_NE(d.result(), QDialog::Accepted);
    // A NUL can only come from a file; it is refused as well.
    const std::string nul = std::string("{\"CommandSelect\":2,\"TapeData\":\"r\\u0000x\"}");
    // The doubled backslash puts the JSON escape into the text, and parsing turns it into a real
    // NUL inside the value. Parsing itself succeeds with 0; the refusal comes later, at OK.
    ASSERT_EQ(d.ParseTaskFile(CString(nul)), 0);
    // The tray name is given a valid value, so that the tape data is what the third attempt
    // refuses.
    Edit(&d, "1312")->setText("tray2");
    Button(&d, "1307")->click();
    EXPECT_NE(d.result(), QDialog::Accepted);
    const auto texts = boxes.Texts();
    // Three refused attempts give exactly three boxes, one each and in the order of the attempts.
    ASSERT_EQ(texts.size(), 3u);
    EXPECT_EQ(texts[0], CDlgSProtocalTask::kNotUnsigned);
    EXPECT_NE(texts[1].find("Tray Data must not contain"), std::string::npos);
    EXPECT_NE(texts[2].find("Tape Data must not contain"), std::string::npos);
    // The command and the extension are remembered on an accepted OK, so after refusals alone the
    // settings file must not exist.
    EXPECT_FALSE(std::filesystem::exists(dir / "MultiCfg.ini"));
}

TEST_F(AutomationDialogs, SaveAndLoadTaskFiles)
{
    CDlgSProtocalTask d;
    d.findChild<QComboBox*>("1359")->setCurrentIndex(0);
    Edit(&d, "1310")->setText("5");
    Edit(&d, "1311")->setText("A1");
    // This field belongs to command 3 while command 2 is selected. The 44 must not turn up later,
    // when the saved file is loaded into a dialog that shows 8 there.
    Edit(&d, "1315")->setText("44");
    const std::string job = dir / "job";
    // The answers are a cancel, a path without an extension and a path in a folder that does not
    // exist. They lead to no message, to a save as "job.htask" and to the failure message.
    Answer(d, {"", QString::fromStdString(job), QString::fromStdString(dir / "none/x.htask")});
    d.SaveTaskFile();   // cancelled: nothing written, nothing said
    EXPECT_EQ(boxes.Count(), 0u);
    d.SaveTaskFile();
    d.SaveTaskFile();
    EXPECT_EQ(asked, (std::vector<std::string>(3, "save HandlerTask(*.htask)")));
    EXPECT_EQ(boxes.Texts(), (std::vector<std::string>{CDlgSProtocalTask::kSavePass, CDlgSProtocalTask::kSaveFail}));
    ASSERT_TRUE(std::filesystem::exists(job + ".htask"));
    EXPECT_EQ(ReadFile(job + ".htask"), d.Task().ToJson());

    // Loading into a dialog that shows command 3: the file's command 2
    // values come in, the command-3 ones shown stay.
    CDlgSProtocalTask other;
    Edit(&other, "1315")->setText("8");
    const std::string bad = dir.File("bad.htask", "{ not json");
    const std::string noCommand = dir.File("old.htask", R"({"Lot": 3, "TryData": "T9", "PassLotCmd3": 1})");
    const std::string five = dir.File("five.htask", R"({"CommandSelect": 5, "TaskPath": "/t.tsk", "Lot": 77})");
    // The recorder still holds the two messages of the saves above. Emptying it lets the list at
    // the end cover the loads alone.
    boxes.texts.clear();
    Answer(other, {"", QString::fromStdString(bad), QString::fromStdString(dir / "missing.htask"),
                   QString::fromStdString(job + ".htask"), QString::fromStdString(noCommand),
                   QString::fromStdString(five)});
    other.LoadTaskFile();   // cancelled
    EXPECT_EQ(boxes.Count(), 0u);
    other.LoadTaskFile();
    other.LoadTaskFile();
    // Broken JSON and a missing file both fail without touching the dialog, which keeps command 3
    // and the 8 typed before.
    EXPECT_EQ(other.Command(), 3);
    EXPECT_EQ(Edit(&other, "1315")->text(), "8");
    other.LoadTaskFile();
    EXPECT_EQ(other.Command(), 2);
    EXPECT_EQ(other.findChild<QComboBox*>("1359")->currentIndex(), 0);
    EXPECT_EQ(Edit(&other, "1310")->text(), "5");
    EXPECT_EQ(Edit(&other, "1311")->text(), "A1");
    EXPECT_EQ(Edit(&other, "1315")->text(), "8");
    EXPECT_EQ(Enabled(&other), kCommand2Controls);
    other.LoadTaskFile();   // without "CommandSelect": command 2
    EXPECT_EQ(other.Command(), 2);
    EXPECT_EQ(Edit(&other, "1310")->text(), "3");
    // A value that the file does not name is reset and not kept: "A1" from the previous load is
    // gone. The file's PassLotCmd3 has no effect, because a load for command 2 leaves the command
    // 3 fields alone.
    EXPECT_EQ(Edit(&other, "1311")->text(), "");
    EXPECT_EQ(Edit(&other, "1312")->text(), "T9");
    EXPECT_EQ(Edit(&other, "1315")->text(), "8");
    other.LoadTaskFile();   // command 5: no entry, command 1, sent as command 3
    EXPECT_EQ(other.findChild<QComboBox*>("1359")->currentIndex(), -1);
    EXPECT_EQ(other.Command(), 1);
    EXPECT_EQ(Enabled(&other), kCommand3Controls);
    // Command 5 takes the command 3 side of the file, so its "Lot" of 77 is ignored and the 3 from
    // the last load stays. On its own side a missing value becomes 0, which is why 1315 loses its
    // 8.
    EXPECT_EQ(Edit(&other, "1310")->text(), "3");
    EXPECT_EQ(Edit(&other, "1317")->text(), "/t.tsk");
    EXPECT_EQ(Edit(&other, "1315")->text(), "0");
    Button(&other, "1307")->click();
    EXPECT_EQ(other.GetTaskCommand(), CString("3,0,/t.tsk,0,0,0,0,0,0,0,0,0,0,,,,,,,"));
    // Five messages for six loads: the cancelled one is silent, the broken and the missing file
    // fail, and the other three pass.
    EXPECT_EQ(boxes.Texts(), (std::vector<std::string>{CDlgSProtocalTask::kLoadFail, CDlgSProtocalTask::kLoadFail,
                                                       CDlgSProtocalTask::kLoadPass, CDlgSProtocalTask::kLoadPass,
                                                       CDlgSProtocalTask::kLoadPass}));
}

TEST_F(AutomationDialogs, MachineTypesThatNeedTaskData)
{
    SProtocalCfg cfg;
    cfg.NeedTransTaskDataMachType = {"PA-200", "PA-500"};
    // The comparison is exact, unlike the machine list of the settings dialog: neither another
    // case nor a mere beginning such as "PA-5" counts as a match.
    for (auto [type, need] : {std::pair{"PA-500", true}, {"pa-500", false}, {"PA-5", false}, {"", false}}) {
        cfg.MachType = type;
        EXPECT_EQ(CDlgSProtocalTask::IsNeedTransTaskDataMachType(cfg), need) << type;
    }
}

TEST_F(AutomationDialogs, HostLinkSettingLoadsPicksAndSaves)
{
    const std::string ini = dir / "mes/HostLink.ini";
    struct Case {
        const char* devType;
        const char* shown;
    } cases[] = {{"zt47", "ZT4700"}, {"ZT4700C", "ZT4700C"}, {"XYZ", "ZT4100"}, {"", "ZT2300"}};
    // A stored type is matched by its beginning, regardless of case, so "zt47" shows "ZT4700". The
    // full "ZT4700C" must not stop at the shorter name. An unknown type falls back to "ZT4100",
    // which differs from the "ZT2300" shown when none is stored.
    for (const Case& c : cases) {
        ASSERT_TRUE(WriteFile(ini, std::string("[Config]\nDevType=") + c.devType + "\nPylonPath=/opt/pylon\n"));
        CDlgHostLinkSetting d;
        EXPECT_EQ(d.DevTypeCombo()->currentText().toStdString(), c.shown) << c.devType;
    }
    // Nothing in the file: the defaults, automation on.
    std::filesystem::remove(ini);
    {
        CDlgHostLinkSetting d;
        // The default path is the program folder with "/../Pylon" appended as text; it is not
        // resolved.
        EXPECT_EQ(d.PathEdit()->text().toStdString(), dir.str() + "/../Pylon");
        EXPECT_EQ(d.DevTypeCombo()->currentText(), "ZT2300");
        EXPECT_TRUE(d.AutomaticCheck()->isChecked());
        EXPECT_TRUE(d.ElectricCheck()->isEnabled());
    }

    ASSERT_TRUE(WriteFile(ini, "[Config]\nDevType=XYZ\nPylonPath=/opt/pylon\nAutomaticEn=1\n"
                               "ElectricInsertionCheck=1\nFileParserDefault=Binary\n"));
    CDlgHostLinkSetting d;
    std::vector<std::string> titles;
    std::deque<QString> answers{"", "/srv/pylon"};
    // The queue is taken from without a check for empty, so it must hold one answer for each click
    // on the folder button. Here there are two of each.
    d.pickFolder = [&](const QString& title, const QString&) {
        titles.push_back(title.toStdString());
        QString a = answers.front();
        answers.pop_front();
        return a;
    };
    d.findChild<QPushButton*>("1261")->click();   // cancelled: the old path stays
    EXPECT_EQ(d.PathEdit()->text(), "/opt/pylon");
    d.findChild<QPushButton*>("1261")->click();
    EXPECT_EQ(d.PathEdit()->text(), "/srv/pylon");
    // The parentheses matter: they build a vector of two equal titles, one for each time the
    // folder was asked for, including the cancelled one.
    EXPECT_EQ(titles, (std::vector<std::string>(2, CDlgHostLinkSetting::kFolderTitle)));
    // Automation off greys the inspection switch; its value is kept and saved.
    d.AutomaticCheck()->click();
    EXPECT_FALSE(d.ElectricCheck()->isEnabled());
    EXPECT_TRUE(d.ElectricCheck()->isChecked());
    d.DemoCheck()->setChecked(true);
    d.findChild<QPushButton*>("1")->click();
    ASSERT_EQ(d.result(), QDialog::Accepted);
    // Accepting the dialog and writing the file are separate steps, so the save is called here and
    // its result is 1 on success.
    ASSERT_EQ(d.SaveSetting(), 1);
    HostLinkSetting saved;
    saved.Load();
    // The file held "XYZ", but the save writes the entry that the combo showed in its place.
    EXPECT_EQ(saved.DevType, CString("ZT4100"));
    EXPECT_EQ(saved.PylonPath, CString("/srv/pylon"));
    EXPECT_EQ(saved.DemoEn, 1);
    EXPECT_EQ(saved.AutomaticEn, 0);
    EXPECT_EQ(saved.ElectricInsertionCheck, 1);
    // The test touches no control for this key. It must come through the load and the save
    // unchanged, and not fall back to a default.
    EXPECT_EQ(saved.FileParserDefault, CString("Binary"));
    EXPECT_EQ(boxes.Count(), 0u);

    // A folder that cannot be written: the save says so.
    if (geteuid() != 0) {
        std::filesystem::permissions(dir / "mes", std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
        EXPECT_EQ(d.SaveSetting(), 0);
        // Write permission is given back at once, because the entries of a folder without it
        // cannot be removed when the temporary folder is cleaned up.
        std::filesystem::permissions(dir / "mes", std::filesystem::perms::owner_all);
    }
}
