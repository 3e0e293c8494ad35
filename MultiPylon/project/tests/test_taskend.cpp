// The end of a task: the TASKDONE event of the system log, also at exit
// without a project, and the note when report saving is off.
#include "project/CProjInfo.h"
#include "common/CMultiCfg.h"
#include "support/LogCapture.h"
#include "support/RecordingReportFeed.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

TEST(TaskEnd, TaskDoneEventWithAndWithoutProject)
{
    const struct {
        int reason;
        bool loaded;
        bool event;
        const char* flag;
    } cases[] = {
        {0, false, true, "ExitApp"},     // exit writes the event without a project
        {1, false, false, ""},           // another load without a project: none
        {1, true, true, "ChangePyj"},
    };
    for (const auto& c : cases) {
        support::TempDir dir("taskend");
        support::LogCapture log;
        RecordingReportFeed feed;
        CMultiCfg cfg;
        cfg.SysLogEnable = 1;
        cfg.ReportAutoSave = 0;
        CProjInfo p;
        p.SetSettings(&cfg);
        p.SetReportFeed(&feed);
        if (c.loaded) p.m_strProjName = "demo";
        ASSERT_EQ(p.m_sysLog.OpenFile((dir.str() + "/events.log").c_str()), 1);
        p.AutoSaveReport(c.reason);
        p.m_sysLog.Close();
        const std::string text = support::ReadFile(dir.str() + "/events.log");
        EXPECT_EQ(text.find("TASKDONE") != std::string::npos, c.event) << c.reason << c.loaded;
        if (c.event) {
            EXPECT_NE(text.find(c.flag), std::string::npos) << text;
        }
        // Report saving off: noted when another project is loaded, even without one before.
        EXPECT_EQ(log.Has("Report AutoSave Is Not Enabled"), c.reason == 1) << c.reason << c.loaded;
    }
}
