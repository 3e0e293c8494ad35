// The PLC link against the scripted PLC: opening the control, the module
// registers the PLC fills, and the registers the program writes.
#include "automation/AutomaticFactory.h"
#include "automation/CActfxcpu1.h"
#include "automation/CAutoPlcProtocal.h"
#include "common/CMultiCfg.h"
#include "common/ReturnCodes.h"
#include "devlink/CDevMng.h"
#include "plcsim/PlcSim.h"
#include "common/platform/AppDir.h"
#include "support/LogCapture.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

namespace {

using plcsim::Access;

struct PlcLinkTest : ::testing::Test {
    void SetUp() override
    {
        cfg.AutoEn = 1;
        cfg.AutoProtocal = "EProtocal";
        cfg.EProtocal.ComPort = 4;
        cfg.EProtocal.BaudRate = 19200;
        cfg.EProtocal.ActControl = 8;
        cfg.EProtocal.Timeout = 1000;
        cfg.EProtocal.DumpPackEn = 1;
        GDevMng().m_pPLCCtrl = &plc;
        // Three modules; A and B take part, C is not selected.
        plc.SetD(826, 3);
        plc.SetD(827, 0x03);
        plc.SetD(830, 0x0F);
        plc.SetD(831, 0xFF);
        plc.SetD(832, 0x03);
    }
    void TearDown() override { GDevMng().m_pPLCCtrl = nullptr; }

    std::shared_ptr<CAutoPlcProtocal> Make()
    {
        return std::dynamic_pointer_cast<CAutoPlcProtocal>(CreateAutomatic(&cfg, "EProtocal", &GDevMng()));
    }

    plcsim::PlcSim plc;
    CMultiCfg cfg;
};

} // namespace

TEST_F(PlcLinkTest, OpenPassesTheLineSettingsThenOpensTheControl)
{
    support::LogCapture log;
    auto link = Make();
    ASSERT_TRUE(link);
    EXPECT_EQ(link->m_name, "EProtocal");
    EXPECT_EQ(link->IsOpen(), 1);
    EXPECT_TRUE(log.Has("Open uart successful", 1));
    const auto record = plc.Accesses();
    ASSERT_EQ(record.size(), 5u);
    const Access::Kind kinds[] = {Access::Port, Access::Baud, Access::Timeout, Access::Close, Access::Open};
    const long settings[] = {4, 19200, 1000, 0, 0};
    for (size_t i = 0; i < 5; ++i) {
        EXPECT_EQ(record[i].kind, kinds[i]) << i;
        EXPECT_EQ(record[i].setting, settings[i]) << i;
    }
    // Closing the link leaves the control's connection alone.
    plc.ClearRecord();
    EXPECT_EQ(link->Close(), 0);
    EXPECT_EQ(link->IsOpen(), 0);
    EXPECT_TRUE(plc.Accesses().empty());
}

TEST_F(PlcLinkTest, AControlThatDoesNotOpenGivesNoLink)
{
    struct Case {
        const char* what;
        IPlcControl* control;
    };
    plcsim::PlcSim refusing;
    refusing.SetOpenResult(0x1808);
    // The program's own control, on a port whose line is missing.
    support::TempDir dir("mp_plclink");
    SetAppDir(dir.str());
    dir.File("data/ComPorts.ini", "[ComPorts]\nCOM4=" + dir.str() + "/ttyPLC\n");
    CActfxcpu1 product;
    const Case cases[] = {{"the control refuses", &refusing},
                          {"the program's own control, whose line is missing", &product},
                          {"no control placed by the shell", nullptr}};
    for (const Case& c : cases) {
        GDevMng().m_pPLCCtrl = c.control;
        support::LogCapture log;
        EXPECT_FALSE(Make()) << c.what;
        EXPECT_TRUE(log.Has("Open uart failed", 2)) << c.what;
        if (c.control == &product) {
            EXPECT_TRUE(log.Has(dir.str() + "/ttyPLC", 2)) << "the device path is logged";
        }
    }
    // The program's control still takes the line settings it was given.
    EXPECT_EQ(product.PortNumber(), 4);
    EXPECT_EQ(product.BaudRate(), 19200);
    EXPECT_EQ(product.TimeOut(), 1000);
    // Through the device manager the connect fails as a missing link.
    GDevMng().m_cfg = cfg;
    GDevMng().m_pPLCCtrl = &product;
    GDevMng().SetAutomationPort(MakeAutomationPort());
    EXPECT_EQ(GDevMng().ConnectAutomatic(CString()), rcode::automation::kNoLink);
}

TEST_F(PlcLinkTest, NoModulesAtConnectMeansNoReadyQueryReachesThePlc)
{
    plc.SetD(826, 0);
    auto link = Make();
    ASSERT_TRUE(link);
    support::LogCapture log;
    EXPECT_EQ(link->QuerySiteEn(), -1);
    EXPECT_TRUE(log.Has("QueryModuleEn : the count of active is must more than 0", 1));
    EXPECT_TRUE(link->Enables().empty());
    plc.ClearRecord();
    uint8_t has = 9, status = 0;
    EXPECT_EQ(QueryICReadySite(link.get(), "A", &has, &status), 0);
    EXPECT_EQ(has, 0);
    EXPECT_TRUE(plc.Accesses().empty());
}

TEST_F(PlcLinkTest, ReadyQueriesFollowTheSelectionAndClearTheChipRegister)
{
    auto link = Make();
    ASSERT_TRUE(link);
    ASSERT_EQ(link->QuerySiteEn(), 0);
    EXPECT_EQ(link->Enables(), (std::vector<std::pair<CString, int>>{{"A", 0x0F}, {"B", 0xFF}, {"C", 0x03}}));

    plc.SetD(801, 0xFF);
    plc.SetD(802, 0xFF);
    plc.ClearRecord();
    support::LogCapture log;
    uint8_t has = 0, status = 0;
    // C is enabled but not selected: not ready, and its chip register is not read.
    EXPECT_EQ(QueryICReadySite(link.get(), "C", &has, &status), 0);
    EXPECT_TRUE(log.Has("QueryModuleReady2, siteidx = 2, is unselect", 1));
    EXPECT_EQ(plc.ReadsOf(802), 0);
    EXPECT_EQ(plc.D(802), 0xFF);

    // B has chips: ready with the chip status, and the register is cleared.
    EXPECT_EQ(QueryICReadySite(link.get(), "B", &has, &status), 1);
    EXPECT_EQ(has, 1);
    EXPECT_EQ(status, 0xFF);
    EXPECT_EQ(plc.D(801), 0);
    EXPECT_EQ(plc.WritesOf(801), 1);
    EXPECT_TRUE(log.Has("QueryModuleReady2", 1));
    EXPECT_EQ(QueryICReadySite(link.get(), "B", &has, &status), 0);

    // Module D has no entry: answered without the PLC.
    plc.ClearRecord();
    EXPECT_EQ(QueryICReadySite(link.get(), "D", &has, &status), 0);
    EXPECT_TRUE(plc.Accesses().empty());

    // A failed register read is the query's error.
    plc.FailReadOf(800, 0x1801);
    plc.SetD(800, 0xFF);
    EXPECT_EQ(QueryICReadySite(link.get(), "A", &has, &status), 0x1801);
    EXPECT_TRUE(log.Has("GetICReadySiteWithICStatus failed Ret=6145", 2));
    EXPECT_EQ(plc.D(800), 0xFF);
}

TEST_F(PlcLinkTest, ResultsAndTheReadyFlagGoIntoTheirRegisters)
{
    auto link = Make();
    ASSERT_TRUE(link);
    support::LogCapture log;
    EXPECT_EQ(SetDoneSiteByAlias(link.get(), "B", 0x0F, 0xFF), 0);
    EXPECT_EQ(plc.D(812), 1);
    EXPECT_EQ(plc.D(813), 15);
    EXPECT_TRUE(log.Has("SetModuleReady", 1));
    EXPECT_EQ(link->TellDevReady(CString()), 0);
    EXPECT_EQ(plc.D(808), 255);
    EXPECT_TRUE(log.Has("SetModuleInitReady", 1));
    // A ninth module's result registers would be the PLC's own count and
    // selection: refused, nothing written.
    plc.ClearRecord();
    EXPECT_EQ(SetDoneSiteByAlias(link.get(), "I", 0x01, 0x01), -1);
    EXPECT_TRUE(plc.Accesses().empty());
    EXPECT_EQ(plc.D(826), 3);
    EXPECT_EQ(plc.D(827), 0x03);
    EXPECT_EQ(RemoveReadyFlagByAlias(link.get(), "B"), 0);
}

TEST_F(PlcLinkTest, MoreThanEightModulesAreCutToEight)
{
    plc.SetD(826, 12);
    for (int m = 0; m < 12; ++m) plc.SetD(830 + m, 0x01);
    auto link = Make();
    ASSERT_TRUE(link);
    support::LogCapture log;
    plc.ClearRecord();
    EXPECT_EQ(link->QuerySiteEn(), 0);
    EXPECT_EQ(link->Enables().size(), 8u);
    EXPECT_TRUE(log.Has("The PLC gives 12 modules, only 8 are used", 1));
    EXPECT_EQ(plc.ReadsOf(837), 1);
    EXPECT_EQ(plc.ReadsOf(838), 0);
}
