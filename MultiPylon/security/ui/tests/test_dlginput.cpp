// The batch-number and PIN dialogs on the offscreen platform, and the
// chip-key and key-release start-ups asking through them.
#include "security/ui/CDlgInput.h"
#include "security/ui/CDlgVerifyPIN.h"

#include "common/RemoteOutput.h"
#include "common/platform/AppDir.h"
#include "devlink/CDevMng.h"
#include "security/CSecuritySolution.h"
#include "support/LogCapture.h"
#include "support/MsgBoxRecorder.h"
#include "support/TempDir.h"

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {
QApplication& App()
{
    // QApplication keeps referring to argc and argv for its whole life, so these have to be
    // static.
    static int argc = 1;
    static char name[] = "security_ui_tests";
    static char* argv[] = {name, nullptr};
    // One application object per process, shared by every file of the program.
    static QApplication* app = qApp ? qApp : new QApplication(argc, argv);
    return *app;
}
} // namespace

TEST(DlgInput, EmptyTextIsRefusedBlanksAreNot)
{
    App();
    support::MsgBoxRecorder boxes;
    CDlgInput dialog;
    // Shown without exec, so the test goes on and drives the button itself; a click calls the
    // handler directly.
    dialog.show();
    dialog.OkButton()->click();
    EXPECT_TRUE(dialog.isVisible());
    ASSERT_EQ(boxes.Count(), 1u);
    EXPECT_EQ(boxes.Texts()[0], CDlgInput::kEmptyRefused);
    dialog.Edit()->setText("  ");
    dialog.OkButton()->click();
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(dialog.BatchNo(), CString("  "));
}

// Init blocks inside the modal dialog, so the operator's action is queued as a timer beforehand
// and runs in the dialog's own event loop. Three starts follow: confirmed, left with Esc, and
// without a window.
TEST(DlgInput, ChipKeyStartUpAsksThroughTheDialog)
{
    App();
    const char* bin = std::getenv("MP_BIN_DIR");
    // The start-up loads its library from the program folder; the relative path serves when the
    // variable is not set.
    SetAppDir(bin ? bin : "../bin");
    support::LogCapture logs;
    CSecuritySolution solution(GDevMng());
    // Captured by reference, so changing it later changes what the installed asker sees at its
    // next question.
    bool window = true;
    InstallBatchNoDialog(solution, &App(), [&] { return window; });
    // Typed and confirmed: the solution starts with it, in server mode with
    // the window shown as well.
    SetServerMode(1);
    QTimer::singleShot(0, [] {
        // The dialog is a local object of the asker, so it has to be looked up among the top-level
        // widgets.
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* d = qobject_cast<CDlgInput*>(w)) {
                d->Edit()->setText("LOT-42");
                d->OkButton()->click();
            }
    });
    EXPECT_EQ(solution.Init("QUARVEN_MET"), 1);
    EXPECT_EQ(solution.ChipKey().BatchNo(), CString("LOT-42"));
    // Left with Esc: the start-up fails.
    QTimer::singleShot(0, [] {
        // Calls reject, which is also what Esc does in a QDialog.
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* d = qobject_cast<CDlgInput*>(w)) d->reject();
    });
    EXPECT_EQ(solution.Init("QUARVEN_MET"), 0);
    // The earlier successful start does not survive the failed one.
    EXPECT_FALSE(solution.ChipKey().Ready());
    // A server without a window asks nobody: the start-up fails at once.
    window = false;
    // Static so that the lambda can use it without a capture. It is set separately because a
    // static initialiser would run just once if the test were repeated.
    static bool shown;
    shown = false;
    QTimer::singleShot(0, [] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* d = qobject_cast<CDlgInput*>(w)) {
                // Were a dialog to open after all, this would close it, and the test would fail
                // instead of hanging.
                shown = true;
                d->reject();
            }
    });
    EXPECT_EQ(solution.Init("QUARVEN_MET"), 0);
    // No dialog ran an event loop, so the timer is still waiting. It is run here, or it could fire
    // inside a dialog of a later test.
    QApplication::processEvents();
    EXPECT_FALSE(shown);
    EXPECT_TRUE(logs.Has("The Batch Number Was Not Given, The Chip-Key Solution Is Not Started"));
    // The server mode is process-wide and would otherwise carry over into the next test.
    SetServerMode(0);
    solution.Unload();
}

// One dialog object takes all the refusals in turn and is accepted at the end, which shows that a
// refusal leaves it usable.
TEST(DlgVerifyPIN, EachEmptyFieldHasItsBoxAndTheDialogStaysOpen)
{
    App();
    support::MsgBoxRecorder boxes;
    CDlgVerifyPIN dialog;
    dialog.show();
    EXPECT_EQ(dialog.PinEdit()->echoMode(), QLineEdit::Password);
    // The row with three empty fields expects the PIN box: the first empty field decides, and one
    // click gives one box.
    struct Case {
        const char *pin, *serial, *validity, *box;
    } cases[] = {
        {"", "1", "2", CDlgVerifyPIN::kEmptyPin},
        {"", "", "", CDlgVerifyPIN::kEmptyPin},
        {"p", "", "2", CDlgVerifyPIN::kEmptySerial},
        {"p", "1", "", CDlgVerifyPIN::kEmptyValidity},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.box);
        dialog.PinEdit()->setText(QString::fromUtf8(c.pin));
        dialog.SerialEdit()->setText(QString::fromUtf8(c.serial));
        dialog.ValidityEdit()->setText(QString::fromUtf8(c.validity));
        // The recorder keeps the boxes of earlier rows, so the check is for one more than before.
        const size_t before = boxes.Count();
        dialog.OkButton()->click();
        ASSERT_EQ(boxes.Count(), before + 1);
        EXPECT_EQ(boxes.Texts().back(), c.box);
        EXPECT_TRUE(dialog.isVisible());
        // The PIN typed stays in its field.
        EXPECT_EQ(dialog.PinEdit()->text(), QString::fromUtf8(c.pin));
    }
    dialog.PinEdit()->setText("  ");
    dialog.SerialEdit()->setText("0099");
    dialog.ValidityEdit()->setText("20240131");
    dialog.OkButton()->click();
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(dialog.Pin(), CString("  "));
    EXPECT_EQ(dialog.InitSerial(), CString("0099"));
    EXPECT_EQ(dialog.InitValidity(), CString("20240131"));
}

namespace {
// The client calls Card and Pin through plain function pointers, which cannot carry captured
// state, so the PINs received are collected in a global.
std::vector<std::string> g_pins;
int Card(char* card, char* id)
{
    // Writes the card kind and its id into the caller's buffers, which need room for the
    // terminating zeros, and reports success with 0.
    std::strcpy(card, CKeyIssueClient::kRibbonCard);
    std::strcpy(id, "0A0B");
    return 0;
}
int Pin(const char* pin)
{
    // Stores a copy of the text, so the list does not depend on the caller's buffer. Any PIN is
    // accepted.
    g_pins.push_back(pin);
    return 0;
}
} // namespace

// Replaces two functions of the key-release library and calls VerifyParentCard directly. The list
// of collected PINs shows whether an answer went further than the dialog.
TEST(DlgVerifyPIN, KeyReleaseStartUpAsksThroughTheDialog)
{
    App();
    support::TempDir app("mp_pin_ui");
    // The list holds "CHIP-9" while the first call passes "chip-9" and still succeeds.
    app.File("SecuritySolution/CUS_01/KEYISSUEAPI.json", R"({"RibbonSE_list":["CHIP-9"]})");
    SetAppDir(app.str());
    support::LogCapture logs;
    CSecuritySolution solution(GDevMng());
    solution.KeyIssue().getParentCardInfo = &Card;
    solution.KeyIssue().verifyPIN = &Pin;
    static bool window;
    // Set on its own line because the test leaves the static at false, and a repeated run would
    // start with that value.
    window = true;
    InstallVerifyPinDialog(solution, &App(), [] { return window; });
    // Drops PINs from an earlier run, so the counts below belong to this one.
    g_pins.clear();
    QTimer::singleShot(0, [] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* d = qobject_cast<CDlgVerifyPIN*>(w)) {
                d->PinEdit()->setText("PIN-77");
                d->SerialEdit()->setText("0099");
                d->ValidityEdit()->setText("20240131");
                d->OkButton()->click();
            }
    });
    EXPECT_EQ(solution.KeyIssue().VerifyParentCard("chip-9"), 0);
    EXPECT_EQ(g_pins, std::vector<std::string>{"PIN-77"});
    // The serial number is kept as text; as a number it would lose its leading zeros.
    EXPECT_EQ(solution.KeyIssue().SerialNumber(), CString("0099"));
    // Left with Esc: nothing goes to the server, the start-up fails.
    QTimer::singleShot(0, [] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* d = qobject_cast<CDlgVerifyPIN*>(w)) {
                // Fills the PIN before leaving, to show that a typed but unconfirmed text is not
                // passed on: the list still has one entry.
                d->PinEdit()->setText("typed but not confirmed");
                d->reject();
            }
    });
    EXPECT_EQ(solution.KeyIssue().VerifyParentCard("CHIP-9"), -1);
    EXPECT_EQ(g_pins.size(), 1u);
    EXPECT_FALSE(solution.KeyIssue().Ready());
    // The PIN that was accepted must not appear in the log either.
    EXPECT_EQ(logs.Text().find("PIN-77"), std::string::npos);
    // A server without a window: no dialog, nothing to the server.
    window = false;
    // No timer is queued this time, so a dialog opened by mistake would wait with nobody to answer
    // it.
    EXPECT_EQ(solution.KeyIssue().VerifyParentCard("CHIP-9"), -1);
    EXPECT_EQ(g_pins.size(), 1u);
    EXPECT_TRUE(logs.Has("The Mother-Card PIN Was Not Given, The Key-Release Solution Is Not Started"));
    solution.Unload();
}
