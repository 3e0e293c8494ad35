// The master-card maker's own steps: QJXML ExtCSD configuration, the card
// configuration read and the payloads for the programmer, over a recording
// stand-in of the site port.
#include "project/CMCardMaker.h"

#include "support/LogCapture.h"
#include "support/TempDir.h"
#include "common/platform/LeBytes.h"

#include <gtest/gtest.h>

#include <map>

using support::LogCapture;

namespace {

// Runs CMCardMaker against a substitute for the site port, so no programmer is needed. The
// substitute records each command with its bytes, answers the card configuration request through
// the registered handler and can be told to fail a given tag. Maker joins it with the object under
// test and a log capture; its Apply parses an ExtCSD fragment and then applies it. Tests check the
// resulting registers, payloads, log lines and return codes. The last two cover the verification
// sum and the choice of site.
class RecordingSites : public IMCardSites {
public:
    std::vector<Site> ConnectedSites() override { return sites; }
    int InitSiteEnvironment(CProjInfo&, void*) override { return 0; }
    int CustomDoCmd(void* link, uint32_t tag, const uint8_t* data, uint32_t length) override
    {
        // The bytes are copied, because the caller's buffer need not outlive the call.
        commands.emplace_back(tag, std::vector<uint8_t>(data, data + length));
        // The answer is delivered before this call returns, and also when the tag is set to fail.
        // A caller therefore has to look at the return code and not only at whether data arrived.
        if (tag == mmctag::CARD_CONFIG && handlers.count(tag)) {
            auto [ctx, h] = handlers[tag];
            h(link, ctx, tag, uint32_t(config.size()), config.data());
        }
        return fail.count(tag) ? fail[tag] : 0;
    }
    int RegisterTagHandler(void*, uint32_t tag, void* context, MmcTagHandler handler) override
    {
        handlers[tag] = {context, handler};
        return 0;
    }
    int UnregisterTagHandler(void*) override
    {
        // The port passes no tag here, so only the card configuration handler is dropped.
        handlers.erase(mmctag::CARD_CONFIG);
        ++unregistered;
        return 0;
    }
    CLogMsg* Log() override { return &log; }
    void Progress(uint32_t, uint32_t) override {}

    std::vector<Site> sites;
    std::vector<std::pair<uint32_t, std::vector<uint8_t>>> commands;
    std::map<uint32_t, std::pair<void*, MmcTagHandler>> handlers;
    std::map<uint32_t, int> fail;
    // 291 bytes is the size of the card configuration answer: 32 leading bytes, 211 in the middle
    // and a 48-byte tail.
    std::vector<uint8_t> config = std::vector<uint8_t>(291, 0);
    int unregistered = 0;
    CLogMsg log;
};

struct Maker {
    RecordingSites sites;
    // Declared after sites, because members are built in that order and the maker is given a
    // reference to it.
    CMCardMaker maker{sites};
    LogCapture capture;
    Maker()
    {
        maker.SetLog(&sites.log);
        // The card's groups: erase group 4 x 512 KiB, write-protect group 1: 2 MiB.
        maker.BaseConfig.extCSD.bytes[eMMCExtCSDConfig::HC_ERASE_GRP_SIZE] = 4;
        maker.BaseConfig.extCSD.bytes[eMMCExtCSDConfig::HC_WP_GRP_SIZE] = 1;
    }
    int Apply(const std::string& extcsd)
    {
        CString error;
        const std::string xml = "<eMMC><Partitions/><ExtCSD>" + extcsd + "</ExtCSD></eMMC>";
        // -100 keeps a parse failure apart from the -1 that applying the configuration returns.
        if (maker.ParseQJXMLText(xml.c_str(), error) != 0) return -100;
        return maker.ApplyQJXMLExtCSD();
    }
};

} // namespace

TEST(MCardMaker, QjxmlRegistersAndSizes)
{
    // Register values are hexadecimal and partition sizes decimal. With the groups set in Maker
    // one unit is 4 x 512 KiB = 2 MiB, so 4 MBytes and 6144 KBytes fit, while 3 MBytes does not.
    // RPMB ends at 16384 KBytes, so 17 MBytes, which is 17408, is refused. A null line means that
    // the log text is not checked.
    struct Case {
        std::string xml;
        int result;
        const char* line;
    } cases[] = {
        {"<Reg Addr='179' Value='48' Name='PARTITION_CONFIG'/>", 0, "Config PARTITION_CFG[179] as 0x48 automatically"},
        {"<Reg Addr='139-136' Value='1000' Name='ENH_START_ADDR'/>", 0, nullptr},
        {"<Reg Addr='53' Value='0102' Name='EXT'/>", 0, "Config EXT_PARTITIONS_ATTRIBUTE[53:52] as 0x0102 automatically"},
        {"<Reg Addr='200' Value='1' Name='X'/>", -1, "Not Support Addr:200 Value:1"},
        {"<Reg Addr='600' Value='1' Name='X'/>", -1, "Format ExtCSD Reg Addr Failed, Addr:600"},
        {"<Reg Addr='-3' Value='1' Name='X'/>", -1, "Format ExtCSD Reg Addr Failed, Addr:-3"},
        {"<Reg Addr='179' Value='zz' Name='X'/>", -1, "Format ExtCSD Reg Value Failed, Value:zz"},
        {"<PartitionSize Name='RPMB' Unit='MBytes' Size='16'/>", 0, "Config RPMB Size as 16384 KBytes automatically"},
        {"<PartitionSize Name='RPMB' Unit='MBytes' Size='17'/>", -1, "Config RMPB Size Failed, Size:17408 KBytes"},
        {"<PartitionSize Name='GPP3' Unit='MBytes' Size='4'/>", 0, "Config GPP3 Size as 4 MBytes automatically"},
        {"<PartitionSize Name='GPP2' Unit='KBytes' Size='6144'/>", 0, "Config GPP2 Size as 6 MBytes automatically"},
        {"<PartitionSize Name='GPP2' Unit='MBytes' Size='3'/>", -1, "Config GPP2 Size Failed, Size:3 MBytes"},
        {"<PartitionSize Name='Enh' Unit='MBytes' Size='4'/>", -1, "Config ExtCSD PartitionSize [Enh] is not supported"},
    };
    for (const Case& c : cases) {
        // A new Maker for each case, so registers and log lines of an earlier case cannot satisfy
        // a later one.
        Maker m;
        EXPECT_EQ(m.Apply(c.xml), c.result) << c.xml;
        if (c.line) {
            EXPECT_TRUE(m.capture.Has(c.line)) << c.xml;
        }
        if (c.result == 0) {
            // The flag is expected after any case that succeeded, whether it set a register or a
            // partition size.
            EXPECT_TRUE(m.maker.MakeConfig.flags & eMMCMakeConfig::FLAG_CONFIGURED);
        }
    }
    Maker m;
    ASSERT_EQ(m.Apply("<Reg Addr='139-136' Value='1000'/><Reg Addr='179' Value='8'/><Reg Addr='179' Value='9'/>"
                      "<PartitionSize Name='RPMB' Unit='MBytes' Size='16'/>"),
              0);
    const auto& cfg = m.maker.MakeConfig;
    EXPECT_EQ(cfg.extCSD.GetMulti(eMMCExtCSDConfig::ENH_START_ADDR, 4), 0x1000u);
    // A register of several bytes is marked only at its lowest address: 136 for 139-136.
    EXPECT_EQ(cfg.configured[136], 1);
    EXPECT_EQ(cfg.configured[139], 0);
    EXPECT_EQ(cfg.extCSD.bytes[eMMCExtCSDConfig::PARTITION_CONFIG], 8);   // the second 179 is ignored
    // 16 MBytes are 16384 KBytes, and 16384 / 128 = 128.
    EXPECT_EQ(cfg.extCSD.bytes[eMMCExtCSDConfig::RPMB_SIZE_MULT], 128);
    EXPECT_EQ(cfg.configured[168], 1);
}

TEST(MCardMaker, GppSizeNeedsTheCardsGroupSize)
{
    Maker m;
    // Without a group size there is no unit to divide by, so even a size that otherwise fits is
    // refused.
    m.maker.BaseConfig.extCSD.bytes[eMMCExtCSDConfig::HC_ERASE_GRP_SIZE] = 0;
    EXPECT_EQ(m.Apply("<PartitionSize Name='GPP3' Unit='MBytes' Size='4'/>"), -1);
    EXPECT_TRUE(m.capture.Has("Config GPP3 Size Failed, Size:4 MBytes"));
}

TEST(MCardMaker, QjxmlParseErrorsAndNothingToDo)
{
    struct Case {
        const char* xml;
        const char* error;
    } cases[] = {
        {"<eMMC><ExtCSD>", "Error Happened At Parsing Qjxml["},
        {"<card/>", "Can't find eMMC Element"},
        {"<eMMC><ExtCSD><PartitionSize Name='GPP1' Unit='GB' Size='1'/></ExtCSD></eMMC>",
         "ExtCSD ParationSize's Unit[GB] is not supported, please check"},
        {"<eMMC><ExtCSD><PartitionSize Name='GPP1' Unit='MBytes' Size='abc'/></ExtCSD></eMMC>",
         "ExtCSD Get PartitinSize Failed, Size:abc"},
    };
    for (const Case& c : cases) {
        Maker m;
        CString error;
        EXPECT_EQ(m.maker.ParseQJXMLText(c.xml, error), -1);
        // Only part of the text is compared, since a parser error goes on with its own details.
        EXPECT_NE(std::string(error.GetString()).find(c.error), std::string::npos) << error.GetString();
    }
    Maker m;
    m.maker.MakeConfig.flags = 0x1F7;
    m.maker.MakeConfig.configured[162] = 1;   // a default from the chip table
    CString error;
    ASSERT_EQ(m.maker.ParseQJXMLText("<eMMC><Checksum/><ExtCSD/></eMMC>", error), 0);
    // An empty ExtCSD element succeeds without changing anything: defaults already marked as
    // configured and all flag bits stay as they were.
    EXPECT_EQ(m.maker.ApplyQJXMLExtCSD(), 0);
    EXPECT_EQ(m.maker.MakeConfig.configured[162], 1);
    EXPECT_EQ(m.maker.MakeConfig.flags, 0x1F7u);
}

TEST(MCardMaker, CardReadAndConfigurationPayloads)
{
    Maker m;
    m.maker.MakePos = 2;
    // Each byte holds its own position modulo 256, so a wrong offset shows up as a wrong value.
    for (size_t i = 0; i < 291; ++i) m.sites.config[i] = uint8_t(i);
    EXPECT_EQ(m.maker.ReadCardExtCSD(nullptr), 1);
    // The register block starts at byte 32. The tail starts at 32 + 211 = 243, so tail[47] is byte
    // 290, stored as 34.
    EXPECT_EQ(m.maker.BaseConfig.extCSD.bytes[0], 32);
    EXPECT_EQ(m.maker.BaseConfig.tail[47], uint8_t(290));
    EXPECT_EQ(m.sites.unregistered, 1);
    ASSERT_EQ(m.sites.commands.size(), 1u);
    // The request begins with MakePos as a 32-bit value.
    EXPECT_EQ(Get32(m.sites.commands[0].second.data()), 2u);

    // The substitute still delivers the data, so the 0 below comes from the command's error code
    // alone, and ExtCSDRead goes back to 0 after the earlier good read.
    m.sites.fail[mmctag::CARD_CONFIG] = 5;
    EXPECT_EQ(m.maker.ReadCardExtCSD(nullptr), 0);
    EXPECT_EQ(m.maker.ExtCSDRead, 0);

    m.sites.commands.clear();
    m.maker.MakeConfig.rpmbKey[0] = 0xAB;
    EXPECT_EQ(m.maker.LoadConfigToProgrammer(nullptr), 0);
    ASSERT_EQ(m.sites.commands.size(), 2u);
    EXPECT_EQ(m.sites.commands[0].first, mmctag::MAKE_CONFIG);
    // 8 leading bytes, the 211-byte block, the 512-byte image and the 32-byte key, 763 in all; the
    // key starts at 731.
    EXPECT_EQ(m.sites.commands[0].second.size(), 8u + 211 + 512 + 32);
    EXPECT_EQ(m.sites.commands[0].second[8 + 211 + 512], 0xAB);
    EXPECT_EQ(m.sites.commands[1].first, mmctag::DRIVER_PARAM);
    EXPECT_EQ(m.sites.commands[1].second.size(), 256u);
    // The key never reaches a log line.
    EXPECT_FALSE(m.capture.Has("AB"));

    m.sites.commands.clear();
    m.sites.fail[mmctag::MAKE_CONFIG] = 7;
    // The command's own code is passed on, and the driver parameters are not sent after a failed
    // configuration.
    EXPECT_EQ(m.maker.LoadConfigToProgrammer(nullptr), 7);
    EXPECT_EQ(m.sites.commands.size(), 1u);

    // The programmer was not initialized in this test, so the call ends with -1 and a message.
    EXPECT_EQ(m.maker.MakeMasterCard("{}", "x"), -1);
    EXPECT_TRUE(m.capture.Has("Need to Initialize the Programmer first!"));
}

TEST(MCardMaker, VerifySumCountsEnabledRecords)
{
    uint8_t v[CMCardMaker::kVerifyBytes] = {};
    // Records are 7 bytes long, with the enable byte at 1 and the checksum at 3. The second record
    // is left disabled, so the sum is 10 + 5 = 15 and not 35.
    Put32(v + 3, 10);
    v[1] = 1;
    Put32(v + 7 + 3, 20);   // not enabled
    Put32(v + 14 + 3, 5);
    v[14 + 1] = 1;
    EXPECT_EQ(CMCardMaker::SumVerifyChecksums(v), 15u);
}

TEST(MCardMaker, SiteToMakeTheCard)
{
    support::TempDir dir("mcard");
    // With no settings file in the folder, the default site is returned.
    EXPECT_EQ(GetSiteToMakeMCard(CString(dir.str())), "Site01");
    dir.File("data/eMMCCfg.ini", "[Config]\nSiteToMakeMCard=Line7\n");
    EXPECT_EQ(GetSiteToMakeMCard(CString(dir.str())), "Line7");
}
