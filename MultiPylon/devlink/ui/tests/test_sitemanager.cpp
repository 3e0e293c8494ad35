// The site manager and the site information dialogs offscreen, over the real
// device manager and simulated programmers found by a network scan.
#include "support/DevMngTestUtil.h"
#include "common/platform/WaitScale.h"
#include "support/ShellTestSupport.h"
#include "devlink/CDevMng.h"
#include "devlink/ui/CDevList.h"
#include "devlink/ui/CDlgDevMng.h"
#include "devlink/ui/CDlgSitLinkInfo.h"
#include "devlink/ui/CDlgSiteInfo.h"
#include "devlink/ui/CDlgSiteSetting.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QDateTime>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <chrono>
#include <thread>

namespace {

class SiteManagerTest : public DevMngTest {
protected:
    void SetUp() override
    {
        shelltest::App();
        DevMngTest::SetUp();
        if (HasFatalFailure()) return;
        mng->m_cfg.ScanUSB = 0;
        mng->m_cfg.ScanNET = 1;
    }

    // Scans from the dialog until it lists every simulated programmer that
    // is not connected: a scan ends after a short silence, which a busy
    // machine can give a simulator slow to answer, and the dialog's next
    // scan starts over.
    void Scan(CDlgDevMng& dlg)
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(30000 * kWaitScale);
        for (;;) {
            dlg.OnScan();
            ASSERT_TRUE(QTest::qWaitFor([&] { return !dlg.IsScanning(); }, 10000 * kWaitScale));
            if (dlg.ScannedList()->rowCount() + dlg.ConnectedList()->rowCount() >= int(sim.SiteCount())) return;
            ASSERT_LT(std::chrono::steady_clock::now(), end) << "a scan that lists every programmer";
        }
    }

    // Connect or Disconnect, waiting for the worker's answer.
    void Run(CDlgDevMng& dlg, void (CDlgDevMng::*button)())
    {
        (dlg.*button)();
        ASSERT_TRUE(QTest::qWaitFor([&] { return !dlg.IsBusy(); }, 10000 * kWaitScale));
    }

    int RowOf(CDevList* list, const std::string& sn)
    {
        for (int r = 0; r < list->rowCount(); ++r)
            if (list->RowSN(r) == sn.c_str()) return r;
        return -1;
    }

    std::string LastBox() const
    {
        const auto texts = boxes.Texts();
        return texts.empty() ? std::string() : texts.back();
    }
};

} // namespace

TEST_F(SiteManagerTest, ScanListsAndTicksEverySiteAndRefusesASecondScan)
{
    CDlgDevMng dlg(*mng);
    EXPECT_EQ(dlg.CountText(DEVLIST_SCANNED), "Scanned:0");
    EXPECT_EQ(dlg.CountText(DEVLIST_CONNECTED), "Connected:0");
    dlg.OnScan();
    dlg.OnScan();
    EXPECT_EQ(boxes.Texts().at(0), CDlgDevMng::kScanning);
    // Closing is refused while the scan runs.
    dlg.reject();
    EXPECT_EQ(LastBox(), CDlgDevMng::kBusy);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !dlg.IsScanning(); }, 10000 * kWaitScale));

    EXPECT_EQ(LastBox(), "Scan completed, 3 Sites be scanned!");
    CDevList* scanned = dlg.ScannedList();
    ASSERT_EQ(scanned->rowCount(), 3);
    EXPECT_EQ(dlg.CountText(DEVLIST_SCANNED), "Scanned:3");
    EXPECT_TRUE(dlg.SelectAllScanned()->isChecked());
    for (int r = 0; r < 3; ++r) EXPECT_TRUE(scanned->IsChecked(r));
    const int row = RowOf(scanned, sim.Site(1).SerialNumber());
    ASSERT_GE(row, 0);
    EXPECT_EQ(scanned->item(row, CDevList::ColAlias)->text().toStdString(), sim.Site(1).Alias());
    EXPECT_EQ(scanned->item(row, CDevList::ColType)->text().toStdString(), sim.Site(1).Model());

    // A second scan starts over: the rows and records of the first are gone.
    Scan(dlg);
    EXPECT_EQ(scanned->rowCount(), 3);
    EXPECT_EQ(mng->SiteCountOf(DEVLIST_SCANNED), 3u);
}

TEST_F(SiteManagerTest, ConnectChecksEveryTickedRowFirstThenReportsTheFailures)
{
    CDlgDevMng dlg(*mng);
    Scan(dlg);
    CDevList* scanned = dlg.ScannedList();

    // A ticked row that is not idle: nothing connects.
    const std::string busy = sim.Site(2).SerialNumber();
    mng->FindSite(DEVLIST_SCANNED, busy.c_str())->dwStatus = 1;
    dlg.OnConnect();
    EXPECT_EQ(LastBox(), "DevSN=" + busy + " is not idle, Not select it please");
    EXPECT_EQ(mng->SiteCountOf(DEVLIST_CONNECTED), 0u);
    EXPECT_FALSE(dlg.IsBusy());

    // The busy row unticked, one of the other two fails its site information.
    scanned->SetChecked(RowOf(scanned, busy), false);
    const std::string failing = sim.Site(1).SerialNumber();
    sim.Site(1).SetHandler(15, [](progsim::Exchange& ex) { ex.Answer(1); });
    Run(dlg, &CDlgDevMng::OnConnect);
    EXPECT_EQ(LastBox(), "Connected site:\n" + failing + "\nfailed, others successfully");
    EXPECT_EQ(mng->SiteCountOf(DEVLIST_CONNECTED), 1u);
    ASSERT_EQ(dlg.ConnectedList()->rowCount(), 1);
    EXPECT_EQ(dlg.ConnectedList()->RowSN(0), sim.Site(0).SerialNumber().c_str());
    EXPECT_EQ(scanned->rowCount(), 2);
    EXPECT_GE(RowOf(scanned, failing), 0);
    EXPECT_EQ(dlg.CountText(DEVLIST_SCANNED), "Scanned:2");
    EXPECT_EQ(dlg.CountText(DEVLIST_CONNECTED), "Connected:1");

    // No row ticked at all.
    scanned->CheckAll(false);
    dlg.OnConnect();
    EXPECT_EQ(LastBox(), CDlgDevMng::kNoSelection);
}

TEST_F(SiteManagerTest, DisconnectReleasesTheTickedSitesAndClosingOnlyTheScannedOnes)
{
    {
        CDlgDevMng dlg(*mng);
        Scan(dlg);
        Run(dlg, &CDlgDevMng::OnConnect);
        EXPECT_EQ(LastBox(), "All selected site had been connected");
        ASSERT_EQ(dlg.ConnectedList()->rowCount(), 3);

        dlg.OnDisconnect();
        EXPECT_EQ(LastBox(), CDlgDevMng::kNoSelection);

        // Select All Connected ticks and unticks every row.
        dlg.SelectAllConnected()->click();
        for (int r = 0; r < 3; ++r) EXPECT_TRUE(dlg.ConnectedList()->IsChecked(r));
        dlg.SelectAllConnected()->click();
        for (int r = 0; r < 3; ++r) EXPECT_FALSE(dlg.ConnectedList()->IsChecked(r));

        const int row = RowOf(dlg.ConnectedList(), sim.Site(0).SerialNumber());
        dlg.ConnectedList()->SetChecked(row, true);
        sim.Site(0).ClearRecords();
        Run(dlg, &CDlgDevMng::OnDisconnect);
        EXPECT_TRUE(HasCommand(sim.Site(0), 25));
        EXPECT_EQ(dlg.ConnectedList()->rowCount(), 2);
        EXPECT_EQ(mng->SiteCountOf(DEVLIST_CONNECTED), 2u);
        EXPECT_EQ(dlg.CountText(DEVLIST_CONNECTED), "Connected:2");

        // Every site answers the next scan; the connected ones keep their one
        // record and are not listed again. Closing lets the scanned records
        // go and keeps the connected sites' links.
        Scan(dlg);
        EXPECT_EQ(dlg.ScannedList()->rowCount(), 1);
        dlg.reject();
    }
    EXPECT_EQ(mng->SiteCountOf(DEVLIST_SCANNED), 0u);
    EXPECT_EQ(mng->SiteCountOf(DEVLIST_CONNECTED), 2u);
    for (const SiteRef& s : mng->SnapshotSites(DEVLIST_CONNECTED)) EXPECT_EQ(s->Link()->IsConnected(), 1);

    // A new dialog lists the connected sites at once.
    CDlgDevMng again(*mng);
    EXPECT_EQ(again.ConnectedList()->rowCount(), 2);
    EXPECT_EQ(again.CountText(DEVLIST_CONNECTED), "Connected:2");
}

// While the dialog is open, a programmer found gone by any exchange (here
// the adapter counters another window asks for, on a thread of its own)
// shows at once as lost in its row; the other rows stay as they were.
TEST_F(SiteManagerTest, AConnectedSiteFoundLostShowsDetachedInItsRowAtOnce)
{
    CDlgDevMng dlg(*mng);
    Scan(dlg);
    Run(dlg, &CDlgDevMng::OnConnect);
    CDevList* connected = dlg.ConnectedList();
    ASSERT_EQ(connected->rowCount(), 3);
    const int row = RowOf(connected, sim.Site(0).SerialNumber());
    const SiteRef site = mng->FindSite(DEVLIST_CONNECTED, sim.Site(0).SerialNumber().c_str());
    ASSERT_NE(site, nullptr);
    sim.Site(0).Stop();
    EXPECT_EQ(connected->item(row, CDevList::ColStatus)->text(), "NET Connected");
    std::thread asker([&] { mng->RefreshAdapterCounters(*site, true); });
    asker.join();
    EXPECT_TRUE(QTest::qWaitFor([&] { return connected->item(row, CDevList::ColStatus)->text() == "Detached"; },
                                5000 * kWaitScale));
    for (int r = 0; r < connected->rowCount(); ++r) {
        if (r != row) {
            EXPECT_EQ(connected->item(r, CDevList::ColStatus)->text(), "NET Connected") << r;
        }
    }
}

TEST_F(SiteManagerTest, DoubleClickShowsTheSiteInformationOrTellsTheRecordIsGone)
{
    CDlgDevMng dlg(*mng);
    Scan(dlg);
    CDevList* scanned = dlg.ScannedList();
    QString shownSN;
    shelltest::ModalAnswerer closer([&](QWidget* top) {
        auto* info = qobject_cast<CDlgSiteInfo*>(top);
        if (!info) return false;
        shownSN = info->FieldText(1027);
        info->reject();
        return true;
    });
    scanned->ShowSiteInfo(0);
    EXPECT_EQ(shownSN, scanned->RowSN(0).GetString());

    // The record released behind the list's back.
    mng->ReleaseDev(DEVLIST_SCANNED, scanned->RowSN(1));
    scanned->ShowSiteInfo(1);
    EXPECT_EQ(LastBox(), "Get Site Information Error");
    EXPECT_EQ(closer.answered, 1);
}

// ---------------------------------------------------------------- site information

namespace {

class SiteInfoTest : public SiteManagerTest {
protected:
    void SetUp() override
    {
        SiteManagerTest::SetUp();
        if (HasFatalFailure()) return;
        ASSERT_TRUE(ScanAll());
        site = Find(DEVLIST_SCANNED, sim.Site(0).SerialNumber());
        ASSERT_TRUE(site);
    }
    // The setting command the site received last: its network flag and
    // device record.
    std::vector<uint8_t> LastSetting()
    {
        const auto sent = sim.Site(0).SettingCommands();
        return sent.empty() ? std::vector<uint8_t>() : sent.back();
    }
    SiteRef site;
};

} // namespace

TEST_F(SiteInfoTest, FieldsFollowTheRecordAndEnvInfoOnlyForABusySite)
{
    site->dwStatus = 0;
    CDlgSiteInfo idle(*mng, site.get());
    EXPECT_EQ(idle.FieldText(1027).toStdString(), sim.Site(0).SerialNumber());
    EXPECT_EQ(idle.FieldText(1029).toStdString(), sim.Site(0).Model());
    EXPECT_EQ(idle.FieldText(1034).toStdString(), sim.Site(0).FirmwareDate());
    EXPECT_TRUE(idle.EnvInfoButton()->isHidden());
    site->dwStatus = 3;
    CDlgSiteInfo busy(*mng, site.get());
    EXPECT_FALSE(busy.EnvInfoButton()->isHidden());

    // No record: empty fields, no error.
    CDlgSiteInfo none(*mng, nullptr);
    EXPECT_TRUE(none.FieldText(1027).isEmpty());
    CDlgSitLinkInfo noLink(nullptr);
    EXPECT_TRUE(noLink.FieldText(1047).isEmpty());

    // A record without network information.
    SITEINFO usbOnly;
    usbOnly.strUsbLocation = "\\Device\\USBPDO-3";
    CDlgSitLinkInfo link(&usbOnly);
    EXPECT_EQ(link.FieldText(1037), "\\Device\\USBPDO-3");
    EXPECT_TRUE(link.FieldText(1040).isEmpty());
    EXPECT_EQ(link.FieldText(1047), "Off");
    CDlgSitLinkInfo net(site.get());
    EXPECT_EQ(net.FieldText(1040).toStdString(), sim.Site(0).Address());
}

// Set, and the programmer's answer: the delivery runs on a thread of its own.
void SetAndWait(CDlgSiteSetting& dlg)
{
    dlg.OnSet();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !dlg.IsSetting(); }, 10000 * kWaitScale));
}

TEST_F(SiteInfoTest, ANewAliasShowsAtOnceAfterTheSettingDialog)
{
    CDlgSiteInfo info(*mng, site.get());
    shelltest::ModalAnswerer answer([&](QWidget* top) {
        auto* setting = qobject_cast<CDlgSiteSetting*>(top);
        if (!setting) return false;
        static_cast<QLineEdit*>(setting->Control(1046))->setText("Line-7");
        SetAndWait(*setting);
        setting->reject();
        return true;
    });
    info.OnSetting();
    EXPECT_EQ(LastBox(), "Setting successfully");
    EXPECT_EQ(info.FieldText(1028), "Line-7");
    EXPECT_EQ(sim.Site(0).Alias(), "Line-7");
}

TEST_F(SiteInfoTest, SettingRefusesBadInputAndSendsWhatTheOperatorChose)
{
    // The programmer reports backlight 7: shown as "Always On".
    site->settings.backlight = 7;
    CDlgSiteSetting dlg(*mng, site.get());
    auto* alias = static_cast<QLineEdit*>(dlg.Control(1046));
    auto* hour = static_cast<QLineEdit*>(dlg.Control(1047));
    auto* minute = static_cast<QLineEdit*>(dlg.Control(1048));
    auto* backlight = static_cast<QComboBox*>(dlg.Control(1051));
    auto* useNow = static_cast<QCheckBox*>(dlg.Control(1050));
    EXPECT_EQ(backlight->currentText(), "Always On");
    EXPECT_TRUE(useNow->isChecked());
    EXPECT_FALSE(dlg.Control(1049)->isEnabled());

    const struct {
        int aliasLength;
        const char* hour;
        const char* minute;
        const char* refusal;
    } refused[] = {
        {32, "1", "1", "The alias must less than 32 characters"},
        {3, "24", "1", "The hour must between 0-23"},
        {3, "", "1", "The hour must between 0-23"},
        {3, "1", "60", "The minute must between 0-59"},
    };
    useNow->setChecked(false);
    for (const auto& c : refused) {
        SCOPED_TRACE(c.refusal);
        alias->setText(QString(c.aliasLength, 'a'));
        hour->setText(c.hour);
        minute->setText(c.minute);
        dlg.OnSet();
        EXPECT_EQ(LastBox(), c.refusal);
    }
    EXPECT_TRUE(sim.Site(0).SettingCommands().empty());
    EXPECT_TRUE(sim.Site(0).SetPackets().empty());

    // Accepted at the limits; the idle network site gets the set packet.
    alias->setText(QString(31, 'b'));
    hour->setText("23");
    minute->setText("59");
    static_cast<QDateEdit*>(dlg.Control(1049))->setDate(QDate(2025, 3, 4));
    SetAndWait(dlg);
    EXPECT_EQ(LastBox(), "Setting successfully");
    ASSERT_EQ(sim.Site(0).SetPackets().size(), 1u);
    EXPECT_EQ(sim.Site(0).SetPackets()[0].size(), 606u);
    EXPECT_EQ(site->strAlias, std::string(31, 'b').c_str());
    // The settings record is packed: its fields are compared as copies.
    EXPECT_EQ(uint16_t{site->settings.backlight}, 10000);
    EXPECT_EQ(uint16_t{site->settings.year}, 2025);
    EXPECT_EQ(site->settings.hour, 23);
    EXPECT_EQ(site->settings.minute, 59);
    EXPECT_EQ(site->settings.second, 0);
}

TEST_F(SiteInfoTest, ANetConnectedSiteKeepsItsNetworkAndSendsFlagZero)
{
    ASSERT_NO_FATAL_FAILURE(ConnectByHand(site));
    ASSERT_EQ(site->dwStatus, 3u);
    CDlgSiteSetting dlg(*mng, site.get());
    for (int id : {1055, 1056, 1057, 1058, 1059}) EXPECT_FALSE(dlg.Control(id)->isEnabled()) << id;
    EXPECT_EQ(static_cast<QLabel*>(dlg.Control(1060))->text(), CDlgSiteSetting::kNetLocked);
    static_cast<QComboBox*>(dlg.Control(1051))->setCurrentIndex(5);
    const QDateTime before = QDateTime::currentDateTime();
    SetAndWait(dlg);
    const QDateTime after = QDateTime::currentDateTime();
    EXPECT_EQ(LastBox(), "Setting successfully");
    const std::vector<uint8_t> sent = LastSetting();
    ASSERT_EQ(sent.size(), 590u);
    EXPECT_EQ(sent[0], 1);
    EXPECT_EQ(sent[1], 0);
    // "Use Current Time": the PC's date and time go out, second included.
    SiteSettingBlock block;
    std::memcpy(&block, sent.data() + 2 + 568, sizeof block);
    EXPECT_EQ(uint16_t{block.backlight}, 10000);   // packed: compared as copies
    EXPECT_EQ(uint16_t{block.year}, before.date().year());
    EXPECT_EQ(block.month, before.date().month());
    // Taken between the click and the answer, however long those took.
    auto secondOfDay = [](const QTime& t) { return t.hour() * 3600 + t.minute() * 60 + t.second(); };
    const int sentSeconds = block.hour * 3600 + block.minute * 60 + block.second;
    EXPECT_GE(sentSeconds, secondOfDay(before.time()));
    EXPECT_LE(sentSeconds, secondOfDay(after.time()));
}

TEST_F(SiteInfoTest, AFailedApplyChangesNothingInTheRecord)
{
    ASSERT_NO_FATAL_FAILURE(ConnectByHand(site));
    const CString alias = site->strAlias;
    const uint16_t backlight = site->settings.backlight;
    sim.Site(0).SetHandler(163, [](progsim::Exchange& ex) { ex.Answer(1); });
    CDlgSiteSetting dlg(*mng, site.get());
    static_cast<QLineEdit*>(dlg.Control(1046))->setText("Other");
    static_cast<QComboBox*>(dlg.Control(1051))->setCurrentIndex(5);
    SetAndWait(dlg);
    EXPECT_EQ(LastBox(), "Setting failed");
    EXPECT_EQ(site->strAlias, alias);
    EXPECT_EQ(uint16_t{site->settings.backlight}, backlight);
}
