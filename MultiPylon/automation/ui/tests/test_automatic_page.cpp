// The Automatic settings page and its protocol dialogs, offscreen.
#include "automation/ui/CDlgAutomaticSetting.h"
#include "automation/ui/CDlgEProtocalSetting.h"
#include "automation/ui/CDlgHandlerLinkAutoSetting.h"
#include "automation/ui/CDlgSProtocalSetting.h"
#include "ui/CListCtrlST.h"
#include "common/platform/MsgBoxHook.h"
#include "support/MsgBoxRecorder.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>

namespace {

// Returns the process-wide QApplication, creating it on the first call if qApp is still null.
// Widgets cannot be built without one, so each test calls this before its first dialog.
QApplication* App()
{
    // QApplication keeps a reference to argc and the argv pointer for its whole life, so these
    // must be static; locals would dangle once this function returned.
    static int argc = 1;
    static char name[] = "automation_ui_tests";
    static char* argv[] = {name, nullptr};
    // One application object per process, shared by every file of the program.
    static QApplication* app = qApp ? qApp : new QApplication(argc, argv);
    return app;
}

// Runs once the next modal dialog is up.
void WhenModal(std::function<void(QWidget*)> act)
{
    // The timer can fire only while an event loop runs, so arm it before the call that opens the
    // dialog; the modal loop then delivers it. It is a single shot: if no modal widget is up after
    // 20 ms, act is dropped and not tried again.
    QTimer::singleShot(20, [act] {
        if (QWidget* top = QApplication::activeModalWidget()) act(top);
    });
}

// The common starting record. Tests rely on its numbers: port 5 must show as combo index 4, three
// sites make the next added row the fourth, and "PA-500" is the middle machine type, so both a
// wrong default and a change can be seen.
CMultiCfg Record()
{
    CMultiCfg cfg;
    cfg.AutoEn = 1;
    cfg.AutoScanAndConnect = 1;
    cfg.AutoProtocal = "HandlerLink";
    cfg.StopWhenErrorSequence = 3;
    cfg.HandlerLink.CommUartPort = 5;
    cfg.HandlerLink.CommTimeout = 1;
    cfg.HandlerLink.CommRetryCnt = 1;
    cfg.HandlerLink.CommRetryTimeWait = 1;
    cfg.HandlerLink.ProtocalNegotiationEn = 1;
    cfg.EProtocal.ComPort = 4;
    cfg.KProtocal.CommUartPort = 1;
    cfg.SiteMap = {{"Site01", "A"}, {"Site02", "B"}, {"Site03", "C"}};
    cfg.SProtocal.IPAddr = "127.0.0.1";
    cfg.SProtocal.Port = 1000;
    cfg.SProtocal.AllMachType = {"PA-200", "PA-500", "PA-800"};
    cfg.SProtocal.MachType = "PA-500";
    return cfg;
}

} // namespace

TEST(AutomaticPage, ProtocolTextsSelectAndSaveBack)
{
    App();
    struct Case {
        const char* configured;
        const char* shown;
        const char* saved;
    };
    // Covers an exact name, short or lower-case forms ("h", "sprot") that come back as the full
    // name, an unknown name that is shown and saved unchanged, and the empty text. A null saved
    // value marks the case that SaveSetting must refuse.
    const Case cases[] = {
        {"HandlerLink", "HandlerLink", "HandlerLink"}, {"h", "HandlerLink", "HandlerLink"},
        {"sprot", "SProtocal", "SProtocal"},           {"ModbusTCP", "ModbusTCP", "ModbusTCP"},
        // Stored empty, the settings would stop there at the next start:
        // refused, the operator told why.
        {"", "", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.configured);
        // Made anew for each case, so the count and texts checked below belong to this case alone.
        support::MsgBoxRecorder boxes{IDOK};
        CDlgAutomaticSetting page;
        CMultiCfg cfg = Record();
        cfg.AutoProtocal = c.configured;
        ASSERT_EQ(page.LoadSetting(cfg), 1);
        EXPECT_EQ(page.ProtocolCombo()->currentText().toStdString(), c.shown);
        CMultiCfg out;
        // A marker value: a refused save must leave the caller's record as it was, and "kept"
        // shows whether the protocol was written before the refusal.
        out.AutoProtocal = "kept";
        if (!c.saved) {
            EXPECT_EQ(page.SaveSetting(out), 0);
            EXPECT_EQ(boxes.Texts(), std::vector<std::string>{CDlgAutomaticSetting::kNoProtocol});
            EXPECT_STREQ(page.Refusal(), CDlgAutomaticSetting::kNoProtocol);
            EXPECT_EQ(out.AutoProtocal, CString("kept"));
            continue;
        }
        ASSERT_EQ(page.SaveSetting(out), 1);
        EXPECT_EQ(out.AutoProtocal, CString(c.saved));
        EXPECT_EQ(out.StopWhenErrorSequence, 3);
        EXPECT_EQ(out.AutoEn, 1);
        EXPECT_EQ(boxes.Count(), 0u);
    }
}

TEST(AutomaticPage, SiteMapRowsAddDeleteAndEdit)
{
    App();
    CDlgAutomaticSetting page;
    page.LoadSetting(Record());
    CListCtrlST* list = page.SiteList();
    ASSERT_EQ(list->rowCount(), 3);
    page.findChild<QPushButton*>("1164")->click();   // Add
    ASSERT_EQ(list->rowCount(), 4);
    // The new row continues both series: after Site01/A to Site03/C comes Site04/D.
    EXPECT_EQ(list->CellText(3, 0), CString("Site04"));
    EXPECT_EQ(list->CellText(3, 1), CString("D"));
    // The first row cannot be deleted; another can.
    list->m_curRow = 0;
    page.findChild<QPushButton*>("1161")->click();
    EXPECT_EQ(list->rowCount(), 4);
    // Row 2 is Site03. Once it is gone Site04 moves up from row 3 to row 2, which is the row the
    // edits below work on.
    list->m_curRow = 2;
    page.OnDeleteSite();
    EXPECT_EQ(list->rowCount(), 3);
    EXPECT_EQ(list->CellText(2, 0), CString("Site04"));
    // Two rows with one alias save as one entry holding the later name.
    const CString alias("Site01"), name("Z");
    CDlgAutomaticSetting::OnCellEdited(&page, 2, 0, &alias);
    CDlgAutomaticSetting::OnCellEdited(&page, 2, 1, &name);
    CDlgAutomaticSetting::OnCellEdited(&page, 2, 7, &name);   // other columns are ignored
    CMultiCfg out;
    page.SaveSetting(out);
    // The rows are now Site01/A, Site02/B and Site01/Z. The map is keyed by alias, so three rows
    // give two entries and row 2's Z replaces row 0's A.
    EXPECT_EQ(out.SiteMap, (std::map<CString, CString>{{"Site01", "Z"}, {"Site02", "B"}}));
}

TEST(AutomaticPage, AutomaticOffGreysTheRulesNotTheMap)
{
    App();
    CDlgAutomaticSetting page;
    page.LoadSetting(Record());
    auto* enable = page.findChild<QCheckBox*>("1157");
    enable->click();   // off
    for (const char* id : {"1158", "1159", "1165", "1124", "1348"})
        EXPECT_FALSE(page.findChild<QWidget*>(id)->isEnabled()) << id;
    // The site list and its add and delete buttons stay usable with automatic mode off, as the map
    // can be edited independently of the rules.
    for (const char* id : {"1163", "1164", "1161"}) EXPECT_TRUE(page.findChild<QWidget*>(id)->isEnabled()) << id;
    enable->click();
    EXPECT_TRUE(page.findChild<QWidget*>("1158")->isEnabled());
    // A stop count that is not a number keeps the record.
    support::MsgBoxRecorder boxes{IDOK};
    page.findChild<QLineEdit*>("1124")->setText("x");
    CMultiCfg out = Record();
    // 9 differs from the 3 loaded into the page, so the check after the refused save can tell an
    // untouched record from one rewritten with the loaded value.
    out.StopWhenErrorSequence = 9;
    EXPECT_EQ(page.SaveSetting(out), 0);
    EXPECT_EQ(out.StopWhenErrorSequence, 9);
    EXPECT_EQ(boxes.Count(), 1u);
}

TEST(AutomaticPage, PortComboFallsBackToCom1)
{
    App();
    // Ports 1 to 199 map to index port - 1, so 199 gives 198. Anything outside that range, here 0,
    // 200 and -3, selects index 0.
    const struct {
        int port;
        int index;
    } cases[] = {{1, 0}, {5, 4}, {199, 198}, {0, 0}, {200, 0}, {-3, 0}};
    for (const auto& c : cases) {
        CDlgEProtocalSetting dialog("EProtocal Setting", c.port);
        EXPECT_EQ(dialog.PortCombo()->currentIndex(), c.index) << c.port;
        // OK stores index + 1, so an out-of-range port does not survive: a dialog opened with 200
        // and accepted unchanged reports port 1.
        dialog.OnOK();
        EXPECT_EQ(dialog.Port(), c.index + 1);
    }
}

// The dialogs edit settings held by the page, and the caller's record is written only by
// SaveSetting at the end. Each WhenModal must be armed before its OnSetting, which returns once
// the armed action has closed the dialog.
TEST(AutomaticPage, ProtocolDialogsChangeThePageOnlyOnOk)
{
    App();
    support::MsgBoxRecorder boxes{IDOK};
    CDlgAutomaticSetting page;
    page.LoadSetting(Record());
    // HandlerLink: port 9, timeout 250, no negotiation, OK.
    WhenModal([](QWidget* top) {
        auto* d = qobject_cast<CDlgHandlerLinkAutoSetting*>(top);
        ASSERT_TRUE(d);
        EXPECT_EQ(d->windowTitle(), "HandlerLink Setting");
        EXPECT_EQ(d->PortCombo()->currentIndex(), 4);
        // Index 8 is port 9, as the combo starts at port 1.
        d->PortCombo()->setCurrentIndex(8);
        d->TimeoutEdit()->setText("250");
        d->findChild<QCheckBox*>("1345")->setChecked(false);
        d->findChild<QPushButton*>("1")->click();
    });
    page.OnSetting();
    // EProtocal: a change then Exit keeps the port.
    page.ProtocolCombo()->setCurrentIndex(3);
    WhenModal([](QWidget* top) {
        auto* d = qobject_cast<CDlgEProtocalSetting*>(top);
        ASSERT_TRUE(d);
        EXPECT_EQ(d->windowTitle(), "EProtocal Setting");
        // Index 0 would be port 1. Button "2" leaves without OK, so the final check still expects
        // port 4 from the record.
        d->PortCombo()->setCurrentIndex(0);
        d->findChild<QPushButton*>("2")->click();
    });
    page.OnSetting();
    // SProtocal: its own dialog, OK.
    page.ProtocolCombo()->setCurrentIndex(2);
    WhenModal([](QWidget* top) {
        auto* d = qobject_cast<CDlgSProtocalSetting*>(top);
        ASSERT_TRUE(d);
        EXPECT_EQ(d->windowTitle(), "SProtocal Settings");
        EXPECT_EQ(d->MachineCombo()->currentText(), "PA-500");
        d->AddressEdit()->setText("10.0.0.7");
        d->PortEdit()->setText("2000");
        // Index 2 is the last entry of AllMachType, "PA-800"; the dialog opened on index 1.
        d->MachineCombo()->setCurrentIndex(2);
        d->findChild<QPushButton*>("1")->click();
    });
    page.OnSetting();
    // None of the three known protocols may raise a message, which also makes the count of 1 below
    // belong to the unknown protocol alone.
    EXPECT_EQ(boxes.Count(), 0u);
    // A protocol of no known name has nothing to set.
    page.ProtocolCombo()->addItem("ModbusTCP");
    // The four built-in entries take indexes 0 to 3, so the added item is at 4.
    page.ProtocolCombo()->setCurrentIndex(4);
    page.OnSetting();
    EXPECT_EQ(boxes.Count(), 1u);
    EXPECT_EQ(boxes.Texts().back(), CDlgAutomaticSetting::kNoSetting);
    CMultiCfg out = Record();
    page.SaveSetting(out);
    EXPECT_EQ(out.HandlerLink.CommUartPort, 9);
    EXPECT_EQ(out.HandlerLink.CommTimeout, 250);
    EXPECT_EQ(out.HandlerLink.ProtocalNegotiationEn, 0);
    EXPECT_EQ(out.HandlerLink.CommRetryCnt, 1);
    EXPECT_EQ(out.EProtocal.ComPort, 4);
    EXPECT_EQ(out.SProtocal.IPAddr, CString("10.0.0.7"));
    EXPECT_EQ(out.SProtocal.Port, 2000);
    EXPECT_EQ(out.SProtocal.MachType, CString("PA-800"));
}
