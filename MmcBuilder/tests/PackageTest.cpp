/*
 * Covers the XML package form of a job, from parsing to a programmed card. CDunmereParserAPI first
 * turns the XML into partitions, sizes and registers, and BuildFileRecords then makes file records
 * from them, so it must be called after a successful parse. The last test runs the same path
 * through MakeMcard with a real XML and binary file and reads the card back.
 */
#include "MmcTestRig.h"

#include "common/Checksum.h"

#include <gtest/gtest.h>

using namespace mmctag;

// The name of the root element is matched with regard to case, so emmc is refused. Numbers such as
// CRC16 need their 0x prefix, and a missing attribute is reported like a malformed one, with
// nothing after its name. A start of 0xFFFFFFFF with 2 blocks would run past the 32-bit block
// range and is refused as a bad BlockNum.
TEST(Qjxml, ParseErrors)
{
    struct Case {
        const char* xml;
        const char* error;
    } cases[] = {
        {"<eMMC><Partitions>", "Error Happened At Parsing Qjxml["},
        {"<emmc/>", "Can't find eMMC Element"},
        {"<eMMC><Partitions><Entry Name='e' Partition='Enhanced' CRC16='0x1' ChipBlockPos='0x0' BlockNum='0x1' FileBlockPos='0x0'/></Partitions></eMMC>",
         ""},
        {"<eMMC><Partitions><Entry Name='e' Partition='Boot3'/></Partitions></eMMC>", "Entry Partition Name Boot3 is not supported"},
        {"<eMMC><Partitions><Entry Name='e' Partition='User' CRC16='12' ChipBlockPos='0x0' BlockNum='0x1' FileBlockPos='0x0'/></Partitions></eMMC>",
         "Format CRC16 Failed, EntryName:e, CRC16:12"},
        {"<eMMC><Partitions><Entry Name='e' Partition='User' CRC16='0x1' BlockNum='0x1' FileBlockPos='0x0'/></Partitions></eMMC>",
         "Format ChipBlockPos Failed, EntryName:e, ChipBlockPos:"},
        {"<eMMC><Partitions><Entry Name='e' Partition='User' CRC16='0x1' ChipBlockPos='0xFFFFFFFF' BlockNum='0x2' FileBlockPos='0x0'/></Partitions></eMMC>",
         "Format BlockNum Failed"},
        {"<eMMC><Partitions><Entry Name='e' Partition='User' CRC16='0x1' ChipBlockPos='0x0' BlockNum='0x1' FileBlockPos='zz'/></Partitions></eMMC>",
         "Format FileBlockPos Failed, EntryName:e, FileBlockPos:zz"},
        {"<eMMC><Checksum/></eMMC>", "Can't find Bytesum Element"},
        {"<eMMC><Checksum><ByteSum><Partition Name='User' Sum='x'/></ByteSum></Checksum></eMMC>",
         "Get Sum Failed, PartitonName:User, Sum:x"},
        {"<eMMC><ExtCSD><PartitionSize Name='GPP1' Unit='GBytes' Size='1'/></ExtCSD></eMMC>",
         "ExtCSD ParationSize's Unit[GBytes] is not supported, please check"},
        {"<eMMC><ExtCSD><PartitionSize Name='GPP1' Unit='kbytes' Size='x1'/></ExtCSD></eMMC>",
         "ExtCSD Get PartitinSize Failed, Size:x1"},
    };
    for (const Case& c : cases) {
        // A new parser for each case keeps an error text from carrying over to the next.
        CDunmereParserAPI p;
        EXPECT_EQ(p.ParsePartitionXmlText(c.xml), -1) << c.xml;
        EXPECT_NE(p.Error().find(c.error), std::string::npos) << p.Error();
    }
}

// Below the root, element and partition names are accepted in any case, and unknown elements such
// as Other are passed over.
TEST(Qjxml, EntriesSumsAndSizes)
{
    CDunmereParserAPI p;
    ASSERT_EQ(p.ParsePartitionXmlText(R"(<eMMC>
      <checksum><ByteSum><Partition Name="user" Sum="0x123456789"/></ByteSum></checksum>
      <PARTITIONS>
        <Entry Name="a" Partition="User" CRC16="0xBEEF" ChipBlockPos="0x100" BlockNum="0x10" FileBlockPos="0x0"/>
        <Entry Name="b" Partition="USER" CRC16="0x1" ChipBlockPos="0x0" BlockNum="0x8" FileBlockPos="0x10"/>
        <Entry Name="c" Partition="gpp2" CRC16="0x2" ChipBlockPos="0x4" BlockNum="0x4" FileBlockPos="0x18"/>
      </PARTITIONS>
      <extcsd><PartitionSize Name="GPP1" Unit="MBytes" Size="4"/><Reg Addr="179" Value="48" Name="PARTITION_CONFIG"/></extcsd>
      <Other/>
    </eMMC>)"),
              0)
        << p.Error();
    const auto& user = p.Partitions()[0];
    // The end is the highest end among the entries, not that of the last one: 0x100 + 0x10 = 0x110
    // against 0x0 + 0x8 = 0x8.
    EXPECT_EQ(user.endBlock, 0x110u);   // the second entry ends lower
    EXPECT_EQ(user.size, 0x110u * 512);
    EXPECT_EQ(user.entryCount, 2u);
    // Only the low 32 bits of 0x123456789 are kept.
    EXPECT_EQ(user.byteSum, 0x23456789u);
    EXPECT_EQ(user.name, "USER-File");
    EXPECT_EQ(p.Partitions()[5].segs.size(), 1u);
    // Sizes are held in KB, so 4 MBytes become 4 * 1024.
    EXPECT_EQ(p.PartitionSizes()[0].sizeKB, 4096u);
    EXPECT_EQ(p.Registers()[0].value, "48");
    ASSERT_EQ(p.BuildFileRecords(), 0);
    // Three entries give two records, because entries of the same partition share one: a and b for
    // the user area, c for gpp2.
    ASSERT_EQ(p.Records().size(), 2u);
    EXPECT_EQ(p.Records()[0].segs[1].fileBlockPos, 0x10u);
    EXPECT_EQ(p.Records()[1].partition, 5u);
}

TEST(Qjxml, Descriptor)
{
    CDunmereParserAPI p;
    p.QjxmlFile = "C:\\pkg\\a.qjxml";
    p.BinFile = "C:\\pkg\\a.bin";
    p.MakeDescriptor();
    std::string d;
    // The descriptor calls return 1 on success, unlike the parse calls, which return 0.
    ASSERT_EQ(p.GetDescriptor(d), 1);
    // The text is compared exactly, including the CRLF line ends and the doubled backslashes that
    // JSON needs.
    EXPECT_EQ(d, "{\r\n\"Format\":\"Dunmere\",\r\n\"Files\":[\r\n{\"QjxmlFile\":\"C:\\\\pkg\\\\a.qjxml\"},"
                 "{\"BinFile\":\"C:\\\\pkg\\\\a.bin\"}]\r\n}");
    CDunmereParserAPI q;
    EXPECT_EQ(q.ParseDescriptor(d), 1);
    EXPECT_EQ(q.QjxmlFile, "C:\\pkg\\a.qjxml");
    EXPECT_EQ(q.BinFile, "C:\\pkg\\a.bin");
    // Another format is not taken and gives 0, and the paths from the previous call must be gone
    // afterwards.
    EXPECT_EQ(q.ParseDescriptor("{\"Format\":\"Bin\"}"), 0);
    EXPECT_TRUE(q.QjxmlFile.empty());
    EXPECT_TRUE(q.BinFile.empty());
}

TEST(MmcPackage, AnImagePackageIsProgrammedAndVerified)
{
    MmcTestRig rig;
    std::string bin(16 * 512, '\0');
    for (size_t i = 0; i < bin.size(); ++i) bin[i] = char(i * 7);
    const std::string binPath = rig.File("pkg.bin", bin);
    // Block numbers count 512 bytes each. The CRCs come from the real data, so the verify step of
    // the make can succeed.
    auto crc = [&](size_t block, size_t count) { return Crc16Update(0, bin.data() + block * 512, uint32_t(count * 512)); };
    char xml[1024];
    snprintf(xml, sizeof xml,
             "<eMMC><Partitions>"
             "<Entry Name='u' Partition='User' CRC16='0x%X' ChipBlockPos='0x20' BlockNum='0x8' FileBlockPos='0x0'/>"
             "<Entry Name='b' Partition='Boot2' CRC16='0x%X' ChipBlockPos='0x0' BlockNum='0x8' FileBlockPos='0x8'/>"
             "</Partitions></eMMC>",
             crc(0, 8), crc(8, 8));
    const std::string xmlPath = rig.File("pkg.qjxml", xml);
    const std::string job = "{\"Platform\":\"Dunmere\",\"QJXML\":\"" + xmlPath + "\",\"BIN\":\"" + binPath + "\"}";
    const std::string image = rig.dir / "pkg.emimg";
    ASSERT_EQ(rig.detail.MakeMcard(job.c_str(), image.c_str()), 0);
    // Chip block 0x20 is byte 0x4000 of the user area, which receives file blocks 0 to 7. Blocks 8
    // to 15 go to the start of Boot2.
    EXPECT_EQ(rig.card.Read(0, 0x20 * 512, 8 * 512), std::vector<uint8_t>(bin.begin(), bin.begin() + 8 * 512));
    EXPECT_EQ(rig.card.Read(2, 0, 8 * 512), std::vector<uint8_t>(bin.begin() + 8 * 512, bin.end()));
    const std::string written = support::ReadFile(image);
    EXPECT_NE(written.find("\"Format\":\"Dunmere\""), std::string::npos);
}
