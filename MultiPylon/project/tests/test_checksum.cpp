/*
 * Runs the chip option's checksum calculation through plug-in libraries loaded from the data
 * folder, over memory buffers whose byte sums are easy to work out. Each run is judged by its
 * return code, the sum, the fields left in the option object and the captured log lines. Further
 * tests cover the extended checksum text and the special buffer seen through the data buffer
 * interface. The last one takes the chip, its options and its plug-in from the demo databases.
 * Server mode and the extended-options database are global state, so the tests that use them put
 * them back.
 */
#include "common/platform/AppDir.h"
#include "project/CChecksumExtInfo.h"
#include "project/CChipOption.h"
#include "project/CChipSpcBuff.h"
#include "project/CIDataAccess.h"
#include "project/COptionExtApp.h"
#include "project/HostLinkSetting.h"
#include "project/IChipSpcBuff.h"
#include "support/OptTestUtil.h"
#include "common/CSerial.h"
#include "common/RemoteOutput.h"
#include "common/ReturnCodes.h"

#include <cstdlib>
#include <numeric>

using namespace opttest;

namespace {

// The program data folder the test plug-ins are built into.
std::string PylonDir()
{
    // The folder sits beside the binaries. Without MP_BIN_DIR the place is taken from the running
    // program's own folder.
    const char* bin = std::getenv("MP_BIN_DIR");
    return (bin ? std::string(bin) : AppDir()) + "/../Pylon";
}

HostLinkSetting Setting()
{
    HostLinkSetting s;
    s.PylonPath = PylonDir().c_str();
    return s;
}

// Bytes count up from 0 and wrap after 255, so offset 1000 holds 232. Up to 256 bytes the sum is
// n(n-1)/2.
std::vector<uint8_t> Ramp(size_t n)
{
    std::vector<uint8_t> v(n);
    std::iota(v.begin(), v.end(), uint8_t(0));
    return v;
}

} // namespace

TEST(ChecksumPlugin, PathIsLowerCasedInItsFileNameOnly)
{
    // The .KO ending is replaced by .chk whatever its case, while another ending such as .bin
    // stays. The folder part keeps its capitals.
    EXPECT_EQ(CChipOption::GetChecksumPluginPath("/Data/Pylon", "SPINOR_ZT.KO"), "/Data/Pylon/bin/spinor_zt.chk");
    EXPECT_EQ(CChipOption::GetChecksumPluginPath("/Data/Pylon/", "drv.bin"), "/Data/Pylon/bin/drv.bin");
    // Backslashes become slashes, and a path that does not start with a slash is placed under the
    // program's folder.
    EXPECT_EQ(CChipOption::GetChecksumPluginPath("C:\\Pylon", "a.ko"), CString(AppDir() + "/C:/Pylon/bin/a.chk"));
    // A plug-in name must be a bare file name: one with a folder part, a lone ".." or an empty
    // name gives an empty path.
    for (const char* bad : {"../x.ko", "sub/x.ko", "sub\\x.ko", "/abs/x.ko", "..", ""})
        EXPECT_EQ(CChipOption::GetChecksumPluginPath("/Data/Pylon", bad), "") << bad;
}

TEST(ChecksumPlugin, KnownBufferThroughByteSum)
{
    LogCapture log;
    MemBuffer data(Ramp(256));   // sum 32640 = 0x7F80
    CChipSpcBuff spc;
    // These four bytes add up to 10, the difference between the results of type 1 and type 2
    // below.
    uint8_t cfg[4] = {1, 2, 3, 4};
    spc.WriteAt(0, cfg, 4);
    char cwd[4096];
    ASSERT_TRUE(::getcwd(cwd, sizeof cwd));

    CChipOption o;
    o.m_checksumTypeSel = 1;
    uint64_t sum = 1;
    // Upper case in the chip record and in the data folder: only the file
    // name is lower-cased, so the folder is still found.
    ASSERT_EQ(o.CalcChecksumWithDll(Setting(), MakeChip(0, "ChkByteSum.KO"), &spc, &data, sum), 0);
    EXPECT_EQ(sum, 32640u);
    EXPECT_EQ(o.m_checksum, 32640u);
    EXPECT_EQ(o.m_checksumType, 1u);
    EXPECT_EQ(o.m_checksumExtra, 256u);   // the plug-in's last word
    EXPECT_EQ(o.m_checksumNameCount, 2u);
    EXPECT_EQ(o.m_checksumName, "Byte Sum");
    EXPECT_TRUE(log.Has("User Buffer Checksum : 0x7F80 - Byte Sum", LOG_NORMAL));
    EXPECT_FALSE(log.Has("ByteSum over", LOG_NORMAL));   // the plug-in's own lines are not shown
    ASSERT_EQ(o.m_checksumExtValid, 1u);
    ASSERT_EQ(o.m_checksumExtList.size(), 2u);
    EXPECT_EQ(o.m_checksumExtList[0], std::make_pair(CString("Bytes"), CString("256")));
    // The low byte of the sum 0x7F80.
    EXPECT_EQ(o.m_checksumExtList[1], std::make_pair(CString("Sum8"), CString("0x80")));
    EXPECT_TRUE(log.Has("Get Checksum_Ext Information:{\"ChecksumToShow\"", LOG_NORMAL));
    char after[4096];
    ASSERT_TRUE(::getcwd(after, sizeof after));
    EXPECT_STREQ(cwd, after);   // the working directory is never changed

    // Type 2 adds the special buffer; the plug-in is told the selected type.
    o.m_checksumTypeSel = 2;
    ASSERT_EQ(o.CalcChecksumWithDll(Setting(), MakeChip(0, "chkbytesum.ko"), &spc, &data, sum), 0);
    EXPECT_EQ(sum, 32640u + 10);
    EXPECT_EQ(o.m_checksumType, 2u);
    EXPECT_EQ(o.m_checksumName, "Byte Sum With Config");

    // A type beyond the names: no name, but the plug-in still gets it.
    o.m_checksumTypeSel = 3;
    ASSERT_EQ(o.CalcChecksumWithDll(Setting(), MakeChip(0), &spc, &data, sum), 0);
    EXPECT_EQ(o.m_checksumName, "");
    EXPECT_EQ(o.m_checksumType, 1u);   // what the plug-in reports it computed

    // None selected: the line names the checksum the plug-in computed.
    o.m_checksumTypeSel = 0;
    // The first run already logged the same line, so its mere presence would prove nothing; the
    // count must rise by exactly one.
    const size_t named = log.Count("User Buffer Checksum : 0x7F80 - Byte Sum");
    ASSERT_EQ(o.CalcChecksumWithDll(Setting(), MakeChip(0), &spc, &data, sum), 0);
    // Naming the computed checksum in the log must not turn into a selection: the choice stays at
    // none.
    EXPECT_EQ(o.m_checksumTypeSel, 0u);
    EXPECT_EQ(o.m_checksumName, "Byte Sum");
    EXPECT_EQ(log.Count("User Buffer Checksum : 0x7F80 - Byte Sum"), named + 1);
}

TEST(ChecksumPlugin, SixtyFourAndThirtyTwoBitKinds)
{
    LogCapture log;
    // 33554432 bytes of 255 give a sum that needs 33 bits, which tells the two kinds of plug-in
    // apart.
    MemBuffer data(uint64_t(1) << 25, 0xFF);   // sum 0x1FE000000
    CChipOption o;
    uint64_t sum = 0;
    ASSERT_EQ(o.CalcChecksumWithDll(Setting(), MakeChip(0), nullptr, &data, sum), 0);
    EXPECT_EQ(sum, 0x1FE000000ULL);

    // The older kind exports only DllCheckSum: 32 bits, names untouched.
    o.m_checksumName = "kept";
    o.m_checksumNameCount = 5;
    ASSERT_EQ(o.CalcChecksumWithDll(Setting(), MakeChip(0, "chkbytesum32.ko"), nullptr, &data, sum), 0);
    // The same sum with everything above 32 bits cut off.
    EXPECT_EQ(sum, 0xFE000000ULL);
    EXPECT_EQ(o.m_checksum, 0xFE000000ULL);
    EXPECT_EQ(o.m_checksumName, "kept");
    EXPECT_EQ(o.m_checksumNameCount, 5u);
    EXPECT_EQ(o.m_checksumExtValid, 0u);   // no DllGetChecksumShow
}

TEST(ChecksumPlugin, MissingOrRefusedPluginGivesLibraryCode)
{
    LogCapture log;
    MemBuffer data(Ramp(16));
    CChipOption o;
    // Both values must outlive the failures below; a plug-in that cannot be loaded changes neither
    // the object nor the caller's sum.
    o.m_checksum = 42;
    uint64_t sum = 7;
    EXPECT_EQ(o.CalcChecksumWithDll(Setting(), MakeChip(0, "nosuchdrv.ko"), nullptr, &data, sum),
              rcode::project::kLibraryNotLoaded);
    EXPECT_TRUE(log.Has("Sorry, Can't load library: " + PylonDir() + "/bin/nosuchdrv.chk, ErrCode=", LOG_ERROR));
    EXPECT_EQ(o.m_checksum, 42u);
    EXPECT_EQ(sum, 7u);
    // The path would lead back to the existing bin folder, but a name with a folder part is
    // refused before that matters.
    EXPECT_EQ(o.CalcChecksumWithDll(Setting(), MakeChip(0, "../bin/chkbytesum.ko"), nullptr, &data, sum),
              rcode::project::kLibraryNotLoaded);
    EXPECT_EQ(o.CalcChecksumWithDllFile(CString(PylonDir() + "/bin/none.chk"), MakeChip(0), nullptr, &data, sum),
              rcode::project::kLibraryNotLoaded);
    // A given plug-in file is used as it is (template creation).
    EXPECT_EQ(o.CalcChecksumWithDllFile(CString(PylonDir() + "/bin/chkbytesum.chk"), MakeChip(0), nullptr, &data, sum),
              0);
    // The bytes 0 to 15 add up to 120.
    EXPECT_EQ(sum, 120u);
}

TEST(ChecksumPlugin, ShowErrorKeepsTheChecksum)
{
    LogCapture log;
    MemBuffer data(Ramp(4));
    CChipSpcBuff spc;
    uint8_t marker = 0xEE;   // makes the test plug-in's DllGetChecksumShow fail
    spc.WriteAt(0, &marker, 1);
    CChipOption o;
    // Set beforehand, so the 0 afterwards shows that the failed query cleared it. The sum 0+1+2+3
    // is still delivered and the call returns 0.
    o.m_checksumExtValid = 1;
    uint64_t sum = 0;
    ASSERT_EQ(o.CalcChecksumWithDll(Setting(), MakeChip(0), &spc, &data, sum), 0);
    EXPECT_EQ(sum, 6u);
    EXPECT_EQ(o.m_checksumExtValid, 0u);
    EXPECT_TRUE(log.Has("Get Checksum Extend Information Failed, Ret:7", LOG_ERROR));
}

TEST(ChecksumPlugin, ServerModeSendsTheExtendedText)
{
    LogCapture log;
    MemBuffer data(Ramp(2));
    std::string LastSent;
    CChipOption o;
    // The callback is set for both runs, so the first one staying silent is due to the mode alone.
    o.m_sendChecksumExt = [&](const CString& json) { LastSent = json.str(); };
    uint64_t sum = 0;
    ASSERT_EQ(o.CalcChecksumWithDll(Setting(), MakeChip(0), nullptr, &data, sum), 0);
    EXPECT_TRUE(LastSent.empty());   // not a server
    SetServerMode(1);
    ASSERT_EQ(o.CalcChecksumWithDll(Setting(), MakeChip(0), nullptr, &data, sum), 0);
    // The mode holds for the whole process and would otherwise carry over into the tests that
    // follow.
    SetServerMode(0);
    EXPECT_NE(LastSent.find("\"ChecksumExtend\""), std::string::npos);
    EXPECT_NE(LastSent.find("\"Sum8\""), std::string::npos);
}

TEST(ChecksumExtInfo, ParseComposeAndShow)
{
    CChecksumExtInfo info;
    ASSERT_EQ(info.Parse("{\"ChecksumToShow\":[{\"Name\":\"A\",\"Value\":\"1\"},{\"Name\":\"B\",\"Value\":\"2\"}]}"), 1);
    CString text = "0x1234";
    EXPECT_EQ(info.AppendShowText(text), 0);   // parsing does not make it valid
    info.m_valid = 1;
    EXPECT_EQ(info.AppendShowText(text), 1);
    EXPECT_EQ(text, "0x1234   ([A:1][B:2])");
    CString json;
    ASSERT_EQ(info.BuildJson(json), 1);
    // The composed text carries the same pairs under its own key.
    std::string swapped = json.str();
    // Composing and parsing use different keys, so the text cannot be parsed back directly. Both
    // keys have 14 characters and are swapped in place.
    swapped.replace(size_t(json.Find("ChecksumExtend")), 14, "ChecksumToShow");
    ChecksumPairList back;
    EXPECT_EQ(ParseChecksumToShow(CString(swapped), back), 1);
    EXPECT_EQ(back, info.m_items);

    // Null and an empty array are good lists without pairs. An object, a missing key, a top-level
    // array and broken text fail. An item without a name or with a numeric value still counts as a
    // pair.
    struct Case {
        const char* json;
        int result;
        size_t pairs;
    } cases[] = {
        {"{\"ChecksumToShow\":null}", 1, 0},
        {"{\"ChecksumToShow\":[]}", 1, 0},
        {"{\"ChecksumToShow\":{}}", 0, 0},
        {"{\"Other\":[]}", 0, 0},
        {"not json", 0, 0},
        {"[1,2]", 0, 0},
        {"{\"ChecksumToShow\":[{\"Name\":\"N\"},{\"Value\":5}]}", 1, 2},
    };
    for (const auto& c : cases) {
        CChecksumExtInfo i;
        // An old pair is put in first, so a successful parse with 0 pairs shows that the list is
        // replaced and not extended.
        i.m_items = {{"old", "x"}};
        EXPECT_EQ(i.Parse(c.json), c.result) << c.json;
        if (c.result) {
            EXPECT_EQ(i.m_items.size(), c.pairs) << c.json;
        }
    }

    CChecksumExtInfo empty;
    empty.m_valid = 1;
    // A valid object without items still composes an empty array; only m_valid at 0 makes
    // BuildJson return 0.
    ASSERT_EQ(empty.BuildJson(json), 1);
    EXPECT_EQ(json, "{\r\n \"ChecksumExtend\":[]\r\n}");
    empty.m_valid = 0;
    EXPECT_EQ(empty.BuildJson(json), 0);
}

TEST(SpecialBuffer, DataBufferViewAndPayload)
{
    CChipSpcBuff spc;
    IChipSpcBuff view(&spc);
    std::vector<uint8_t> bytes = Ramp(1024);
    EXPECT_EQ(view.Write(0, bytes.data(), 1024), 1024u);
    uint8_t out[16] = {};
    struct Case {
        uint64_t address, length, got;
    } cases[] = {{1020, 16, 4}, {1024, 16, 0}, {1025, 16, 0}, {0, 16, 16}, {1ULL << 40, 1, 0}};
    // Reads are cut at the 1024-byte end: 16 bytes at 1020 give 4. The address 1 << 40 would
    // become 0 if cut to 32 bits and then deliver a byte, so its 0 shows the full address is
    // compared.
    for (const auto& c : cases) EXPECT_EQ(view.Read(c.address, out, c.length), c.got) << c.address;
    // Only the low 32 bits of a write's length count.
    EXPECT_EQ(view.Write(10, bytes.data(), (1ULL << 32) + 2), 2u);
    EXPECT_EQ(view.GetSize(), 1024u);
    EXPECT_EQ(view.GetALVMap(4096), nullptr);
    // A view without a buffer behind it transfers nothing and reports 0.
    IChipSpcBuff none;
    EXPECT_EQ(none.Read(0, out, 4), 0u);
    EXPECT_EQ(none.Write(0, out, 4), 0u);

    CSerial s;
    ASSERT_EQ(spc.Serial(s), 1);
    ASSERT_EQ(s.GetLength(), 1024u);
    EXPECT_EQ(s.GetData()[1023], 0xFF);
    CChipSpcBuff copy;
    ASSERT_EQ(copy.SerialIn(s), 0);
    EXPECT_EQ(copy.Data()[1000], 1000 % 256);
    // A payload shorter than the buffer's 1024 bytes is refused and its 100 bytes are left
    // unconsumed.
    CSerial shortOne(bytes.data(), 100);
    EXPECT_EQ(copy.SerialIn(shortOne), rcode::project::kRefused);
    EXPECT_EQ(shortOne.GetLength(), 100u);

    spc.SetFilled(1);
    view.InitBuffer(0, 0);
    EXPECT_EQ(view.IsFilled(), 0);
    // Offset 5 held 5 from the ramp, so the 0 shows that InitBuffer cleared the content along with
    // the filled mark.
    EXPECT_EQ(spc.Data()[5], 0);
}

// The demo data folder end to end: a chip of the demo chip database, its
// row of the demo extended-options database and its driver's checksum
// plug-in.
TEST(ChecksumPlugin, DemoChipFromTheDemoDatabases)
{
    LogCapture log;
    HostLinkSetting s = Setting();
    s.DevType = "ZT4700";
    ChipRecord chip;
    ASSERT_EQ(GetChipInfo(s, "W25Q128JVSIQ", "ADP-8X-SOP8-208", chip), 0);
    // The order matters: open the database, set the chip and adapter, then initialise the option
    // object, and close only after that.
    ASSERT_EQ(GOptionExtApp().Open(s.PylonPath), 1);
    GOptionExtApp().SetChip(chip.name, chip.adapter);
    CChipOption o;
    ASSERT_EQ(o.InitFromChip(s, chip), 0);
    GOptionExtApp().Close();
    // Checked with ASSERT because the pointer is dereferenced next.
    ASSERT_NE(o.FindOperation(66), nullptr);
    // The demo row asks for the plain erase step before programming.
    const auto& steps = o.FindOperation(66)->steps;
    EXPECT_NE(std::find(steps.begin(), steps.end(), uint32_t(SUBOP_ERASE)), steps.end());

    MemBuffer data(Ramp(100));
    uint64_t sum = 0;
    ASSERT_EQ(o.CalcChecksumWithDll(s, chip, nullptr, &data, sum), 0);
    // The bytes 0 to 99 add up to 4950.
    EXPECT_EQ(sum, 4950u);
}
