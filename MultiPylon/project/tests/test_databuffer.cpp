/*
 * Checks the project data buffer: how InitBuffer chooses its regions, how reads, writes and resets
 * treat region bytes and gaps, and where the buffer folder is made. A test describes the buffer
 * with SetCreateDesc, builds it with InitBuffer and then uses it. The regions come from the buffer
 * map text if there is one, else from the chip description, else from the fixed size passed in.
 * Transfers return the number of bytes that fell into regions, not the number asked for. The last
 * test covers the log sink that forwards lines to an owner.
 */
#include "support/BufTestUtil.h"
#include "project/CDataBufLog.h"
#include "project/CProjInfo.h"
#include "common/ReturnCodes.h"

#include <gtest/gtest.h>

using namespace buftest;

namespace {
// Two regions with a gap: Code 0..0xFFFF (initial 0x00), Data 0x20000..0x2FFFF
// (initial 0xFF), for algorithm 0x15.
const char* kChipXml = "<DataPane Algo=\"15\" BufNum=\"2\">"
                       "<Buffer Name=\"Code\" AddrRange=\"0,FFFF\" OrgValue=\"0\"/>"
                       "<Buffer Name=\"Data\" AddrRange=\"20000,2FFFF\" OrgValue=\"FF\"/>"
                       "</DataPane>";

std::vector<uint8_t> Bytes(size_t n, uint8_t v) { return std::vector<uint8_t>(n, v); }
} // namespace

TEST(ProjDataBuffer, FixedSizeBuildWhenNoDescription)
{
    ProgramFolder pf;
    TestBuffer b;
    // Algorithm 0 and empty paths leave only the fixed size to build from. The last argument is
    // the erase value that fills bytes no region covers on a read.
    b.SetCreateDesc(0, "", "", 0xFF);
    ASSERT_EQ(b.InitBuffer(0x10000, 1), 0);
    EXPECT_TRUE(b.Has("Initializing Buffer With Size Fixed..."));
    EXPECT_EQ(b.GetSize(), 0x10000u);
    std::list<BufferInfo> regions;
    b.GetRegionList(&regions);
    ASSERT_EQ(regions.size(), 1u);
    EXPECT_EQ(regions.front().start, 0u);
    EXPECT_EQ(regions.front().end, 0xFFFFu);
    EXPECT_TRUE(b.HasBuffer());
}

TEST(ProjDataBuffer, FixedSizeOfZeroLeavesNoRegion)
{
    ProgramFolder pf;
    TestBuffer b;
    b.SetCreateDesc(0, "", "", 0xFF);
    ASSERT_EQ(b.InitBuffer(0x1000, 1), 0);
    // The second build must remove the region of the first one, so that a size of 0 leaves nothing
    // behind.
    ASSERT_EQ(b.InitBuffer(0, 1), 0);
    EXPECT_EQ(b.GetSize(), 0u);
    EXPECT_FALSE(b.HasBuffer());
    std::list<BufferInfo> regions;
    b.GetRegionList(&regions);
    EXPECT_TRUE(regions.empty());
    uint8_t out[4] = {};
    // The count is 0, yet the output is filled: callers get the erase value and not their old
    // bytes.
    EXPECT_EQ(b.Read(0, out, 4), 0u);
    EXPECT_EQ(out[0], 0xFF);
}

TEST(ProjDataBuffer, DescriptionBuildSizesByLastRegion)
{
    ProgramFolder pf;
    TestBuffer b;
    b.SetCreateDesc(0x15, pf.WriteFile("bin/chip.xml", kChipXml).c_str(), "", 0xFF);
    ASSERT_EQ(b.InitBuffer(0x1000, 1), 0);
    EXPECT_TRUE(b.Has("Initializing Buffer With XML Configured..."));
    // The size passed to InitBuffer is not used here. The buffer reaches to the end of the last
    // region, 0x2FFFF + 1 = 0x30000, gap included, while the regions alone add up to 2 * 0x10000 =
    // 0x20000.
    EXPECT_EQ(b.GetSize(), 0x30000u);
    EXPECT_EQ(b.GetRegionsTotalSize(), 0x20000u);

    std::list<BufferInfoExt> ext;
    EXPECT_EQ(b.GetBufferInfoList(&ext), 0);
    ASSERT_EQ(ext.size(), 2u);
    EXPECT_EQ(ext.front().name, "Code");
    EXPECT_EQ(ext.front().initValue, 0x00);
    EXPECT_EQ(ext.back().initValue, 0xFF);
}

TEST(ProjDataBuffer, RejectedDescriptionFallsBackToFixedSizeSilently)
{
    ProgramFolder pf;
    TestBuffer b;
    // The file is valid but has no entry for algorithm 0x99, so the build succeeds with the 0x4000
    // passed in and writes neither of the usual start lines.
    b.SetCreateDesc(0x99, pf.WriteFile("bin/chip.xml", kChipXml).c_str(), "", 0xFF);
    ASSERT_EQ(b.InitBuffer(0x4000, 1), 0);
    EXPECT_EQ(b.GetSize(), 0x4000u);
    EXPECT_FALSE(b.Has("Initializing Buffer With"));
}

TEST(ProjDataBuffer, BufferMapTextWinsOverDescription)
{
    ProgramFolder pf;
    TestBuffer b;
    b.SetCreateDesc(0x15, pf.WriteFile("bin/chip.xml", kChipXml).c_str(), "", 0xFF);
    b.SetBufferMap("<DataPane BufNum = \"1\">\r\n<Buffer Name = \"Only\" AddrRange = \"100,1FF\" OrgValue = \"FF\" "
                   "Style = \"Byte\" Show = \"TRUE\"></Buffer>\r\n</DataPane>\r\n");
    ASSERT_EQ(b.InitBuffer(0x1000, 1), 0);
    EXPECT_TRUE(b.Has("Initializing Buffer With Project Configured..."));
    // The single region 0x100 to 0x1FF gives a size of 0x200 counted from address 0, but only
    // 0x100 region bytes.
    EXPECT_EQ(b.GetSize(), 0x200u);
    EXPECT_EQ(b.GetRegionsTotalSize(), 0x100u);
}

TEST(ProjDataBuffer, ReadsPrefillAndCountOnlyRegionBytes)
{
    ProgramFolder pf;
    TestBuffer b;
    // 0xA5 differs from the initial values of both regions (0x00 and 0xFF), so filled bytes can be
    // told from region bytes.
    b.SetCreateDesc(0x15, pf.WriteFile("bin/chip.xml", kChipXml).c_str(), "", 0xA5);
    ASSERT_EQ(b.InitBuffer(0, 1), 0);

    auto data = Bytes(0x100, 0x11);
    // Code ends at 0xFFFF, so only 0x80 of the 0x100 bytes from 0xFF80 on are stored and counted.
    EXPECT_EQ(b.Write(0xFF80, data.data(), data.size()), 0x80u);

    std::vector<uint8_t> out(0x100, 0);
    // Half inside Code: the rest is the erase value.
    EXPECT_EQ(b.Read(0xFF80, out.data(), out.size()), 0x80u);
    EXPECT_EQ(out[0x7F], 0x11);
    EXPECT_EQ(out[0x80], 0xA5);
    EXPECT_EQ(out[0xFF], 0xA5);
    // Wholly in the gap.
    std::fill(out.begin(), out.end(), 0);
    EXPECT_EQ(b.Read(0x18000, out.data(), out.size()), 0u);
    EXPECT_EQ(out, Bytes(0x100, 0xA5));
}

TEST(ProjDataBuffer, NoBuildMeansEraseValueAndModifiedStillSet)
{
    TestBuffer b;
    b.SetCreateDesc(0, "", "", 0x5A);
    uint8_t out[4] = {};
    EXPECT_EQ(b.Read(0, out, 4), 0u);
    EXPECT_EQ(out[3], 0x5A);
    // No byte is stored, but the attempt alone sets the modified mark. The first query returns the
    // mark and clears it, so the second gives 0.
    EXPECT_EQ(b.Write(0, out, 4), 0u);
    EXPECT_EQ(b.GetModifiedAndClear(), 1);
    EXPECT_EQ(b.GetModifiedAndClear(), 0);
    EXPECT_FALSE(b.HasBuffer());
}

TEST(ProjDataBuffer, WrittenRangeWidensOverWrites)
{
    ProgramFolder pf;
    TestBuffer b;
    b.SetCreateDesc(0, "", "", 0xFF);
    ASSERT_EQ(b.InitBuffer(0x10000, 1), 0);
    // An empty range: the lowest address starts at the maximum and the end at 0, so the first
    // write replaces both.
    b.SetWrittenRange(UINT64_MAX, 0);
    auto d = Bytes(0x10, 1);
    b.Write(0x2000, d.data(), d.size());
    b.Write(0x1000, d.data(), d.size());
    EXPECT_EQ(b.GetWrittenLow(), 0x1000u);
    // The end is exclusive: 0x2000 + 0x10 = 0x2010. The second write lies lower, so it moves only
    // the low bound.
    EXPECT_EQ(b.GetWrittenEnd(), 0x2010u);
    // Outside every region still counts as a write.
    b.GetModifiedAndClear();
    b.Write(0x90000, d.data(), d.size());
    EXPECT_EQ(b.GetModifiedAndClear(), 1);
    EXPECT_EQ(b.GetWrittenEnd(), 0x90010u);
}

TEST(ProjDataBuffer, LongTransfersAreSplitNotCut)
{
    ProgramFolder pf;
    TestBuffer b;
    b.SetCreateDesc(0x15, pf.WriteFile("bin/chip.xml", kChipXml).c_str(), "", 0xFF);
    ASSERT_EQ(b.InitBuffer(0, 1), 0);
    // With this limit the 0x30000 bytes below need 48 pieces in each direction.
    b.GetDataPaneLib().m_maxPiece = 0x1000;   // stands in for the library's 32-bit count

    std::vector<uint8_t> data(0x30000);
    // i * 7 alone repeats every 256 bytes. Adding i / 256 makes neighbouring pieces of 0x1000
    // bytes differ, so a piece stored at the wrong place would show.
    for (size_t i = 0; i < data.size(); ++i) data[i] = uint8_t(i * 7 + i / 256);
    // Spans Code, the gap and Data: only the region bytes count.
    EXPECT_EQ(b.Write(0, data.data(), data.size()), 0x20000u);
    std::vector<uint8_t> out(data.size());
    EXPECT_EQ(b.Read(0, out.data(), out.size()), 0x20000u);
    EXPECT_TRUE(std::equal(out.begin(), out.begin() + 0x10000, data.begin()));
    EXPECT_EQ(out[0x10000], 0xFF);
    EXPECT_TRUE(std::equal(out.begin() + 0x20000, out.end(), data.begin() + 0x20000));
}

TEST(ProjDataBuffer, ResetBufferFillsRegionsUpToLimit)
{
    ProgramFolder pf;
    TestBuffer b;
    // The erase value 0xEE must not turn up in the regions: a reset writes each region's own
    // initial value.
    b.SetCreateDesc(0x15, pf.WriteFile("bin/chip.xml", kChipXml).c_str(), "", 0xEE);
    ASSERT_EQ(b.InitBuffer(0, 1), 0);
    auto junk = Bytes(0x30000, 0x33);
    b.Write(0, junk.data(), junk.size());

    // The limit is exclusive and is an address, not a count of region bytes: 0x7FFF is reset and
    // 0x8000 is not.
    ASSERT_EQ(b.ResetBuffer(0x8000), 0);
    std::vector<uint8_t> out(0x30000);
    b.Read(0, out.data(), out.size());
    EXPECT_EQ(out[0], 0x00);        // Code's initial value
    EXPECT_EQ(out[0x7FFF], 0x00);
    EXPECT_EQ(out[0x8000], 0x33);   // at the limit: untouched
    EXPECT_EQ(out[0x20000], 0x33);  // Data starts above the limit

    ASSERT_EQ(b.ResetBuffer(b.GetSize()), 0);
    b.Read(0, out.data(), out.size());
    EXPECT_EQ(out[0xFFFF], 0x00);
    EXPECT_EQ(out[0x2FFFF], 0xFF);
}

namespace {
// Stores everything through the base class but, from the second call on, reports one byte less
// than was stored. This imitates a write that fails in the middle of a longer job.
class ShortWriteBuffer : public TestBuffer {
public:
    uint64_t Write(uint64_t address, const void* data, uint64_t length) override
    {
        uint64_t n = TestBuffer::Write(address, data, length);
        return ++calls >= 2 && n > 0 ? n - 1 : n;
    }
    int calls = 0;
};
} // namespace

TEST(ProjDataBuffer, ResetBufferStopsAtShortWrite)
{
    ProgramFolder pf;
    ShortWriteBuffer b;
    b.SetCreateDesc(0, "", "", 0xFF);
    // Three MiB make three pieces, so a reset that ignored the short count would call Write a
    // third time.
    ASSERT_EQ(b.InitBuffer(0x300000, 1), 0);
    EXPECT_EQ(CProjDataMultiBuffer::ResetBuffer(&b, b.GetSize()), rcode::project::kRefused);
    EXPECT_EQ(b.calls, 2);   // 1 MiB pieces: the second one failed and ended it
    EXPECT_TRUE(b.Has("ResetBuffer: Read Buffer Data Failed"));
}

TEST(ProjDataBuffer, ResetClearsProjectStateButKeepsRegions)
{
    ProgramFolder pf;
    TestBuffer b;
    b.SetCreateDesc(0x15, pf.WriteFile("bin/chip.xml", kChipXml).c_str(), "", 0xFF);
    ASSERT_EQ(b.InitBuffer(0, 1), 0);
    uint8_t d = 1;
    b.Write(0, &d, 1);
    b.Reset();
    EXPECT_EQ(b.GetSize(), 0u);
    EXPECT_EQ(b.GetModifiedAndClear(), 0);
    EXPECT_EQ(b.GetCreateDesc().xmlPath, "");
    EXPECT_FALSE(b.HasBuffer());
    std::list<BufferInfo> regions;
    b.GetRegionList(&regions);
    // The region list outlives the reset, although the size is 0 and HasBuffer already says no.
    EXPECT_EQ(regions.size(), 2u);
}

// The folder the settings name, or "buffer" beside the program when they
// name none or a Windows drive: a build makes it, with its parents, when it
// is not there yet.
TEST(ProjDataBuffer, BuildMakesTheBufferFolderOfTheSettings)
{
    ProgramFolder pf;
    const struct {
        std::string setting;
        std::string folder;
    } cases[] = {
        {pf.root + "/made/later/", pf.root + "/made/later"},
        {"C:\\", pf.root + "/buffer"},
        {"", pf.root + "/buffer"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.setting);
        // Both folders are removed first, so that a folder found after the build was made by that
        // build and not by an earlier case.
        fs::remove_all(pf.root + "/made");
        fs::remove_all(pf.root + "/buffer");
        CIniFile ini;
        ini.Set("Buffer", "BuffPath", c.setting);
        // The settings file has to be saved before the buffer object asks for its path.
        ini.Save(pf.root + "/MultiCfg.ini");
        TestBuffer b;
        EXPECT_EQ(std::string(b.GetBuffPath()), c.folder);
        b.SetCreateDesc(0, "", "", 0xFF);
        ASSERT_EQ(b.InitBuffer(0x100, 1), 0);
        EXPECT_TRUE(fs::is_directory(c.folder));
        EXPECT_TRUE(b.HasBuffer());
    }
    EXPECT_EQ(pf.boxes.Count(), 0u);
}

// A folder that cannot be made fails the build with one box naming it; a
// chip without buffer puts nothing there and builds all the same.
TEST(ProjDataBuffer, BufferFolderThatCannotBeMadeFailsTheBuild)
{
    ProgramFolder pf;
    // A plain file stands where the parent folder should be, so creating the folder below it fails
    // with "Not a directory".
    const std::string folder = pf.WriteFile("plain", "a file, not a folder") + "/buf";
    CIniFile ini;
    ini.Set("Buffer", "BuffPath", folder);
    ini.Save(pf.root + "/MultiCfg.ini");
    TestBuffer b;
    b.SetCreateDesc(0, "", "", 0xFF);
    EXPECT_EQ(b.InitBuffer(0x100, 1), rcode::kFailed);
    EXPECT_FALSE(b.HasBuffer());
    EXPECT_TRUE(b.Has("Create Buffer Folder Failed, BuffPath=" + folder + ", ErrMsg=Not a directory"));
    EXPECT_EQ(pf.boxes.Texts(), std::vector<std::string>{"Can't create the buffer folder " + folder +
                                                         " (Not a directory), choose another one under Settings > Log & Buffer"});
    // A size of 0 needs no folder: the build succeeds with the same bad setting, and the box count
    // stays at 1.
    EXPECT_EQ(b.InitBuffer(0, 1), 0);
    EXPECT_EQ(pf.boxes.Count(), 1u);
}

TEST(ProjDataBuffer, ProjectObjectHandsOutItsBufferOnceBuilt)
{
    ProgramFolder pf;
    CProjInfo p;
    EXPECT_EQ(p.GetDataBuffer(), nullptr);
    p.m_dataBuffer.SetCreateDesc(0, "", "", 0xFF);
    ASSERT_EQ(p.m_dataBuffer.InitBuffer(0x100, 1), 0);
    // The cast gives the address of the interface part of the member, which is what GetDataBuffer
    // returns.
    EXPECT_EQ(p.GetDataBuffer(), static_cast<IDataBuffer*>(&p.m_dataBuffer));
    p.m_dataBuffer.Reset();
    EXPECT_EQ(p.GetDataBuffer(), nullptr);
}

TEST(DataBufLog, ForwardsLiterallyAndDropsOverlongLines)
{
    CapturedLog owner;
    CDataBufLog sink(&owner);
    // The finished text has a percent sign in it. It must reach the owner unchanged, so it may not
    // be used as a format string again on the way.
    sink.Log(1, "%s", "100% done");
    ASSERT_EQ(owner.lines.size(), 1u);
    EXPECT_EQ(owner.lines[0].level, 1);
    EXPECT_EQ(owner.lines[0].text, "100% done\r\n");

    // 2045 characters are the longest line that passes, 2047 with the added CR LF. One more and
    // the line is dropped whole instead of being cut, so the owner still has two lines.
    std::string ok(2045, 'x'), tooLong(2046, 'x');
    sink.Log(0, "%s", ok.c_str());
    sink.Log(0, "%s", tooLong.c_str());
    ASSERT_EQ(owner.lines.size(), 2u);
    EXPECT_EQ(owner.lines[1].text, ok + "\r\n");

    CDataBufLog none;
    none.Log(2, "dropped");   // no owner: nothing happens
}
