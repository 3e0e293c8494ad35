// The small site dialogs on the offscreen platform: TestLoop setting,
// countdown setting, GANG16 sockets, and the adapter notification's report.
#include "devlink/CDevMng.h"
#include "devlink/CDevNet.h"
#include "devlink/SITEINFO.h"
#include "progsim/ProgSim.h"
#include "site/ui/CDlgAdpersOverWanrning.h"
#include "site/ui/CDlgAdpInfo.h"
#include "site/ui/CDlgAdpInfoSimple.h"
#include "site/ui/CDlgAutoStart.h"
#include "site/ui/CDlgCountdown.h"
#include "site/ui/CDlgGang16.h"
#include "site/ui/CDlgSite.h"
#include "common/platform/AppDir.h"
#include "support/ShellTestSupport.h"
#include "support/XlsxPy.h"

#include <QCheckBox>
#include <QComboBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QTest>

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>

using namespace shelltest;

namespace {

// Finds a control by its numeric id, which these dialogs use as the object name; an id that does
// not exist gives null.
QLineEdit* Edit(QWidget* w, int id) { return w->findChild<QLineEdit*>(QString::number(id)); }
QCheckBox* Box(QWidget* w, int id) { return w->findChild<QCheckBox*>(QString::number(id)); }

// As the checks show, testLoop[0] is the on switch, [1] is Stop When Failed, [2] the interval, and
// [3] and [4] the values of edits 1125 and 1127. The first part tests what Apply accepts, the
// second a box that acts without Apply, the third access through a supplied function.
TEST(SiteDialogs, TestLoopIntervalIsZeroToAnHour)
{
    App();
    MsgBoxRecorder boxes{IDOK};
    struct Case {
        const char* interval;
        bool accepted;
    } cases[] = {{"0", true}, {"3600", true}, {"3601", false}, {"x", false}};
    for (const Case& c : cases) {
        // A fresh record for each case, so a refused Apply has to leave testLoop[0] at its initial
        // 0.
        SITEINFO site;
        CDlgAutoStart dialog(&site);
        // Only "Enable" is open while TestLoop is off.
        EXPECT_FALSE(Edit(&dialog, 1124)->isEnabled());
        QTest::mouseClick(Box(&dialog, 1123), Qt::LeftButton);
        EXPECT_TRUE(Edit(&dialog, 1124)->isEnabled());
        EXPECT_TRUE(Box(&dialog, 1215)->isEnabled());
        Edit(&dialog, 1124)->setText(c.interval);
        Edit(&dialog, 1125)->setText("2");
        Edit(&dialog, 1127)->setText("0");
        EXPECT_EQ(dialog.Apply(), c.accepted) << c.interval;
        EXPECT_EQ(site.testLoop[0], c.accepted ? 1u : 0u) << c.interval;
        if (c.accepted) {
            EXPECT_EQ(site.testLoop[3], 2u);
        }
    }
    // Two boxes, in case order: 3601 is a number but above 3600, and x is no number. The accepted
    // 0 and 3600 show none.
    EXPECT_EQ(boxes.Texts(), (std::vector<std::string>{CDlgAutoStart::kIntervalRange, CDlgAutoStart::kNotANumber}));

    // "Stop When Failed" takes effect at once, even when the dialog is left with Exit.
    SITEINFO site;
    site.testLoop[0] = 1;
    CDlgAutoStart dialog(&site);
    // With testLoop[0] already 1 the box is open from the start, so the click works without
    // enabling TestLoop first.
    QTest::mouseClick(Box(&dialog, 1215), Qt::LeftButton);
    dialog.reject();
    EXPECT_EQ(site.testLoop[1], 1u);

    // Opened by the panel, the dialog reads and writes the fields only
    // through the site's job, which guards them from its workers.
    uint32_t held[6] = {1, 0, 7, 9, 4, 0};
    SITEINFO record;
    // The third argument hands the fields to a callback. Here it passes held, so an access that
    // went straight to the record would show up as a wrong value in one of the two arrays.
    CDlgAutoStart guarded(&record, nullptr, [&held](const std::function<void(uint32_t*)>& use) { use(held); });
    EXPECT_EQ(Edit(&guarded, 1124)->text(), "7");
    EXPECT_EQ(Edit(&guarded, 1125)->text(), "9");
    EXPECT_EQ(Edit(&guarded, 1127)->text(), "4");
    Edit(&guarded, 1124)->setText("8");
    EXPECT_TRUE(guarded.Apply());
    // Only the interval changed, from 7 to 8; the other five fields must come through Apply
    // unaltered.
    EXPECT_EQ(std::vector<uint32_t>(held, held + 6), (std::vector<uint32_t>{1, 0, 8, 9, 4, 0}));
    EXPECT_EQ(std::vector<uint32_t>(record.testLoop, record.testLoop + 6), std::vector<uint32_t>(6, 0));
}

TEST(SiteDialogs, CountdownStartMayNotPassItsLimit)
{
    App();
    MsgBoxRecorder boxes{IDOK};
    CDevMng mng;
    // The start may equal the limit, as in 10/10. A start of 11 is refused, so the readback still
    // shows the 10/10 stored by the case before; a limit of 0 reads as Disabled. The cases share
    // one manager and depend on this order.
    struct Case {
        const char* limit;
        const char* start;
        bool accepted;
        const char* shown;
    } cases[] = {{"10", "10", true, "10/10"}, {"10", "11", false, "10/10"}, {"0", "0", true, "Disabled"}};
    for (const Case& c : cases) {
        CDlgCountdown dialog(66, mng);
        Edit(&dialog, 1094)->setText(c.limit);
        Edit(&dialog, 1095)->setText(c.start);
        EXPECT_EQ(dialog.Apply(), c.accepted) << c.start;
        // A second dialog reads the value back from the manager, so the check does not rest on
        // what the first dialog's controls hold.
        CDlgCountdown after(66, mng);
        EXPECT_EQ(after.CurrentText(), c.shown) << c.start;
    }
    EXPECT_EQ(boxes.Texts(), (std::vector<std::string>{CDlgCountdown::kStartAboveLimit}));
}

// Runs the dialog against a simulated programmer over a connected link, so the mask can be checked
// at both ends: in the simulator and in the site's record.
TEST(SiteDialogs, Gang16SendsTheMaskOfTheBoxes)
{
    App();
    MsgBoxRecorder boxes{IDOK};
    progsim::SimConfig cfg;
    cfg.sites = 1;
    cfg.firstAddress = "127.0.0.2";
    cfg.port = 0;
    cfg.udpPort = -1;
    progsim::Simulator sim;
    std::string error;
    ASSERT_TRUE(sim.Start(cfg, &error)) << error;
    SITEINFO site;
    site.strSN = sim.Site(0).SerialNumber();
    site.strIP = sim.Site(0).Address();
    site.wNetPort = sim.Site(0).Port();
    site.dwLinkFlags = 2;
    site.dwStatus = 3;
    CDevNet link;
    link.SetPorts(GDevMng().Ports());
    // The link lives on the stack, so the reference gets a deleter that does nothing.
    site.SetLink(LinkRef(&link, [](CPylonDev*) {}));
    ASSERT_EQ(link.Connect(&site), 1);

    site.dwGang16Mask = 0x0003;
    CDlgGang16 dialog(&site);
    EXPECT_TRUE(dialog.Box(0)->isChecked());
    EXPECT_TRUE(dialog.Box(1)->isChecked());
    // Mask 0x0003 had checked boxes 0 and 1. With all cleared first, the two clicks set bit 0 and
    // bit 15: 0x0001 + 0x8000 = 0x8001.
    dialog.SelectAll(false);
    QTest::mouseClick(dialog.Box(0), Qt::LeftButton);
    QTest::mouseClick(dialog.Box(15), Qt::LeftButton);
    EXPECT_EQ(dialog.Mask(), 0x8001u);
    dialog.OnOK();
    EXPECT_EQ(sim.Site(0).Gang16Mask(), 0x8001u);
    EXPECT_EQ(site.dwGang16Mask, 0x8001u);

    // Refused by the programmer: the record keeps its mask.
    sim.Site(0).SetGang16Status(1);
    CDlgGang16 refused(&site);
    // All boxes checked differs from the stored 0x8001, so a record updated despite the refusal
    // would be noticed.
    refused.SelectAll(true);
    refused.OnOK();
    EXPECT_EQ(site.dwGang16Mask, 0x8001u);
    // A dialog without a site and one whose site has no link must each report and return from
    // OnOK; they account for the last two of the four boxes.
    CDlgGang16 none(nullptr);
    none.OnOK();
    link.Disconnect();
    site.SetLink(nullptr);
    CDlgGang16 unlinked(&site);
    unlinked.OnOK();
    EXPECT_EQ(boxes.Texts(), (std::vector<std::string>{CDlgGang16::kPassed, CDlgGang16::kFailed, CDlgGang16::kNoSite,
                                                       CDlgGang16::kNoLink}));
}

TEST(SiteDialogs, TheNotificationReportListsEachSitesAdapters)
{
    App();
    const std::string json = R"({"AdapterInfo":[
        {"SiteSN":"PSIM0001","SiteAlias":"Site1","Adapters":[
            {"SKT":3,"ADPSN":"00000000000000AB","LimitCnt":1000,"CurrentCnt":700,"FailCnt":2,"MaxNotify":700}]},
        {"SiteSN":"PSIM0002","SiteAlias":"Site2"}]})";
    const std::string stars(73, '*');
    const std::string header = stars + "\r\n********************  Adapter Counter Notification   ********************\r\n" +
                               stars + "\r\n";
    // The serial loses its leading zeros, so 00000000000000AB prints as AB. Current, Limited and
    // FailCount are padded to 8 characters and Warning, taken from MaxNotify, to 6. The second
    // site has no Adapters member and still gets its heading and blank line.
    EXPECT_EQ(CDlgAdpersOverWanrning::BuildText(json),
              header + "SiteSN:PSIM0001         , Alias:Site1\r\n"
                       "    SKT3 [ AB ] Current:700     , Limited:1000    , FailCount:2       , Warning:700   \r\n"
                       "\r\n"
                       "SiteSN:PSIM0002         , Alias:Site2\r\n"
                       "\r\n");
    // Text that is not valid JSON gives the heading alone.
    EXPECT_EQ(CDlgAdpersOverWanrning::BuildText("{ damaged"), header);
    CDlgAdpersOverWanrning dialog(json);
    EXPECT_TRUE(dialog.Text().contains("SKT3 [ AB ]"));
}

TEST(SiteDialogs, CtrlQSwitchesTestLoopOff)
{
    App();
    SITEINFO site;
    site.strAlias = "Site1";
    site.testLoop[0] = 1;
    CDlgSite panel;
    ShellSiteInfo info;
    info.record = &site;
    info.alias = "Site1";
    panel.SetSiteInfo(info);
    // Ctrl+Q carries the control character 0x11 as its text, Q being the 17th letter. sendEvent
    // delivers it synchronously, so the record can be checked on the next line.
    QKeyEvent ctrlQ(QEvent::KeyPress, Qt::Key_Q, Qt::ControlModifier, QString(QChar(0x11)));
    QApplication::sendEvent(&panel, &ctrlQ);
    EXPECT_EQ(site.testLoop[0], 0u);
}

TEST(SiteDialogs, AdapterInformationAndCounterOfAConnectedSite)
{
    App();
    MsgBoxRecorder boxes{IDOK};
    progsim::SimConfig cfg;
    cfg.sites = 1;
    cfg.firstAddress = "127.0.0.2";
    cfg.port = 0;
    cfg.udpPort = -1;
    progsim::Simulator sim;
    std::string error;
    ASSERT_TRUE(sim.Start(cfg, &error)) << error;
    CDevMng mng;
    {
        // No site: the list stays empty and the operator is told.
        CDlgAdpInfo none(mng);
        EXPECT_EQ(none.Sites()->count(), 0);
    }
    auto site = std::make_shared<SITEINFO>();
    site->strSN = sim.Site(0).SerialNumber();
    site->strAlias = "Site1";
    site->strIP = sim.Site(0).Address();
    site->wNetPort = sim.Site(0).Port();
    site->dwLinkFlags = 2;
    site->dwStatus = 3;
    auto link = std::make_shared<CDevNet>();
    link->SetPorts(mng.Ports());
    site->SetLink(link);
    ASSERT_EQ(link->Connect(site.get()), 1);
    // The dialogs below take their sites from the manager, so the site has to be connected and
    // added before they are made.
    ASSERT_TRUE(mng.AddSite(DEVLIST_CONNECTED, site));

    // The checks below show the layout: bytes 0 and 1 are the serial, low byte first, so CD AB
    // reads ABCD; bytes 11 to 13 are year, month and day, giving 240115. FF FF at 38 makes the
    // first pin NC, while the zeros after it read as 0.
    std::vector<uint8_t> record(166, 0);
    record[0] = 0xCD;
    record[1] = 0xAB;
    record[11] = 24, record[12] = 1, record[13] = 15;
    record[38] = record[39] = 0xFF;
    sim.Site(0).SetSocketQueryRecord(record);
    CDlgAdpInfo info(mng);
    ASSERT_EQ(info.Sites()->count(), 1);
    EXPECT_EQ(info.Sites()->itemText(0), QString::fromStdString(site->strSN.str() + "(Site1)"));
    info.OnUpload();
    EXPECT_EQ(info.FieldText(1236), "ABCD");
    EXPECT_EQ(info.FieldText(1240), "240115");
    EXPECT_EQ(info.FieldText(CDlgAdpInfo::kPinIds[0]), "NC");
    EXPECT_EQ(info.FieldText(CDlgAdpInfo::kPinIds[1]), "0");

    // Four adapters with counters: four lines on screen, eight in the file.
    for (int k = 0; k < 8; ++k) {
        progsim::SimAdapter a;
        a.serial = 0xAB;
        a.current = uint32_t(k);
        sim.Site(0).SetAdapter(k, a);
    }
    sim.Site(0).SetHandler(163, [](progsim::Exchange& ex) {
        const auto& p = ex.Command().param;
        // The counters of four sockets, in either form; everything else as usual.
        if (p.size() >= 4 && (p[0] == 0x01 || p[0] == 0x03) && p[1] == 0x04 && p[2] == 0 && p[3] == 0x20) {
            const bool blocks = p[0] == 0x03;
            std::vector<uint8_t> out = {4, 0, 0, 0};
            for (int k = 0; k < 4; ++k) {
                const size_t at = out.size();
                for (uint32_t v : {uint32_t(k), 100000u, 0u}) {
                    // The packed form leaves out the third value. Socket 0 has a current count of
                    // 0 as well, and the test for 8 bytes already written keeps that one in.
                    if (!blocks && v == 0u && out.size() - at == 8) break;
                    for (int i = 0; i < 4; ++i) out.push_back(uint8_t(v >> (8 * i)));
                }
                // Pads the 12 bytes written to 64, so the four blocks start at offsets 4, 68, 132
                // and 196.
                if (blocks) out.resize(at + 64, 0);
            }
            ex.Custom(blocks ? 0x20000403 : 0x20000401, out);
            ex.Answer(0);
            return;
        }
        ex.Site().AnswerCustom(ex);
    });
    CDlgAdpInfoSimple counter(mng);
    EXPECT_EQ(counter.Text().count("    SKT"), 4) << counter.Text().toStdString();
    EXPECT_TRUE(counter.Text().contains("SKT1 [ 00000000000000AB ]"));
    TempDir dir;
    QStringList opened;
    counter.m_open = [&](const QString& program, const QStringList& args) {
        opened = QStringList{program} + args;
        return true;
    };
    // The chosen name has no extension; OnSave adds .txt, and that full name is what goes to
    // xdg-open.
    counter.m_chooseFile = [&](QWidget*) { return QString::fromStdString(dir.path.string() + "/counters"); };
    counter.OnSave();
    const std::string saved = dir.path.string() + "/counters.txt";
    EXPECT_EQ(opened, (QStringList{"xdg-open", QString::fromStdString(saved)}));
    // Opened in binary so that the line ends are compared as they were written.
    std::ifstream in(saved, std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    size_t sockets = 0;
    for (size_t at = text.find("    SKT"); at != std::string::npos; at = text.find("    SKT", at + 1)) ++sockets;
    EXPECT_EQ(sockets, 8u);
    EXPECT_NE(text.find("SKT1 [ AB ]"), std::string::npos);
    EXPECT_NE(text.find("\r\n"), std::string::npos);
    // A folder that cannot be written.
    EXPECT_FALSE(counter.SaveCounterText(dir.path.string() + "/none/counters.txt"));
    EXPECT_EQ(boxes.Texts().back(), CDlgAdpInfoSimple::kSaveFailed);

    // The workbook export, shown by [Extend] Func=En of the program folder.
    QWidget* exportButton = counter.findChild<QWidget*>("1377");
    ASSERT_NE(exportButton, nullptr);
    // isHidden looks at the control's own state, whereas isVisible would also depend on the dialog
    // being shown.
    EXPECT_TRUE(exportButton->isHidden());
    SetAppDir(dir.path.string());
    // The value is written in lower case, en, and must still bring up the export controls.
    support::WriteFile(dir.path.string() + "/MultiCfg.ini", "[Extend]\nFunc=en\n");
    counter.ShowExportControls();
    EXPECT_FALSE(exportButton->isHidden());
    // With both the model and the workbook missing, the model is asked for first; the second
    // message comes once it is filled in.
    counter.OnExport();
    EXPECT_EQ(boxes.Texts().back(), "烧录座型号不能为空, 请先填写好烧录座型号");
    counter.ModelEdit()->setText("TSOP48");
    counter.OnExport();
    EXPECT_EQ(boxes.Texts().back(), "请先选择导出到目的的excel文件");
    if (support::HaveOpenpyxl()) {
        const std::string book = dir.path.string() + "/adapters.xlsx";
        ASSERT_TRUE(support::MakeXlsx(book, "ws['D1'] = 'Model'\nws['E1'] = 'Serial'"));
        counter.m_chooseExcel = [&](QWidget*) { return QString::fromStdString(book); };
        counter.OnBrowseExcel();
        // A successful export shows no box, so the count taken here must be the same afterwards.
        const size_t shown = boxes.Count();
        counter.OnExport();
        EXPECT_EQ(boxes.Count(), shown);
        const auto cells = support::ReadXlsx(book);
        // The titles stand in row 1, so the export fills row 2 beneath them, with the serial in
        // all 16 digits.
        EXPECT_EQ(cells.at("D2"), "TSOP48");
        EXPECT_EQ(cells.at("E2"), "00000000000000AB");
        EXPECT_EQ(cells.count("B2"), 1u);
    }
    SetAppDir(std::string());
    mng.ReleaseAll();
}

} // namespace
