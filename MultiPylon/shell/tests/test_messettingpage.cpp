// The Settings window's MES page: the "Standard MES" setting opens the
// HostLink setting dialog.
#include "automation/ui/CDlgHostLinkSetting.h"
#include "common/CMultiCfg.h"
#include "shell/CMESSettingPage.h"
#include "support/ShellTestSupport.h"

#include <QComboBox>
#include <QPushButton>

#include <gtest/gtest.h>

using namespace shelltest;

TEST(MesSettingPage, StandardMesOpensTheHostLinkSettingDialog)
{
    App();
    CMultiCfg cfg;
    cfg.MES.MESEn = 1;
    cfg.MES.MESManu = "Standard MES";
    CMESSettingPage page;
    page.LoadSetting(cfg);
    ASSERT_EQ(page.TypeCombo()->currentText(), "Standard MES");
    QString title;
    ModalAnswerer answer([&](QWidget* top) {
        auto* d = qobject_cast<CDlgHostLinkSetting*>(top);
        if (!d) return false;
        title = d->windowTitle();
        d->reject();
        return true;
    });
    page.SettingButton()->click();
    EXPECT_EQ(answer.answered, 1);
    EXPECT_EQ(title, "Standard MES Setting");
}
