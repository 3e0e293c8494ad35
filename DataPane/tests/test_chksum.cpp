// Standard checksums of the buffer editor: the kind list file, the result
// display, and binding and computing with the demo checksum library.
#include "DataPane/CBufOps.h"
#include "DataPane/CStdChkLib.h"
#include "support/DataPaneTestSupport.h"

#include <gtest/gtest.h>

#include <zlib.h>

#include <fstream>

namespace {

using Bytes = std::vector<uint8_t>;

std::string BinDir()
{
    // Without MP_BIN_DIR the current folder is used, so the tests below then find the demo library
    // and the shipped list only when started from the program folder.
    const char* bin = getenv("MP_BIN_DIR");
    return bin ? bin : ".";
}

tChksumCfg Kind(const char* name, const char* bytes = "4", const char* dll = "StdChkDemo.so")
{
    // The order is that of the struct's fields: Name, Bytes, CharShow, Type, Dll. The defaults
    // describe a four-byte result shown as eight hexadecimal digits.
    return {name, bytes, "8", "Hex", dll};
}

struct ChkSet {
    TempDir dir;
    LogCapture log{support::kDetached};
    CMultiBuf set;
    explicit ChkSet(uint64_t size)
    {
        EXPECT_EQ(set.CreateAlone(&log, CString(dir.str()), size, 0xFF), 0);
    }
    tBufInfo& buf() { return *set.m_buffers.at(0); }
};

// CharShow is a minimum number of digits: two bytes with 8 become 0x00001234, while 2 still shows
// all four digits. The first byte is the most significant. Text ends at a zero byte, so A B 0 C
// shows as AB.
TEST(ChkCfg, DisplayWidthsAndText)
{
    struct Case {
        const char* type;
        const char* charShow;
        Bytes result;
        const char* shown;
    };
    const Case cases[] = {
        {"Hex", "8", {0x12, 0x34}, "0x00001234"},
        {"Hex", "2", {0x12, 0x34}, "0x1234"},
        {"Hex", "4", {0x12, 0x34}, "0x1234"},
        {"Hex", "", {0x0A}, "0x0A"},
        {"Text", "8", {'A', 'B', 0, 'C'}, "AB"},
        {"hex", "8", {'O', 'K'}, "OK"}, // only "Hex" exactly is hexadecimal
    };
    for (const Case& c : cases) {
        tChksumCfg k{"K", "", c.charShow, c.type, "x.so"};
        EXPECT_STREQ(CChkCfg::FormatValue(k, c.result.data(), int(c.result.size())).GetString(), c.shown);
    }
    EXPECT_STREQ(CChkCfg::FormatLabel(0x100, 0x1FF, "CRC32").GetString(), "[100-1FF]-CRC32");
}

TEST(ChkCfg, FileKindsAndNames)
{
    TempDir dir;
    const std::string path = dir.str() + "/ChkCfg.xml";
    // The unnamed stream closes the file at the end of the statement, so its contents are written
    // out before Load reads them.
    std::ofstream(path) << "<Checksum Name=\"A\" Bytes=\"1\" CharShow=\"2\" Type=\"Hex\" Dll=\"a.so\"/>"
                           "<Other/><Checksum Name=\"B\" Dll=\"b.so\"/><Checksum Name=\"A\" Bytes=\"2\"/>";
    const auto kinds = CChkCfg::Load(CString(path.c_str()));
    ASSERT_EQ(kinds.size(), 3u);
    EXPECT_STREQ(kinds[1].Bytes.GetString(), ""); // absent attribute
    EXPECT_STREQ(CChkCfg::FindKind(kinds, "A")->Bytes.GetString(), "2"); // the last of the same name
    // Names compare with case, and an unknown one gives null.
    EXPECT_EQ(CChkCfg::FindKind(kinds, "a"), nullptr);

    std::ofstream(path) << "<Other/><Checksum Name=\"A\"/>";
    EXPECT_TRUE(CChkCfg::Load(CString(path.c_str())).empty()); // first element must be a kind
    std::ofstream(path) << "<Checksum Name=";
    EXPECT_TRUE(CChkCfg::Load(CString(path.c_str())).empty());
    EXPECT_TRUE(CChkCfg::Load(CString((dir.str() + "/none.xml").c_str())).empty());

    // The shipped list names the demo library's three kinds.
    const auto shipped = CChkCfg::Load(CString((BinDir() + "/data/ChkCfg.xml").c_str()));
    ASSERT_EQ(shipped.size(), 3u);
    EXPECT_STREQ(shipped[2].Name.GetString(), "CRC32");

    struct Size {
        const char* bytes;
        int size;
    };
    // Sizes up to 64 bytes are accepted; 0, 65 and text that is no number give -1.
    for (Size s : {Size{"4", 4}, Size{"64", 64}, Size{"65", -1}, Size{"0", -1}, Size{"", -1}, Size{"x", -1}})
        EXPECT_EQ(CChkCfg::ResultSize(Kind("K", s.bytes)), s.size) << s.bytes;
    for (const char* bad : {"", "../x.so", "a/b.so", "a\\b.so", ".."}) EXPECT_FALSE(CChkCfg::IsBareName(bad)) << bad;
    EXPECT_TRUE(CChkCfg::IsBareName("StdChkDemo.so"));
}

TEST(StdChkLib, ComputesOverTheRangeAsTheLibraryDefines)
{
    ChkSet s(100000);
    Bytes data(100000);
    for (size_t i = 0; i < data.size(); ++i) data[i] = uint8_t(i * 13);
    ASSERT_EQ(s.set.WriteBuf(0, data.data(), data.size()), data.size());
    // Addresses 5 to 70004, both included, are 70000 bytes, which is what zlib is given here.
    const uint32_t crc = crc32(0, data.data() + 5, 70000);
    CString expect;
    expect.Format("0x%08X", crc);

    CString value;
    std::vector<std::pair<uint32_t, uint32_t>> steps;
    EXPECT_EQ(CStdChkLib::Calculate(CString(BinDir().c_str()), Kind("CRC32"), s.set, s.buf(), 5, 70004, value,
                                    [&](uint32_t r, uint32_t p) { steps.push_back({r, p}); }),
              1);
    EXPECT_STREQ(value.GetString(), expect.GetString());
    ASSERT_FALSE(steps.empty());
    // Steps count units of 512 bytes; 70000 / 512 is 136, with both numbers equal at the end.
    EXPECT_EQ(steps.back(), std::make_pair(70000u / 512, 70000u / 512));

    tChksumCfg sum = Kind("Sum8", "1");
    sum.CharShow = "2";
    EXPECT_EQ(CStdChkLib::Calculate(CString(BinDir().c_str()), sum, s.set, s.buf(), 0, 2, value), 1);
    EXPECT_STREQ(value.GetString(), "0x27"); // 00 + 0D + 1A
}

// Calculate returns 0 when the library or kind can't be bound, -1 when the range or result size is
// wrong, and 1 on success. In a buffer of 4096 bytes address 4096 is one past the end, and a
// 2-byte size can't hold the four bytes of a CRC32.
TEST(StdChkLib, FailuresBindNothingOrFailTheComputation)
{
    ChkSet s(4096);
    const CString bin(BinDir().c_str());
    const CString tests((BinDir() + "/../tests").c_str());
    struct Case {
        const char* what;
        CString folder;
        tChksumCfg kind;
        uint64_t start, end;
        int result;
    };
    const Case cases[] = {
        {"missing library", bin, Kind("CRC32", "4", "None.so"), 0, 15, 0},
        {"path in name", bin, Kind("CRC32", "4", "../stdchk/StdChkDemo.so"), 0, 15, 0},
        {"kind refused", bin, Kind("MD5"), 0, 15, 0},
        {"no PutChksumHandle", tests, Kind("CRC32", "4", "StdChkNoPut.so"), 0, 15, 0},
        {"past the end", bin, Kind("CRC32"), 4000, 4096, -1},
        {"start above end", bin, Kind("CRC32"), 16, 15, -1},
        {"result too big", bin, Kind("CRC32", "65"), 0, 15, -1},
        {"result too small", bin, Kind("CRC32", "2"), 0, 15, -1},
    };
    for (const Case& c : cases) {
        // A value set beforehand shows that a failed call leaves the caller's text as it was.
        CString value = "kept";
        EXPECT_EQ(CStdChkLib::Calculate(c.folder, c.kind, s.set, s.buf(), c.start, c.end, value), c.result)
            << c.what;
        EXPECT_STREQ(value.GetString(), "kept") << c.what;
    }
}

// The record holds start and size, so 0x10 to 0x1F, both included, is stored as 0x10 bytes. A long
// name is cut to its first 15 characters. Passing false empties all three fields, whatever range
// and name come with it.
TEST(StdChkLib, FixChecksumShowSetsAndClearsTheBuffersRecord)
{
    ChkSet s(4096);
    CBufOps ops(s.set, s.buf());
    ops.FixChecksum(true, 0x10, 0x1F, "AVeryLongChecksumName");
    EXPECT_EQ(s.buf().chkStart, 0x10u);
    EXPECT_EQ(s.buf().chkSize, 0x10u);
    EXPECT_STREQ(s.buf().chkName, "AVeryLongChecks");
    ops.FixChecksum(false, 0x10, 0x1F, "CRC32");
    EXPECT_EQ(s.buf().chkStart, 0u);
    EXPECT_EQ(s.buf().chkSize, 0u);
    EXPECT_STREQ(s.buf().chkName, "");
}

} // namespace
