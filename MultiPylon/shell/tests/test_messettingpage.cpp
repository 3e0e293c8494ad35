// The Settings window's MES page: the setting dialogs of the types whose
// windows live beside their connectors.
#include "automation/ui/CDlgHostLinkSetting.h"
#include "automation/ui/CDlgPelkorSetting.h"
#include "common/CMultiCfg.h"
#include "shell/CMESSettingPage.h"
#include "support/ShellTestSupport.h"

#include <QComboBox>
#include <QPushButton>

#include <gtest/gtest.h>

using namespace shelltest;

// Each type gets a fresh config and page, so neither case inherits the other's state. The answerer
// must exist before the click: it reads the title and rejects the dialog, ending the modal loop
// that the click would otherwise wait in.
TEST(MesSettingPage, TypeSettingOpensTheTypesDialog)
{
    App();
    struct Case {
        const char* type;
        const char* title;
    };
    for (const Case& c : {Case{"Standard MES", "Standard MES Setting"}, Case{"Pelkor", "相关设置"}}) {
        CMultiCfg cfg;
        cfg.MES.MESEn = 1;
        cfg.MES.MESManu = c.type;
        CMESSettingPage page;
        page.LoadSetting(cfg);
        ASSERT_EQ(page.TypeCombo()->currentText(), c.type);
        QString title;
        ModalAnswerer answer([&](QWidget* top) {
            // Either class passes here, so only the title comparison after the click ties the
            // dialog to its type.
            if (!qobject_cast<CDlgHostLinkSetting*>(top) && !qobject_cast<CDlgPelkorSetting*>(top)) return false;
            title = top->windowTitle();
            static_cast<QDialog*>(top)->reject();
            return true;
        });
        page.SettingButton()->click();
        EXPECT_EQ(answer.answered, 1) << c.type;
        EXPECT_EQ(title, QString::fromUtf8(c.title)) << c.type;
    }
}
