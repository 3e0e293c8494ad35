// The KProtocal handler link over the simulated handler's pseudo-terminal:
// the reader and its packet accumulator, the ready list, the written
// packets and their repetition, and the enables reaching the device manager.
#include "automation/AutomaticFactory.h"
#include "automation/CAutoKProtocal.h"
#include "common/CMultiCfg.h"
#include "devlink/CDevMng.h"
#include "handlersim/HandlerSim.h"
#include "support/WaitUntil.h"
#include "support/LogCapture.h"
#include "support/TempDir.h"

#include "common/platform/AppDir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace {

using Bytes = std::vector<uint8_t>;
using handlersim::HandlerSim;

// Joins packets into one buffer, so that a single write hands the reader several of them at once.
Bytes Concat(std::initializer_list<Bytes> parts)
{
    Bytes all;
    for (const Bytes& p : parts) all.insert(all.end(), p.begin(), p.end());
    return all;
}

struct KProtocalTest : ::testing::Test {
    void SetUp() override
    {
        sim.SetMode(handlersim::Mode::KProtocal);
        // The simulated handler stays silent, so the ready list and the packet record hold just
        // what a test causes. The enables test turns the answers on again.
        sim.SetAutoAnswer(false);
        ASSERT_TRUE(sim.Start());
        SetAppDir(dir.str());
        // COM3 is the simulated handler. COM12 points at a path that does not exist, for the test
        // of a failed open.
        dir.File("data/ComPorts.ini", "[ComPorts]\nCOM3=" + sim.SlavePath() + "\nCOM12=" + dir.str() + "/none\n");
        cfg.AutoEn = 1;
        cfg.AutoProtocal = "KProtocal";
        cfg.KProtocal.CommUartPort = 3;
        // One write for each packet and no pause after it, so packet counts equal command counts;
        // the repetition test sets its own values.
        cfg.KProtocal.SendTryCnt = 1;
        cfg.KProtocal.DelayModule = 0;
        cfg.KProtocal.DumpPackEn = 0;
    }
    void TearDown() override { sim.Stop(); }

    std::shared_ptr<CAutoKProtocal> Make(CDevMng* manager = nullptr)
    {
        return std::dynamic_pointer_cast<CAutoKProtocal>(CreateAutomatic(&cfg, "KProtocal", manager));
    }

    // Waits until the link's ready list is this one.
    static bool WaitReady(CAutoKProtocal& link, const std::vector<int>& want)
    {
        // Compares the whole list, order included. It has to poll because the packets arrive on
        // the link's reader and not within a call the test makes.
        return support::WaitUntil([&] { return link.ReadyModules() == want; });
    }

    support::TempDir dir{"kprotocal"};
    HandlerSim sim;
    CMultiCfg cfg;
};

} // namespace

TEST_F(KProtocalTest, TheReaderTakesModuleReadyPacketsAndDropsWhatIsNoPacket)
{
    auto link = Make();
    ASSERT_TRUE(link);
    EXPECT_EQ(link->m_name, "KProtocal");
    EXPECT_EQ(link->IsOpen(), 1);
    // Every case ends with a good packet of module 6, so each also shows
    // that the reader goes on after it.
    struct Case {
        // The writes go out one by one, ready is the list expected once module 6 has followed
        // them, and logged is null where no error line is required.
        const char* what;
        std::vector<Bytes> writes;
        std::vector<int> ready;
        const char* logged;
    };
    // The last of the packet's ten bytes is its check byte. Flipping its lowest bit turns 0xFE
    // into 0xFF, the two values in the expected log line.
    Bytes badXor = HandlerSim::ModuleReadyPacket(5);
    badXor[9] ^= 0x01;
    // A module reported twice is listed once. The packet in pieces is 3 + 4 + 3 bytes, ten in all,
    // and its start 0xFC is module 3, since 0xFF - 3 = 0xFC. With the bad check byte module 5 must
    // not appear.
    const Case cases[] = {
        {"two stray bytes before module A",
         {Concat({{0x12, 0x34}, HandlerSim::ModuleReadyPacket(1)})}, {1, 6}, nullptr},
        {"module C twice",
         {HandlerSim::ModuleReadyPacket(3), HandlerSim::ModuleReadyPacket(3)}, {3, 6}, nullptr},
        {"module C twice in one read",
         {Concat({HandlerSim::ModuleReadyPacket(3), HandlerSim::ModuleReadyPacket(3)})}, {3, 6}, nullptr},
        {"an enable packet with a module after it in the same read",
         {Concat({HandlerSim::EnablePacket({0x0F, 0x03}), HandlerSim::ModuleReadyPacket(2)})}, {2, 6}, nullptr},
        {"a packet in pieces",
         {{0xFC, 0, 0}, {0, 0, 0, 0}, {0, 0, 0xFC}}, {3, 6}, nullptr},
        {"a bad check byte", {badXor}, {6}, "CheckSum should be 0xFE, but get 0xFF"},
        {"an 0xAA start shorter than any packet",
         {Concat({{0xAA, 0x00}, HandlerSim::ModuleReadyPacket(4)})}, {4, 6}, nullptr},
    };
    for (const Case& c : cases) {
        support::LogCapture log;
        for (const Bytes& w : c.writes) {
            sim.SendRaw(w);
            // The pause gives the reader time to take each write by itself, which the cases in
            // pieces are about. Should two writes be read together, the expected list is still the
            // same.
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        sim.SendRaw(HandlerSim::ModuleReadyPacket(6));
        EXPECT_TRUE(WaitReady(*link, c.ready)) << c.what;
        if (c.logged) {
            EXPECT_TRUE(log.Has("Get damaged package", 2)) << c.what;
            EXPECT_TRUE(log.Has(c.logged, 2)) << c.what;
            EXPECT_TRUE(log.Has("Get a damaged packet, discard it", 2)) << c.what;
        }
        // All cases share one link, so the list is emptied here; modules left over would spoil the
        // next case's exact comparison.
        for (int m : link->ReadyModules()) EXPECT_EQ(link->RemoveReadyFlag(m), 0);
    }
}

TEST_F(KProtocalTest, PacketsToTheHandlerAreByteExact)
{
    cfg.KProtocal.DumpPackEn = 1;
    auto link = Make();
    ASSERT_TRUE(link);
    // Sites count from 1 at 'A', so 'G' is 7; a name that is no such letter gives -1.
    EXPECT_EQ(link->GetSiteIdxByAlias("B"), 2);
    EXPECT_EQ(link->GetSiteIdxByAlias("G"), 7);
    EXPECT_EQ(link->GetSiteIdxByAlias("1"), -1);
    CString name;
    link->GetAliasBySiteIdx(name, 7);
    EXPECT_EQ(name, "G");

    support::LogCapture log;
    EXPECT_EQ(link->QuerySiteEn(), 0);
    EXPECT_EQ(link->TellDevReady(CString()), 0);
    // Of the eight chips in mask 0xFF, 0x05 passes the first and the third. In the packet a passed
    // chip is 1 and a failed one 2, hence 1, 2, 1 and then five times 2.
    EXPECT_EQ(SetDoneSiteByAlias(link.get(), "B", 0x05, 0xFF), 0);
    EXPECT_EQ(SetDoneSiteByAlias(link.get(), "G", 0xFF, 0xFF), 0);
    ASSERT_TRUE(sim.WaitKPackets(4, 30000 * kWaitScale));
    const auto packets = sim.KPackets();
    ASSERT_EQ(packets.size(), 4u);
    EXPECT_EQ(packets[0].bytes, (Bytes{0xAA, 0x01, 0xFE, 0x00}));
    EXPECT_EQ(packets[1].bytes, (Bytes{0xAA, 0x02, 0xFD, 0x00}));
    // The start byte is 0xF9 plus the module: 0xF9 + 2 = 0xFB. The last byte is the exclusive or
    // of all before it; the two 1s and the six 2s cancel out, which leaves 0xFB again.
    EXPECT_EQ(packets[2].bytes, (Bytes{0xFB, 0x01, 0x02, 0x01, 0x02, 0x02, 0x02, 0x02, 0x02, 0xFB}));
    // Module 7 wraps past 0xFF.
    EXPECT_EQ(packets[3].bytes, (Bytes{0x00, 1, 1, 1, 1, 1, 1, 1, 1, 0x00}));
    // With DumpPackEn set each written packet leaves one such heading in the log.
    EXPECT_EQ(log.Count("======Write To COM====="), 4u);
}

TEST_F(KProtocalTest, EachPacketIsWrittenSendTryCntTimesThenTheLinkPauses)
{
    cfg.KProtocal.SendTryCnt = 3;
    cfg.KProtocal.DelayModule = 300;
    auto link = Make();
    ASSERT_TRUE(link);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(link->SetDoneSite(1, 0x01, 0x01), 0);
    const auto took = std::chrono::steady_clock::now() - start;
    // Three gaps and the 300 ms pause are the least the call can take. There is no upper limit,
    // because a busy machine may stretch it.
    EXPECT_GE(took, std::chrono::milliseconds(3 * CAutoKProtocal::kWriteGapMs + 300));
    ASSERT_TRUE(sim.WaitKPackets(3, 30000 * kWaitScale));
    const auto packets = sim.KPackets();
    ASSERT_EQ(packets.size(), 3u);
    // Each write has its gap before the next (the whole call took them all,
    // above). The peer stamps a packet when its reader gets to it, which a
    // busy machine may delay by any time, never advance: so packet i came
    // no earlier than i gaps after the call began.
    const int64_t startMs = sim.MsSinceStart(start);
    for (size_t i = 0; i < packets.size(); ++i) {
        EXPECT_EQ(packets[i].bytes, packets[0].bytes);
        EXPECT_GE(packets[i].ms - startMs, int64_t(i) * CAutoKProtocal::kWriteGapMs) << i;
    }

    // Nothing tried: 0 bytes written, so the command fails.
    cfg.KProtocal.SendTryCnt = 0;
    // The old link has to go first: in a plain assignment Make() would run while the old link
    // still had the port open.
    link.reset();
    link = Make();
    ASSERT_TRUE(link);
    EXPECT_EQ(link->QuerySiteEn(), -1);
}

TEST_F(KProtocalTest, ReadyListFeedsTheReadyQueryUntilTheFlagIsRemoved)
{
    // This link is never opened. FeedBytes hands the packets straight to the accumulator, so the
    // test needs no waiting.
    CAutoKProtocal link(nullptr, cfg.KProtocal);
    link.m_name = "KProtocal";
    for (int m : {1, 3}) {
        const Bytes p = HandlerSim::ModuleReadyPacket(m);
        link.FeedBytes(p.data(), p.size());
    }
    // Filled with ones so that the test sees both words being written, the unused second one too.
    uint32_t words[2] = {0xFFFFFFFF, 0xFFFFFFFF};
    EXPECT_EQ(link.FillReadSite(words, 2), 2);
    // Modules 1 and 3 are bits 0 and 2: 1 + 4 = 5.
    EXPECT_EQ(words[0], 5u);
    EXPECT_EQ(words[1], 0u);

    uint8_t has = 9, status = 0;
    EXPECT_EQ(QueryICReadySite(&link, "C", &has, &status), 1);
    EXPECT_EQ(has, 0);
    EXPECT_EQ(QueryICReadySite(&link, "B", &has, &status), 0);
    EXPECT_EQ(RemoveReadyFlagByAlias(&link, "C"), 0);
    EXPECT_EQ(QueryICReadySite(&link, "C", &has, &status), 0);
    // The flag went with the removal by name, so removing it once more is an error.
    EXPECT_EQ(link.RemoveReadyFlag(3), -1);

    support::LogCapture log;
    // Module 1 is still listed, but there is no word to put it in: the call logs the error,
    // returns 0 and leaves the buffer alone.
    EXPECT_EQ(link.FillReadSite(words, 0), 0);
    EXPECT_TRUE(log.Has("FillReadSite Error, Size=0, but SiteNum=1", 2));
}

TEST_F(KProtocalTest, EnablesFromTheHandlerReachTheDeviceManager)
{
    sim.SetAutoAnswer(true);
    // Module A is sent as 0x00 and module B as 0x05, so only B has anything enabled.
    sim.SetEnables({0x00, 0x05});
    CDevMng& manager = GDevMng();
    manager.m_cfg = cfg;
    manager.m_cfg.AutoScanAndConnect = 0;
    // Both modules are mapped to sites, so a missing line for SiteA is due to its enables and not
    // to a gap in the map.
    manager.m_cfg.SiteMap = {{"SiteA", "A"}, {"SiteB", "B"}};
    auto link = Make(&manager);
    ASSERT_TRUE(link);
    support::LogCapture log;
    // The query only asks; the handler's answer arrives on the reader.
    EXPECT_EQ(link->QuerySiteEn(), 0);
    // No site is connected here. The failed search for SiteB is therefore the trace that shows the
    // enables arriving at the manager.
    EXPECT_TRUE(support::WaitUntil([&] { return log.Has("Find SiteB in the connected site queue failed"); }));
    EXPECT_TRUE(log.Has("Automatic: Find SiteB in the connected site queue failed", 2));
    EXPECT_FALSE(log.Has("Find SiteA"));
}

TEST_F(KProtocalTest, OpenFailuresAndAPortThatHangsUp)
{
    {
        support::LogCapture log;
        EXPECT_FALSE(CreateAutomatic(nullptr, "KProtocal", &GDevMng()));
        EXPECT_TRUE(log.Has("KProtocal automatic setting error", 2));
    }
    {
        support::LogCapture log;
        cfg.KProtocal.CommUartPort = 12;   // no such device
        EXPECT_FALSE(Make());
        // The log names the port in its Windows form, not by the path from the port table.
        EXPECT_TRUE(log.Has("Open com failed ComPort=\\\\.\\COM12", 2));
        cfg.KProtocal.CommUartPort = 3;
    }
    CAutoKProtocal tcp(nullptr, cfg.KProtocal);
    EXPECT_EQ(tcp.Open(2, nullptr), -1);

    auto link = Make();
    ASSERT_TRUE(link);
    support::LogCapture log;
    // Stopping the simulator takes away the far end of the line, which the link's reader has to
    // notice by itself.
    sim.Stop();
    EXPECT_TRUE(support::WaitUntil([&] { return log.Has("ClearCommError"); }));
    EXPECT_TRUE(log.Has("ClearCommError ErrorCode=", 2));
    // The link stays open for its owner to close.
    EXPECT_EQ(link->IsOpen(), 1);
    EXPECT_EQ(link->Close(), 0);
    EXPECT_EQ(link->IsOpen(), 0);
    // Once closed, a command fails with -1.
    EXPECT_EQ(link->QuerySiteEn(), -1);
}
