// The Notify page of the Settings window.
#include "common/CMultiCfg.h"
#include "shell/CDlgAdpNotify.h"
#include "support/ShellTestSupport.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QTest>

#include <gtest/gtest.h>

using namespace shelltest;

// Loads a configuration into the page, clicks its check boxes to see which fields stay enabled,
// then saves a series of percent texts back into the same configuration. The cases run in order,
// and the final checks depend on what the earlier clicks and the last accepted save left behind.
TEST(AdpNotifyPage, ControlsFollowTheSwitchesAndThePercentIsZeroToHundred)
{
    App();
    MsgBoxRecorder boxes{IDOK};
    CMultiCfg cfg;
    cfg.NotifyEn = 1;
    cfg.AbsEn = 0;
    cfg.AbsValue = 40000;
    cfg.PercentValue = 70;
    CDlgAdpNotify page;
    page.LoadSetting(cfg);
    auto* absolute = page.findChild<QCheckBox*>("1335");
    auto* absValue = page.findChild<QLineEdit*>("1336");
    auto* percent = page.findChild<QLineEdit*>("1337");
    EXPECT_FALSE(absValue->isEnabled());
    EXPECT_TRUE(percent->isEnabled());
    QTest::mouseClick(absolute, Qt::LeftButton);
    EXPECT_TRUE(absValue->isEnabled());
    EXPECT_FALSE(percent->isEnabled());
    QTest::mouseClick(page.findChild<QCheckBox*>("1334"), Qt::LeftButton);
    EXPECT_FALSE(absolute->isEnabled());
    EXPECT_FALSE(absValue->isEnabled());

    struct Case {
        const char* percent;
        int saved;
    } cases[] = {{"101", 0}, {"-1", 0}, {"x", 0}, {"0", 1}, {"100", 1}};
    for (const Case& c : cases) {
        // The percent field is disabled by now, but setText still changes it, and SaveSetting is
        // expected to check it all the same.
        percent->setText(c.percent);
        EXPECT_EQ(page.SaveSetting(cfg), c.saved) << c.percent;
    }
    EXPECT_EQ(cfg.NotifyEn, 0);
    // Switching notification off only disables the absolute box; its tick is still saved.
    EXPECT_EQ(cfg.AbsEn, 1);
    // 100 comes from the last case, replacing the 0 saved just before it.
    EXPECT_EQ(cfg.PercentValue, 100);
    // One message per rejected text, in case order: 101 and -1 are out of range, x is not a
    // number.
    EXPECT_EQ(boxes.Texts(), (std::vector<std::string>{CDlgAdpNotify::kPercentRange, CDlgAdpNotify::kPercentRange,
                                                       CDlgAdpNotify::kNotANumber}));
}
