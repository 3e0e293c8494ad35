// The batch-number dialog on the offscreen platform, and the chip-key
// start-up asking through it.
#include "security/ui/CDlgInput.h"

#include "common/platform/AppDir.h"
#include "devlink/CDevMng.h"
#include "security/CSecuritySolution.h"
#include "support/LogCapture.h"
#include "support/MsgBoxRecorder.h"

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>

#include <gtest/gtest.h>

#include <cstdlib>

namespace {
QApplication& App()
{
    static int argc = 1;
    static char name[] = "security_ui_tests";
    static char* argv[] = {name, nullptr};
    static QApplication* app = new QApplication(argc, argv);
    return *app;
}
} // namespace

TEST(DlgInput, EmptyTextIsRefusedBlanksAreNot)
{
    App();
    support::MsgBoxRecorder boxes;
    CDlgInput dialog;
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

TEST(DlgInput, ChipKeyStartUpAsksThroughTheDialog)
{
    App();
    const char* bin = std::getenv("MP_BIN_DIR");
    SetAppDir(bin ? bin : "../bin");
    support::LogCapture logs;
    CSecuritySolution solution(GDevMng());
    InstallBatchNoDialog(solution, &App());
    // Typed and confirmed: the solution starts with it.
    QTimer::singleShot(0, [] {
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
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* d = qobject_cast<CDlgInput*>(w)) d->reject();
    });
    EXPECT_EQ(solution.Init("QUARVEN_MET"), 0);
    EXPECT_FALSE(solution.ChipKey().Ready());
    solution.Unload();
}
