// The demo window over its model on the offscreen platform: the panels'
// placement, the choices reaching the model, the enables following the
// server, and the refused close.
#include "RmtServer/CDemoModel.h"
#include "RmtServer/ui/CDlgDemoSite.h"
#include "RmtServer/ui/CDlgServerDemo.h"
#include "support/MsgBoxRecorder.h"
#include "support/ShellTestSupport.h"
#include "support/TempDir.h"

#include <QComboBox>
#include <QLineEdit>
#include <QTest>

#include <gtest/gtest.h>

#include <fstream>

namespace {


TEST(DemoWindow, PanelsInRowsOfEight)
{
    shelltest::App();
    support::TempDir dir{"demowin"};
    support::MsgBoxRecorder boxes;
    // 10 sites start a second row; 17 fill two rows and put one panel, index 16, in a third.
    for (int sites : {10, 17}) {
        DemoCfg cfg;
        // The temporary stream is closed at the end of this statement, so the file is complete
        // before Load reads it.
        std::ofstream(dir.str() + "/DemoCfg.ini") << "[Demo]\nSiteNum=" << sites << "\nSocketNumPerSite=3\n";
        cfg.Load(dir.str() + "/DemoCfg.ini");
        CDemoModel model(cfg);
        CDlgServerDemo window(model);
        ASSERT_EQ(window.Panels().size(), size_t(sites));
        EXPECT_EQ(window.windowTitle(), "Server Demo Setting");
        const auto& p = window.Panels();
        const int w = p[0]->width(), h = p[0]->height();
        EXPECT_EQ(p[7]->x() - p[0]->x(), 7 * w);
        // Index 8 wraps: 8 % 8 is column 0 and 8 / 8 is row 1, one panel height plus the gap of 10
        // further down.
        EXPECT_EQ(p[8]->x(), p[0]->x());
        EXPECT_EQ(p[8]->y() - p[0]->y(), h + 10);
        if (sites == 17) {
            EXPECT_EQ(p[16]->y() - p[0]->y(), 2 * (h + 10));
        }
        EXPECT_GE(window.width(), p[7]->x() + w + 20);
        // Sockets past the count are hidden.
        EXPECT_FALSE(p[0]->List(2)->isHidden());
        // The window is never shown here, so isVisible would be false for every list; isHidden
        // tells the ones hidden explicitly. With three sockets, index 3 is the first past the
        // count.
        EXPECT_TRUE(p[0]->List(3)->isHidden());
        EXPECT_EQ(p[0]->title(), "Site01");
    }
}

TEST(DemoWindow, ChoicesEnablesAndClose)
{
    shelltest::App();
    support::TempDir dir{"demowin"};
    support::MsgBoxRecorder boxes;
    std::ofstream(dir.str() + "/DemoCfg.ini") << "[Demo]\nSiteNum=2\nSocketNumPerSite=4\nDelay=300\n";
    DemoCfg cfg;
    cfg.Load(dir.str() + "/DemoCfg.ini");
    CDemoModel model(cfg);
    // Declared after the model, so it is destroyed first: its destructor still calls the model to
    // remove the changed handler.
    CDlgServerDemo window(model);
    window.show();
    EXPECT_EQ(window.DelayEdit()->text(), "300");

    window.Panels()[1]->List(2)->setCurrentIndex(1);   // NG
    window.DelayEdit()->setText("40");
    // The edits so far have reached only the model; this call carries them into cfg, where the
    // next lines look for them.
    model.ApplySettings();
    EXPECT_EQ(cfg.Delay, 40);
    EXPECT_EQ(cfg.sites[1]->state[2].load(), VirtualSite::kFail);
    EXPECT_EQ(cfg.sites[1]->state[1].load(), VirtualSite::kPass);

    // The server disables a socket (from its own thread): the list follows
    // and keeps its choice.
    cfg.sites[1]->state[2] = VirtualSite::kDisabled;
    model.RefreshSites();
    // The window's handler only queues its refresh, so the event loop must run before the list can
    // change.
    QTest::qWait(50);
    EXPECT_FALSE(window.Panels()[1]->List(2)->isEnabled());
    EXPECT_EQ(window.Panels()[1]->List(2)->currentText(), "NG");
    model.ApplySettings();
    // The NG choice is still held by the model, yet applying it must not overwrite the disabled
    // state.
    EXPECT_EQ(cfg.sites[1]->state[2].load(), VirtualSite::kDisabled);

    window.close();
    EXPECT_TRUE(window.isVisible());
    // The refused close shows its message exactly once.
    EXPECT_EQ(boxes.Texts(), std::vector<std::string>{"关闭服务器，该窗口会自动关闭"});
    window.AllowClose();
    window.close();
    EXPECT_FALSE(window.isVisible());
}

} // namespace
