// Programmers lost in the middle of Program under the main window (one
// while it reads the data, one at its job's first question): the chips of
// their jobs count failed alike in the operation window, their panels (the
// bar says "FAIL"), Show Status, the reporter window and the reports saved
// at the task's end (HTML, JSON and the customer's CSV), each chip under the
// lost link's code and text.
#include "devlink/CDevMng.h"
#include "devlink/SITEINFO.h"
#include "progsim/ProgSim.h"
#include "project/CProjInfo.h"
#include "shell/CDlgSiteCtl.h"
#include "shell/CMainFrame.h"
#include "site/CReporter.h"
#include "site/SitePorts.h"
#include "site/ui/CDlgReporter.h"
#include "site/ui/CDlgRunStatus.h"
#include "site/ui/CDlgSite.h"
#include "site/ui/CSiteView.h"
#include "support/DevMngTestUtil.h"
#include "support/JsonDoc.h"
#include "support/ProgramFolderCopy.h"
#include "support/ShellTestSupport.h"
#include "support/SiteJobTestUtil.h"
#include "SimulatedShell.h"
#include "ui/CTextProgress.h"

#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>
#include <json/json.h>

#include <filesystem>

using namespace shelltest;

namespace {

using support::ParseJson;

TEST(LostCountFrame, ChipsOfAProgrammerLostMidJobFailInEveryCountAndReport)
{
    App();
    DemoProjectFolder project("lostcount");
    ASSERT_TRUE(project.Ok());
    ASSERT_FALSE(BinDir().empty());
    ASSERT_TRUE(support::CopyProgramEntry(BinDir(), project.path, "data"));
    // The customer's CSV report plug-in, and its configuration for this task.
    std::filesystem::create_directories(project.path + "/ReportLib");
    std::filesystem::create_directories(project.path + "/csv");
    std::filesystem::create_symlink(BinDir() + "/ReportLib/Tavon.so", project.path + "/ReportLib/Tavon.so");
    support::WriteFile(project.path + "/ReportLib/ReportConfig.json",
                       "{\"CustomName\":\"Tavon\",\"DestSavePath\":\"" + project.path +
                           "/csv\",\"DestFileFormat\":\"csv\",\"Config\":{\"MaterialNo\":\"M1\"}}");
    InstallSitePorts(GDevMng(), GProjInfo());
    MsgBoxRecorder boxes{IDOK};
    progsim::Simulator sim;
    std::string error;
    ASSERT_TRUE(sim.Start(LoopbackSites(2), &error)) << error;
    {
        SimulatedShell shell(sim);
        // Every job asks the adapters first, so the report knows whose results they are.
        shell.mng.m_cfg.ReportAutoSave = 1;
        ASSERT_TRUE(shell.Open(1000, 800, 2));
        ASSERT_TRUE(shell.DownloadProject());
        CMainFrame* frame = shell.frame.get();
        SendMessage(frame, WM_COMMAND, 32786);   // Program
        CDlgSiteCtl* window = frame->OperationWindow();
        ASSERT_NE(window, nullptr);
        ASSERT_TRUE(QTest::qWaitFor([&] { return Idle(window, 2); }, 20000 * kWaitScale));
        CDlgSite* lost = window->SiteView()->Site(0);
        CDlgSite* healthy = window->SiteView()->Site(1);
        const SiteRef record = shell.mng.FindSite(DEVLIST_CONNECTED, lost->SiteInfo().sn);
        ASSERT_NE(record, nullptr);

        // The programmer goes while it reads the data of Program.
        SimOf(sim, *record).DropMidCommand(2);
        ClickStart(lost);
        ClickStart(healthy);
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                return lost->IsStartEnabled() && healthy->IsStartEnabled() && lost->FieldText(1074) == "8" &&
                       healthy->FieldText(1074) == "8";
            },
            20000 * kWaitScale));
        ASSERT_TRUE(record->IsLinkLost());
        EXPECT_EQ(lost->FieldText(1073), "8");
        EXPECT_EQ(healthy->FieldText(1072), "8");
        // Its panel says so on the bar: every socket that ran failed.
        EXPECT_EQ(lost->Progress()->ResultWord(), "FAIL");
        EXPECT_EQ(healthy->Progress()->ResultWord(), "");

        // The other programmer goes at its next job's first question (its
        // adapters), before the command could go out: the chips of that job
        // fail too, and its bar, full from the last job, says so.
        const SiteRef second = shell.mng.FindSite(DEVLIST_CONNECTED, healthy->SiteInfo().sn);
        ASSERT_NE(second, nullptr);
        progsim::SimSite& secondSim = SimOf(sim, *second);
        secondSim.SetHandler(163, [&secondSim](progsim::Exchange& ex) {
            const std::vector<uint8_t>& p = ex.Command().param;
            const uint32_t tag = p.size() >= 4 ? uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 |
                                                     uint32_t(p[3]) << 24
                                               : 0;
            if (tag == 0x20000401 || tag == 0x20000403) ex.Drop();
            secondSim.AnswerCustom(ex);
        });
        ClickStart(healthy);
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return healthy->IsStartEnabled() && healthy->FieldText(1074) == "16"; }, 20000 * kWaitScale))
            << healthy->StatusText().toStdString();
        ASSERT_TRUE(second->IsLinkLost());
        EXPECT_EQ(healthy->FieldText(1073), "8");
        EXPECT_EQ(healthy->Progress()->ResultWord(), "FAIL");

        // The operation window and Show Status count the same.
        ASSERT_TRUE(QTest::qWaitFor([&] { return window->FieldText(1076) == "24"; }, 5000 * kWaitScale));
        EXPECT_EQ(window->FieldText(1089), "8");
        EXPECT_EQ(window->FieldText(1090), "16");
        QTest::mouseClick(window->Button(1376), Qt::LeftButton);
        ASSERT_NE(window->RunStatus(), nullptr);
        EXPECT_TRUE(QTest::qWaitFor(
            [&] {
                return window->RunStatus()->TextBox()->toPlainText().startsWith(
                    "Total Pass: 8       \nTotal Fail: 16      \n");
            },
            5000 * kWaitScale))
            << window->RunStatus()->TextBox()->toPlainText().toStdString();
        // Every failed chip reads as lost with its programmer, none as unknown.
        const QString status = window->RunStatus()->TextBox()->toPlainText();
        EXPECT_TRUE(status.contains("\nThe programmer is not connected:16")) << status.toStdString();
        EXPECT_FALSE(status.contains("Undefined Error Message")) << status.toStdString();
        CDlgReporter reporter(0, &CReporter::GetInstance());
        EXPECT_TRUE(reporter.TextBox()->toPlainText().contains("AllSite: Pass=8         Fail=16"));

        // The reports saved at the task's end.
        CReporter& rep = CReporter::GetInstance();
        CString html;
        ASSERT_EQ(rep.AutoSaveReport(html, "flash", 1, 1, 1), 0);
        const std::string htmlText = support::ReadFile(html.str());
        EXPECT_NE(htmlText.find("<td width=15%>Fail:</td><td>16</td>"), std::string::npos);
        EXPECT_NE(htmlText.find("<td>0xFFFFFFE8</td><td>1</td><td>The programmer is not connected</td>"),
                  std::string::npos);
        EXPECT_EQ(htmlText.find("Undefined Error Message"), std::string::npos);
        std::string jsonPath = html.str();
        jsonPath.replace(jsonPath.size() - 5, 5, ".json");
        const Json::Value doc = ParseJson(support::ReadFile(jsonPath));
        EXPECT_EQ(doc["OverallStatistics"]["Pass"].asUInt(), 8u);
        EXPECT_EQ(doc["OverallStatistics"]["Fail"].asUInt(), 16u);
        ASSERT_EQ(doc["OverallStatistics"]["SiteStatistics"].size(), 2u);
        for (const Json::Value& site : doc["OverallStatistics"]["SiteStatistics"]) {
            const bool first = site["SiteSN"].asString() == record->strSN.str();
            EXPECT_EQ(site["Pass"].asUInt(), first ? 0u : 8u) << site["SiteSN"].asString();
            EXPECT_EQ(site["Fail"].asUInt(), 8u) << site["SiteSN"].asString();
            ASSERT_EQ(site["FailStatus"].size(), 8u) << site["SiteSN"].asString();
            for (const Json::Value& failure : site["FailStatus"]) {
                EXPECT_EQ(failure["ErrNo"].asString(), "0xFFFFFFE8");
                EXPECT_EQ(failure["ErrMsg"].asString(), "The programmer is not connected");
            }
        }
        std::string csv;
        for (const auto& e : std::filesystem::directory_iterator(project.path + "/csv"))
            csv = support::ReadFile(e.path());
        // One line per socket: MaterialNo, Total, PassCounter, FailCounter, ProgrammerSN, ...
        auto lines = [&](const std::string& counts, const CString& sn) {
            const std::string line = "\r\nM1," + counts + "," + sn.str() + ",";
            int n = 0;
            for (size_t at = csv.find(line); at != std::string::npos; at = csv.find(line, at + 1)) ++n;
            return n;
        };
        EXPECT_EQ(lines("1,0,1", record->strSN), 8) << csv;
        EXPECT_EQ(lines("2,1,1", second->strSN), 8) << csv;
        shell.CloseFrame();
    }
    sim.Stop();
}

} // namespace
