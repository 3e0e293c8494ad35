// The Excel MES type end to end: the main window over four simulated
// programmers and the demo workbooks written at build time. A barcode in the
// loader that opens by itself after the scan loads the demo project onto the
// sites; after a restart the work order's break point loads it again without
// the loader, unless its countdown has run out; a workbook whose checksum
// does not match the project refuses the load.
#include "automation/ui/CDlgDravoProjLoader.h"
#include "automation/ui/CDlgExcelMesProjLoader.h"
#include "common/CXlsxBook.h"
#include "devlink/CDevMng.h"
#include "project/CMESBase.h"
#include "project/CProjInfo.h"
#include "shell/CDlgSiteCtl.h"
#include "shell/CMainFrame.h"
#include "shell/CProjInfoBar.h"
#include "site/SitePorts.h"
#include "site/ui/CDlgCountdown.h"
#include "site/ui/CDlgSite.h"
#include "site/ui/CSiteView.h"
#include "support/DemoProjectFolder.h"
#include "support/ShellTestSupport.h"
#include "SimulatedShell.h"

#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <unistd.h>

using namespace shelltest;

namespace {

constexpr const char* kBarcode = "K7Q2X0000000001";   // feature K7Q2X: software code SWF1001

// One start of the program: the window over the simulated sites with the
// Excel MES settings, and every loader it opens answered with the barcode
// (or cancelled).
struct MesRun {
    MesRun(progsim::Simulator& sim, const MESCfg& mes, bool answerLoader) : shell(sim)
    {
        shell.mng.m_cfg.MES = mes;
        answerer = std::make_unique<ModalAnswerer>([this, answerLoader](QWidget* top) {
            // The operation window of a workbook MES type asks for the
            // countdown unless the work order brought one.
            if (auto* countdown = qobject_cast<CDlgCountdown*>(top)) {
                ++countdowns;
                countdown->reject();
                return true;
            }
            if (onLoader) return onLoader(top);
            auto* loader = qobject_cast<CDlgExcelMesProjLoader*>(top);
            if (!loader) return false;
            ++loaders;
            if (!answerLoader) {
                loader->reject();
                return true;
            }
            loader->BarcodeEdit()->setText(kBarcode);
            loader->OnOK();
            return true;
        });
    }
    // The operation window goes by its Exit button before the main window.
    ~MesRun()
    {
        if (!shell.frame || !shell.frame->OperationWindow()) return;
        // Exit is refused while the window's worker still works: pressed
        // again until the window goes.
        EXPECT_TRUE(QTest::qWaitFor(
            [&] {
                CDlgSiteCtl* window = shell.frame->OperationWindow();
                if (!window) return true;
                if (!window->IsWorkerBusy()) QTest::mouseClick(window->Button(2), Qt::LeftButton);
                return shell.frame->OperationWindow() == nullptr;
            },
            60000 * kWaitScale));
    }
    // Opens the window; the scan presses the Project button. The load's
    // result, or 1 when none ended in time.
    int OpenAndLoad()
    {
        if (!shell.Open(1200, 900, 4)) return 2;
        QObject::connect(shell.frame->ProjectBar(), &CProjInfoBar::loadEnded, [this](int rc) { results.push_back(rc); });
        (void)QTest::qWaitFor([&] { return !results.empty() || (loaders > 0 && !answered); }, 30000 * kWaitScale);
        return results.empty() ? 1 : results.front();
    }
    // The first-boot operation's window has downloaded the project to all sites.
    bool SitesHoldTheProject()
    {
        return QTest::qWaitFor(
            [&] {
                CDlgSiteCtl* window = shell.frame->OperationWindow();
                if (!window || window->IsWorkerBusy() || window->SiteView()->SiteCount() != 4) return false;
                for (int p = 0; p < 4; ++p) {
                    SITEINFO* rec = window->SiteView()->Site(p)->SiteInfo().record;
                    if (!rec || rec->dwProjDownloaded != 1u) return false;
                }
                return true;
            },
            60000 * kWaitScale);
    }

    SimulatedShell shell;
    std::unique_ptr<ModalAnswerer> answerer;
    int loaders = 0;
    int countdowns = 0;
    bool answered = true;
    std::function<bool(QWidget*)> onLoader;   // replaces the Excel MES answer
    std::vector<int> results;
};

} // namespace

TEST(MesFrame, ExcelMesBarcodeLoadsTheDemoProjectAndTheBreakpointResumesIt)
{
    App();
    const std::string books = BinDir() + "/../demo/mes";
    ASSERT_TRUE(std::filesystem::exists(books + "/SoftCode.xlsx")) << books;
    DemoProjectFolder folder("mesframe");
    ASSERT_TRUE(folder.Ok());
    GProjInfo().Reset();
    InstallSitePorts(GDevMng(), GProjInfo());
    // As the program does: the project reads the window's settings record.
    GProjInfo().SetSettings(&GDevMng().m_cfg);
    MsgBoxRecorder boxes{IDOK};
    // The work order's break point beside this program folder; the
    // process's record and settings come back whatever happens below.
    struct Restore {
        CMESBase record = GProjInfo().m_mes;
        ~Restore()
        {
            GProjInfo().m_mes = record;
            GProjInfo().SetSettings(nullptr);
            GProjInfo().Reset();
        }
    } restore;
    GProjInfo().m_mes = CMESBase();
    const std::string breakpoint = GProjInfo().m_mes.BreakpointPath();
    ASSERT_EQ(breakpoint, folder.path + "/stamp/MESBK.abk");

    MESCfg mes;
    mes.MESEn = 1;
    mes.MESBkEn = 1;
    mes.MESManu = "Excel MES";
    mes.MESFirstBoot = "Program";
    mes.BarCodeTable = (books + "/BarCode.xlsx").c_str();
    mes.SoftCodeTable = (books + "/SoftCode.xlsx").c_str();
    mes.ProjRootPath = (books + "/projects").c_str();
    const std::string project = books + "/projects/SWF1001/flash.pyj";

    progsim::Simulator sim;
    std::string error;
    ASSERT_TRUE(sim.Start(LoopbackSites(4), &error)) << error;
    {
        SCOPED_TRACE("first start: the loader opens by itself");
        MesRun run(sim, mes, true);
        ASSERT_EQ(run.OpenAndLoad(), 0) << ::testing::PrintToString(boxes.Texts());
        EXPECT_EQ(run.loaders, 1);
        EXPECT_STREQ(GProjInfo().m_mes.m_excel.SoftwareCode.GetString(), "SWF1001");
        EXPECT_STREQ(GProjInfo().m_mes.m_excel.ProjectFileName.GetString(), "flash.pyj");
        ASSERT_TRUE(run.SitesHoldTheProject());
        EXPECT_EQ(std::filesystem::path(GProjInfo().m_strProjFilePath.GetString()), std::filesystem::path(project));
        // The operation window keeps the work order as its countdown moves.
        run.shell.mng.SetCountdown(66, 3, 10);
        EXPECT_EQ(run.shell.frame->OperationWindow()->SaveMesBreakpoint(), 0);
    }
    // A restart: the process's project and record are new.
    GProjInfo().Reset();
    GProjInfo().m_mes = CMESBase();
    {
        SCOPED_TRACE("restart: the break point resumes");
        MesRun run(sim, mes, false);
        ASSERT_EQ(run.OpenAndLoad(), 0);
        EXPECT_EQ(run.loaders, 0);
        ASSERT_TRUE(run.SitesHoldTheProject());
        EXPECT_EQ(std::filesystem::path(GProjInfo().m_strProjFilePath.GetString()), std::filesystem::path(project));
        // The operation window took its countdown from the work order.
        EXPECT_EQ(run.countdowns, 0);
        const OpCountDown countdown = run.shell.mng.GetCountdown(66);
        EXPECT_EQ(countdown.count, 3);
        EXPECT_EQ(countdown.limit, 10);
        // The countdown has run out.
        run.shell.mng.SetCountdown(66, 10, 10);
        EXPECT_EQ(run.shell.frame->OperationWindow()->SaveMesBreakpoint(), 0);
    }
    GProjInfo().Reset();
    GProjInfo().m_mes = CMESBase();
    {
        SCOPED_TRACE("finished work order: the loader again; the cancelled loader loads nothing");
        MesRun run(sim, mes, false);
        run.answered = false;
        EXPECT_EQ(run.OpenAndLoad(), 1);
        EXPECT_EQ(run.loaders, 1);
        EXPECT_TRUE(GProjInfo().m_strProjFilePath.IsEmpty());
    }
    {
        SCOPED_TRACE("a workbook checksum that does not match refuses the load");
        const std::string soft = folder.path + "/SoftCode.xlsx";
        CXlsxBook book;
        ASSERT_TRUE(book.Open(books + "/SoftCode.xlsx"));
        ASSERT_TRUE(book.SetText(2, 3, "12345678H"));
        ASSERT_TRUE(book.Save(soft));
        MESCfg wrong = mes;
        wrong.SoftCodeTable = soft.c_str();
        boxes.texts.clear();
        MesRun run(sim, wrong, true);
        EXPECT_EQ(run.OpenAndLoad(), -38);
        EXPECT_EQ(run.loaders, 1);
        const auto texts = boxes.Texts();
        EXPECT_TRUE(std::any_of(texts.begin(), texts.end(), [](const std::string& t) {
            return t.find("校验码不匹配") == 0 && t.find(",数据库中的为0x12345678") != std::string::npos;
        })) << ::testing::PrintToString(texts);
        EXPECT_TRUE(GProjInfo().m_strProjFilePath.IsEmpty());
    }
    {
        SCOPED_TRACE("dravo: a barcode scanner on a serial line scans into the loader, which presses OK");
        const int scanner = posix_openpt(O_RDWR | O_NOCTTY);
        ASSERT_GE(scanner, 0);
        grantpt(scanner);
        unlockpt(scanner);
        std::filesystem::create_directories(folder.path + "/data");
        ASSERT_TRUE(WriteFile(folder.path + "/data/ComPorts.ini", std::string("[Scanners]\nScanner1=") + ptsname(scanner) + "\n"));
        MESCfg dravo = mes;
        dravo.MESManu = "Dravo";
        dravo.DravoBarCode = mes.BarCodeTable;
        dravo.DravoSoftCode = mes.SoftCodeTable;
        dravo.DravoProjPath = mes.ProjRootPath;
        MesRun run(sim, dravo, false);
        // Loaders shown: the answerer looks every 10 ms, and a loader stays
        // on top until the scan reaches it.
        int scans = 0;
        QPointer<QWidget> seen;
        run.onLoader = [&](QWidget* top) {
            auto* loader = qobject_cast<CDlgDravoProjLoader*>(top);
            if (!loader || loader == seen) return false;
            seen = loader;
            if (scans++) return false;
            // Characters 7 to 11 are the barcode feature.
            const std::string label = "000000K7Q2X00000000001\r\n";
            EXPECT_EQ(write(scanner, label.data(), label.size()), ssize_t(label.size()));
            return true;
        };
        // The break point of the Excel MES type is not resumed in another type.
        EXPECT_EQ(run.OpenAndLoad(), 0);
        EXPECT_EQ(scans, 1);
        EXPECT_STREQ(GProjInfo().m_mes.m_dravo.BarcodeFeature.GetString(), "K7Q2X");
        EXPECT_TRUE(run.SitesHoldTheProject());
        EXPECT_EQ(std::filesystem::path(GProjInfo().m_strProjFilePath.GetString()), std::filesystem::path(project));
        close(scanner);
    }
}
