// The Pelkor MES steps of a site panel's job, offscreen: the connector runs
// over the real PelkorLink against the SOAP stub (projects from the FTP
// stub); the steps are called from a thread of their own as the job worker
// calls them, while the GUI thread answers the dialogs. Results are reported
// at once on a pass, after asking below LoopReport failures in a row and
// without asking at LoopReport; the next product's scan asks the MES for
// its project and hands a new one to the shell. A whole job on a simulated
// programmer reports its result to the service.
#include "automation/CMESPelkor.h"
#include "common/platform/WaitScale.h"
#include "automation/ui/CDlgPelkorErrReport.h"
#include "automation/ui/CDlgPelkorSNScan.h"
#include "devlink/CDevMng.h"
#include "site/ui/CSitePanelPorts.h"
#include "stubs/FtpStub.h"
#include "stubs/SoapStub.h"
#include "support/LogCapture.h"
#include "support/ShellTestSupport.h"
#include "support/SiteJobTestUtil.h"
#include "ui/ShellMsg.h"

#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <atomic>
#include <deque>
#include <filesystem>
#include <functional>
#include <thread>

using namespace shelltest;

namespace {

const char* const kIni = "[Main]\nLoopReport=3\nShowProduct=0\n[ProgType]\nTypeNum=1\nTypeName1=Flash\nCurType=Flash\n"
                         "[FTP]\nServer=127.0.0.1\nLoginName=mes\nPassword=ftp-pw\nPort=%d\nSubDir=proj\n";

// A window that keeps the messages posted to it.
class MessageTarget : public QWidget {
public:
    bool event(QEvent* e) override
    {
        if (!CWinMsgEvent::Is(e)) return QWidget::event(e);
        got.push_back(static_cast<CWinMsgEvent*>(e)->Message());
        return true;
    }
    std::vector<UINT> got;
};

// How the operator answers the next dialog.
enum class Answer { Report, Retry, Scan, Cancel };

class PelkorPorts : public ::testing::Test {
protected:
    // The windows of the fixture need the application first.
    static void SetUpTestSuite() { App(); }
    void SetUp() override
    {
        ASSERT_TRUE(soap.Start());
        ftpRoot.File("proj/alpha.pyj", "ALPHA-PROJECT");
        ASSERT_TRUE(ftp.Start(ftpRoot.str(), "mes", "ftp-pw"));
        char ini[512];
        std::snprintf(ini, sizeof ini, kIni, int(ftp.Port()));
        app.File("mes/pelkor.ini", ini);
        app.File("thirdparty/pelkor/PelkorLink.ini", "[WebURL]\nURL=" + soap.Url() + "\n[Log]\nlevel=0\n");
        std::filesystem::copy_file(BinDir() + "/thirdparty/pelkor/PelkorLink.so",
                                   app.path / "thirdparty/pelkor/PelkorLink.so");
        CMESPelkor* made = CreateMESPelkor(&log, app.str().c_str(), app / "key/protect.key");
        ASSERT_NE(made, nullptr);
        connector = made;
        connector->SetOperator("alice");
        connector->SetStationNo("ST-1");
        CDevMng& mng = GDevMng();
        delete mng.m_pMESWeb;
        mng.m_pMESWeb = made;
        mng.m_cfg.MES.MESEn = 1;
        mng.m_cfg.MES.MESManu = "Pelkor";

        site.strAlias = "Site1";
        site.strSN = "PSIM0001";
        ports.SetSite(&site);
        ports.SetOperationWindow(&operationWindow);
        ports.SetProjectLoader([this](const CString& path) { loaded.push_back(path.str()); });
    }
    void TearDown() override
    {
        CDevMng& mng = GDevMng();
        delete mng.m_pMESWeb;
        mng.m_pMESWeb = nullptr;
        mng.m_cfg.MES.MESEn = 0;
        mng.m_cfg.MES.MESManu = "";
    }

    // The product on the site, as its serial-number dialog left it.
    void Product(const char* sn)
    {
        MESSiteInfo e;
        e.sn = sn;
        e.toolCode = "FX-1";
        e.siteAlias = "Site1";
        connector->AddSiteInfo(e);
    }
    bool HasEntry()
    {
        MESSiteInfo e;
        return connector->FindSiteInfoByAlias("Site1", e) == 1;
    }
    // The results the service was given, in order ("1" pass, "0" fail).
    std::vector<std::string> Reported() const
    {
        std::vector<std::string> r;
        for (const auto& q : soap.Requests())
            if (q.method == "SubmitProgramData") r.push_back(q.params.back().second);
        return r;
    }
    size_t Asked() const
    {
        size_t n = 0;
        for (const auto& q : soap.Requests()) n += q.method == "GetProgramData";
        return n;
    }
    // A step on a thread of its own, as the job worker runs it, while this
    // (GUI) thread answers the dialogs.
    void OnWorker(const std::function<void()>& step)
    {
        std::atomic<bool> done{false};
        std::thread worker([&] {
            step();
            done = true;
        });
        EXPECT_TRUE(QTest::qWaitFor([&] { return done.load(); }, 30000 * kWaitScale));
        worker.join();
    }
    bool AnswerDialog(QWidget* top)
    {
        // A dialog nobody expected is counted and closed the way its close box does.
        if (!qobject_cast<CDlgPelkorErrReport*>(top) && !qobject_cast<CDlgPelkorSNScan*>(top)) return false;
        const Answer a = answers.empty() ? Answer::Cancel : answers.front();
        if (!answers.empty()) answers.pop_front();
        shown.push_back(top->objectName().toStdString());
        if (auto* report = qobject_cast<CDlgPelkorErrReport*>(top)) {
            if (a == Answer::Retry) report->OnRetry();
            else if (a == Answer::Report) report->OnReport();
            else report->reject();
        } else if (auto* scan = qobject_cast<CDlgPelkorSNScan*>(top)) {
            if (a != Answer::Scan) {
                scan->reject();
                return true;
            }
            scan->findChild<QLineEdit*>("1196")->setText("SN-2");
            scan->findChild<QLineEdit*>("1258")->setText("FX-2");
            scan->findChild<QLineEdit*>("1259")->setFocus();
            scan->OnOK();
        }
        return true;
    }

    support::TempDir app{"pelkorports"};
    support::TempDir ftpRoot{"pelkorportsftp"};
    SoapStub soap;
    FtpStub ftp;
    support::Captured<CLogMsg> log;
    CMESPelkor* connector = nullptr;   // the device manager's
    SITEINFO site;
    QWidget panel;
    MessageTarget operationWindow;
    CSitePanelPorts ports{GDevMng(), &panel};
    std::vector<std::string> loaded;
    std::deque<Answer> answers;
    std::vector<std::string> shown;
    MsgBoxRecorder boxes{IDOK};
    ModalAnswerer answerer{[this](QWidget* top) { return AnswerDialog(top); }};
};

TEST_F(PelkorPorts, PassIsReportedAtOnceAndTheProductLeavesTheTable)
{
    Product("SN-1");
    soap.Answer("SubmitProgramData", "[0]ok");
    OnWorker([&] { ports.PelkorReportResult(true); });
    EXPECT_EQ(Reported(), std::vector<std::string>{"1"});
    EXPECT_TRUE(shown.empty());
    EXPECT_FALSE(HasEntry());
    const auto requests = soap.Requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].params[0].second, "SN-1");
}

TEST_F(PelkorPorts, FailuresAskUntilLoopReportThenReportWithoutAsking)
{
    // LoopReport 3: each step is one failed job of the same product.
    struct Step {
        const char* name;
        std::deque<Answer> answers;
        size_t dialogs;            // dialog 199 shown so far
        size_t reports;            // results reported so far
        bool entryStays;
        int errors;
    } steps[] = {
        {"first failure, retry", {Answer::Retry}, 1, 0, true, 1},
        {"second failure, retry", {Answer::Retry}, 2, 0, true, 2},
        {"third failure reaches LoopReport", {}, 2, 1, false, 0},
        {"next product fails, operator reports", {Answer::Report}, 3, 2, false, 0},
    };
    for (Step& s : steps) {
        SCOPED_TRACE(s.name);
        if (!HasEntry()) Product("SN-1");
        soap.Answer("SubmitProgramData", "[0]ok");
        answers = s.answers;
        OnWorker([&] { ports.PelkorReportResult(false); });
        EXPECT_TRUE(answers.empty());
        EXPECT_EQ(shown.size(), s.dialogs);
        EXPECT_EQ(Reported().size(), s.reports);
        EXPECT_EQ(HasEntry(), s.entryStays);
        EXPECT_EQ(ports.PelkorErrorCount(), s.errors);
    }
    for (const std::string& name : shown) EXPECT_EQ(name, "199");
    EXPECT_EQ(Reported(), (std::vector<std::string>{"0", "0"}));
}

TEST_F(PelkorPorts, ScanNextAsksTheMesAndHandsANewProjectToTheShell)
{
    // A failure waiting for a retry: no scan.
    Product("SN-1");
    answers = {Answer::Retry};
    OnWorker([&] { ports.PelkorReportResult(false); });
    OnWorker([&] { ports.PelkorScanNext(); });
    EXPECT_EQ(shown, std::vector<std::string>{"199"});

    // Reported: the next product is scanned and needs a new project.
    answers = {Answer::Report, Answer::Scan};
    soap.Answer("SubmitProgramData", "[0]ok");
    soap.Answer("GetProgramData", "[0]alpha.pyj|1234ABCD|Board A");
    OnWorker([&] {
        ports.PelkorReportResult(false);
        ports.PelkorScanNext();
    });
    EXPECT_EQ(shown, (std::vector<std::string>{"199", "199", "197"}));
    const std::string local = app / "tmp/alpha.pyj";
    EXPECT_EQ(loaded, std::vector<std::string>{local});
    EXPECT_EQ(support::ReadFile(local), "ALPHA-PROJECT");
    QCoreApplication::processEvents();
    EXPECT_EQ(operationWindow.got, std::vector<UINT>{WM_CLOSE});
    MESSiteInfo e;
    ASSERT_EQ(connector->FindSiteInfoByAlias("Site1", e), 1);
    EXPECT_STREQ(e.sn.GetString(), "SN-2");
    EXPECT_STREQ(e.toolCode.GetString(), "FX-2");

    // The same project again: nothing to load, the window stays.
    connector->RemoveSiteInfo("Site1");
    answers = {Answer::Scan};
    soap.Answer("GetProgramData", "[0]alpha.pyj|1234ABCD|Board A");
    OnWorker([&] { ports.PelkorScanNext(); });
    EXPECT_EQ(Asked(), 2u);
    EXPECT_EQ(loaded.size(), 1u);
    // The operator closes the dialog: the MES is not asked.
    connector->RemoveSiteInfo("Site1");
    answers = {Answer::Cancel};
    OnWorker([&] { ports.PelkorScanNext(); });
    EXPECT_EQ(shown.size(), 5u);
    EXPECT_EQ(Asked(), 2u);
    EXPECT_FALSE(HasEntry());
    QCoreApplication::processEvents();
    EXPECT_EQ(operationWindow.got.size(), 1u);
}

TEST_F(PelkorPorts, OtherMesTypesAndNoConnectorDoNothing)
{
    struct Case {
        const char* name;
        int enabled;
        const char* type;
        bool connector;
    } cases[] = {
        {"MES off", 0, "Pelkor", true},
        {"Dravo", 1, "Dravo", true},
        {"Pelkor without connector", 1, "Pelkor", false},
    };
    Product("SN-1");
    CDevMng& mng = GDevMng();
    IMESWeb* held = mng.m_pMESWeb;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        mng.m_cfg.MES.MESEn = c.enabled;
        mng.m_cfg.MES.MESManu = c.type;
        mng.m_pMESWeb = c.connector ? held : nullptr;
        OnWorker([&] {
            ports.PelkorReportResult(false);
            ports.PelkorReportResult(true);
            ports.PelkorScanNext();
        });
        EXPECT_TRUE(shown.empty());
        EXPECT_TRUE(soap.Requests().empty());
        EXPECT_EQ(ports.PelkorErrorCount(), 0);
    }
    mng.m_pMESWeb = held;
    EXPECT_TRUE(HasEntry());
}

// A whole Program job on a simulated programmer: its pass reaches the
// service with the product's serial number, then the next product is asked for.
TEST_F(PelkorPorts, JobOnSimulatedProgrammerReportsItsResult)
{
    DemoProjectFolder project("pelkorjob");
    ASSERT_TRUE(project.Ok());
    progsim::Simulator sim;
    progsim::SimConfig cfg = progsim::SimConfig::SmallChips(1);
    std::string error;
    ASSERT_TRUE(sim.Start(cfg, &error)) << error;
    {
        JobSite js;
        ASSERT_EQ(js.Open(sim.Site(0)), 0);
        CSitePanelPorts jobPorts(GDevMng(), &panel);
        jobPorts.SetSite(&js.site);
        js.job->SetPorts(&jobPorts);
        MESSiteInfo e;
        e.sn = "SN-7";
        e.toolCode = "FX-7";
        e.siteAlias = js.site.strAlias;
        connector->AddSiteInfo(e);
        soap.Answer("SubmitProgramData", "[0]ok");
        answers = {Answer::Cancel};

        js.job->SetOperation(66);
        ASSERT_EQ(js.job->OnStart(), 0);
        // The worker gives the buttons back after the MES steps.
        ASSERT_TRUE(QTest::qWaitFor([&] { return js.host.LastEnable() == 1; }, 30000 * kWaitScale));
        EXPECT_EQ(js.job->LastJobResult(), 0);
        EXPECT_EQ(Reported(), std::vector<std::string>{"1"});
        const auto requests = soap.Requests();
        ASSERT_EQ(requests.size(), 1u);
        EXPECT_EQ(requests[0].params[0].second, "SN-7");
        EXPECT_EQ(requests[0].params[1].second, "FX-7");
        EXPECT_EQ(shown, std::vector<std::string>{"197"});
        MESSiteInfo left;
        EXPECT_EQ(connector->FindSiteInfoByAlias(js.site.strAlias, left), 0);
        js.job->StopWorker();
    }
    sim.Stop();
}

} // namespace
