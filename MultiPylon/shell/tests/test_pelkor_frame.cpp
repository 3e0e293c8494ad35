// The main frame under the Pelkor MES, offscreen: at start-up the connector
// is made over the built PelkorLink and the login is asked; the serial-number
// step asks the SOAP stub for the product's project, fetches it from the FTP
// stub and loads it past the checksum check, showing the product first. On
// a simulated programmer, a job of the operation window reports its result
// to the service and scans the next product, whose other project closes the
// window and is loaded.
#include "automation/CMESPelkor.h"
#include "automation/ui/CDlgPelkorLogin.h"
#include "automation/ui/CDlgPelkorProductInfo.h"
#include "automation/ui/CDlgPelkorSNScan.h"
#include "common/CMultiCfg.h"
#include "common/platform/AppDir.h"
#include "devlink/CDevMng.h"
#include "project/CProjInfo.h"
#include "projmaker/DemoProjects.h"
#include "shell/CDlgSiteCtl.h"
#include "shell/CMainFrame.h"
#include "shell/COEMBase.h"
#include "shell/CProjInfoBar.h"
#include "site/SitePorts.h"
#include "site/ui/CDlgSite.h"
#include "site/ui/CSiteView.h"
#include "SimulatedShell.h"
#include "support/DemoProjectFolder.h"
#include "stubs/FtpStub.h"
#include "stubs/SoapStub.h"
#include "support/MsgBoxRecorder.h"
#include "support/ProgramFolderCopy.h"
#include "support/ShellTestSupport.h"
#include "support/SimSites.h"
#include "support/TempDir.h"

#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <filesystem>

namespace {
// A checksum the service's text can carry: the text drops the zero bytes in
// front, so a checksum whose lowest byte is 0 never matches one.
constexpr uint64_t kServiceChecksum = 0x5A1C3E7D;
} // namespace

using namespace shelltest;

TEST(PelkorFrame, LoginScanDownloadAndLoad)
{
    App();
    support::TempDir tmp("pelkorframe"), ftpRoot("pelkorftp");
    const std::string app = tmp.str();
    ASSERT_TRUE(support::CopyProgramEntry(BinDir(), app, "data"));
    std::filesystem::create_symlink(BinDir() + "/DataPane.so", app + "/DataPane.so");
    std::filesystem::create_directories(app + "/log");
    std::filesystem::create_directories(app + "/buf");
    std::filesystem::create_directories(app + "/thirdparty/pelkor");
    std::filesystem::copy_file(BinDir() + "/thirdparty/pelkor/PelkorLink.so", app + "/thirdparty/pelkor/PelkorLink.so");
    const std::string cfgText = "[Buffer]\nBuffPath=" + app + "/buf\n[Automatic]\nAutoEn=0\n";
    support::WriteFile(app + "/MultiCfg.ini", cfgText);
    SetAppDir(app);

    // The project on the FTP server and the checksum text the service gives
    // for it (the project's low bytes, least significant first).
    DemoProjectSpec spec;
    ASSERT_TRUE(DemoSpecByName("flash", spec));
    spec.checksum = kServiceChecksum;
    CString error;
    const std::string served = ftpRoot / "proj/flash.pyj";
    std::filesystem::create_directories(ftpRoot / "proj");
    ASSERT_EQ(MakeProject(CString(served), spec, CString(BinDir() + "/../Pylon"), error), 0) << error.GetString();
    uint64_t sum = 0;
    {
        CProjInfo plain;
        ASSERT_EQ(plain.LoadProjectFile(CString(served)), 0);
        sum = plain.m_options.m_checksum;
    }
    // The service's text has the checksum's bytes least significant first;
    // a text never gives a checksum whose low byte alone is 0.
    const uint32_t low = uint32_t(sum);
    ASSERT_TRUE(low == 0 || (low & 0xFF) != 0);
    char text[16];
    std::snprintf(text, sizeof text, "%02X%02X%02X%02X", low & 0xFF, low >> 8 & 0xFF, low >> 16 & 0xFF, low >> 24);

    SoapStub soap;
    ASSERT_TRUE(soap.Start());
    soap.Answer("GetProgramData", std::string("[0]flash.pyj|") + text + "|Board A\\r\\nRev 2");
    FtpStub ftp;
    ASSERT_TRUE(ftp.Start(ftpRoot.str(), "mes", "ftp-pw"));
    support::WriteFile(app + "/thirdparty/pelkor/PelkorLink.ini", "[WebURL]\nURL=" + soap.Url() + "\n");
    support::WriteFile(app + "/mes/pelkor.ini",
                       "[Main]\nShowProduct=1\n[ProgType]\nTypeNum=1\nTypeName1=Flash\nCurType=Flash\n[FTP]\n"
                       "Server=127.0.0.1\nLoginName=mes\nPassword=ftp-pw\nPort=" +
                           std::to_string(ftp.Port()) + "\nSubDir=proj\n");
    // MES on, Pelkor, and a first operation that only logs.
    support::WriteFile(app + "/MultiCfg.ini", cfgText + "[MES]\nMESEn=1\nMESManu=Pelkor\nMESFirstBoot=None\n");

    CMultiCfg cfg;
    cfg.Load();
    std::unique_ptr<COEMBase> oem(CreateOEMObject("Belmoric"));
    CLogMsg log;
    ShellContext ctx;
    ctx.cfg = &cfg;
    ctx.oem = oem.get();
    ctx.log = &log;
    CSimShellDevices devices(1);
    ctx.devices = &devices;
    support::MsgBoxRecorder boxes(IDOK);

    int logins = 0, scans = 0, products = 0;
    QString productText;
    ModalAnswerer answer([&](QWidget* top) {
        if (auto* login = qobject_cast<CDlgPelkorLogin*>(top)) {
            login->findChild<QLineEdit*>("1194")->setText("alice");
            login->findChild<QLineEdit*>("1216")->setText("ST-1");
            login->OnOK();
            ++logins;
            return true;
        }
        if (auto* scan = qobject_cast<CDlgPelkorSNScan*>(top)) {
            scan->findChild<QLineEdit*>("1196")->setText("SN-0001");
            scan->findChild<QLineEdit*>("1258")->setText("FX-1");
            scan->findChild<QLineEdit*>("1259")->setFocus();
            scan->OnOK();
            ++scans;
            return true;
        }
        if (auto* product = qobject_cast<CDlgPelkorProductInfo*>(top)) {
            productText = product->InfoText();
            product->accept();
            ++products;
            return true;
        }
        return false;
    });

    auto frame = std::make_unique<CMainFrame>(ctx);
    ASSERT_EQ(frame->OnCreate(), 0);
    frame->show();
    CMESPelkor* connector = CMESPelkor::Of(GDevMng());
    ASSERT_NE(connector, nullptr);
    // The login comes first; no site is connected yet, so the scan says so.
    ASSERT_TRUE(QTest::qWaitFor([&] { return logins == 1; }, 10000 * kWaitScale));
    EXPECT_STREQ(connector->GetOperator().GetString(), "alice");
    EXPECT_STREQ(connector->GetStationNo().GetString(), "ST-1");
    ASSERT_TRUE(QTest::qWaitFor([&] { return boxes.Count() >= 1; }, 10000 * kWaitScale));
    EXPECT_EQ(boxes.Texts()[0], "请先连接一台烧录设备, 然后点击 Project 按钮");

    PostMessage(frame.get(), WM_AUTOSCAN_CONNECT);
    ASSERT_TRUE(QTest::qWaitFor([&] { return frame->SiteView()->SiteCount() == 1; }, 10000 * kWaitScale));
    QSignalSpy ended(frame->ProjectBar(), &CProjInfoBar::loadEnded);
    PostMessage(frame.get(), WM_MES_SN_SCAN);
    ASSERT_TRUE(QTest::qWaitFor([&] { return ended.count() == 1; }, 30000 * kWaitScale));
    EXPECT_EQ(ended.at(0).at(0).toInt(), 0);
    EXPECT_EQ(scans, 1);
    EXPECT_EQ(products, 1);
    EXPECT_EQ(productText, "Board A\nRev 2");
    EXPECT_TRUE(GProjInfo().IsLoaded());
    EXPECT_STREQ(connector->GetTempProjectPath().GetString(), (app + "/tmp/flash.pyj").c_str());
    const auto requests = soap.Requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].params[0].second, "SN-0001");
    EXPECT_EQ(requests[0].params[1].second, "FX-1");
    EXPECT_EQ(requests[0].params[2].second, "alice");

    frame->close();
    frame.reset();
    GProjInfo().Reset();
    CLogMsg::CloseLog();
}

TEST(PelkorFrame, SiteJobReportsItsProductAndTheNextProductsProjectReplacesTheWindow)
{
    App();
    DemoProjectFolder project("pelkorjob", 0x10000, false, kServiceChecksum);
    ASSERT_TRUE(project.Ok());
    const std::string app = project.path;
    ASSERT_TRUE(support::CopyProgramEntry(BinDir(), app, "data"));
    std::filesystem::create_directories(app + "/thirdparty/pelkor");
    std::filesystem::copy_file(BinDir() + "/thirdparty/pelkor/PelkorLink.so", app + "/thirdparty/pelkor/PelkorLink.so");
    InstallSitePorts(GDevMng(), GProjInfo());
    GProjInfo().SetSettings(&GDevMng().m_cfg);
    struct Restore {
        ~Restore()
        {
            GProjInfo().SetSettings(nullptr);
            GProjInfo().Reset();
            delete GDevMng().m_pMESWeb;
            GDevMng().m_pMESWeb = nullptr;
        }
    } restore;

    // The service names the demo project for the first product and the same
    // file under another name for the next one (the checksum text has the
    // project's low bytes, least significant first).
    support::TempDir ftpRoot("pelkorjobftp");
    std::filesystem::create_directories(ftpRoot / "proj");
    std::filesystem::copy_file(app + "/flash.pyj", ftpRoot / "proj/flash.pyj");
    std::filesystem::copy_file(app + "/flash.pyj", ftpRoot / "proj/next.pyj");
    const uint32_t low = uint32_t(GProjInfo().m_options.m_checksum);
    ASSERT_TRUE(low == 0 || (low & 0xFF) != 0);
    char text[16];
    std::snprintf(text, sizeof text, "%02X%02X%02X%02X", low & 0xFF, low >> 8 & 0xFF, low >> 16 & 0xFF, low >> 24);
    SoapStub soap;
    ASSERT_TRUE(soap.Start());
    soap.Answer("GetProgramData", std::string("[0]flash.pyj|") + text + "|");
    soap.Answer("GetProgramData", std::string("[0]next.pyj|") + text + "|");
    soap.Answer("SubmitProgramData", "[0]ok");
    FtpStub ftp;
    ASSERT_TRUE(ftp.Start(ftpRoot.str(), "mes", "ftp-pw"));
    support::WriteFile(app + "/thirdparty/pelkor/PelkorLink.ini", "[WebURL]\nURL=" + soap.Url() + "\n");
    support::WriteFile(app + "/mes/pelkor.ini",
                       "[Main]\nLoopReport=2\nShowProduct=0\n[ProgType]\nTypeNum=1\nTypeName1=Flash\nCurType=Flash\n"
                       "[FTP]\nServer=127.0.0.1\nLoginName=mes\nPassword=ftp-pw\nPort=" +
                           std::to_string(ftp.Port()) + "\nSubDir=proj\n");
    MsgBoxRecorder boxes(IDOK);

    progsim::Simulator sim;
    std::string error;
    ASSERT_TRUE(sim.Start(LoopbackSites(1), &error)) << error;
    {
        SimulatedShell shell(sim);
        shell.mng.m_cfg.MES.MESEn = 1;
        shell.mng.m_cfg.MES.MESManu = "Pelkor";
        shell.mng.m_cfg.MES.MESFirstBoot = "None";
        // The login waits for the site, so that the frame's scan has one.
        std::vector<std::string> scans;   // "frame" or "site" per serial-number dialog
        ModalAnswerer answer([&](QWidget* top) {
            if (auto* login = qobject_cast<CDlgPelkorLogin*>(top)) {
                if (!shell.frame || shell.frame->SiteView()->SiteCount() != 1) return false;
                login->findChild<QLineEdit*>("1194")->setText("alice");
                login->findChild<QLineEdit*>("1216")->setText("ST-1");
                login->OnOK();
                return true;
            }
            if (auto* scan = qobject_cast<CDlgPelkorSNScan*>(top)) {
                const bool site = qobject_cast<CDlgSite*>(scan->parentWidget()) != nullptr;
                scans.push_back(site ? "site" : "frame");
                scan->findChild<QLineEdit*>("1196")->setText(site ? "SN-2" : "SN-1");
                scan->findChild<QLineEdit*>("1258")->setText("FX-1");
                scan->findChild<QLineEdit*>("1259")->setFocus();
                scan->OnOK();
                return true;
            }
            return false;
        });
        ASSERT_TRUE(shell.Open(1200, 900, 1));
        CMainFrame* frame = shell.frame.get();
        std::vector<int> ended;
        QObject::connect(frame->ProjectBar(), &CProjInfoBar::loadEnded, [&](int rc) { ended.push_back(rc); });
        ASSERT_TRUE(QTest::qWaitFor([&] { return ended.size() == 1; }, 30000 * kWaitScale));
        ASSERT_EQ(ended[0], 0);
        ASSERT_TRUE(shell.DownloadProject());

        // Program on the site: the job reports SN-1 and scans SN-2.
        SendMessage(frame, WM_COMMAND, 32786);
        CDlgSiteCtl* window = frame->OperationWindow();
        ASSERT_NE(window, nullptr);
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return !window->IsWorkerBusy() && window->SiteView()->SiteCount() == 1 &&
                         window->SiteView()->Site(0)->IsStartEnabled(); },
            30000 * kWaitScale));
        window->SiteView()->Site(0)->OnStart();
        // SN-2 needs another project: the window goes and the project is loaded.
        ASSERT_TRUE(QTest::qWaitFor([&] { return frame->OperationWindow() == nullptr && ended.size() == 2; },
                                    60000 * kWaitScale));
        EXPECT_EQ(ended[1], 0);
        EXPECT_EQ(scans, (std::vector<std::string>{"frame", "site"}));
        const auto requests = soap.Requests();
        ASSERT_EQ(requests.size(), 3u);
        EXPECT_EQ(requests[1].method, "SubmitProgramData");
        EXPECT_EQ(requests[1].params[0].second, "SN-1");
        EXPECT_EQ(requests[1].params.back().second, "1");
        EXPECT_EQ(requests[2].params[0].second, "SN-2");
        EXPECT_STREQ(GProjInfo().m_strProjFilePath.GetString(), (app + "/tmp/next.pyj").c_str());
        // The window waited for its job rather than refuse the close.
        for (const std::string& t : boxes.Texts()) EXPECT_EQ(t.find("Can't exit"), std::string::npos) << t;
        shell.CloseFrame();
    }
    sim.Stop();
    CLogMsg::CloseLog();
}
