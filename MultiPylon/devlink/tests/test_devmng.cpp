// The device manager's own operations: release of sites (which sites, which
// commands), the life of records shared with workers, the brand object and
// the adapter-notification words.
#include "support/DevMngTestUtil.h"
#include "devlink/SiteInfoReader.h"

#include <atomic>
#include <thread>

namespace {
SiteRef Record(const char* sn)
{
    auto s = std::make_shared<SITEINFO>();
    s->strSN = sn;
    return s;
}

// A panel that counts its own deletion.
class CountedPanel : public RecordingPanel {
public:
    explicit CountedPanel(std::atomic<int>& deleted) : m_deleted(deleted) {}
    ~CountedPanel() override { ++m_deleted; }

private:
    std::atomic<int>& m_deleted;
};
} // namespace

class Release : public DevMngTest {};

TEST_F(Release, BySerialNumberReleasesEveryMatchAndNothingElse)
{
    mng->AddSite(DEVLIST_SCANNED, Record("A"));
    mng->AddSite(DEVLIST_SCANNED, Record("B"));
    mng->AddSite(DEVLIST_SCANNED, Record("A"));
    mng->AddSite(DEVLIST_SCANNED, Record(""));
    mng->AddSite(DEVLIST_CONNECTED, Record("A"));

    EXPECT_EQ(mng->ReleaseDev(DEVLIST_SCANNED, "a"), 0);  // case counts
    EXPECT_EQ(mng->ReleaseDev(DEVLIST_SCANNED, "Z"), 0);
    EXPECT_EQ(mng->SiteCountOf(DEVLIST_SCANNED), 4u);
    EXPECT_EQ(mng->ReleaseDev(DEVLIST_SCANNED, "A"), 1);
    SiteList left = mng->SnapshotSites(DEVLIST_SCANNED);
    ASSERT_EQ(left.size(), 2u);
    EXPECT_EQ(left[0]->strSN, "B");
    EXPECT_EQ(mng->ReleaseDev(DEVLIST_SCANNED, ""), 1);
    ASSERT_EQ(mng->SiteCountOf(DEVLIST_SCANNED), 1u);
    EXPECT_EQ(mng->SiteCountOf(DEVLIST_CONNECTED), 1u);

    EXPECT_EQ(mng->ReleaseDev(3, "B"), 0);
    EXPECT_EQ(mng->ReleaseAllDev(3), 0);
    EXPECT_EQ(mng->SiteCountOf(DEVLIST_SCANNED), 1u);
    EXPECT_EQ(mng->ReleaseAllDev(DEVLIST_SCANNED), 1);
    EXPECT_EQ(mng->SiteCountOf(DEVLIST_SCANNED), 0u);
    EXPECT_EQ(mng->GetConnectedSiteType(), "");
}

TEST_F(Release, SendsTheReleaseCommandOnlyToAConnectedPresentSite)
{
    // Sites 0 and 1 on USB, site 2 only on the network.
    const int dev0 = PlugUsb(0, "\\Device\\USBPDO-1");
    PlugUsb(1, "\\Device\\USBPDO-2");
    mng->ScanUsb();
    mng->QueryUsbSites();
    ASSERT_TRUE(ScanAll());
    ASSERT_EQ(mng->SiteCountOf(DEVLIST_SCANNED), 3u);
    for (size_t i = 0; i < 3; ++i) {
        ConnectByHand(Find(DEVLIST_SCANNED, sim.Site(i).SerialNumber()));
        sim.Site(i).ClearRecords();
    }
    EXPECT_EQ(mng->GetConnectedSiteType(), "ZT4700");

    // Connected over USB and present: released with command 25.
    std::atomic<int> deleted{0};
    SiteRef s1 = Find(DEVLIST_CONNECTED, sim.Site(1).SerialNumber());
    s1->pDlg = new CountedPanel(deleted);
    ASSERT_EQ(mng->ReleaseDev(DEVLIST_CONNECTED, s1->strSN), 1);
    ASSERT_TRUE(sim.Site(1).WaitCommands(1, 30000 * kWaitScale));
    EXPECT_EQ(sim.Site(1).Commands().at(0).cmd, 25u);
    EXPECT_EQ(deleted.load(), 1);
    EXPECT_EQ(s1->Link(), nullptr);
    EXPECT_EQ(s1->pDlg, nullptr);

    // Over the network: released with command 25 as well.
    ASSERT_EQ(mng->ReleaseDev(DEVLIST_CONNECTED, sim.Site(2).SerialNumber().c_str()), 1);
    ASSERT_TRUE(sim.Site(2).WaitCommands(1, 30000 * kWaitScale));
    EXPECT_EQ(sim.Site(2).Commands().at(0).cmd, 25u);

    // Unplugged: nothing sent, the link still disconnected and freed.
    SiteRef s0 = Find(DEVLIST_CONNECTED, sim.Site(0).SerialNumber());
    usb.Unplug(dev0);
    logs.Clear();
    ASSERT_EQ(mng->ReleaseDev(DEVLIST_CONNECTED, s0->strSN), 1);
    EXPECT_TRUE(logs.Has("The Sim01 is unconnected with PC physically, Don't need to free it"));
    EXPECT_FALSE(HasCommand(sim.Site(0), 25));
    EXPECT_EQ(s0->Link(), nullptr);
    EXPECT_EQ(mng->SiteCountOf(DEVLIST_CONNECTED), 0u);
}

TEST_F(Release, AnIdleOrUnconnectedSiteGetsNoCommand)
{
    ASSERT_TRUE(ScanAll());
    SiteRef idle = Find(DEVLIST_SCANNED, sim.Site(0).SerialNumber());
    ASSERT_EQ(idle->Link()->Connect(idle.get()), 1);  // connected, but status 0
    SiteRef loose = Find(DEVLIST_SCANNED, sim.Site(1).SerialNumber());
    loose->dwStatus = 3;                            // status set, link not connected
    EXPECT_EQ(mng->ReleaseAllDev(DEVLIST_SCANNED), 1);
    EXPECT_FALSE(HasCommand(sim.Site(0), 25));
    EXPECT_FALSE(HasCommand(sim.Site(1), 25));
    EXPECT_EQ(idle->Link(), nullptr);
    EXPECT_EQ(loose->Link(), nullptr);
}

TEST_F(Release, AWorkerKeepsItsRecordAcrossARelease)
{
    ASSERT_TRUE(ScanAll());
    SiteRef site = Find(DEVLIST_SCANNED, sim.Site(0).SerialNumber());
    ConnectByHand(site);
    std::weak_ptr<SITEINFO> watch = site;

    // The record's own job worker runs while the site is released: the
    // release stops it before the link goes, and the record outlives the
    // list for as long as a holder keeps it.
    std::atomic<int> jobs{0};
    site->jobThread.m_context = &jobs;
    site->jobThread.m_handler = [](const MSG&, void* ctx) {
        Sleep(100);
        ++*static_cast<std::atomic<int>*>(ctx);
        return 0;
    };
    ASSERT_EQ(site->jobThread.Start(), 1);
    site->jobThread.Post(WM_USER + 1);
    SITEINFO* raw = site.get();
    ASSERT_EQ(mng->ReleaseDev(DEVLIST_CONNECTED, raw->strSN), 1);
    EXPECT_EQ(jobs.load(), 1);
    EXPECT_FALSE(site->jobThread.IsRunning());
    EXPECT_FALSE(watch.expired());
    EXPECT_EQ(site->Link(), nullptr);
    EXPECT_EQ(mng->RefOf(raw), nullptr);
    site.reset();
    EXPECT_TRUE(watch.expired());
}

TEST_F(Release, ListsStaySoundUnderConcurrentScansLookupsAndReleases)
{
    std::atomic<bool> stop{false};
    std::thread reader([&] {
        while (!stop) {
            for (const SiteRef& s : mng->SnapshotSites(DEVLIST_SCANNED)) (void)s->strSN.GetLength();
            (void)mng->GetConnectedSiteType();
        }
    });
    for (int round = 0; round < 3; ++round) {
        ASSERT_EQ(mng->ScanNet(), 0);
        EXPECT_EQ(mng->SiteCountOf(DEVLIST_SCANNED), 3u);
        EXPECT_EQ(mng->ReleaseAllDev(DEVLIST_SCANNED), 1);
    }
    stop = true;
    reader.join();
}

// A programmer may keep a command going with requests for as long as it
// likes. A release (or the shut-down) ends such a command by closing the
// link instead of waiting for it, and the link stays whole for the thread
// that ran it until that thread lets go.
TEST_F(Release, ARunningCommandIsEndedNotWaitedFor)
{
    constexpr uint32_t kBusy = 0x7002;
    std::atomic<bool> started{false}, ranOut{false};
    sim.Site(0).SetHandler(kBusy, [&](progsim::Exchange& ex) {
        started = true;
        const uint64_t end = GetTickCount64() + 5000;
        while (GetTickCount64() < end) {
            ex.Progress(100, 1);
            Sleep(1);
        }
        ranOut = true;
        ex.Answer(0);
    });
    struct Work {
        SiteRef site;
        std::atomic<int> result{1};
    };
    struct Case {
        const char* what;
        bool jobThread;  // else a thread of its own that holds the record
        bool shutDown;   // else released by serial number
    } cases[] = {
        {"the record's job worker, released by serial number", true, false},
        {"another thread, at shut-down", false, true},
    };
    for (const Case& c : cases) {
        logs.Clear();
        started = false;
        ASSERT_TRUE(ScanAll());
        Work work;
        work.site = Find(DEVLIST_SCANNED, sim.Site(0).SerialNumber());
        ConnectByHand(work.site);
        std::weak_ptr<CPylonDev> watch = work.site->Link();
        auto run = [](Work* w) {
            if (const LinkRef link = w->site->Link()) w->result = DoCmd(kBusy, link.get(), nullptr, 0, nullptr);
        };
        std::thread other;
        if (c.jobThread) {
            work.site->jobThread.m_context = &work;
            work.site->jobThread.m_handler = [](const MSG&, void* ctx) {
                auto* w = static_cast<Work*>(ctx);
                if (const LinkRef link = w->site->Link()) w->result = DoCmd(kBusy, link.get(), nullptr, 0, nullptr);
                return 0;
            };
            ASSERT_EQ(work.site->jobThread.Start(), 1);
            work.site->jobThread.Post(WM_USER + 1);
        } else {
            other = std::thread(run, &work);
        }
        for (int i = 0; i < 500 && !started; ++i) Sleep(5);
        ASSERT_TRUE(started) << c.what;
        LinkRef kept = work.site->Link();

        if (c.shutDown) mng->ReleaseAll();
        else ASSERT_EQ(mng->ReleaseDev(DEVLIST_CONNECTED, work.site->strSN), 1);
        EXPECT_FALSE(ranOut) << c.what;  // the release did not wait for the programmer
        if (other.joinable()) other.join();
        EXPECT_LT(work.result.load(), 0) << c.what;
        EXPECT_TRUE(logs.Has("is released while a command runs on it")) << c.what;
        EXPECT_EQ(work.site->Link(), nullptr) << c.what;

        // The thread that still holds the link may use it: it is refused, not freed.
        EXPECT_FALSE(watch.expired()) << c.what;
        EXPECT_EQ(DoCmd(16, kept.get(), nullptr, 0, nullptr), rcode::link::kReleased) << c.what;
        EXPECT_TRUE(logs.Has("DoCmd Cmd=16 Refused: The Link Is Released")) << c.what;
        kept.reset();
        EXPECT_TRUE(watch.expired()) << c.what;
        work.site->jobThread.m_context = nullptr;
    }
}

TEST_F(Release, TheDestructorReleasesWhatIsLeft)
{
    ASSERT_TRUE(ScanAll());
    SiteRef site = Find(DEVLIST_SCANNED, sim.Site(0).SerialNumber());
    ConnectByHand(site);
    mng.reset();
    ASSERT_TRUE(sim.Site(0).WaitCommands(1, 30000 * kWaitScale));
    EXPECT_TRUE(HasCommand(sim.Site(0), 25));
    EXPECT_EQ(site->Link(), nullptr);
}

// ---------------------------------------------------------------- others

namespace {
// Stands in for the shell's brand objects.
struct FakeBrand {
    CString name, version;
};
} // namespace

TEST(DevMngObject, BrandObjectComesFromTheFactory)
{
    CDevMng m;
    m.m_cfg.BuildVersion = "B2024";
    EXPECT_EQ(m.CreateOEM("Belmoric"), -1);  // no factory yet
    int destroyed = 0;
    OEMFactory f;
    f.create = [](const CString& name) -> COEMBase* {
        if (name != "Belmoric" && name != "Tamsword") return nullptr;
        return reinterpret_cast<COEMBase*>(new FakeBrand{name, ""});
    };
    f.setBuildVersion = [](COEMBase* o, const CString& v) { reinterpret_cast<FakeBrand*>(o)->version = v; };
    f.destroy = [&destroyed](COEMBase* o) {
        delete reinterpret_cast<FakeBrand*>(o);
        ++destroyed;
    };
    m.SetOEMFactory(f);
    EXPECT_EQ(m.CreateOEM("Nobody"), -1);
    EXPECT_EQ(m.GetOEM(), nullptr);
    ASSERT_EQ(m.CreateOEM("Tamsword"), 0);
    EXPECT_EQ(reinterpret_cast<FakeBrand*>(m.GetOEM())->version, "B2024");
    ASSERT_EQ(m.CreateOEM("Belmoric"), 0);
    EXPECT_EQ(destroyed, 1);
}

TEST(DevMngObject, ConstructionDefaultsAndNotifyWords)
{
    CDevMng m;
    EXPECT_EQ(m.m_cfg.ScanUSB, 1);
    EXPECT_EQ(m.m_cfg.ScanNET, 0);
    EXPECT_EQ(m.GetAdpNotifyPass(), 1u);
    EXPECT_EQ(m.GetAppExiting(), 0u);
    m.SetAdpNotifyPass(0, 0);
    EXPECT_EQ(m.GetAdpNotifyPass(), 0u);
    m.SetAdpNotifyPass(1, 1);
    EXPECT_EQ(m.GetAppExiting(), 1u);
    for (const auto& c : m.m_countdown) {
        EXPECT_EQ(c.count, 0);
        EXPECT_EQ(c.limit, 0);
    }
}
