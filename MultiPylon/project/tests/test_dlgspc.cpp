// Configuration properties of project creation: the property texts on the
// driver parameter record, the driver-file lookup of the host callback, and
// the Config applier against DrvShared with the demo chip description.
#include "project/CDlgSpc.h"
#include "project/CProjInfo.h"
#include "project/CreateProjParam.h"
#include "common/CSerial.h"
#include "common/ReturnCodes.h"
#include "common/platform/LeBytes.h"
#include "support/CreateProgramFolder.h"
#include "support/LogCapture.h"
#include "support/MemBuffer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>

using support::LogCapture;

// Every row gets a new CDlgSpc with the same sums, so a row states its own preconditions. The user
// buffer is shared by all rows, which lets the dram bytes be checked after the loop.
TEST(DlgSpc, ConfigPropertyTexts)
{
    CProjInfo p;
    support::MemBuffer user(0x100, 0xFF);
    // The sram positions are decimal offsets into the 1024-byte configuration, so 1022-1025 runs
    // two bytes past its end. The dram positions are hexadecimal addresses in the user buffer. A
    // value needs two hex digits for each byte of the range: 10-1F takes 32 digits, "112" fails
    // for its odd digit, and "11" is one byte where 4-5 needs two.
    const struct {
        const char* name;
        const char* value;
        int rc;
        const char* line;   // logged on refusal
    } cases[] = {
        {"sram[0-3]", "11223344", 0, nullptr},
        {"SRAM[1022-1025]", "11223344", rcode::projcreate::kBadParameter, "SRAM Property Value Is Invalid, Please Check It"},
        {"sram[4-5]", "112", rcode::projcreate::kBadParameter, "Str2Hex Property Value Is Invalid, Please Check It"},
        {"sram[4-5]", "11", rcode::projcreate::kBadParameter, "SRAM Property Value Is Invalid"},
        {"dram[10-1F]", "00112233445566778899AABBCCDDEEFF", 0, nullptr},
        {"dram[10-1F]", "0011", rcode::projcreate::kBadParameter, "DRAM Property Value Is Invalid, Please Check It"},
        {"SRAMOrgChkSum", "12345678", 0, nullptr},
        {"SRAMOrgChkSum", "12345679", rcode::projcreate::kChecksumMismatch, "SRAMOrgChkSum Current=12345678"},
        {"DRAMOrgChkSum", "A5", 0, nullptr},
        {"DRAMOrgChkSum", "A5A5", rcode::projcreate::kBadParameter, "DRAMOrgChkSum Property Value Is Invalid"},
        {"DRAMOrgChkSum", "A6", rcode::projcreate::kChecksumMismatch, "DRAMOrgChkSum Current=A5"},
        {"flash[0-1]", "0000", rcode::projcreate::kBadParameter, "Property Name Is Not Support, Please Check It"},
    };
    for (const auto& c : cases) {
        // A new capture for each row keeps a line logged by an earlier row from satisfying this
        // one.
        LogCapture log;
        CDlgSpc dlg(p);
        // The two OrgChkSum properties write nothing but compare their value with these sums. A
        // value of the wrong length, such as A5A5 against A5, is a bad parameter and not a
        // mismatch.
        dlg.Para().configSum = 0x12345678;
        dlg.Para().bufferMapSum = 0xA5;
        dlg.Para().userBuffer = &user;
        EXPECT_EQ(dlg.SetConfigProperty(c.name, c.value), c.rc) << c.name << " " << c.value;
        if (c.line) {
            EXPECT_TRUE(log.Has(c.line, LOG_ERROR)) << c.name;
        }
        if (std::string(c.name) == "sram[0-3]") {
            // The first pair of digits goes to the lowest position, so the text reads in address
            // order.
            EXPECT_EQ(dlg.Para().config[0], 0x11);
            EXPECT_EQ(dlg.Para().config[3], 0x44);
        }
    }
    // The buffer started as 0xFF throughout, so the 00 at 0x10 is what proves the write, and it is
    // the first byte of the value.
    EXPECT_EQ(user.At(0x10), 0x00);
    EXPECT_EQ(user.At(0x1F), 0xFF);
}

// The lookup is asked three times while the files are taken away one by one: the xml wins over the
// library, then the library is used, then there is nothing left to find.
TEST(DlgSpc, HostCallbackPrefersTheDriverXml)
{
    CreateProgramFolder app("drvpara");
    support::WriteFile(app.pylon + "/bin/spinor_zt.xml", "<Set algo=\"0x101\"/>");
    support::WriteFile(app.pylon + "/bin/spinor_zt.so", "not a library");
    DrvPara para;
    std::memset(&para, 0, sizeof para);
    // Chip and adapter name are the only input. The rest of the record is zero, so every other
    // field checked below was filled in by the call.
    std::snprintf(para.chipName, sizeof para.chipName, "W25Q128JVSIQ");
    std::snprintf(para.adapterName, sizeof para.adapterName, "ADP-8X-SOP8-208");
    ChipInfoRecord info{};
    ASSERT_EQ(PrepareDrvPara(&para, &info), 0);
    EXPECT_EQ(std::string(para.xmlPath), app.pylon + "/bin/spinor_zt.xml");
    EXPECT_EQ(para.driverPath[0], '\0');
    EXPECT_EQ(para.algorithm, 257u);
    // This is 16 MiB, the 128 Mbit of the chip.
    EXPECT_EQ(para.userBufferSizeLo, 16777216u);
    EXPECT_EQ(std::string(para.helpFile), app.pylon + "/Device.chm");
    EXPECT_EQ(std::string(info.texts[0]), "W25Q128JVSIQ");

    std::filesystem::remove(app.pylon + "/bin/spinor_zt.xml");
    // The path from the first call is wiped so that the second call starts without one.
    std::memset(para.xmlPath, 0, sizeof para.xmlPath);
    ASSERT_EQ(PrepareDrvPara(&para, &info), 0);
    // The reported path ends in .dll although the file on disk is the .so, so this string cannot
    // be used to test for the file as it stands.
    EXPECT_EQ(std::string(para.driverPath), app.pylon + "/bin/spinor_zt.dll");
    std::filesystem::remove(app.pylon + "/bin/spinor_zt.so");
    EXPECT_EQ(PrepareDrvPara(&para, &info), rcode::projcreate::kNoDriverFile);
}

TEST(DlgSpc, ConfigApplierWithDrvShared)
{
    CreateProgramFolder app("config");
    if (!std::filesystem::exists(app.binDir + "/DrvShared.so")) GTEST_SKIP() << "DrvShared is built with the windows";
    // The description must carry the base name of the chip's algorithm file, nand_zt, to be found
    // for it.
    std::filesystem::copy_file(app.binDir + "/../Pylon/bin/demo_cfg.xml", app.pylon + "/bin/nand_zt.xml");
    ChipRecord chip;
    chip.algoFile = "nand_zt.ko";
    chip.drvParam = 0x10;
    chip.buffSize = 0x1000;
    HostLinkSetting setting;
    setting.Load();

    // Defaults only: the configuration sum the SRAMOrgChkSum property names.
    CProjInfo first;
    CSerial defaults;
    // No property has been set on this project, so the result is the plain defaults of the
    // description.
    ASSERT_EQ(first.SetConfigProperties(chip, setting, defaults), 0);
    ASSERT_EQ(defaults.GetLength(), 1024u);
    EXPECT_EQ(defaults.GetData()[2] & 0x02, 0x02);   // the radio box's default
    EXPECT_EQ(first.m_spcData.IsFilled(), 1);
    // The sum runs over the 1024 bytes as 256 little-endian words and wraps at 32 bits; eight hex
    // digits is the form the property takes.
    uint32_t sum = 0;
    for (int i = 0; i < 256; ++i) sum += Get32(defaults.GetData() + 4 * i);
    char sumText[16];
    std::snprintf(sumText, sizeof sumText, "%08X", sum);

    const struct {
        const char* sumValue;
        int rc;
    } cases[] = {{sumText, 0}, {"00000001", rcode::projcreate::kChecksumMismatch}};
    for (const auto& c : cases) {
        CProjInfo p;
        LogCapture log;
        // The sum property goes in before the sram one, and the right sum is that of the defaults.
        // It is accepted although sram[10-11] then changes two bytes, so the comparison must
        // happen before that write.
        ASSERT_EQ(SetProjectParaText(p, "Config", std::string("{SRAMOrgChkSum}{") + c.sumValue + "}"), 0);
        ASSERT_EQ(SetProjectParaText(p, "Config", "{sram[10-11]}{5A5B}"), 0);
        CSerial config;
        EXPECT_EQ(p.SetConfigProperties(chip, setting, config), c.rc) << c.sumValue;
        if (c.rc == 0) {
            ASSERT_EQ(config.GetLength(), 1024u);
            EXPECT_EQ(config.GetData()[10], 0x5A);
            EXPECT_EQ(config.GetData()[11], 0x5B);
            uint8_t b[2] = {};
            // The project's own copy must hold the same bytes as the serial handed back.
            p.m_spcData.ReadAt(10, b, 2);
            EXPECT_EQ(b[0], 0x5A);
            EXPECT_TRUE(log.Has("Config Property: sram[10-11]"));
            EXPECT_EQ(p.CreationPropertyCount(), 0u);
        } else {
            EXPECT_TRUE(log.Has("Config Property: SRAMOrgChkSum", LOG_ERROR));
            // Two properties were set and one is left, so the refused one has already been taken
            // off the list and only sram[10-11] remains.
            EXPECT_EQ(p.CreationPropertyCount(), 1u);   // the rest stays in the list
        }
    }
}
