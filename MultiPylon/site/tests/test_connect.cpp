// Connecting scanned sites, finding them, their order and their JSON, and
// the project initialisation of every connected site, against the simulator.
#include "devlink/CDevListBase.h"
#include "support/DevTestUtil.h"
#include "support/DownloadTestUtil.h"
#include "devlink/IAutomatic.h"
#include "stubs/FakeAutomatic.h"
#include "common/platform/MsgBoxHook.h"
#include "support/MsgBoxRecorder.h"
#include "common/ReturnCodes.h"

#include <json/json.h>

using progsim::Exchange;

namespace {

// Drives the process-wide device manager and checks what it leaves in its scanned and connected
// lists, in the log and in the commands the simulator recorded. Start puts records in the scanned
// list and Connect moves them to the connected one; the tests hold the same shared records, so
// they see state changes without asking the manager. ShownList takes the place of a displayed list
// and notes the serial numbers in the order they are added. Since the manager and GProjInfo()
// outlive a test, settings and lists are set up and emptied around it.
class ShownList : public CDevListBase {
public:
    int AddSite(SITEINFO* site) override
    {
        shown.push_back(site->strSN.str());
        return 0;
    }
    int RemoveSite(int, const CString&) override { return rcode::kOperationFailed; }
    int Clear() override { return 0; }
    std::vector<std::string> shown;
};


// Simulated sites waiting in the device manager's scanned list, each with a
// network link of its own (not yet connected).
class ConnectTest : public ::testing::Test {
protected:
    // One simulator with a site per model text; the record's type is the
    // scan's view of the site.
    void Start(std::initializer_list<const char*> models)
    {
        progsim::SimConfig cfg;
        cfg.sites = int(models.size());
        cfg.firstAddress = "127.0.0.1";
        cfg.port = 0;
        // The simulator is given this one model whatever the model texts say, so a different text
        // such as ZT4100 changes the scanned record only.
        cfg.model = "ZT4700";
        ASSERT_TRUE(sim.Start(cfg));
        size_t i = 0;
        for (const char* model : models) {
            auto rec = std::make_shared<SITEINFO>();
            // Serial numbers follow the index: records[0], Sim(0) and PSIM0001 are the same site,
            // records[1] goes with PSIM0002, and so on.
            rec->strSN = sim.Site(i).SerialNumber();
            rec->strType = model;
            rec->strIP = sim.Site(i).Address();
            rec->wNetPort = sim.Site(i).Port();
            rec->dwLinkFlags = 2;
            rec->SetLink(std::make_shared<CDevNet>());
            GDevMng().AddSite(DEVLIST_SCANNED, rec);
            records.push_back(rec);
            ++i;
        }
    }
    // The model check in Connect depends on this setting, which
    // FailedConnectsPutTheSiteBackWithItsLinkClosed needs.
    void SetUp() override { GDevMng().m_cfg.MatchDevTypeEn = 1; }
    void TearDown() override
    {
        // The sites go before the simulator they are linked to.
        GDevMng().SetAutomatic(nullptr);
        GDevMng().ReleaseAll();
        // The records are shared between the manager and this vector, so a link can outlive
        // ReleaseAll until the vector lets go too.
        records.clear();
        sim.Stop();
    }
    progsim::SimSite& Sim(size_t i) { return sim.Site(i); }
    static std::vector<std::string> Names(const SiteList& list)
    {
        std::vector<std::string> out;
        for (const auto& s : list) out.push_back(s->strAlias.str());
        return out;
    }

    progsim::Simulator sim;
    std::vector<SiteRef> records;
    LogCapture logs;
    support::MsgBoxRecorder boxes{IDOK};
};

} // namespace

TEST_F(ConnectTest, ConnectReadsTheSiteAndSendsTheHostRecord)
{
    Start({"ZT4700", "ZT4700"});
    ShownList list;
    ASSERT_EQ(GDevMng().Connect(&list, "PSIM0001"), 0);
    // The list is optional: with null the site connects all the same and is just not shown, so
    // shown holds the first serial number alone.
    ASSERT_EQ(GDevMng().Connect(nullptr, "PSIM0002"), 0);
    EXPECT_EQ(list.shown, std::vector<std::string>{"PSIM0001"});
    EXPECT_EQ(records[0]->dwStatus, 3u);
    // Start sets no alias, firmware version or SD card fields, so these values were read from the
    // site during Connect.
    EXPECT_EQ(records[1]->strAlias, "Sim02");
    EXPECT_EQ(records[0]->strFwVersion, "V0.80");
    EXPECT_EQ(records[0]->strSDStatus, "OK");
    EXPECT_EQ(records[0]->dwSDSize, 7580u);
    // Connecting moves the record from one list to the other: two scanned sites become none
    // scanned and two connected.
    EXPECT_EQ(GDevMng().GetSiteCount(DEVLIST_SCANNED), 0);
    EXPECT_EQ(GDevMng().GetSiteCount(DEVLIST_CONNECTED), 2);
    EXPECT_TRUE(logs.Has("Sim01 Connect, SN:PSIM0001, Firmware Version:V0.80, Firmware Date:20240506"));

    auto cmds = Sim(0).Commands();
    // Connect sends exactly two commands, in this order: command 15, then a custom command
    // carrying the host record.
    ASSERT_EQ(cmds.size(), 2u);
    EXPECT_EQ(cmds[0].cmd, 15u);
    EXPECT_EQ(cmds[0].param, Words({0}));
    uint32_t tag = 0;
    std::vector<uint8_t> host;
    ASSERT_TRUE(progsim::SplitCustom(cmds[1], tag, host));
    EXPECT_EQ(tag, 0x20000000u);
    // The host record has the PC name at offset 0 and its address at offset 64, which leaves 96 -
    // 64 = 32 bytes for the address. Both are read as zero-terminated text.
    ASSERT_EQ(host.size(), 96u);
    EXPECT_EQ(records[0]->strPCName, std::string(reinterpret_cast<const char*>(host.data())));
    EXPECT_EQ(records[0]->strPCIP, std::string(reinterpret_cast<const char*>(host.data() + 64)));
    // The address is the one the programmer sees the host connect from.
    EXPECT_EQ(records[0]->strPCIP, Sim(0).PeerAddress().c_str());
    EXPECT_FALSE(records[0]->strPCName.IsEmpty());
}

TEST_F(ConnectTest, FailedConnectsPutTheSiteBackWithItsLinkClosed)
{
    Start({"ZT4700", "ZT4100", "ZT4700", "ZT4700"});
    EXPECT_EQ(GDevMng().Connect(nullptr, "NOPE"), rcode::devmng::kNotScanned);
    EXPECT_TRUE(logs.Has("Can't find DevSN=NOPE at scanned queue"));
    // One site has to be connected first, as the model check compares a new site with those
    // already connected.
    ASSERT_EQ(GDevMng().Connect(nullptr, "PSIM0001"), 0);

    EXPECT_EQ(GDevMng().Connect(nullptr, "PSIM0002"), rcode::devmng::kModelDiffers);
    EXPECT_TRUE(logs.Has("The PSIM0002 is not ZT4700 which type is the connected"));

    // The site's own answer to command 15 comes back unchanged as the result of Connect, here 9,
    // and the link is closed again.
    Sim(2).SetHandler(15, [](Exchange& ex) { ex.Answer(9); });
    EXPECT_EQ(GDevMng().Connect(nullptr, "PSIM0003"), 9);
    EXPECT_EQ(records[2]->Link()->IsConnected(), 0);

    // Status 1 alone gets the record refused. It goes back to 0 below so that the next refusal
    // comes from the open link and not from this.
    records[3]->dwStatus = 1;
    EXPECT_EQ(GDevMng().Connect(nullptr, "PSIM0004"), rcode::devmng::kLinkNotUsable);
    records[3]->dwStatus = 0;
    // The link is opened directly, without the manager. Its Connect returns 1 on success, where
    // the manager's returns 0.
    ASSERT_EQ(records[3]->Link()->Connect(records[3].get()), 1);
    EXPECT_EQ(GDevMng().Connect(nullptr, "PSIM0004"), rcode::devmng::kAlreadyConnected);

    // All of them wait in the scanned list, in their order, for another try.
    SiteList scanned = GDevMng().SnapshotSites(DEVLIST_SCANNED);
    ASSERT_EQ(scanned.size(), 3u);
    EXPECT_EQ(scanned[0], records[1]);
    EXPECT_EQ(scanned[1], records[2]);
    EXPECT_EQ(scanned[2], records[3]);
    // Without the handler the site answers command 15 normally, and the same record now connects,
    // so the earlier failure left nothing in it that blocks another try.
    Sim(2).SetHandler(15, nullptr);
    EXPECT_EQ(GDevMng().Connect(nullptr, "PSIM0003"), 0);
}

TEST_F(ConnectTest, FindingByNumberAndAliasAndTheAliasOrder)
{
    const char* aliases[] = {"B", "a", "A", "B"};
    const char* sns[] = {"S1", "S2", "S3", "S1"};
    // The last record repeats both the serial number and the alias of the first. It stays out of
    // the list until the lookups with unique values are done.
    SiteRef recs[4];
    for (int i = 0; i < 4; ++i) {
        recs[i] = std::make_shared<SITEINFO>();
        recs[i]->strSN = sns[i];
        recs[i]->strAlias = aliases[i];
        if (i < 3) GDevMng().AddSite(DEVLIST_CONNECTED, recs[i]);
    }
    // A scanned record that never answered has no serial number.
    GDevMng().AddSite(DEVLIST_SCANNED, std::make_shared<SITEINFO>());
    EXPECT_EQ(GDevMng().FindSite(DEVLIST_CONNECTED, "S2"), recs[1]);
    EXPECT_EQ(GDevMng().FindSite(DEVLIST_CONNECTED, "S9"), nullptr);
    // 5 is no list kind. FindSite can only return null for it, while FindSiteByAlias also reports
    // kBadListKind through its code.
    EXPECT_EQ(GDevMng().FindSite(5, "S1"), nullptr);

    // Starts at a value other than 0, so the check below proves that a successful lookup writes
    // the code.
    int code = 9;
    EXPECT_EQ(GDevMng().FindSiteByAlias(DEVLIST_CONNECTED, "a", &code), recs[1]);
    EXPECT_EQ(code, 0);
    EXPECT_EQ(GDevMng().FindSiteByAlias(DEVLIST_CONNECTED, "Z", &code), nullptr);
    EXPECT_EQ(code, rcode::devmng::kNotScanned);
    EXPECT_EQ(GDevMng().FindSiteByAlias(DEVLIST_CONNECTED, "", &code), nullptr);
    EXPECT_EQ(code, rcode::devmng::kNotScanned);
    EXPECT_EQ(GDevMng().FindSiteByAlias(5, "A", &code), nullptr);
    EXPECT_EQ(code, rcode::devmng::kBadListKind);
    // Two connected sites now share alias B. The alias lookup refuses to choose and gives null
    // with -1, while the serial number lookup returns the record added last.
    GDevMng().AddSite(DEVLIST_CONNECTED, recs[3]);
    EXPECT_EQ(GDevMng().FindSiteByAlias(DEVLIST_CONNECTED, "B", &code), nullptr);
    EXPECT_EQ(code, -1);
    EXPECT_EQ(GDevMng().FindSite(DEVLIST_CONNECTED, "S1"), recs[3]) << "nearest the end";

    // Removal goes by the record and not by its serial number: recs[0], also S1, stays connected.
    GDevMng().RemoveSite(recs[3].get());
    EXPECT_EQ(GDevMng().SortConnectedSites(), 0);
    // The order is by character code, so capitals come before small letters: B, a, A becomes A, B,
    // a.
    EXPECT_EQ(Names(GDevMng().SnapshotSites(DEVLIST_CONNECTED)), (std::vector<std::string>{"A", "B", "a"}));

    recs[0]->strProjPath = "p";
    recs[0]->strProjChecksum = "c";
    GDevMng().ResetSitesProject();
    EXPECT_TRUE(recs[0]->strProjPath.IsEmpty());
    EXPECT_TRUE(recs[0]->strProjChecksum.IsEmpty());

    ShownList list;
    GDevMng().ListScannedSites(nullptr);
    EXPECT_EQ(boxes.Count(), 0u);
    // The one scanned record has no serial number, so it is neither shown nor counted in the
    // message.
    GDevMng().ListScannedSites(&list);
    EXPECT_EQ(list.shown, std::vector<std::string>{}) << "records without a serial number are not shown";
    ASSERT_EQ(boxes.Count(), 1u);
    EXPECT_EQ(boxes.texts[0], "Scan completed, 0 Sites be scanned!");
    GDevMng().ListConnectedSites(&list);
    // The connected sites come in the sorted alias order: A is S3, B is S1 and a is S2.
    EXPECT_EQ(list.shown, (std::vector<std::string>{"S3", "S1", "S2"}));
}

TEST_F(ConnectTest, SiteJsonMembersAndOrder)
{
    CString json = "unchanged";
    // With no site connected the call fails and leaves the caller's string as it was.
    EXPECT_EQ(GDevMng().GetSiteInfoJson(json), -1);
    EXPECT_EQ(json, "unchanged");
    EXPECT_EQ(CDevMng::GetSiteInfoJsonChecked(nullptr, json), -1);

    Start({"ZT4700", "ZT4700"});
    ASSERT_EQ(GDevMng().Connect(nullptr, "PSIM0001"), 0);
    ASSERT_EQ(GDevMng().Connect(nullptr, "PSIM0002"), 0);
    // Drops the commands Connect sent, so that the checks at the end see only what building the
    // JSON sends.
    Sim(0).ClearRecords();
    Sim(1).ClearRecords();
    records[1]->dwProjDownloaded = 1;
    // The counters the site reports: adapters in sockets 1 and 3 only.
    for (int i = 0; i < 8; ++i)
        Sim(1).SetAdapter(i, i == 0 ? progsim::SimAdapter{1, 5, 100, 0, 0}
                             : i == 2 ? progsim::SimAdapter{3, 0, 0, 0, 0}
                                      : progsim::SimAdapter{~0ull, ~0u, ~0u, ~0u, 0xFF});
    GProjInfo().m_groupFile = 1;
    ASSERT_EQ(CDevMng::GetSiteInfoJsonChecked(&GDevMng(), json), 0);
    // The project object is shared by the whole process, so the flag is put back as soon as the
    // call is done.
    GProjInfo().m_groupFile = 0;
    // SKTRdy has one bit per socket, the lowest for socket 1: sockets 1 and 3 give 1 + 4 = 5,
    // written "05". The text is compared whole, so spacing and the sorted member names count too.
    EXPECT_EQ(json.str(),
              "{\n"
              "   \"ProjInfo\" : \n"
              "   {\n"
              "      \"AdapterNum\" : 8\n"
              "   },\n"
              "   \"SiteReady\" : \n"
              "   [\n"
              "      {\n"
              "         \"SKTRdy\" : \"00\",\n"
              "         \"SiteAlias\" : \"Sim01\",\n"
              "         \"SiteEnvRdy\" : 0,\n"
              "         \"SiteSN\" : \"PSIM0001\"\n"
              "      },\n"
              "      {\n"
              "         \"SKTRdy\" : \"05\",\n"
              "         \"SiteAlias\" : \"Sim02\",\n"
              "         \"SiteEnvRdy\" : 1,\n"
              "         \"SiteSN\" : \"PSIM0002\"\n"
              "      }\n"
              "   ]\n"
              "}");
    EXPECT_TRUE(Sim(0).Commands().empty()) << "no counters asked of a site without the project";
    EXPECT_EQ(progsim::CommandTrace(Sim(1).Commands()), std::vector<std::string>{"163:0x20000401"});
}

TEST_F(ConnectTest, InitSiteDownloadsEveryConnectedSiteAndTellsTheHandler)
{
    Start({"ZT4700", "ZT4700"});
    ASSERT_EQ(GDevMng().Connect(nullptr, "PSIM0001"), 0);
    ASSERT_EQ(GDevMng().Connect(nullptr, "PSIM0002"), 0);
    Sim(0).ClearRecords();
    Sim(1).ClearRecords();
    {
        // No project: nothing is sent, and a site still marked from a
        // project before reads not set up.
        ProjectFixture none("ZT4700");
        GProjInfo().m_strProjFilePath.Empty();
        records[0]->dwProjDownloaded = 1;
        records[0]->strProjChecksum = "0x12345678";
        EXPECT_EQ(GDevMng().InitSite(GProjInfo()), rcode::devmng::kNoProject);
        EXPECT_TRUE(Sim(0).Commands().empty());
        EXPECT_EQ(records[0]->dwProjDownloaded, 0u);
        EXPECT_TRUE(records[0]->strProjChecksum.IsEmpty());
        EXPECT_TRUE(logs.Has("Init Site Failed, No project is loaded, Please load project first!", 2));
        EXPECT_TRUE(logs.Has("PSIM0001[Sim01] Initialized: Fail", 2));
        // Otherwise a Fail line from this first run could satisfy the check for one after the
        // second run.
        logs.Clear();
    }
    ProjectFixture project("ZT4700");
    // The second site refuses command 13, so its download fails while the first site's still
    // passes.
    Sim(1).SetHandler(13, [](Exchange& ex) { ex.Answer(5); });
    auto shared = std::make_shared<stubs::FakeAutomatic>();
    auto& handler = *shared;
    handler.tellResult = 7;
    GDevMng().SetAutomatic(shared);
    // With a handler set, InitSite returns what the handler answered, here 7, even though one site
    // failed.
    EXPECT_EQ(GDevMng().InitSite(GProjInfo()), 7);
    EXPECT_EQ(records[0]->dwProjDownloaded, 1u);
    EXPECT_EQ(records[1]->dwProjDownloaded, 0u);
    EXPECT_TRUE(logs.Has("PSIM0001[Sim01] Initialized: Pass"));
    EXPECT_TRUE(logs.Has("PSIM0002[Sim02] Initialized: Fail"));
    EXPECT_EQ(handler.told, std::vector<std::string>{""});
    Json::Value root;
    std::istringstream in(handler.json);
    ASSERT_TRUE(Json::parseFromStream(Json::CharReaderBuilder(), in, &root, nullptr));
    EXPECT_EQ(root["SiteReady"].size(), 2u);
    // Entries follow the order of connecting, so entry 0 is Sim01, whose download passed.
    EXPECT_EQ(root["SiteReady"][0]["SiteEnvRdy"].asInt(), 1);
}
