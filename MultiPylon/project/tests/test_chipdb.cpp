// Chip lookups against the demo chip databases the build ships, and the
// chip record's payloads.
#include "project/CChipData.h"
#include "project/CIDataAccess.h"
#include "support/RecordingReportFeed.h"
#include "common/CSerial.h"
#include "project/ChipDBName.h"
#include "project/HostLinkSetting.h"
#include "support/ProjTestSupport.h"
#include "common/ReturnCodes.h"

#include <gtest/gtest.h>

namespace {
// Checks how a model name, a chip name and an adapter name lead to one chip record, and how that
// record travels as bytes. DemoSetting supplies the pylon folder and the model; GetChipInfo picks
// the database file from the model, opens it and fills the caller's record only when exactly one
// row fits. The later tests go below and beyond that call: CIDataAccess is queried directly, and a
// found record is serialized and read back through CChipData. Failures are told apart by return
// code and, where codes coincide, by the captured log.
HostLinkSetting DemoSetting(const char* devType = "ZT2300")
{
    HostLinkSetting s;
    s.PylonPath = DemoPylonDir().c_str();
    s.DevType = devType;
    return s;
}
} // namespace

TEST(ChipDb, FindsExactlyOneChipWithItsNames)
{
    ChipRecord r;
    ASSERT_EQ(GetChipInfo(DemoSetting(), "W25Q128JVSIQ", "ADP-SOP8-208", r), 0);
    EXPECT_EQ(r.id, 1u);
    EXPECT_EQ(r.manufacture, "Winbond");
    EXPECT_EQ(r.adapter, "ADP-SOP8-208");
    EXPECT_EQ(r.adapter2, "ADP-WSON8-6x5");
    EXPECT_EQ(r.adapter3, "");
    EXPECT_EQ(r.package, "SOP8");
    EXPECT_EQ(r.chipType, "SPI NOR");
    EXPECT_EQ(r.algoFile, "spinor_zt.ko");
    EXPECT_EQ(r.fpgaFile, "fpga_spi.bin");
    EXPECT_EQ(r.appFile, "app_spinor.bin");
    EXPECT_EQ(r.helpFile, "W25Q128JV.htm");
    EXPECT_EQ(r.buffSize, 0x1000000u);
    EXPECT_EQ(r.buffSizeHigh, 0u);
    EXPECT_EQ(r.opCfgMask, 0x1E2u);
    EXPECT_EQ(r.devId, 0xEF4018u);
    EXPECT_EQ(r.sectorSize, 4096u);
    EXPECT_EQ(r.adapterAttr, 257u);
    // Find gives -1 when the text is absent. The range end is inclusive and agrees with buffSize
    // above: 0xFFFFFF + 1 = 0x1000000.
    EXPECT_NE(r.buffInfo.Find("<Buffer Name = \"Main\" AddrRange = \"0,FFFFFF\""), -1);
    EXPECT_FALSE(r.IsEMMC());

    ChipRecord e;
    ASSERT_EQ(GetChipInfo(DemoSetting(), "KLM4G1FETE-B041", "ADP-BGA153-eMMC", e), 0);
    EXPECT_TRUE(e.IsEMMC());
    EXPECT_EQ(e.fpgaFile2, "fpga_emmc_g8.bin");
    EXPECT_EQ(e.mstkFile, "emmc_master.mstk");

    ChipRecord s;
    ASSERT_EQ(GetChipInfo(DemoSetting(), "STM32F103C8T6", "ADP-LQFP48", s), 0);
    EXPECT_EQ(s.spcFile, "stm32f1_ob.spc");
}

TEST(ChipDb, EveryFamilyHasItsDatabase)
{
    const struct { const char* model; const char* chip; const char* adapter; } cases[] = {
        {"ZT4700C", "KLMAG1JETD-B041", "ADP-8X-BGA153-eMMC"},
        {"ZT4800", "W25Q128JVSIQ", "ADP-8X-SOP8-208"},
        {"", "AT24C02C", "ADP-SOP8-150"},
        {"RX300", "AT24C02C", "ADP-SOP8-150"},
    };
    for (const auto& c : cases) {
        // A fresh record for each case: the last two cases look up the same chip, so a shared
        // record could pass on the name left by the one before.
        ChipRecord r;
        EXPECT_EQ(GetChipInfo(DemoSetting(c.model), c.chip, c.adapter, r), 0) << c.model;
        EXPECT_EQ(r.name, c.chip);
    }
    // File names can't be built from the model name: ZT4700C loses its suffix here, and ZT4100
    // below maps to DB23V.dbs, not to the file that carries its number.
    EXPECT_EQ(GetChipDBFileName("ZT4700C"), "chipdata_ZT4700.dbs");
    EXPECT_EQ(GetChipDBFileName(""), "chipdata_ZT4100.dbs");
    EXPECT_EQ(GetChipDBFileName("ZT4100"), "DB23V.dbs");
    EXPECT_EQ(GetChipDBFileName("zt2300"), "");
}

TEST(ChipDb, NotFoundAndAmbiguousLookupsLeaveTheRecord)
{
    LogCapture log;
    ChipRecord r;
    // A marker that no lookup returns; finding it unchanged after the failed lookups shows that
    // they did not write the name.
    r.name = "keep";
    // The chip exists, but only in another adapter.
    EXPECT_EQ(GetChipInfo(DemoSetting(), "W25Q128JVSIQ", "ADP-SOP8-150", r), rcode::chipdb::kNotUnique);
    EXPECT_TRUE(log.Has("Can't find the coordinated chip information", LOG_ERROR));
    EXPECT_TRUE(log.Has("Please check the chip name and adapter first", LOG_ERROR));
    // A chip whose package row is missing is never offered.
    EXPECT_EQ(GetChipInfo(DemoSetting(), "MX25L6433F", "ADP-SOP8-208", r), rcode::chipdb::kNotUnique);
    // No match and several matches share the code kNotUnique, so only the log text separates them.
    // Clearing it keeps the earlier messages out of the next check.
    log.Clear();
    EXPECT_EQ(GetChipInfo(DemoSetting(), "W25Q64JVSSIQ", "ADP-SOP8-208", r), rcode::chipdb::kNotUnique);
    EXPECT_TRUE(log.Has("Find more than one record information", LOG_ERROR));
    EXPECT_EQ(r.name, "keep");

    // Names are matched as they are: a quote is part of the name, SQL text is only text.
    ASSERT_EQ(GetChipInfo(DemoSetting(), "25LC640A 'I/SN'", "ADP-SOP8-150", r), 0);
    EXPECT_EQ(r.name, "25LC640A 'I/SN'");
    EXPECT_EQ(GetChipInfo(DemoSetting(), "25LC640A 'I/SN", "ADP-SOP8-150", r), rcode::chipdb::kNotUnique);
    EXPECT_EQ(GetChipInfo(DemoSetting(), "x' OR '1'='1", "ADP-SOP8-150", r), rcode::chipdb::kNotUnique);
    EXPECT_EQ(GetChipInfo(DemoSetting(), "AT24C02C\" OR 1=1 --", "ADP-SOP8-150", r), rcode::chipdb::kNotUnique);
    EXPECT_EQ(GetChipInfo(DemoSetting(), "AT24C02C", "x'; DROP TABLE chip; --", r), rcode::chipdb::kNotUnique);
    // The same chip is still found after the DROP TABLE text, so that text was never run as a
    // statement.
    EXPECT_EQ(GetChipInfo(DemoSetting(), "AT24C02C", "ADP-SOP8-150", r), 0);
}

TEST(ChipDb, ModelAndFileFailures)
{
    LogCapture log;
    ChipRecord r;
    EXPECT_EQ(GetChipInfo(DemoSetting("ZT9999"), "W25Q128JVSIQ", "ADP-SOP8-208", r), rcode::chipdb::kNoDatabase);
    EXPECT_TRUE(log.Has("GetDBName Failed, DevType=ZT9999", LOG_ERROR));

    TempDir dir;
    HostLinkSetting s = DemoSetting();
    // The folder is still empty, so the model resolves to a file name but there is no file to
    // open.
    s.PylonPath = dir.str().c_str();
    EXPECT_EQ(GetChipInfo(s, "W25Q128JVSIQ", "ADP-SOP8-208", r), rcode::chipdb::kOpenFailed);
    EXPECT_TRUE(log.Has("Open DataBase Error: unable to open database file", LOG_ERROR));

    // The name has to be the one the default model ZT2300 resolves to; under another name the
    // lookup would still end in kOpenFailed.
    WriteFile(dir / "DB23V.dbs", "this is not a database, only some text that is long enough");
    // Opening a plain text file succeeds; its content is rejected only once the query reads it,
    // hence a different code from the missing file.
    EXPECT_EQ(GetChipInfo(s, "W25Q128JVSIQ", "ADP-SOP8-208", r), rcode::chipdb::kQueryFailed);
    EXPECT_TRUE(log.Has("Get ChipInfo Error: ", LOG_ERROR));
}

TEST(ChipDb, AccessDetails)
{
    CIDataAccess db;
    ASSERT_EQ(db.Open((DemoPylonDir() + "/DB23V.dbs").c_str()), 0);
    EXPECT_EQ(db.GetNameById("adapter", 2), "ADP-SOP8-150");
    EXPECT_EQ(db.GetNameById("adapter", 77), "");
    EXPECT_EQ(db.GetNameById("chip", 1), "");            // not a name table
    AdapterRow a;
    EXPECT_EQ(db.GetAdapter("ADP-LQFP48", a), 0);
    EXPECT_EQ(a.id, 4u);
    EXPECT_EQ(a.attr, 513u);
    // An unknown adapter name is an error here, while GetNameById answers an unknown id with an
    // empty name.
    EXPECT_EQ(db.GetAdapter("ADP-NONE", a), rcode::chipdb::kQueryFailed);

    // An adapter-2 id without a row reads as an empty name.
    ChipRecord filter;
    filter.name = "GD25Q64CSIG";
    filter.adapter = "ADP-SOP8-208";
    ChipRecordList rows;
    ASSERT_EQ(db.QueryChips(rows, filter), 0);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].adapter2, "");
}

TEST(ChipDb, ChipDataPayloadRoundTripAndOlderPayload)
{
    ChipRecord r;
    ASSERT_EQ(GetChipInfo(DemoSetting(), "STM32F103C8T6", "ADP-LQFP48", r), 0);
    // A nonzero high half makes the 64-bit size check below meaningful: (2 << 32) | buffSize
    // differs from buffSize alone.
    r.buffSizeHigh = 2;
    CSerial s;
    EXPECT_EQ(r.Serial(s), 1);
    // Taken before any reading; the three input streams below are all cut from these same bytes.
    const uint32_t full = s.GetLength();

    CChipData data;
    RecordingReportFeed report;
    // The feed has to be attached before SerialIn, which passes the chip name and package on to
    // it.
    data.SetReportFeed(&report);
    CSerial in(s.GetData(), full);
    EXPECT_EQ(data.SerialIn(in), 1);
    EXPECT_EQ(in.GetLength(), 0u);
    const ChipRecord& d = data.m_chip;
    EXPECT_EQ(d.name, r.name);
    EXPECT_EQ(d.chipType, r.chipType);
    EXPECT_EQ(d.buffInfo, r.buffInfo);
    EXPECT_EQ(d.drvParam, r.drvParam);
    EXPECT_EQ(d.fpgaFile2, r.fpgaFile2);
    EXPECT_EQ(d.adapterAttr, r.adapterAttr);
    EXPECT_EQ(d.GetBuffSize(), (uint64_t(2) << 32) | r.buffSize);
    // The lookup of this chip does fill spcFile with stm32f1_ob.spc, so a receiver has to get it
    // some other way.
    EXPECT_EQ(d.spcFile, "");       // not in the payload
    EXPECT_EQ(report.chipName, "STM32F103C8T6");
    EXPECT_EQ(report.package, "LQFP48");

    // A payload without the high half of the buffer size keeps the old value.
    CChipData older;
    // 7 differs from the 2 in the full payload, so a value read by mistake would show.
    older.m_chip.buffSizeHigh = 7;
    // The high half is the last field, a 32-bit number, so dropping 4 bytes removes exactly that.
    CSerial shortIn(s.GetData(), full - 4);
    EXPECT_EQ(older.SerialIn(shortIn), 1);
    EXPECT_EQ(older.m_chip.buffSizeHigh, 7u);
    // One cut short inside its fields throws the stream's exception.
    CSerial cut(s.GetData(), 20);
    EXPECT_THROW(older.SerialIn(cut), CQJException);

    CSerial server;
    EXPECT_EQ(data.SerialForServer(server), 0);
    // The stream is read from the front, so the index is the field's place: name, adapter,
    // manufacturer, type, package. Changing that order in SerialForServer changes what the
    // receiver reads.
    CString t[5];
    for (auto& x : t) server >> x;
    EXPECT_EQ(t[0], "STM32F103C8T6");
    EXPECT_EQ(t[1], "ADP-LQFP48");
    EXPECT_EQ(t[2], "STMicroelectronics");
    EXPECT_EQ(t[3], "MCU");
    EXPECT_EQ(t[4], "LQFP48");

    LogCapture log;
    data.LogSelected(data);
    EXPECT_TRUE(log.Has("Selected device : STMicroelectronics STM32F103C8T6 [ADP-LQFP48]", LOG_NORMAL));
}
