// A main window in a program folder of its own: the build's data folder,
// MultiCfg.ini with the given text, the Belmoric brand and no sites.
#pragma once

#include "common/CMultiCfg.h"
#include "shell/CLogView.h"
#include "shell/CMainFrame.h"
#include "shell/CMultiPylonView.h"
#include "shell/COEMBase.h"
#include "site/ui/IShellDevices.h"
#include "support/ProgramFolderCopy.h"
#include "support/ShellTestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

namespace shelltest {

// Gives each test a main window over a temporary program folder and devices that are none. SetUp
// fills the folder and makes it the application's before the settings are loaded, then points the
// shared context at the fixture's own members. A test calls MakeFrame before it uses the window or
// counts log lines. The window borrows the context's objects, so it is declared last and TearDown
// destroys it before the log is closed.
class FrameFixture : public ::testing::Test {
protected:
    explicit FrameFixture(const char* settings) : m_settings(settings) {}
    void SetUp() override
    {
        App();
        ASSERT_FALSE(BinDir().empty());
        ASSERT_TRUE(support::CopyProgramEntry(BinDir(), m_dir, "data"));
        WriteFile(m_dir + "/MultiCfg.ini", m_settings);
        SetAppDir(m_dir);
        m_cfg.Load();
        m_oem.reset(CreateOEMObject("Belmoric"));
        m_ctx.cfg = &m_cfg;
        m_ctx.oem = m_oem.get();
        m_ctx.log = &m_log;
        m_ctx.devices = &m_devices;
    }
    void TearDown() override
    {
        m_frame.reset();
        CLogMsg::CloseLog();
    }
    CMainFrame* MakeFrame()
    {
        m_frame = std::make_unique<CMainFrame>(m_ctx);
        // EXPECT, because ASSERT cannot be used in a function that returns a value; after a
        // failure the window is still shown and returned.
        EXPECT_EQ(m_frame->OnCreate(), 0);
        m_frame->resize(1200, 800);
        m_frame->show();
        return m_frame.get();
    }
    // The run log's lines that hold the text.
    int LinesWith(const QString& needle)
    {
        CLogView* list = m_frame->View()->LogList();
        int n = 0;
        for (int i = 0; i < list->count(); ++i) n += list->item(i)->text().contains(needle);
        return n;
    }

    std::string m_settings;
    TempDir m_tmp{"frame"};
    // Initialised from m_tmp, so it must stay declared after it.
    const std::string m_dir = m_tmp.str();
    CMultiCfg m_cfg;
    std::unique_ptr<COEMBase> m_oem;
    CLogMsg m_log;
    CNoShellDevices m_devices;
    ShellContext m_ctx;
    std::unique_ptr<CMainFrame> m_frame;
};

} // namespace shelltest
