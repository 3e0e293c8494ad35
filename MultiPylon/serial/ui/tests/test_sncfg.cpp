// "Serial Number Config" offscreen with the test generator: the generator
// list, Save to an SNC file and Load, the record dump, Get SER, user mode,
// the range refusals and another chip's SNC file, SNDB's verification
// counter; then the two settings pages.
#include "serial/ui/CDlgGenerateSNDB.h"
#include "serial/ui/CDlgSNCfg.h"
#include "serial/ui/CDlgSNCfgSetting.h"
#include "serial/ui/CDlgSNModeSave.h"
#include "serial/ui/CDlgSNQuery.h"
#include "serial/ui/CDlgUIDLogSetting.h"
#include "serial/ui/CSNCfgView.h"

#include "common/CMultiCfg.h"
#include "common/CSerial.h"
#include "common/platform/AppDir.h"
#include "serial/CMultiChipSN.h"
#include "serial/CSNClientMng.h"
#include "sngen/SnPlugTestBlob.h"
#include "support/MsgBoxRecorder.h"
#include "support/ShellTestSupport.h"
#include "support/ProgramFolderCopy.h"
#include "support/TempDir.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>

#include <gtest/gtest.h>

#include <filesystem>

namespace {

// Qt keeps references to argc and argv for the life of the application object, so they are static
// and not locals of the call. The object is never deleted, which lets later tests reuse it.
QApplication* App()
{
    static int argc = 1;
    static char name[] = "serial_ui_tests";
    static char* argv[] = {name, nullptr};
    // One application object per process, shared by every file of the program.
    static QApplication* app = qApp ? qApp : new QApplication(argc, argv);
    return app;
}

// Gives each test a fresh host and configuration over a temporary program folder with generators.
// The controls are looked up by object name: in the main dialog 1135 is the generator list, 1136
// the start, 1137 the total, 1156 the index to program and 1155 the chip name.
struct SNCfg : ::testing::Test {
    void SetUp() override
    {
        // Widgets can't be created before the application object exists, so this comes ahead of
        // any dialog.
        App();
        ASSERT_TRUE(support::UseFolderWithGenerators(dir.str()));
        host.SetChipName("CHIP_A");
    }
    // Replaces the file picker and the file opener, so no desktop window or program starts. Both
    // lambdas read the fixture when they are called, so a test may set pick after the dialog is
    // made, but the dialog must not outlive the fixture.
    std::unique_ptr<CDlgSNCfg> Dialog(SNCfgProject project = {})
    {
        auto dlg = std::make_unique<CDlgSNCfg>(host, cfg, project);
        dlg->pickFile = [this](bool, const QString&) { return pick; };
        dlg->openFile = [this](const QString& f) { opened.push_back(f.toStdString()); };
        return dlg;
    }
    // The question of a Save answered "Save in extern file", path, Ok.
    std::unique_ptr<shelltest::ModalAnswerer> SaveInto(const std::string& path)
    {
        // The caller has to keep the returned object alive while OnSave runs, since the question
        // is modal and is answered from inside that call. The path is captured by value, so it
        // does not depend on the caller's string.
        return std::make_unique<shelltest::ModalAnswerer>([path](QWidget* top) {
            auto* save = qobject_cast<CDlgSNModeSave*>(top);
            // Another top-level window, such as the dialog under test, is not the question and is
            // reported as unanswered.
            if (!save) return false;
            save->findChild<QRadioButton*>("1154")->setChecked(true);
            save->findChild<QLineEdit*>("1124")->setText(QString::fromStdString(path));
            save->OnOk();
            return true;
        });
    }
    // Null when no child has both the id and the type; Set does not test for that, so a wrong id
    // crashes the test there.
    template <class W> W* Child(QWidget* w, const char* id) { return w->findChild<W*>(id); }
    void Set(CDlgSNCfg& d, const char* id, const QString& text) { Child<QLineEdit>(&d, id)->setText(text); }

    CMultiChipSN host;
    CMultiCfg cfg;
    support::TempDir dir{"sncfg"};
    QString pick;
    std::vector<std::string> opened;
};

} // namespace

TEST_F(SNCfg, ComboHoldsDisableAndTheGeneratorsOnly)
{
    auto dlg = Dialog();
    auto* combo = Child<QComboBox>(dlg.get(), "1135");
    ASSERT_NE(combo, nullptr);
    EXPECT_EQ(combo->itemText(0), "Disable");
    QStringList names;
    // Starts at 1 because item 0 is "Disable", checked above.
    for (int i = 1; i < combo->count(); ++i) names << combo->itemText(i);
    for (const char* name : {"SnPlugTest", "SnPlugQrw", "SnPlugZv"}) EXPECT_TRUE(names.contains(name)) << name;
    // These names must stay out of the list although the test folder is the one set up with
    // generators.
    for (const char* name : {"NumRuleAes", "NumRuleMd5", "NumRuleDemo", "SnPlugTestWin"}) {
        EXPECT_FALSE(names.contains(name)) << name;
    }
    // The first dialog goes before the program folder is switched, as both dialogs work on the
    // same host.
    dlg.reset();

    // An empty sngen folder: "Disable" alone, and Save wants a generator.
    support::TempDir bare("sncfgbare");
    std::filesystem::create_directories(bare / "sngen");
    SetAppDir(bare.str());
    support::MsgBoxRecorder boxes;
    auto empty = Dialog();
    EXPECT_EQ(Child<QComboBox>(empty.get(), "1135")->count(), 1);
    // With "Disable" as the sole entry, the box appears before any question about where to save,
    // so no answerer is needed.
    empty->OnSave();
    EXPECT_EQ(boxes.Texts(), std::vector<std::string>{"Sorry, Please select a sn generator first"});
}

TEST_F(SNCfg, SavesToAnSncFileAndLoadsItBack)
{
    support::MsgBoxRecorder boxes;
    auto dlg = Dialog();
    Child<QComboBox>(dlg.get(), "1135")->setCurrentText("SnPlugTest");
    ASSERT_TRUE(host.IsBound());
    // Choosing a generator in the list is enough to bind it and to put its settings window on the
    // view's canvas; no separate call is made.
    EXPECT_NE(dlg->View()->Canvas()->findChild<QWidget*>("SnPlugTestSettings"), nullptr);
    Set(*dlg, "1136", "10");
    Set(*dlg, "1137", "50");
    Set(*dlg, "1156", "12");
    // Differs from the CHIP_A given in SetUp, so the later checks can tell the edited name from
    // the initial one.
    Set(*dlg, "1155", "CHIP_B");

    const std::string snc = dir / "batch.snc";
    // Has to exist before OnSave, which blocks until its question is answered.
    const auto answer = SaveInto(snc);
    dlg->OnSave();
    EXPECT_EQ(answer->answered, 1);
    ASSERT_EQ(boxes.Texts(), std::vector<std::string>{"Save SN config successfully"});
    EXPECT_TRUE(std::filesystem::exists(snc));
    EXPECT_EQ(host.GetSNCPath(), CString(snc));

    // Another generator clears the indexes but keeps the chip name; Load
    // brings the file's configuration back.
    Child<QComboBox>(dlg.get(), "1135")->setCurrentText("SnPlugTestLean");
    EXPECT_EQ(host.GetStart(), 1u);
    EXPECT_EQ(host.GetChipName(), CString("CHIP_B"));
    ASSERT_EQ(dlg->LoadFromFile(snc), 0);
    EXPECT_EQ(Child<QComboBox>(dlg.get(), "1135")->currentText(), "SnPlugTest");
    EXPECT_EQ(host.GetGeneratorName(), CString("SnPlugTest"));
    EXPECT_EQ(Child<QLineEdit>(dlg.get(), "1136")->text(), "10");
    EXPECT_EQ(Child<QLineEdit>(dlg.get(), "1137")->text(), "50");
    EXPECT_EQ(Child<QLineEdit>(dlg.get(), "1156")->text(), "12");
    EXPECT_EQ(Child<QLineEdit>(dlg.get(), "1155")->text(), "CHIP_B");
}

// A Save that is refused (its file held by another program) changes
// nothing of the host's numbering: start, total, index to program and
// queue are as they were, and its file is not named.
TEST_F(SNCfg, ARefusedSaveChangesNothing)
{
    support::MsgBoxRecorder boxes;
    auto dlg = Dialog();
    Child<QComboBox>(dlg.get(), "1135")->setCurrentText("SnPlugTest");
    ASSERT_TRUE(host.IsBound());
    // A known numbering to compare with: start 1 and total 100 give the end index 101, one past
    // the last number.
    ASSERT_TRUE(host.SetRange(1, 100, 7));
    const std::string snc = dir / "held.snc";
    // A second host holding the file stands in for the other program.
    CMultiChipSN other;
    ASSERT_EQ(other.HoldSNCFile(CString(snc)), 1);
    // These values are valid together (2 + 500 = 502, and 300 lies inside), so the held file is
    // the reason left for the refusal. Had they reached the host, the end index would be 502 and
    // not 101.
    Set(*dlg, "1136", "2");
    Set(*dlg, "1137", "500");
    Set(*dlg, "1156", "300");
    const auto answer = SaveInto(snc);
    dlg->OnSave();
    EXPECT_EQ(answer->answered, 1);
    ASSERT_FALSE(boxes.Texts().empty());
    // Looks at the last box only, so an earlier message in the same save would not fail the test.
    EXPECT_EQ(boxes.Texts().back(), "Save SN config failed");
    EXPECT_EQ(host.GetStart(), 1u);
    EXPECT_EQ(host.GetTotal(), 100u);
    EXPECT_EQ(host.GetProgramIndex(), 7u);
    EXPECT_EQ(host.GetEndIndex(), 101u);
    EXPECT_TRUE(host.GetSNCPath().IsEmpty());
}

// SNDB opens the batch dialog for the dialog's total and sets the
// verification client's counter to that total first.
TEST_F(SNCfg, SNDBSetsTheVerificationCounterToTheBatchTotal)
{
    support::MsgBoxRecorder boxes;
    auto dlg = Dialog();
    Child<QComboBox>(dlg.get(), "1135")->setCurrentText("SnPlugTest");
    Set(*dlg, "1136", "1");
    Set(*dlg, "1137", "40");
    // The client is shared by the whole process, so a value other than 40 is planted first;
    // without it a 40 left over from elsewhere could pass.
    CSNClientMng::GetInstance().m_verifyCounter = 7;
    uint32_t counterWhileOpen = 0;
    shelltest::ModalAnswerer answer([&](QWidget* top) {
        auto* batch = qobject_cast<CDlgGenerateSNDB*>(top);
        if (!batch) return false;
        // Sampled while the batch dialog is open, which proves the counter is set before the
        // dialog and not after it closes.
        counterWhileOpen = CSNClientMng::GetInstance().m_verifyCounter.load();
        batch->reject();   // refused while the batch is still being prepared
        // Counts as answered only once the dialog has really closed. A reject that is refused
        // during preparation leaves it visible and gives false, so the attempt has to be repeated.
        return !batch->isVisible();
    });
    dlg->OnSNDB();
    EXPECT_EQ(answer.answered, 1);
    EXPECT_EQ(counterWhileOpen, 40u);
    EXPECT_EQ(CSNClientMng::GetInstance().m_verifyCounter.load(), 40u);
}

TEST_F(SNCfg, GetSerWritesTheExportAndKeepsTheBreakPointFile)
{
    support::MsgBoxRecorder boxes;
    // The host is set up without a dialog here: generator, settings, preparation, range, in that
    // order, before the SNC file is saved.
    ASSERT_EQ(host.LoadSNGenerator("SnPlugTest"), 1);
    const auto blob = sngen::TestBlob().Bytes();
    ASSERT_EQ(host.SetSettingsBlob(blob.data(), uint32_t(blob.size())), 1);
    ASSERT_EQ(host.PrepareWindowless(""), 0);
    // Three numbers, 1 to 3, with programming starting at the first.
    ASSERT_TRUE(host.SetRange(1, 3, 1));
    const std::string snc = dir / "keep.snc";
    ASSERT_EQ(host.SaveSNCFile(snc), 1);
    // Made after the host is configured, so the dialog has to take up the generator and range it
    // finds there.
    auto dlg = Dialog();
    // Given without an extension; the checks below expect numbers.ser, so the export adds it.
    pick = QString::fromStdString(dir / "numbers");
    dlg->OnGetSER();
    ASSERT_EQ(boxes.Texts(), std::vector<std::string>{"Save SER file successfully"});
    EXPECT_TRUE(std::filesystem::exists(dir / "numbers.ser"));
    EXPECT_EQ(opened, std::vector<std::string>{dir / "numbers.ser"});
    // The break point still goes to the SNC file.
    EXPECT_EQ(host.GetSNCPath(), CString(snc));
}

TEST_F(SNCfg, RangeAndSumRefusalsKeepTheDialogOpen)
{
    support::MsgBoxRecorder boxes;
    auto dlg = Dialog();
    Child<QComboBox>(dlg.get(), "1135")->setCurrentText("SnPlugTest");
    // Each row breaks one rule: index 0 lies below start 1; 99999999 + 2 = 100000001 reaches the
    // limit of 100000000; start 0 is outside 1 to 99999999.
    struct Case { const char *start, *total, *index, *box; } cases[] = {
        {"1", "10", "0", "Sorry, The Index to Program must larger than Start Index"},
        {"99999999", "2", "99999999", "Sorry, The Start Index add the Total Number should less 100000000"},
        {"0", "10", "1", "Please enter an integer between 1 and 99999999."},
    };
    for (const Case& c : cases) {
        Set(*dlg, "1136", c.start);
        Set(*dlg, "1137", c.total);
        Set(*dlg, "1156", c.index);
        // Shown first, because a dialog that was never visible could not prove that reject left it
        // open.
        dlg->show();
        dlg->reject();
        EXPECT_TRUE(dlg->isVisible()) << c.box;
        ASSERT_FALSE(boxes.Texts().empty());
        // The recorder gathers boxes over the whole loop, so the last one belongs to this row.
        EXPECT_EQ(boxes.Texts().back(), c.box);
    }
    // An index to program beyond the end is taken (jobs stop there).
    Set(*dlg, "1136", "1");
    Set(*dlg, "1137", "10");
    Set(*dlg, "1156", "30");
    dlg->reject();
    EXPECT_FALSE(dlg->isVisible());
    EXPECT_EQ(host.GetProgramIndex(), 30u);
    EXPECT_EQ(host.GetEndIndex(), 11u);
}

TEST_F(SNCfg, UserModeOffersLoadAndConfirm)
{
    cfg.SNMode = 1;
    // The same mode in two languages; the caption follows CurLang, so a new dialog is built for
    // each.
    for (const auto& [lang, caption] : {std::pair{"english", "Confirm"}, std::pair{"Chinese", "确定"}}) {
        cfg.CurLang = lang;
        auto dlg = Dialog();
        // isVisible is false for any child of a hidden dialog, so without this the checks for
        // hidden buttons would pass for the wrong reason.
        dlg->show();
        EXPECT_EQ(Child<QPushButton>(dlg.get(), "2")->text(), QString::fromUtf8(caption));
        for (const char* hidden : {"1143", "1147", "1148", "1355"}) EXPECT_FALSE(Child<QPushButton>(dlg.get(), hidden)->isVisible());
        EXPECT_TRUE(Child<QPushButton>(dlg.get(), "1149")->isVisible());
        EXPECT_FALSE(Child<QComboBox>(dlg.get(), "1135")->isEnabled());
        EXPECT_FALSE(Child<QLineEdit>(dlg.get(), "1136")->isEnabled());
    }
}

TEST_F(SNCfg, AnotherChipsSncAnsweredNoLeavesTheHostCleared)
{
    ASSERT_EQ(host.LoadSNGenerator("SnPlugTest"), 1);
    ASSERT_EQ(host.PrepareWindowless(""), 0);
    // Renamed just before the save, so the file carries OTHER while the project below is for
    // CHIP_A.
    host.SetChipName("OTHER");
    const std::string snc = dir / "other.snc";
    ASSERT_EQ(host.SaveSNCFile(snc), 1);
    // Starts the load from an empty host, so what is found afterwards comes from the load.
    host.ClearSNConfig();

    SNCfgProject project;
    project.loaded = true;
    project.chipName = "CHIP_A";
    support::MsgBoxRecorder boxes;   // No
    auto dlg = Dialog(project);
    // Answering No is not an error: the result is 0 as for Yes, and only the host's state tells
    // them apart.
    ASSERT_EQ(dlg->LoadFromFile(snc), 0);
    ASSERT_EQ(boxes.Count(), 1u);
    EXPECT_EQ(boxes.Texts()[0],
              "The SNC belong to OTHER is not match with the project opened , Do you want to continue?");
    EXPECT_EQ(host.GetGeneratorName(), CString("Disable"));
    EXPECT_EQ(Child<QComboBox>(dlg.get(), "1135")->currentText(), "Disable");

    // Same file, same project and same dialog, so the changed outcome rests on the answer alone.
    support::MsgBoxRecorder yes(IDYES);
    ASSERT_EQ(dlg->LoadFromFile(snc), 0);
    EXPECT_EQ(host.GetGeneratorName(), CString("SnPlugTest"));
    EXPECT_EQ(Child<QComboBox>(dlg.get(), "1135")->currentText(), "SnPlugTest");
}

TEST(SNQuery, DumpShowsBytesUpTo256AndTheSumBeyond)
{
    // Writes the layout that DumpSNRecord reads. With cut, each group announces its full size but
    // lacks its last byte; a size of 0 must not be combined with it, since 0 - 1 wraps in unsigned
    // arithmetic.
    auto record = [](std::vector<uint32_t> sizes, bool cut) {
        CSerial s;
        s << uint32_t(sizes.size());
        for (uint32_t size : sizes) {
            s << uint64_t(0x1F0) << size;
            for (uint32_t i = 0; i < size - (cut ? 1 : 0); ++i) s << uint8_t(i);
        }
        return s;
    };
    QString out;
    // 256 is the largest size still printed byte by byte, and 257 below is the first to be summed.
    CSerial r256 = record({256}, false);
    ASSERT_EQ(CDlgSNQuery::DumpSNRecord(r256, out), 0);
    QStringList lines = out.split("\r\n", Qt::SkipEmptyParts);
    // The total line and the group line, 256 / 16 = 16 rows, and the closing rule. SkipEmptyParts
    // drops the empty piece after the final line end.
    ASSERT_EQ(lines.size(), 2 + 16 + 1);
    EXPECT_EQ(lines[0], "===================SN Total Group:1==================");
    EXPECT_EQ(lines[1], "<---Group1: StartAddress=0x1F0,Size=0x100---->");
    EXPECT_EQ(lines[2], "00 01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F ");
    EXPECT_EQ(lines.back(), "=====================================================");

    out.clear();
    CSerial r257 = record({257}, false);
    ASSERT_EQ(CDlgSNQuery::DumpSNRecord(r257, out), 0);
    lines = out.split("\r\n", Qt::SkipEmptyParts);
    // Total line, group line, one sum line and the closing rule. The sum is 255 * 256 / 2 = 32640,
    // or 0x7F80.
    ASSERT_EQ(lines.size(), 4);
    // 0 + 1 + ... + 255, then the 257th byte 0 (uint8 wraps).
    EXPECT_EQ(lines[2], "DataSize>256Bytes, Only Show ByteSum=0x00007F80");

    out.clear();
    // Announces 4 bytes but holds 3, so the total and group lines are written before the read
    // fails.
    CSerial cut = record({4}, true);
    EXPECT_EQ(CDlgSNQuery::DumpSNRecord(cut, out), -1);
    EXPECT_EQ(out.split("\r\n", Qt::SkipEmptyParts).size(), 2);   // the lines so far stay
}

TEST(SNCfgPages, DefaultsAndTheirControls)
{
    App();
    support::TempDir dir("snpages");
    CMultiCfg cfg;
    // The temporary folder is new and has no such file, and Load still gives 0, so the values
    // checked next are the defaults.
    ASSERT_EQ(cfg.Load(CString(dir / "MultiCfg.ini")), 0);
    CDlgSNCfgSetting sn;
    sn.LoadSetting(cfg);
    EXPECT_TRUE(sn.findChild<QCheckBox*>("1123")->isChecked());
    EXPECT_EQ(sn.findChild<QComboBox*>("1142")->currentText(), "Project");
    EXPECT_TRUE(sn.findChild<QRadioButton*>("1268")->isChecked());
    EXPECT_TRUE(sn.findChild<QRadioButton*>("1155")->isChecked());
    // Each control is moved off its default, so a value that SaveSetting failed to write would
    // show up below.
    sn.findChild<QRadioButton*>("1156")->setChecked(true);
    sn.findChild<QRadioButton*>("1153")->setChecked(true);
    sn.findChild<QComboBox*>("1142")->setCurrentText("File");
    sn.findChild<QCheckBox*>("1123")->setChecked(false);
    sn.SaveSetting(cfg);
    EXPECT_EQ(cfg.SNMode, 1);
    EXPECT_EQ(cfg.SNCfgInProjectHandle, 0);
    EXPECT_EQ(cfg.SaveSNCfg, CString("File"));
    EXPECT_EQ(cfg.BreakPoint, 0);

    // UID page: with printing off the mode radios and "No Swap" are closed,
    // and the mode saved still follows the radio.
    cfg.UIDEn = 0;
    cfg.UIDMODE = 2;
    cfg.EndType = 1;
    cfg.SwapUnit = 4;
    CDlgUIDLogSetting uid;
    uid.LoadSetting(cfg);
    EXPECT_FALSE(uid.findChild<QRadioButton*>("1350")->isEnabled());
    EXPECT_FALSE(uid.findChild<QCheckBox*>("1352")->isEnabled());
    EXPECT_FALSE(uid.findChild<QLineEdit*>("1353")->isEnabled());   // "No Swap" ticked
    EXPECT_TRUE(uid.findChild<QRadioButton*>("1351")->isChecked());
    // setChecked works on a disabled radio too, which is how the mode can change while printing is
    // off.
    uid.findChild<QRadioButton*>("1350")->setChecked(true);
    uid.SaveSetting(cfg);
    EXPECT_EQ(cfg.UIDMODE, 1);
    EXPECT_EQ(cfg.SwapUnit, 4);
    EXPECT_EQ(cfg.EndType, 1);
    // click, unlike setChecked, emits clicked and so runs the enable handler. It must come before
    // the click on "No Swap", because click does nothing on a disabled box.
    uid.findChild<QCheckBox*>("1349")->click();
    EXPECT_TRUE(uid.findChild<QCheckBox*>("1352")->isEnabled());
    // Unticks "No Swap", which EndType 1 had ticked, and that opens the swap edit.
    uid.findChild<QCheckBox*>("1352")->click();
    EXPECT_TRUE(uid.findChild<QLineEdit*>("1353")->isEnabled());
}
