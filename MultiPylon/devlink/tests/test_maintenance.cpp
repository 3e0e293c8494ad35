// The programmer's maintenance commands: boot-loader environment, SD card
// test and the site setting, against simulated programmers.
#include "support/DevMngTestUtil.h"
#include "devlink/CUbootEnv.h"
#include "devlink/DeviceRecord.h"
#include "devlink/SDCardTest.h"
#include "devlink/SiteSetting.h"
#include "progsim/SimFamily.h"

#include <memory>

namespace {

// Checks each command from both ends: the return code and values the caller sees, and the bytes,
// command codes and stored values the simulator recorded. The environment and SD card tests lend
// the fixture's link to the site record and take it back at the end. The setting tests use a
// device manager with two simulated sites and send the same kind of setting record over an open
// link, to an idle USB site and to an idle network site. State carries over between the steps of a
// test, so recorded commands are cleared where only the next call's traffic counts.
class MaintenanceTest : public SimSiteTest {
protected:
    // Commands that do not split into a tag and data are left out, so the last element is the
    // latest tagged command even if others were sent around it.
    std::vector<std::pair<uint32_t, std::vector<uint8_t>>> Customs()
    {
        std::vector<std::pair<uint32_t, std::vector<uint8_t>>> out;
        for (const auto& c : Sim().Commands()) {
            uint32_t tag = 0;
            std::vector<uint8_t> data;
            if (progsim::SplitCustom(c, tag, data)) out.emplace_back(tag, data);
        }
        return out;
    }
};

// Copies by length and not up to the first zero, so the terminators inside a payload are compared
// too. Callers have to give the string's length explicitly for the same reason.
std::vector<uint8_t> Bytes(const std::string& text)
{
    return std::vector<uint8_t>(text.begin(), text.end());
}

} // namespace

TEST_F(MaintenanceTest, EnvironmentRoundTrip)
{
    site.SetLink(LinkRef(&link, [](CPylonDev*) {}));  // the fixture owns the link
    CUbootEnv env(&site);
    ASSERT_EQ(env.WriteEnvName("bootdelay", "3"), 0);
    EXPECT_EQ(Sim().Environment().at("bootdelay"), "3");
    ASSERT_EQ(env.WriteEnvName("empty", ""), 0);
    // Name and value each end in a zero, and an empty value still sends its own: 5 + 1 + 0 + 1 = 7
    // bytes.
    EXPECT_EQ(Customs().back().second, Bytes(std::string("empty\0\0", 7)));

    CString value = "old";
    ASSERT_EQ(env.ReadEnvName("bootdelay", value), 0);
    EXPECT_EQ(value, "3");
    // A read sends only the name and its zero, 9 + 1 = 10 bytes.
    EXPECT_EQ(Customs().back(), (std::pair<uint32_t, std::vector<uint8_t>>{TAG_ENV_READ, Bytes(std::string("bootdelay\0", 10))}));
    // The handler does not stay on the link after the read.
    CustomTagEntry entry{};
    EXPECT_FALSE(link.FindCustomTag(TAG_ENV_READ, &entry));

    // An unknown name fails and leaves the value alone.
    value = "kept";
    EXPECT_NE(env.ReadEnvName("nosuch", value), 0);
    EXPECT_EQ(value, "kept");
    site.SetLink(nullptr);
}

TEST_F(MaintenanceTest, AnAnswerWithoutTheValueIsAFailureNotTheLastValue)
{
    site.SetLink(LinkRef(&link, [](CPylonDev*) {}));  // the fixture owns the link
    Sim().SetEnvironment("a", "1");
    Sim().SetEnvironment("b", "2");
    CUbootEnv env(&site);
    CString value;
    // This first read leaves a value behind in the same reader object. The second read must not
    // hand it out when the programmer answers the command without sending a value.
    ASSERT_EQ(env.ReadEnvName("a", value), 0);
    Sim().SetEnvReadSilent(true);
    // Emptied so that the 1 from the first read cannot be mistaken for something the second one
    // wrote.
    value = "";
    EXPECT_EQ(env.ReadEnvName("b", value), -1);
    EXPECT_EQ(value, "");
    site.SetLink(nullptr);
}

TEST_F(MaintenanceTest, ALateReplyAfterTheReaderIsGoneReachesNothing)
{
    site.SetLink(LinkRef(&link, [](CPylonDev*) {}));  // the fixture owns the link
    {
        auto env = std::make_unique<CUbootEnv>(&site);
        // A handler left registered (as if a read were under way) goes with
        // its object.
        RegisterCustomTagHandler(&link, TAG_ENV_READ, env.get(), &CUbootEnv::OnEnvNameReply);
        env.reset();
    }
    CustomTagEntry entry{};
    EXPECT_FALSE(link.FindCustomTag(TAG_ENV_READ, &entry));

    // The programmer sends the value during another command: nothing
    // handles it and the command still ends normally.
    Sim().SetHandler(16, [](progsim::Exchange& ex) {
        ex.Custom(TAG_ENV_READ, {'x', 0});
        ex.Answer(0);
    });
    EXPECT_EQ(DoCmd(16, &link, nullptr, 0, nullptr), 0);
    site.SetLink(nullptr);
}

TEST_F(MaintenanceTest, EnvironmentWithoutLinkSendsNothing)
{
    CUbootEnv none(nullptr);
    CString value;
    EXPECT_EQ(none.ReadEnvName("a", value), -1);
    EXPECT_EQ(none.WriteEnvName("a", "b"), -1);
    // A default record passes the check for a missing site but holds no link, so it reaches the
    // second reason for refusal.
    SITEINFO bare;
    CUbootEnv noLink(&bare);
    EXPECT_EQ(noLink.ReadEnvName("a", value), -1);
    EXPECT_TRUE(Sim().Commands().empty());
}

TEST_F(MaintenanceTest, SDTestPassFailAndRefusals)
{
    site.SetLink(LinkRef(&link, [](CPylonDev*) {}));  // the fixture owns the link
    EXPECT_EQ(RunSDCardTest(&site, 2, 512), 0);
    // Both arguments must reach the programmer in the order given.
    EXPECT_EQ(Sim().LastSDTest(), (std::pair<uint32_t, uint32_t>{2, 512}));
    EXPECT_STREQ(SDTestVerdict(0), "PASS");
    // The programmer's own failure code comes back unchanged, so 5 is returned as 5 and only the
    // verdict reduces it to FAIL.
    Sim().SetSDTest(5, 20);
    const int failed = RunSDCardTest(&site, 1, 1);
    EXPECT_EQ(failed, 5);
    EXPECT_STREQ(SDTestVerdict(failed), "FAIL");
    site.SetLink(nullptr);

    // Without a link, and without a site, the result is 1. It is nonzero like a failed test, so
    // the code alone does not tell a caller that nothing ran.
    EXPECT_EQ(RunSDCardTest(&site, 1, 1), 1);
    EXPECT_EQ(RunSDCardTest(nullptr, 1, 1), 1);
    // The first argument is the loop count, where 3 is still allowed and 4 is not. The second must
    // not be 0. An empty text means that the test may start.
    EXPECT_EQ(CheckSDTestStart(4, 1), "Loop Count Not More Than 3");
    EXPECT_EQ(CheckSDTestStart(3, 0), "Please connect the sites first");
    EXPECT_EQ(CheckSDTestStart(3, 1), "");
}

// ---------------------------------------------------------------- setting

TEST(SiteSettingInput, RefusalsAtTheirLimits)
{
    // The cases sit on both sides of each limit: 31 characters at 23:59 are accepted, while 32
    // characters, hour 24, hour -1 and minute 60 are refused. An empty refusal means accepted.
    const struct {
        size_t aliasLength;
        int hour, minute;
        const char* refusal;
    } cases[] = {
        {31, 23, 59, ""},
        {32, 0, 0, "The alias must less than 32 characters"},
        {0, 24, 0, "The hour must between 0-23"},
        {0, -1, 0, "The hour must between 0-23"},
        {0, 0, 60, "The minute must between 0-59"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CheckSiteSettingInput(CString(std::string(c.aliasLength, 'a')), c.hour, c.minute), c.refusal)
            << c.aliasLength << " " << c.hour << ":" << c.minute;
}

namespace {

class ApplySetting : public DevMngTest {
protected:
    void Configure(progsim::SimConfig& cfg) override { cfg.sites = 2; }

    // Starts from the site's present values and changes only the alias and the backlight. Used as
    // it stands, the request has no changed network parameter, so callers can pass 0 for that
    // flag.
    SiteSettingRequest Request(const SITEINFO& s)
    {
        SiteSettingRequest r;
        r.alias = "NewName";
        r.settings = s.settings;
        r.settings.backlight = kBacklightAlwaysOn;
        r.ip = s.strIP;
        r.netMask = s.strNetMask;
        r.gateway = s.strGateway;
        r.dns = s.strDNS;
        r.dhcp = s.dwDHCP;
        return r;
    }
    struct Before {
        CString alias, ip;
        uint16_t backlight;
    };
    // Takes copies, because the record they are compared with is the one the call may change.
    static Before Snap(const SITEINFO& s) { return {s.strAlias, s.strIP, s.settings.backlight}; }
};

} // namespace

TEST_F(ApplySetting, OverAnOpenLinkTheRecordTakesTheValuesOnlyAfterSuccess)
{
    ASSERT_TRUE(ScanAll());
    SiteRef ref = Find(DEVLIST_SCANNED, sim.Site(0).SerialNumber());
    ConnectByHand(ref);
    SiteSettingRequest req = Request(*ref);
    req.ip = "127.0.0.77";
    // Worked out before the setting is applied. Afterwards the record holds the new address and
    // the comparison would find no change.
    const uint8_t changed = uint8_t(IsNetParamChanged(*ref, req));
    EXPECT_EQ(changed, 1);
    const auto record = BuildSiteSettingRecord(ref->strSN, req);

    // Refused by the programmer: nothing of the record changes.
    const Before before = Snap(*ref);
    // The programmer's answer of 1 becomes the return value, and neither the alias, the address
    // nor the backlight may have been taken over by then.
    sim.Site(0).SetHandler(163, [](progsim::Exchange& ex) { ex.Answer(1); });
    EXPECT_EQ(mng->ApplySiteSetting(ref.get(), record.data(), changed), 1);
    EXPECT_EQ(ref->strAlias, before.alias);
    EXPECT_EQ(ref->strIP, before.ip);
    EXPECT_EQ(uint16_t{ref->settings.backlight}, uint16_t{before.backlight});   // packed: copies

    // Removing the scripted answer lets the simulator handle the command itself again, so the same
    // record now succeeds.
    sim.Site(0).SetHandler(163, nullptr);
    sim.Site(0).ClearRecords();
    EXPECT_EQ(mng->ApplySiteSetting(ref.get(), record.data(), changed), 0);
    const auto sent = sim.Site(0).SettingCommands();
    // Two leading bytes and the 588-byte record make 590.
    ASSERT_EQ(sent.back().size(), 590u);
    EXPECT_EQ(sent.back()[0], 1);
    EXPECT_EQ(sent.back()[1], 1);
    EXPECT_EQ(std::vector<uint8_t>(sent.back().begin() + 2, sent.back().end()), record);
    EXPECT_EQ(ref->strAlias, "NewName");
    EXPECT_EQ(ref->strIP, "127.0.0.77");
    EXPECT_EQ(uint16_t{ref->settings.backlight}, kBacklightAlwaysOn);
    // The simulator's own state is checked as well, since a changed site record alone would not
    // show that the programmer took the values.
    EXPECT_EQ(sim.Site(0).Alias(), "NewName");
    EXPECT_EQ(sim.Site(0).NetIdentity().ip, "127.0.0.77");
}

TEST_F(ApplySetting, AnIdleUsbSiteGetsSiteInfoSettingAndReleaseThenIsClosed)
{
    PlugUsb(0, "\\Device\\USBPDO-1");
    mng->ScanUsb();
    mng->QueryUsbSites();
    SiteRef ref = Find(DEVLIST_SCANNED, sim.Site(0).SerialNumber());
    ASSERT_TRUE(ref && ref->Link());
    ASSERT_TRUE(ref->dwLinkFlags & 1);
    // Drops the commands of the query above, so the list below holds only what the setting sent.
    sim.Site(0).ClearRecords();
    const auto record = BuildSiteSettingRecord(ref->strSN, Request(*ref));
    EXPECT_EQ(mng->ApplySiteSetting(ref.get(), record.data(), 0), 0);
    std::vector<uint32_t> codes;
    for (const auto& c : sim.Site(0).Commands()) codes.push_back(c.cmd);
    EXPECT_EQ(codes, (std::vector<uint32_t>{15, 163, 25}));
    // The link object stays on the record and is only closed, so the site can still be reached
    // through it later.
    EXPECT_EQ(ref->Link()->IsConnected(), 0);
    EXPECT_EQ(ref->strAlias, "NewName");
}

TEST_F(ApplySetting, AnIdleNetworkSiteGetsTheSetPacket)
{
    ASSERT_TRUE(ScanAll());
    SiteRef ref = Find(DEVLIST_SCANNED, sim.Site(1).SerialNumber());
    ASSERT_TRUE(ref);
    const auto record = BuildSiteSettingRecord(ref->strSN, Request(*ref));
    EXPECT_EQ(mng->ApplySiteSetting(ref.get(), record.data(), 0), 0);
    ASSERT_EQ(sim.Site(1).SetPackets().size(), 1u);
    // The packet is 18 bytes longer than the 588-byte record.
    EXPECT_EQ(sim.Site(1).SetPackets()[0].size(), 606u);
    EXPECT_EQ(ref->strAlias, "NewName");

    // No answer: the record keeps its alias.
    sim.Site(1).SetUdpAnswers(false);
    SiteSettingRequest other = Request(*ref);
    other.alias = "Other";
    // The temporary record lives until the end of the whole expression, so its data pointer stays
    // valid during the call. Keeping that pointer for a later statement would leave it dangling.
    EXPECT_NE(mng->ApplySiteSetting(ref.get(), BuildSiteSettingRecord(ref->strSN, other).data(), 0), 0);
    // The name is still the one set by the successful call above, so a missing answer must not let
    // the new alias through.
    EXPECT_EQ(ref->strAlias, "NewName");

    SITEINFO bare;
    // A record that no scan has filled in is refused with a code of its own.
    EXPECT_EQ(mng->ApplySiteSetting(&bare, record.data(), 0), -3);
}
