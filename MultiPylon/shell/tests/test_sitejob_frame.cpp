// The main window with eight simulated programmers found by the real
// device manager and the demo flash project downloaded to them: Program on
// every panel with one failing socket, then the other operations, each
// showing what the chips really are.
#include "devlink/CDevMng.h"
#include "devlink/CUsbLibHost.h"
#include "progsim/ProgSim.h"
#include "progsim/SimUsb.h"
#include "shell/CDevMngShellDevices.h"
#include "shell/CMainFrame.h"
#include "shell/COEMBase.h"
#include "site/SitePorts.h"
#include "site/ui/CDlgSite.h"
#include "site/ui/CSiteView.h"
#include "support/ShellTestSupport.h"
#include "support/SiteJobTestUtil.h"

#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using namespace shelltest;

namespace {

const QColor kGreen(0x00, 0xB0, 0x50);
const QColor kRed(0xFF, 0x00, 0x00);

struct Expected {
    int panel;
    int socket;
};

TEST(SiteJobFrame, EightSitesProgramThenEveryOperationShowsTheChips)
{
    App();
    DemoProjectFolder project("frame");
    ASSERT_TRUE(project.Ok());
    ASSERT_FALSE(BinDir().empty());
    std::filesystem::create_directory_symlink(BinDir() + "/data", project.path + "/data");
    InstallSitePorts(GDevMng(), GProjInfo());
    MsgBoxRecorder boxes{IDOK};

    progsim::SimConfig simCfg;
    simCfg.sites = 8;
    simCfg.firstAddress = "127.0.0.2";
    simCfg.port = 0;
    simCfg.sharePort = true;
    simCfg.udpPort = 0;
    simCfg.chipSize = 0x10000;
    simCfg.chunkSize = 0x8000;
    progsim::Simulator sim;
    std::string error;
    ASSERT_TRUE(sim.Start(simCfg, &error)) << error;
    progsim::FakeUsbHost usb;
    SetUsbHost(&usb);

    CDevMng& mng = GDevMng();
    // Whatever happens below, the device manager lets the sites and the
    // stand-in USB bus go before they do.
    struct Restore {
        CDevMng& mng;
        CMultiCfg cfg;
        ~Restore()
        {
            mng.ReleaseAll();
            mng.m_cfg = cfg;
            mng.SetNetScanPorts(kNetScanLocalPort, kNetScanRemotePort);
            mng.SetNetScanTimeout(kNetScanRecvTimeoutMs);
            mng.SetNetLinkPort(kPylonNetPort);
            SetUsbHost(nullptr);
            CLogMsg::CloseLog();
        }
    } restore{mng, mng.m_cfg};
    // Every job asks the adapters first, so the report knows whose results they are.
    mng.m_cfg.ReportAutoSave = 1;
    mng.m_cfg.ScanUSB = 0;
    mng.m_cfg.ScanNET = 1;
    mng.m_cfg.NetBroadcastAddr = "127.255.255.255";
    mng.SetNetScanPorts(0, sim.UdpPort());
    mng.SetNetScanTimeout(300);
    mng.SetNetLinkPort(sim.Site(0).Port());
    {
        CDevMngShellDevices devices(mng);
        std::unique_ptr<COEMBase> oem(CreateOEMObject("Belmoric"));
        CLogMsg log;
        ShellContext ctx;
        ctx.cfg = &mng.m_cfg;
        ctx.oem = oem.get();
        ctx.log = &log;
        ctx.devices = &devices;
        auto frame = std::make_unique<CMainFrame>(ctx);
        ASSERT_EQ(frame->OnCreate(), 0);
        frame->resize(1400, 1000);
        frame->show();
        PostMessage(frame.get(), WM_AUTOSCAN_CONNECT);
        CSiteView* view = frame->SiteView();
        ASSERT_TRUE(QTest::qWaitFor([&] { return view->SiteCount() == 8; }, 20000));

        // The project goes to every site on a worker, as the project bar does it.
        std::atomic<bool> downloaded{false};
        std::thread download([&] {
            mng.InitSite(GProjInfo());
            downloaded = true;
        });
        ASSERT_TRUE(QTest::qWaitFor([&] { return downloaded.load(); }, 60000));
        download.join();
        // The panels show what the download told them before the operator starts.
        QTest::qWait(50);
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                for (int p = 0; p < 8; ++p)
                    if (!view->Site(p)->IsStartEnabled()) return false;
                return true;
            },
            10000));

        // Which simulated programmer each panel shows.
        std::vector<progsim::SimSite*> chips(8, nullptr);
        for (int p = 0; p < 8; ++p) {
            SITEINFO* rec = view->Site(p)->SiteInfo().record;
            ASSERT_NE(rec, nullptr);
            ASSERT_EQ(rec->dwProjDownloaded, 1u) << p;
            for (size_t s = 0; s < sim.SiteCount(); ++s)
                if (sim.Site(s).SerialNumber() == rec->strSN.str()) chips[size_t(p)] = &sim.Site(s);
            ASSERT_NE(chips[size_t(p)], nullptr);
        }
        // Site 3, socket 5 fails its programming once; site 6 holds an illegal chip in socket 2.
        progsim::SimFailure failure;
        failure.socket = 4;
        failure.operation = 66;
        failure.code = 0x2074;
        failure.count = 1;
        chips[2]->FailOperation(failure);
        chips[5]->SetIllegalChip(1, true);

        auto runAll = [&](UINT command, uint32_t operation) {
            SendMessage(frame.get(), WM_COMMAND, command);
            for (int p = 0; p < 8; ++p) EXPECT_EQ(view->Site(p)->Operation(), operation);
            for (int p = 0; p < 8; ++p) QTest::mouseClick(view->Site(p)->findChild<QPushButton*>("1016"), Qt::LeftButton);
            const bool done = QTest::qWaitFor(
                [&] {
                    for (int p = 0; p < 8; ++p)
                        if (!view->Site(p)->IsStartEnabled() || view->Site(p)->FieldText(1074) != "8") return false;
                    return true;
                },
                60000);
            for (int p = 0; !done && p < 8; ++p)
                ADD_FAILURE() << p << ": " << view->Site(p)->StatusText().toStdString() << " total "
                              << view->Site(p)->FieldText(1074).toStdString() << " start "
                              << view->Site(p)->IsStartEnabled();
            return done;
        };
        auto checkColours = [&](const char* what, std::vector<Expected> failed) {
            SCOPED_TRACE(what);
            for (int p = 0; p < 8; ++p)
                for (int k = 0; k < 8; ++k) {
                    bool bad = false;
                    for (const Expected& e : failed) bad = bad || (e.panel == p && e.socket == k);
                    EXPECT_EQ(view->Site(p)->IndicatorColor(k), bad ? kRed : kGreen) << p << "/" << k;
                }
        };

        ASSERT_TRUE(runAll(32786, 66));   // Program
        checkColours("Program", {{2, 4}});
        for (int p = 0; p < 8; ++p) {
            SCOPED_TRACE(p);
            CDlgSite* panel = view->Site(p);
            EXPECT_EQ(panel->FieldText(1072), p == 2 ? "7" : "8");
            EXPECT_EQ(panel->FieldText(1073), p == 2 ? "1" : "0");
            EXPECT_EQ(panel->FieldText(1074), "8");
            EXPECT_EQ(panel->FieldText(1075), p == 2 ? "87.50%" : "100.00%");
            // The panel, the report and the programmer agree socket by socket.
            SiteReport r;
            ASSERT_TRUE(CReporter::GetInstance().GetSite(panel->SiteInfo().sn, r));
            EXPECT_EQ(QString::number(r.pass), panel->FieldText(1072));
            EXPECT_EQ(QString::number(r.fail), panel->FieldText(1073));
            for (int k = 0; k < 8; ++k) {
                uint32_t pass = 0, fail = 0;
                CReporter::GetSocketTotals(r, k, pass, fail);
                const bool simFailed = chips[size_t(p)]->ErrorCode(k) != 0;
                EXPECT_EQ(fail, simFailed ? 1u : 0u) << k;
                EXPECT_EQ(pass, simFailed ? 0u : 1u) << k;
            }
        }
        EXPECT_EQ(chips[2]->ErrorCode(4), 0x2074);

        // Verify: the socket that failed programming holds no project.
        ASSERT_TRUE(runAll(32776, 67));
        checkColours("Verify", {{2, 4}});
        ASSERT_TRUE(runAll(32777, 61));   // Read
        checkColours("Read", {});
        ASSERT_TRUE(runAll(32780, 65));   // Erase
        checkColours("Erase", {});
        ASSERT_TRUE(runAll(32781, 53));   // Blank Check
        checkColours("Blank Check", {});
        ASSERT_TRUE(runAll(32778, 63));   // Secure
        checkColours("Secure", {});
        for (int k = 0; k < 8; ++k) EXPECT_TRUE(chips[0]->ChipSecured(k));
        ASSERT_TRUE(runAll(32782, 68));   // Illegal Check
        checkColours("Illegal Check", {{5, 1}});
        EXPECT_EQ(chips[5]->ErrorCode(1), 0x2072);
        EXPECT_EQ(view->Site(5)->FieldText(1075), "87.50%");

        frame->close();
        frame.reset();
    }
    EXPECT_EQ(boxes.Count(), 0u);
}

} // namespace
