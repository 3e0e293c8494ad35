// The full project download to every programmer family, against the
// simulator: the order of the commands, the short form for a project the
// site holds, the refusals, and the site record afterwards.
#include "site/CReporter.h"
#include "support/DownloadTestUtil.h"
#include "common/Checksum.h"
#include "common/RemoteOutput.h"
#include "site/SiteDownload.h"
#include "common/ReturnCodes.h"

#include <map>
#include <thread>

using progsim::Exchange;
using progsim::FamilyScript;

namespace {

using Trace = std::vector<std::string>;

// A trace entry is a command number as text; command 163 is followed by its sub-command in
// hexadecimal. These two open every family's sequence.
const Trace kHead = {"31", "9"};
// The common middle part of the families, in the order of sending. Command 28 appears twice
// because two separate blocks go down with it.
const Trace kBody = {"8", "12", "13", "17", "10", "14", "28", "28", "24"};
const Trace kEmmc = {"163:0x10000100", "163:0x10000118"};

Trace Join(std::initializer_list<Trace> parts)
{
    Trace out;
    for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

// One row of the table: boardState and boardName are played by the simulator, while result,
// sockets and trace are what the download must produce from them.
struct Family {
    const char* name;
    const char* model;
    uint32_t boardState;
    const char* boardName;
    int result;
    uint8_t sockets;
    Trace trace;
};

// GoogleTest finds this function through the namespace of Family, so it has to stay next to the
// type. Without it a failure would print the row as raw bytes.
void PrintTo(const Family& f, std::ostream* os) { *os << f.name; }

class DownloadFamily : public ::testing::TestWithParam<Family> {};

} // namespace

TEST_P(DownloadFamily, CommandsGoDownInTheFamilysOrder)
{
    const Family& f = GetParam();
    ProjectFixture project(f.model);
    GDevMng().m_cfg.OverlapCheckEn = 1;
    SimulatedSite s;
    ASSERT_TRUE(s.Open(f.model));
    FamilyScript script;
    script.boardState = f.boardState;
    script.boardName = f.boardName;
    script.boardUid = 0xB0A4D;
    // The script has to be in place before the download starts, since the board queries are
    // answered from it while the sequence runs.
    progsim::PlayFamily(s.Sim(), script);

    EXPECT_EQ(DownloadProject(&s.link, GProjInfo()), f.result);
    EXPECT_EQ(s.Trace(), f.trace);
    EXPECT_EQ(s.site.sktCount, f.sockets);
    if (f.result == 0) {
        EXPECT_EQ(s.site.dwProjDownloaded, 1u);
        EXPECT_EQ(s.site.strProjChecksum, "0x1234ABCD");
        EXPECT_EQ(s.site.strProjPath, GProjInfo().m_strProjFilePath);
        // The site had no mask of its own to keep here, and a passed download leaves it with the
        // project's mask of 0xFF; the refused one below leaves 0.
        EXPECT_EQ(s.site.dwAdpEnMask, 0xFFu);
        EXPECT_TRUE(s.panel.Printed("Download Project Pass"));
        EXPECT_EQ(GProjInfo().m_bJustLoaded.load(), 0u);
        EXPECT_TRUE(CReporter::GetInstance().FindSite(s.site.strSN));
    } else {
        EXPECT_EQ(s.site.dwProjDownloaded, 0u);
        EXPECT_TRUE(s.site.strProjChecksum.IsEmpty());
        EXPECT_EQ(s.site.dwAdpEnMask, 0u);
        EXPECT_TRUE(s.panel.Printed("Download Project Failed: Match BottomBoard Type Failed"));
        // The flag stays set after a failure and is cleared only by a download that passed.
        EXPECT_EQ(GProjInfo().m_bJustLoaded.load(), 1u);
    }
    // The operator gets the panel back either way, in this order.
    const Trace tail = {"EnableOperation1", "StartICDetect", "EnableAutoWorker1", "TriggerAutoStart"};
    // Guards the iterator arithmetic below, which would step before the start of a shorter list.
    ASSERT_GE(s.panel.calls.size(), tail.size());
    EXPECT_EQ(Trace(s.panel.calls.end() - long(tail.size()), s.panel.calls.end()), tail);
}

// BottomEmmc, for example, expects 2 opening commands, 2 board queries, 23, the 9 of the body and
// 2 closing ones, 16 in all. BottomUnknown stops after the board queries with -38. The last
// argument names the tests, so each name must be unique and made of letters and digits.
INSTANTIATE_TEST_SUITE_P(
    Families, DownloadFamily,
    ::testing::Values(
        Family{"Gang", "ZT4700", 0, "", 0, 8, Join({kHead, {"23"}, kBody, {"163:0x20000600"}})},
        Family{"GangC", "ZT4700C", 0, "", 0, 8, Join({kHead, {"23"}, kBody, kEmmc})},
        Family{"Single", "", 0, "", 0, 8, Join({kHead, kBody, {"163:0x20000600"}})},
        Family{"BottomEmmc", "ZT4100", 1, "BtmBoard-KQ02", 0, 8,
               Join({kHead, {"163:0x20000100", "163:0x20000502", "23"}, kBody, kEmmc})},
        Family{"BottomKQ01", "KM4100", 1, "BtmBoard-KQ01", 0, 8,
               Join({kHead, {"163:0x20000100", "163:0x20000502", "23"}, kBody, {"163:0x20000600"}})},
        Family{"BottomNone", "ZT2300", 0, "", 0, 1, Join({kHead, {"163:0x20000100"}, kBody, {"163:0x20000600"}})},
        Family{"BottomUnknown", "RX300", 1, "BtmBoard-ZZ", -38, 8,
               Join({kHead, {"163:0x20000100", "163:0x20000502"}})}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(SiteDownload, TheSameProjectTwiceSendsOnlyTheShortForm)
{
    ProjectFixture project("ZT4700");
    SimulatedSite s;
    ASSERT_TRUE(s.Open("ZT4700"));
    ASSERT_EQ(DownloadProject(&s.link, GProjInfo()), 0);
    // Clears the traces of the first download, so that everything checked below belongs to the
    // second.
    s.Sim().ClearRecords();
    s.panel.prints.clear();
    s.panel.calls.clear();
    // Letter case of the stored text does not matter.
    s.site.strProjChecksum = "0X1234abcd";
    EXPECT_EQ(DownloadProject(&s.link, GProjInfo()), 0);
    // Command 31 is still sent, but nothing follows it. The buttons come back as after a full
    // download, while no pass message is printed.
    EXPECT_EQ(s.Trace(), Trace{"31"});
    EXPECT_FALSE(s.panel.Printed("Download Project Pass"));
    EXPECT_EQ(s.panel.calls, (Trace{"EnableOperation1", "StartICDetect", "EnableAutoWorker1", "TriggerAutoStart"}));
    EXPECT_EQ(s.site.dwProjDownloaded, 1u);
}

TEST(SiteDownload, UnsuitableProjectsAreRefusedBeforeAnythingIsSent)
{
    ProjectFixture project("ZT4700");
    SimulatedSite s;
    ASSERT_TRUE(s.Open("ZT4700"));
    // A nonzero mask beforehand makes it visible that the refusal clears it.
    s.site.dwAdpEnMask = 0x0F;

    ProjectFixture::SetBindTarget("PSIM9999");
    EXPECT_EQ(DownloadProject(&s.link, GProjInfo()), rcode::kOperationFailed);
    // The binding is checked only after command 31 has been exchanged, unlike the site type below,
    // which is refused with an empty trace.
    EXPECT_EQ(s.Trace(), Trace{"31"}) << "nothing of the project";
    EXPECT_TRUE(s.panel.Printed("The project is bind to PSIM9999, Can't be load to PSIM0001"));
    // The refusal is printed as a line of its own, and the failure line after it carries no
    // reason. The site record keeps the full text.
    EXPECT_TRUE(s.panel.Printed("Download Project Failed: "));
    EXPECT_EQ(s.site.strProjFailure, "The project is bind to PSIM9999, Can't be load to PSIM0001");
    EXPECT_EQ(s.site.dwAdpEnMask, 0u);

    // The binding is lifted first, so the site type is the only ground left for refusing.
    ProjectFixture::SetBindTarget("");
    ProjectFixture::SetDevType("ZT4100");
    s.Sim().ClearRecords();
    EXPECT_EQ(DownloadProject(&s.link, GProjInfo()), rcode::kOperationFailed);
    EXPECT_TRUE(s.Trace().empty());
    EXPECT_TRUE(s.panel.Printed("Site type mismatch, The project is suit for ZT4100"));

    // Not connected, or no project: nothing sent, nothing passed.
    ProjectFixture::SetDevType("ZT4700");
    // The record is made to look like that of a site holding the project, to show that a refusal
    // without a project file wipes it.
    s.site.dwProjDownloaded = 1;
    s.site.strProjChecksum = "0x1234ABCD";
    GProjInfo().m_strProjFilePath.Empty();
    s.panel.prints.clear();
    EXPECT_EQ(DownloadProject(&s.link, GProjInfo()), rcode::kOperationFailed);
    EXPECT_EQ(s.site.dwProjDownloaded, 0u);
    EXPECT_TRUE(s.site.strProjChecksum.IsEmpty());
    EXPECT_FALSE(s.panel.Printed("Download Project Pass"));
    // The path is put back so that the closed link alone causes the next failure.
    GProjInfo().m_strProjFilePath = "/x/demo.mpj";
    s.link.Disconnect();
    EXPECT_EQ(DownloadProject(&s.link, GProjInfo()), rcode::kOperationFailed);
    EXPECT_FALSE(s.panel.Printed("Download Project Pass"));
    // The records were last cleared before the type mismatch, so this covers all three refusals
    // since then.
    EXPECT_TRUE(s.Trace().empty());
}

TEST(SiteDownload, BottomBoardTwinOfTheProjectsModelIsAccepted)
{
    // The project is made for KM4100 and the site reports ZT4100; the type check must treat the
    // two as a match although the names differ.
    ProjectFixture project("KM4100");
    SimulatedSite s;
    ASSERT_TRUE(s.Open("ZT4100"));
    progsim::PlayFamily(s.Sim(), {});
    EXPECT_EQ(DownloadProject(&s.link, GProjInfo()), 0);
    // With the script's default values the site ends up with one socket, as in the BottomNone row
    // above.
    EXPECT_EQ(s.site.sktCount, 1);
}

TEST(SiteDownload, AFailedStepEndsTheSequenceWithItsReason)
{
    struct Case {
        uint32_t cmd;
        const char* reason;
        // The number of commands seen, including the failing one. For 13 it is 31, 9, 23, 8, 12,
        // 13, so 6. For 28 it is 11, not 10, because both commands 28 go out even when the first
        // is answered with an error.
        size_t sent;
    } cases[] = {{13, "Match ChipData Failed", 6}, {28, "Load Driver Parameters Failed", 11}, {24, "Load SN Config Failed", 12}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reason);
        ProjectFixture project("ZT4700");
        SimulatedSite s;
        ASSERT_TRUE(s.Open("ZT4700"));
        s.Sim().SetHandler(c.cmd, [](Exchange& ex) { ex.Answer(5); });
        EXPECT_EQ(DownloadProject(&s.link, GProjInfo()), rcode::kOperationFailed);
        EXPECT_EQ(s.Trace().size(), c.sent);
        EXPECT_TRUE(s.panel.Printed(std::string("Download Project Failed: ") + c.reason));
        EXPECT_EQ(s.site.strProjFailure, c.reason);  // what Start tells the operator
        EXPECT_EQ(s.site.dwProjDownloaded, 0u);
        // A failed download must not touch the mask held by the project, which the sites share.
        EXPECT_EQ(GProjInfo().m_options.m_adapterEnMask, 0xFFu);
    }
}

// A programmer gone since the last exchange, or going on the way: the
// download names the lost link, not the step it broke off at; a site the
// record says holds the project is not passed either. The panel shows the
// site lost and gets its buttons back.
TEST(SiteDownload, AProgrammerGoneIsTheReasonWhateverStepFoundIt)
{
    struct Case {
        const char* name;
        bool held;       // the project went down before
        uint32_t dropAt; // the programmer drops its link at this command; 0 gone before
    } cases[] = {{"gone before a new project", false, 0}, {"gone before the project held", true, 0},
                 {"gone at the chip record", false, 13}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ProjectFixture project("ZT4700");
        SimulatedSite s;
        ASSERT_TRUE(s.Open("ZT4700"));
        s.link.SetPorts(GDevMng().Ports());
        // Puts the project on the site first, so the next call meets a matching checksum and could
        // be tempted into the short form.
        if (c.held) {
            ASSERT_EQ(DownloadProject(&s.link, GProjInfo()), 0);
        }
        // Forgets the calls of the first download, so that the lost link is counted for the second
        // one alone.
        s.panel.Clear();
        // Either the link breaks in the middle of the sequence, at the chosen command, or the
        // simulator is already gone before the first one.
        if (c.dropAt) s.Sim().SetHandler(c.dropAt, [](Exchange& ex) { ex.Drop(); });
        else s.Sim().Stop();
        // Accepts any negative code, since the code may depend on where the loss was noticed; the
        // reason text must be the same in each case.
        EXPECT_LT(DownloadProject(&s.link, GProjInfo()), 0);
        EXPECT_TRUE(s.panel.Printed("Download Project Failed: The programmer is not connected"));
        EXPECT_EQ(s.site.strProjFailure, "The programmer is not connected");
        EXPECT_EQ(s.site.dwProjDownloaded, 0u);
        EXPECT_TRUE(s.site.strProjChecksum.IsEmpty());
        EXPECT_EQ(s.panel.LinkLostCount(), 1);
        EXPECT_EQ(s.panel.LastEnable(), 1);
    }
}

TEST(SiteDownload, AutomaticModeSendsEachSitesOwnMaskAndLeavesTheProjectsAlone)
{
    ProjectFixture project("ZT4700");
    GDevMng().m_cfg.AutoEn = 1;
    constexpr int kSites = 4;
    std::vector<std::unique_ptr<SimulatedSite>> sites;
    for (int i = 0; i < kSites; ++i) {
        sites.push_back(std::make_unique<SimulatedSite>());
        ASSERT_TRUE(sites.back()->Open("ZT4700", i));
        // Site 0 has no mask, and sites 1 to 3 get 2, 4 and 8. Distinct values would reveal a mask
        // that leaked from one thread's download to another.
        sites.back()->site.dwAdpEnMask = i == 0 ? 0u : (1u << i);
    }
    std::vector<std::thread> threads;
    // Starts at 1, which is not a pass, so a result that was never written fails the check.
    std::vector<int> results(kSites, 1);
    for (int i = 0; i < kSites; ++i)
        threads.emplace_back([&, i] { results[size_t(i)] = DownloadProject(&sites[size_t(i)]->link, GProjInfo()); });
    for (auto& t : threads) t.join();
    // All four downloads read this one project object at the same time. A site's mask written into
    // it, even for a moment, could reach another site.
    EXPECT_EQ(GProjInfo().m_options.m_adapterEnMask, 0xFFu);
    for (int i = 0; i < kSites; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(results[size_t(i)], 0);
        // A site without a mask falls back to the project's 0xFF; the others keep their own.
        const uint32_t expect = i == 0 ? 0xFFu : (1u << i);
        // A value that no site expects, so a missing or too short OPTION command fails the
        // comparison below.
        uint32_t sent = 0xDEAD;
        for (const auto& c : sites[size_t(i)]->Sim().Commands())
            // OPTION payload: the adapter enable mask follows check ID, flags,
            // both addresses, checksum type, checksum, reserved word and extra.
            if (c.cmd == 14 && c.param.size() >= 52) std::memcpy(&sent, c.param.data() + 48, 4);
        EXPECT_EQ(sent, expect);
        EXPECT_EQ(sites[size_t(i)]->site.dwAdpEnMask, expect);
        EXPECT_EQ(sites[size_t(i)]->panel.posted, std::vector<uint32_t>{expect});
    }
}

TEST(SiteDownload, UidModeAndSerialNumberServerMode)
{
    ProjectFixture project("ZT4700");
    SimulatedSite s;
    ASSERT_TRUE(s.Open("ZT4700"));
    GProjInfo().m_drvExt.m_extJson = R"({"UIDSupport":1,"UIDEn":1,"UIDMODE":3,"ENDTYPE":1,"SwapUnits":0})";
    // Switches on the serial number server for the first download only; it is off again before the
    // second part.
    CSNClientMng::GetInstance().m_bInUse = 1;
    ASSERT_EQ(DownloadProject(&s.link, GProjInfo()), 0);
    CSNClientMng::GetInstance().m_bInUse = 0;
    auto cmds = s.Sim().Commands();
    ASSERT_GE(cmds.size(), 3u);
    Trace trace = s.Trace();
    // With the server in use, command 24 comes after the UID settings and one more 163 command
    // closes the sequence. The size check above keeps end() - 3 valid.
    EXPECT_EQ(Trace(trace.end() - 3, trace.end()), (Trace{"163:0x20000301", "24", "163:0x20000120"}));
    EXPECT_EQ(cmds[cmds.size() - 3].param.back(), 0) << "UID mode 3 as u32";
    EXPECT_EQ(cmds[cmds.size() - 3].param[8], 3);
    // The parameter is the single word 4 in little-endian form, the same value the link keeps in
    // m_dwSNMode.
    EXPECT_EQ(cmds[cmds.size() - 2].param, (std::vector<uint8_t>{4, 0, 0, 0}));
    EXPECT_EQ(s.link.m_dwSNMode, 4u);

    // UID supported but not enabled by the project: the settings decide.
    GProjInfo().m_drvExt.m_extJson = R"({"UIDSupport":1,"UIDEn":0,"UIDMODE":3,"ENDTYPE":1,"SwapUnits":0})";
    GDevMng().m_cfg.UIDEn = 1;
    // Differs from the project's mode 3, so the byte checked below tells which of the two sources
    // was used.
    GDevMng().m_cfg.UIDMODE = 2;
    // Without this the stored checksum would match, and the second download would end after the
    // short form.
    s.site.strProjChecksum.Empty();
    s.Sim().ClearRecords();
    ASSERT_EQ(DownloadProject(&s.link, GProjInfo()), 0);
    cmds = s.Sim().Commands();
    // Without the server, the UID settings are the last command sent.
    EXPECT_EQ(s.Trace().back(), "163:0x20000301");
    EXPECT_EQ(cmds.back().param[8], 2);
}

namespace {
// Keeps each message as "target|level|text" in order of arrival, so one comparison checks
// receiver, level, wording and sequence together.
struct Lines : IRemoteOutput {
    void Output(const char* target, int level, const char* text) override
    {
        lines.push_back(std::string(target) + "|" + std::to_string(level) + "|" + text);
    }
    void SetProgress(const char*, uint32_t, uint32_t) override {}
    std::vector<std::string> lines;
};
} // namespace

TEST(SiteDownload, ServerModeTellsTheRemoteClient)
{
    ProjectFixture project("ZT4700");
    SimulatedSite s;
    ASSERT_TRUE(s.Open("ZT4700"));
    auto remote = std::make_shared<Lines>();
    SetRemoteOutput(remote);
    SetServerMode(2);  // progress only: the log forwards nothing, the download still tells
    ASSERT_EQ(DownloadProject(&s.link, GProjInfo()), 0);
    ProjectFixture::SetBindTarget("OTHER");
    // An empty checksum rules out the short form, so the second call has to deal with the binding.
    s.site.strProjChecksum.Empty();
    EXPECT_EQ(DownloadProject(&s.link, GProjInfo()), rcode::kOperationFailed);
    // Server mode and remote output are global, so both are put back before the check, whatever
    // its result.
    SetServerMode(0);
    SetRemoteOutput(nullptr);
    // Level 0 goes with the pass and level 2 with both lines of the refusal. The failure line ends
    // after the colon because the reason was already sent on its own.
    EXPECT_EQ(remote->lines, (Trace{"PSIM0001|0|Download Project Pass",
                                    "PSIM0001|2|The project is bind to OTHER, Can't be load to PSIM0001",
                                    "PSIM0001|2|Download Project Failed: "}));
}

TEST(SiteDownload, SiteEnvironmentForTheMasterCardMaker)
{
    ProjectFixture project("ZT4700C");
    SimulatedSite s;
    ASSERT_TRUE(s.Open("ZT4700C"));
    // A mask other than the project's, to show that this path replaces it with 0xFF even where the
    // site has its own.
    s.site.dwAdpEnMask = 0x01;
    ASSERT_EQ(InitSiteEnvironment(GProjInfo(), &s.link), 0);
    // The sequence ends with the body: the two closing 163 commands that a full download sends to
    // this model are absent.
    EXPECT_EQ(s.Trace(), Join({kHead, {"23"}, kBody}));
    EXPECT_EQ(s.site.dwAdpEnMask, 0xFFu);
    EXPECT_EQ(s.site.dwProjDownloaded, 1u);
    // The site counts as loaded but no checksum is stored, so a later DownloadProject cannot
    // mistake it for a site holding the project and send the short form.
    EXPECT_TRUE(s.site.strProjChecksum.IsEmpty());
    EXPECT_TRUE(s.panel.prints.empty());

    // An error at a single step must undo what the successful run above left in the site record.
    s.Sim().SetHandler(17, [](Exchange& ex) { ex.Answer(2); });
    EXPECT_EQ(InitSiteEnvironment(GProjInfo(), &s.link), rcode::kOperationFailed);
    EXPECT_EQ(s.site.dwAdpEnMask, 0u);
    EXPECT_EQ(s.site.dwProjDownloaded, 0u);
}

TEST(SiteDownload, ALargeDeviceFileReachesFourSitesAtOnceByteForByte)
{
    ProjectFixture project("ZT4700");
    // An application image past 4 MiB that does not end on a package border.
    std::vector<uint8_t> image((5u << 20) + 12345);
    // A fixed start value gives the same bytes in each run. The unsigned arithmetic wraps by
    // definition, and the top byte is taken because the low bits of such a generator repeat
    // quickly.
    uint32_t x = 1;
    for (auto& b : image) {
        x = x * 1103515245u + 12345u;
        b = uint8_t(x >> 24);
    }
    const std::string path = project.folder + "/big.app";
    // The stream is a temporary, so the file is flushed and closed at the end of this statement,
    // before the project is pointed at it.
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(image.data()), std::streamsize(image.size()));
    GProjInfo().m_chipFiles.SetFile(CChipCfgFiles::APP, CString(path));
    // Each device file's command and the CRC-32 of the bytes it must carry.
    std::map<uint32_t, std::pair<uint32_t, uint32_t>> files;
    files[12] = {uint32_t(image.size()), Crc32Block(image.data(), uint32_t(image.size()))};
    // The three small files hold "file-1", "file-2" and "file-3", 6 bytes each, and go down with
    // commands 9, 23 and 8.
    for (auto [cmd, kind] : {std::pair{9u, 1}, {23u, 2}, {8u, 3}}) {
        const std::string text = "file-" + std::to_string(kind);
        files[cmd] = {uint32_t(text.size()), Crc32Block(text.data(), uint32_t(text.size()))};
    }

    progsim::SimConfig cfg;
    cfg.sites = 4;
    cfg.firstAddress = "127.0.0.2";
    cfg.port = 0;
    cfg.model = "ZT4700";
    cfg.chipSize = 0x1000;
    progsim::Simulator sim;
    ASSERT_TRUE(sim.Start(cfg));
    // Sized once and never grown, because each link is given the address of its element and a
    // reallocation would leave it pointing at freed memory.
    std::vector<SITEINFO> sites(4);
    std::vector<std::unique_ptr<CDevNet>> links;
    for (size_t i = 0; i < 4; ++i) {
        // The sites keep only the first bytes of each command and a digest of
        // its whole parameter block.
        sim.Site(i).SetRecordLimit(64);
        sim.Site(i).SetRecordDigests(true);
        SITEINFO& site = sites[i];
        site.strSN = sim.Site(i).SerialNumber();
        site.strAlias = sim.Site(i).Alias();
        site.strType = cfg.model;
        site.strIP = sim.Site(i).Address();
        // The configuration asks for port 0, so the port really in use has to be read back from
        // the running simulator.
        site.wNetPort = sim.Site(i).Port();
        site.dwLinkFlags = 2;
        site.dwStatus = 3;
        site.sktCount = 8;
        links.push_back(std::make_unique<CDevNet>());
        ASSERT_EQ(links.back()->Connect(&site), 1);
    }
    std::vector<int> results(4, -1);
    std::vector<std::thread> threads;
    for (size_t i = 0; i < 4; ++i)
        threads.emplace_back([&, i] { results[i] = DownloadProject(links[i].get(), GProjInfo()); });
    // All threads must have ended before the results and the simulator's records are read.
    for (auto& t : threads) t.join();

    for (size_t i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(results[i], 0);
        std::map<uint32_t, std::pair<uint32_t, uint32_t>> got;
        for (const auto& d : sim.Site(i).Digests())
            if (files.count(d.cmd)) {
                // Needed besides the map comparison: a file sent twice would simply overwrite its
                // entry and still look right there.
                EXPECT_EQ(got.count(d.cmd), 0u) << d.cmd;  // each file once
                got[d.cmd] = {d.length, d.crc32};
            }
        // Compares command, length and checksum for all four files, so a missing file and a cut or
        // altered one both fail.
        EXPECT_EQ(got, files);
        for (const auto& c : sim.Site(i).Commands()) {
            if (c.cmd == 12) {
                // The record limit leaves 64 bytes of the command, and they are the first bytes of
                // the image: the parameter block starts with the file itself, without a header.
                EXPECT_EQ(c.param, std::vector<uint8_t>(image.begin(), image.begin() + 64));
            }
        }
        links[i]->Disconnect();
    }
    sim.Stop();
}
