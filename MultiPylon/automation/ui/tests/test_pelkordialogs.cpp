// The Pelkor MES dialogs offscreen, with and without a connector (one
// bound to the recording stand-in of PelkorLink in a folder of the test's
// own).
#include "automation/CMESPelkor.h"
#include "automation/ui/CDlgPelkorErrReport.h"
#include "automation/ui/CDlgPelkorLogin.h"
#include "automation/ui/CDlgPelkorProductInfo.h"
#include "automation/ui/CDlgPelkorSNScan.h"
#include "automation/ui/CDlgPelkorSetting.h"
#include "devlink/SITEINFO.h"

#include "support/MsgBoxRecorder.h"
#include "support/TempDir.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

namespace {

// Returns the running application, or makes the single one Qt allows. Its arguments are static
// because QApplication goes on using them after the constructor.
QApplication* App()
{
    if (!qApp) {
        static int argc = 1;
        static char name[] = "pelkordialogs";
        static char* argv[] = {name, nullptr};
        new QApplication(argc, argv);
    }
    return static_cast<QApplication*>(qApp);
}

// The dialogs name their child widgets after the decimal control id, so id 12 is looked up as
// "12". The result is null when no child has both that name and the type W.
template <class W> W* Control(QWidget& dialog, int id) { return dialog.findChild<W*>(QString::number(id)); }

// A connector over the recording stand-in, with its settings file.
struct Connector {
    // Lays out the folder first and creates the connector last, so that the settings file and the
    // plug-in are in place whenever it looks for them. Creation can yield null, which is why the
    // tests assert k.c before using it.
    Connector()
    {
        // The current type is the second of the two listed, so a dialog that simply showed the
        // first entry would be noticed. The other values are read back in the settings test, for
        // instance port 2121 and folder "proj".
        dir.File("mes/pelkor.ini", "[Main]\nLoopReport=2\nShowProduct=1\n[ProgType]\nTypeNum=2\nTypeName1=Flash\n"
                                   "TypeName2=Eeprom\nCurType=Eeprom\n[FTP]\nServer=ftp.example\nLoginName=mes\n"
                                   "Password=pw-9\nPort=2121\nSubDir=proj\n");
        std::filesystem::create_directories(dir.path / "thirdparty/pelkor");
        std::filesystem::copy_file(std::string(MP_TEST_PLUG_DIR) + "/PelkorDouble.so",
                                   dir.path / "thirdparty/pelkor/PelkorLink.so");
        c.reset(CreateMESPelkor(nullptr, dir.str().c_str(), dir / "key/protect.key"));
    }
    // The order of these members matters: dir is constructed before c and destroyed after it, so
    // the folder still exists while the connector shuts down.
    support::TempDir dir{"pelkorui"};
    std::unique_ptr<CMESPelkor> c;
};

// Keyboard focus belongs to the active window, and offscreen nobody clicks a window to activate
// it, so that is done by hand. The pending events are then processed, so that focusWidget() is
// already right when the caller asks.
void Show(QDialog& d)
{
    d.show();
    d.activateWindow();
    QApplication::setActiveWindow(&d);
    QApplication::processEvents();
}

// Sends Return to the widget that has the focus, as a scanner does after a code. The dialog itself
// gets the key when nothing is focused.
void Enter(QDialog& d)
{
    QWidget* target = QApplication::focusWidget() ? QApplication::focusWidget() : &d;
    QTest::keyClick(target, Qt::Key_Return);
}

} // namespace

TEST(PelkorDialogs, LoginRequiresBothFieldsThatFit)
{
    App();
    struct Case {
        QString op, station;
        const char* box;   // null: accepted
    } cases[] = {
        {"", "ST1", "请输入操作人员名"},
        {"alice", "", "请输入工位编号"},
        {"", "", "请输入操作人员名"},
        {QString(17, 'o'), "ST1", "Operator is longer than 16 characters"},
        {"alice", QString(17, 's'), "Station number is longer than 16 characters"},
        {QString(16, 'o'), "ST-01", nullptr},
    };
    // With both fields empty the operator is asked for first, as the third row shows. The length
    // limit is inclusive: 16 characters pass and 17 are refused, with a message that names the
    // field.
    for (const Case& c : cases) {
        support::MsgBoxRecorder boxes;
        CDlgPelkorLogin d;
        Control<QLineEdit>(d, CDlgPelkorLogin::IDC_OPERATOR)->setText(c.op);
        Control<QLineEdit>(d, CDlgPelkorLogin::IDC_STATION)->setText(c.station);
        d.OnOK();
        if (c.box) {
            ASSERT_EQ(boxes.Texts().size(), 1u);
            EXPECT_EQ(boxes.Texts()[0], c.box);
            // A refused OK leaves the result at its initial 0, which is also the value of
            // QDialog::Rejected.
            EXPECT_EQ(d.result(), 0);
        } else {
            EXPECT_EQ(boxes.Count(), 0u);
            EXPECT_EQ(d.result(), QDialog::Accepted);
            EXPECT_EQ(d.GetOperator().str(), c.op.toStdString());
            EXPECT_STREQ(d.GetStationNo().GetString(), "ST-01");
        }
    }
}

TEST(PelkorDialogs, ScannerEntersThreeCodesAndTheProductIsQueued)
{
    App();
    Connector k;
    ASSERT_TRUE(k.c);
    // The dialog takes the operator and the station from the connector and the alias from the
    // site, so these are set before it is built.
    k.c->SetOperator("alice");
    k.c->SetStationNo("ST-01");
    SITEINFO site;
    site.strAlias = "Site3";
    support::MsgBoxRecorder boxes;
    {
        CDlgPelkorSNScan d(k.c.get(), &site);
        Show(d);
        EXPECT_EQ(Control<QLineEdit>(d, CDlgPelkorSNScan::IDC_OPERATOR)->text(), "alice");
        EXPECT_EQ(Control<QLineEdit>(d, CDlgPelkorSNScan::IDC_STATION)->text(), "ST-01");
        EXPECT_EQ(Control<QLineEdit>(d, CDlgPelkorSNScan::IDC_ALIAS)->text(), "Site3");
        auto* combo = Control<QComboBox>(d, CDlgPelkorSNScan::IDC_TYPE);
        // The type list is hidden, yet it still carries the connector's current type from the
        // settings file.
        EXPECT_FALSE(combo->isVisible());
        EXPECT_EQ(combo->currentText(), "Eeprom");
        auto* sn = Control<QLineEdit>(d, CDlgPelkorSNScan::IDC_SN);
        EXPECT_EQ(QApplication::focusWidget(), sn);
        QTest::keyClicks(sn, "SN-0001");
        Enter(d);
        EXPECT_TRUE(d.isVisible());
        // The text goes to whatever has the focus and not to a named field, so the test also
        // proves that Return moved on from the serial number to the fixture, and then to the
        // second barcode. Return in that last field accepts the dialog.
        QTest::keyClicks(QApplication::focusWidget(), "FX-7");
        Enter(d);
        EXPECT_TRUE(d.isVisible());
        QTest::keyClicks(QApplication::focusWidget(), "B2");
        Enter(d);
        EXPECT_EQ(d.result(), QDialog::Accepted);
        EXPECT_STREQ(d.GetSN().GetString(), "SN-0001");
    }
    EXPECT_EQ(boxes.Count(), 0u);
    MESSiteInfo e;
    // Accepting the dialog stored the product under the site's alias, and a lookup with that alias
    // returns 1 and fills e.
    ASSERT_EQ(k.c->FindSiteInfoByAlias("Site3", e), 1);
    EXPECT_STREQ(e.sn.GetString(), "SN-0001");
    EXPECT_STREQ(e.toolCode.GetString(), "FX-7");
    EXPECT_STREQ(e.barcode2.GetString(), "B2");

    // The next product: the last values shown, the focus on the fixture
    // field, whose whole text a scan replaces.
    CDlgPelkorSNScan next(k.c.get(), &site);
    Show(next);
    EXPECT_EQ(Control<QLineEdit>(next, CDlgPelkorSNScan::IDC_SN)->text(), "SN-0001");
    auto* fixture = Control<QLineEdit>(next, CDlgPelkorSNScan::IDC_FIXTURE);
    EXPECT_EQ(fixture->text(), "FX-7");
    EXPECT_EQ(QApplication::focusWidget(), fixture);
    // Return on the fixture field with its old text unchanged is enough to move on. The second
    // barcode then arrives fully selected, so typing replaces "B2" and does not append to it.
    Enter(next);
    auto* bc2 = Control<QLineEdit>(next, CDlgPelkorSNScan::IDC_BARCODE2);
    EXPECT_EQ(QApplication::focusWidget(), bc2);
    EXPECT_EQ(bc2->selectedText(), "B2");
}

TEST(PelkorDialogs, ScanRefusesMissingAndOverlongCodes)
{
    App();
    struct Case {
        QString sn, fixture, bc2;
        const char* box;
    } cases[] = {
        {"", "FX", "", "SN不能为空, 请先输入或者用扫描枪扫描"},
        {"SN", "", "B2", "治具编码不能为空, 请先输入或者用扫描枪扫描"},
        {QString(65, 'S'), "FX", "", "SN is longer than 64 characters"},
        {"SN", QString(37, 'F'), "", "Tool code is longer than 36 characters"},
        {"SN", "FX", QString(65, 'B'), "Barcode 2 is longer than 64 characters"},
    };
    // The serial number and the fixture are required, while the second barcode may stay empty.
    // Each overlong text is one character over its limit: 65 against 64, 37 against 36 and 65
    // against 64.
    for (const Case& c : cases) {
        support::MsgBoxRecorder boxes;
        CDlgPelkorSNScan d(nullptr, nullptr);
        Show(d);
        Control<QLineEdit>(d, CDlgPelkorSNScan::IDC_SN)->setText(c.sn);
        Control<QLineEdit>(d, CDlgPelkorSNScan::IDC_FIXTURE)->setText(c.fixture);
        Control<QLineEdit>(d, CDlgPelkorSNScan::IDC_BARCODE2)->setText(c.bc2);
        // Return runs the checks from the last field; from an earlier one it would move the focus
        // on. The focus is therefore placed here before the key is sent.
        Control<QLineEdit>(d, CDlgPelkorSNScan::IDC_BARCODE2)->setFocus();
        Enter(d);
        ASSERT_EQ(boxes.Texts().size(), 1u);
        EXPECT_EQ(boxes.Texts()[0], c.box);
        EXPECT_TRUE(d.isVisible());
    }
    // Without a connector the fields start empty and OK closes all the same.
    CDlgPelkorSNScan d(nullptr, nullptr);
    Show(d);
    EXPECT_TRUE(Control<QLineEdit>(d, CDlgPelkorSNScan::IDC_SN)->text().isEmpty());
    Control<QLineEdit>(d, CDlgPelkorSNScan::IDC_SN)->setText("SN");
    Control<QLineEdit>(d, CDlgPelkorSNScan::IDC_FIXTURE)->setText("FX");
    Control<QLineEdit>(d, CDlgPelkorSNScan::IDC_BARCODE2)->setFocus();
    d.OnOK();
    EXPECT_EQ(d.result(), QDialog::Accepted);
}

TEST(PelkorDialogs, ProductInformationShowsEscapedLineBreaks)
{
    App();
    Connector k;
    ASSERT_TRUE(k.c);
    MESSiteInfo e;
    e.sn = "SN-1";
    e.siteAlias = "Site1";
    // The doubled backslashes make this six characters: a, backslash, r, backslash, n, b. The
    // dialog must turn the written-out pair into one real line break, so "a\nb" is shown.
    e.productInfo = "a\\r\\nb";
    k.c->AddSiteInfo(e);
    CDlgPelkorProductInfo d(k.c.get(), "Site1");
    EXPECT_EQ(d.SNText(), "SN-1");
    EXPECT_EQ(d.InfoText(), "a\nb");
    // An alias without an entry and a missing connector both leave the fields empty; neither is an
    // error.
    CDlgPelkorProductInfo other(k.c.get(), "Site2");
    EXPECT_TRUE(other.SNText().isEmpty());
    CDlgPelkorProductInfo none(nullptr, "Site1");
    EXPECT_TRUE(none.InfoText().isEmpty());
}

TEST(PelkorDialogs, ErrorReportAnswers)
{
    App();
    CDlgPelkorErrReport report;
    report.findChild<QPushButton*>("1")->click();
    EXPECT_EQ(report.GetResult(), CDlgPelkorErrReport::kReport);
    CDlgPelkorErrReport retry;
    retry.findChild<QPushButton*>(QString::number(CDlgPelkorErrReport::IDC_RETRY))->click();
    EXPECT_EQ(retry.GetResult(), CDlgPelkorErrReport::kRetry);
    CDlgPelkorErrReport closed;
    // The later action wins: Retry was chosen first, but closing the window afterwards sets the
    // answer back to report. A caller therefore gets kRetry just when the dialog ended through
    // that button.
    closed.findChild<QPushButton*>(QString::number(CDlgPelkorErrReport::IDC_RETRY))->click();
    closed.reject();   // the window closed after all
    EXPECT_EQ(closed.GetResult(), CDlgPelkorErrReport::kReport);
}

TEST(PelkorDialogs, SettingsGoIntoTheConnectorAndItsFile)
{
    App();
    // Without a connector: defaults, and nothing saved even after OK.
    CDlgPelkorSetting empty(nullptr);
    EXPECT_TRUE(Control<QLineEdit>(empty, CDlgPelkorSetting::IDC_SERVER)->text().isEmpty());
    EXPECT_EQ(Control<QSpinBox>(empty, CDlgPelkorSetting::IDC_LOOPREPORT)->value(), 0);
    empty.accept();
    // With no connector to write to, SaveSetting reports false even though the dialog was
    // accepted.
    EXPECT_FALSE(empty.SaveSetting());

    Connector k;
    ASSERT_TRUE(k.c);
    CDlgPelkorSetting d(k.c.get());
    // From here to the folder, the controls must show what the settings file gave the connector:
    // ShowProduct=1, LoopReport=2, CurType=Eeprom, Port=2121 and SubDir=proj.
    EXPECT_TRUE(Control<QCheckBox>(d, CDlgPelkorSetting::IDC_SHOWPRODUCT)->isChecked());
    EXPECT_EQ(Control<QSpinBox>(d, CDlgPelkorSetting::IDC_LOOPREPORT)->value(), 2);
    EXPECT_EQ(Control<QComboBox>(d, CDlgPelkorSetting::IDC_CURTYPE)->currentText(), "Eeprom");
    EXPECT_EQ(Control<QSpinBox>(d, CDlgPelkorSetting::IDC_PORT)->value(), 2121);
    EXPECT_EQ(Control<QLineEdit>(d, CDlgPelkorSetting::IDC_SUBDIR)->text(), "proj");
    auto* password = Control<QLineEdit>(d, CDlgPelkorSetting::IDC_PASSWORD);
    EXPECT_EQ(password->echoMode(), QLineEdit::Password);

    // Index 0 is "Flash", the first type listed in the file, so the type changes from "Eeprom".
    Control<QComboBox>(d, CDlgPelkorSetting::IDC_CURTYPE)->setCurrentIndex(0);
    Control<QCheckBox>(d, CDlgPelkorSetting::IDC_SHOWPRODUCT)->setChecked(false);
    Control<QLineEdit>(d, CDlgPelkorSetting::IDC_SERVER)->setText("10.0.0.9");
    password->setText("other-pw");
    Control<QLineEdit>(d, CDlgPelkorSetting::IDC_SUBDIR)->setText("newdir");
    d.accept();
    // The edited values are looked for after this call, in two places: first in the connector,
    // then in the file it writes.
    ASSERT_TRUE(d.SaveSetting());
    EXPECT_STREQ(k.c->GetCurType().GetString(), "Flash");
    EXPECT_EQ(k.c->GetShowProduct(), 0);
    EXPECT_STREQ(k.c->GetFtpPara().password.GetString(), "other-pw");
    EXPECT_STREQ(k.c->GetFtpPara().folder.GetString(), "newdir");
    const std::string ini = support::ReadFile(k.dir / "mes/pelkor.ini");
    EXPECT_NE(ini.find("Server=10.0.0.9"), std::string::npos);
    EXPECT_NE(ini.find("CurType=Flash"), std::string::npos);
    // The new password is in effect in the connector, but its plain text must not appear anywhere
    // in the file.
    EXPECT_EQ(ini.find("other-pw"), std::string::npos);
    EXPECT_NE(ini.find("SubDir=proj"), std::string::npos);   // the folder stays in memory only
}
