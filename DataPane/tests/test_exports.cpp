// The DataPane library as the main program uses it: loaded from the program
// folder and bound by name.
#include "common/abi/DataPaneApi.h"
#include "common/platform/DynLib.h"
#include "support/DataPaneTestSupport.h"
#include "common/ReturnCodes.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>

namespace {

// Binds the library's exports by name and keeps it loaded for as long as the object lives. When
// loading fails every pointer keeps its null default, so a user has to look at module before
// calling through any of them.
struct DataPaneLib {
    DataPaneLib()
    {
        const char* bin = getenv("MP_BIN_DIR");
        module = LoadLibrary((std::string(bin ? bin : ".") + "/DataPane.so").c_str());
        if (!module) return;
        CheckXMLInvalid = GetProc<PFN_CheckXMLInvalid>(module, "CheckXMLInvalid");
        CreateBuffer = GetProc<PFN_CreateBuffer>(module, "CreateBuffer");
        CreateBufferWithXML = GetProc<PFN_CreateBufferWithXML>(module, "CreateBufferWithXML");
        CreateBufferAlone = GetProc<PFN_CreateBufferAlone>(module, "CreateBufferAlone");
        DeleteBuffer = GetProc<PFN_DeleteBuffer>(module, "DeleteBuffer");
        ReadBuffer = GetProc<PFN_ReadBuffer>(module, "ReadBuffer");
        WriteBuffer = GetProc<PFN_WriteBuffer>(module, "WriteBuffer");
        GetBufferCnt = GetProc<PFN_GetBufferCnt>(module, "GetBufferCnt");
        GetBufferInfo = GetProc<PFN_GetBufferInfo>(module, "GetBufferInfo");
        GetBufferInfoExt = GetProc<PFN_GetBufferInfoExt>(module, "GetBufferInfoExt");
        SerialBufferInfo = GetProc<PFN_SerialBufferInfo>(module, "SerialBufferInfo");
        GetChksumFixInfo = GetProc<PFN_GetChksumFixInfo>(module, "GetChksumFixInfo");
        SaveDataToFIZone = GetProc<PFN_SaveDataToFIZone>(module, "SaveDataToFIZone");
        EnablePrint = GetProc<PFN_EnablePrint>(module, "EnablePrint");
        EnableWordDisplay = GetProc<PFN_EnableWordDisplay>(module, "EnableWordDisplay");
        ResetLogPtr = GetProc<PFN_ResetLogPtr>(module, "ResetLogPtr");
    }
    ~DataPaneLib()
    {
        if (module) FreeLibrary(module);
    }
    HMODULE module = nullptr;
    PFN_CheckXMLInvalid CheckXMLInvalid = nullptr;
    PFN_CreateBuffer CreateBuffer = nullptr;
    PFN_CreateBufferWithXML CreateBufferWithXML = nullptr;
    PFN_CreateBufferAlone CreateBufferAlone = nullptr;
    PFN_DeleteBuffer DeleteBuffer = nullptr;
    PFN_ReadBuffer ReadBuffer = nullptr;
    PFN_WriteBuffer WriteBuffer = nullptr;
    PFN_GetBufferCnt GetBufferCnt = nullptr;
    PFN_GetBufferInfo GetBufferInfo = nullptr;
    PFN_GetBufferInfoExt GetBufferInfoExt = nullptr;
    PFN_SerialBufferInfo SerialBufferInfo = nullptr;
    PFN_GetChksumFixInfo GetChksumFixInfo = nullptr;
    PFN_SaveDataToFIZone SaveDataToFIZone = nullptr;
    PFN_EnablePrint EnablePrint = nullptr;
    PFN_EnableWordDisplay EnableWordDisplay = nullptr;
    PFN_ResetLogPtr ResetLogPtr = nullptr;
};

// Two buffers with a gap: A is large enough to span several windows (its
// backing file is sparse), B sits after a hole.
const char* const kTwoBuffers =
    "<DataPane BufNum = \"2\">\r\n"
    "<Buffer Name = \"A\" AddrRange = \"0,17FFFFFF\" OrgValue = \"0\" Style = \"Byte\" Show = \"TRUE\"></Buffer>\r\n"
    "<Buffer Name = \"B\" AddrRange = \"19000000,1900FFFF\" OrgValue = \"FF\" Style = \"Word\" Show = \"FALSE\"></Buffer>\r\n"
    "</DataPane>\r\n";
// These repeat the addresses in kTwoBuffers and must change with it. A is 384 MB, the gap from
// 0x18000000 to 0x18FFFFFF is 16 MB, and B is 64 KB.
constexpr uint64_t kEndA = 0x17FFFFFF, kStartB = 0x19000000, kEndB = 0x1900FFFF;

class DataPaneExports : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_NE(lib.module, nullptr) << GetLastLoadError();
        ASSERT_NE(lib.ResetLogPtr, nullptr);
    }
    void TearDown() override
    {
        // TearDown also runs when SetUp failed, where DeleteBuffer may be null. A null h needs no
        // check of its own, because the call does nothing for it.
        if (lib.DeleteBuffer) lib.DeleteBuffer(&h);
    }
    int CreateTwo(uint8_t fill = 0xA5)
    {
        // The default 0xA5 is neither A's OrgValue 0 nor B's FF nor the zero of fresh storage, so
        // a stretch of it in a read marks addresses outside both buffers.
        return lib.CreateBufferWithXML(&log, CString(dir.str()), CString(kTwoBuffers), fill, &h);
    }
    std::vector<uint8_t> Pattern(size_t n, uint8_t seed)
    {
        std::vector<uint8_t> v(n);
        // Without the i >> 8 term the bytes would repeat every 256; with it the sequence repeats
        // after 65536, so data landing a page off does not compare equal.
        for (size_t i = 0; i < n; ++i) v[i] = uint8_t(seed + i * 7 + (i >> 8));
        return v;
    }
    // lib comes first and is therefore destroyed last. The set is gone before that, deleted in
    // TearDown while the library is still loaded.
    DataPaneLib lib;
    TempDir dir;
    LogCapture log{support::kDetached};
    HMULTIBUF h = nullptr;
};

TEST_F(DataPaneExports, ReadAndWriteAcrossWindowBoundaries)
{
    ASSERT_EQ(CreateTwo(), 0);
    ASSERT_NE(h, nullptr);
    // Boundaries of any window size a mapping could use, up to 128 MB.
    for (uint64_t boundary : {4ull << 20, 64ull << 20, 128ull << 20, 256ull << 20}) {
        auto data = Pattern(64 * 1024, uint8_t(boundary >> 20));
        // 1000 bytes lie before the boundary and 64536 behind it, so one call has to cross it. The
        // highest boundary, 256 MB, is still inside A.
        const uint64_t at = boundary - 1000;
        EXPECT_EQ(lib.WriteBuffer(&h, at, data.data(), int32_t(data.size())), int(data.size()));
        std::vector<uint8_t> back(data.size());
        EXPECT_EQ(lib.ReadBuffer(&h, at, back.data(), int32_t(back.size())), int(back.size()));
        EXPECT_EQ(back, data) << boundary;
    }
    // Fresh parts of a buffer read as zero bytes (the backing file is sparse).
    uint8_t fresh[16];
    // The loop did not write the last 16 bytes of A. They read 0 and not the fill value 0xA5,
    // which stands for addresses outside the buffers.
    EXPECT_EQ(lib.ReadBuffer(&h, kEndA - 15, fresh, 16), 16);
    EXPECT_EQ(std::vector<uint8_t>(fresh, fresh + 16), std::vector<uint8_t>(16, 0));
}

TEST_F(DataPaneExports, ReadAcrossTheGapCountsBufferBytesOnly)
{
    ASSERT_EQ(CreateTwo(0xA5), 0);
    auto a = Pattern(16, 1), b = Pattern(16, 2);
    ASSERT_EQ(lib.WriteBuffer(&h, kEndA - 15, a.data(), 16), 16);
    ASSERT_EQ(lib.WriteBuffer(&h, kStartB, b.data(), 16), 16);
    // Sixteen bytes at the end of A, 0x1000000 of gap and sixteen of B: the call fills 0x1000020
    // bytes but returns 32, so the result is not the length of the output.
    const uint64_t from = kEndA - 15, len = kStartB + 16 - from;
    std::vector<uint8_t> got(len);
    EXPECT_EQ(lib.ReadBuffer(&h, from, got.data(), int32_t(len)), 32);
    EXPECT_TRUE(std::equal(a.begin(), a.end(), got.begin()));
    EXPECT_TRUE(std::all_of(got.begin() + 16, got.end() - 16, [](uint8_t c) { return c == 0xA5; }));
    EXPECT_TRUE(std::equal(b.begin(), b.end(), got.end() - 16));

    // Wholly outside every buffer: nothing counted, all fill value.
    std::vector<uint8_t> none(100, 0);
    EXPECT_EQ(lib.ReadBuffer(&h, kEndA + 0x1000, none.data(), 100), 0);
    EXPECT_TRUE(std::all_of(none.begin(), none.end(), [](uint8_t c) { return c == 0xA5; }));
    // Up to the top of the address space, without wrapping round to 0.
    EXPECT_EQ(lib.ReadBuffer(&h, UINT64_MAX - 9, none.data(), 100), 0);
    EXPECT_EQ(lib.ReadBuffer(&h, 0, none.data(), -1), 0);
}

TEST_F(DataPaneExports, WritesPastTheEndAndOutsideEveryBuffer)
{
    ASSERT_EQ(CreateTwo(), 0);
    auto data = Pattern(32, 9);
    // Half of it lands at the end of B; the rest is beyond it.
    EXPECT_EQ(lib.WriteBuffer(&h, kEndB - 15, data.data(), 32), 16);
    std::vector<uint8_t> back(32);
    EXPECT_EQ(lib.ReadBuffer(&h, kEndB - 15, back.data(), 32), 16);
    EXPECT_TRUE(std::equal(data.begin(), data.begin() + 16, back.begin()));

    // Wholly outside: reported as not written, one warning for the run.
    log.lines.clear();
    EXPECT_EQ(lib.WriteBuffer(&h, 0x18000000, data.data(), 32), 0);
    ASSERT_EQ(log.lines.size(), 1u);
    EXPECT_EQ(log.lines[0].level, 1);
    EXPECT_EQ(log.lines[0].text,
              "CMultiBuf::WriteBuf: adrStart=0x18000000, Len=0x20, Not In BufferRange, Ignore it");
    // The warning is given once for a run of stray writes, so a repeat adds no line.
    EXPECT_EQ(lib.WriteBuffer(&h, 0x18000000, data.data(), 32), 0);
    EXPECT_EQ(log.lines.size(), 1u);
    // A write into a buffer arms the warning again.
    EXPECT_EQ(lib.WriteBuffer(&h, 0, data.data(), 32), 32);
    EXPECT_EQ(lib.WriteBuffer(&h, 0x1A000000, data.data(), 32), 0);
    EXPECT_EQ(log.lines.size(), 2u);
    // Silenced printing gives no line at all.
    lib.EnablePrint(&h, 0);
    // This write arms the warning again; without it the next one would stay quiet anyway and say
    // nothing about EnablePrint.
    EXPECT_EQ(lib.WriteBuffer(&h, 0, data.data(), 32), 32);
    EXPECT_EQ(lib.WriteBuffer(&h, 0x1A000000, data.data(), 32), 0);
    EXPECT_EQ(log.lines.size(), 2u);
    lib.EnablePrint(&h, 1);
}

TEST_F(DataPaneExports, BufferInformation)
{
    ASSERT_EQ(CreateTwo(), 0);
    EXPECT_EQ(lib.GetBufferCnt(&h), 2);
    tBufRange r;
    ASSERT_EQ(lib.GetBufferInfo(&h, 1, &r), 0);
    EXPECT_EQ(r.Name, "B");
    EXPECT_EQ(r.start, kStartB);
    EXPECT_EQ(r.end, kEndB);
    tBufRangeExt x;
    ASSERT_EQ(lib.GetBufferInfoExt(&h, 1, &x), 0);
    EXPECT_EQ(x.OrgValue, 0xFF);
    // Indexes run from 0 to the count less one, so with two buffers 2 is the first refused.
    EXPECT_EQ(lib.GetBufferInfo(&h, 2, &r), -1);
    EXPECT_EQ(lib.GetBufferInfoExt(&h, 2, &x), -1);
    EXPECT_EQ(lib.GetBufferInfo(&h, 0, nullptr), -1);

    // The buffer-map text comes back exactly as it went in.
    const int len = int(strlen(kTwoBuffers));
    std::vector<char> text(len + 2, 'x');
    // The caller must offer two bytes more than the text is long. One byte more, enough for text
    // and terminator, is still refused, and the buffer then stays untouched.
    EXPECT_EQ(lib.SerialBufferInfo(&h, text.data(), len + 1), rcode::datapane::kBufferTooSmall);
    EXPECT_EQ(text[0], 'x');
    EXPECT_EQ(lib.SerialBufferInfo(&h, text.data(), len + 2), 0);
    EXPECT_STREQ(text.data(), kTwoBuffers);

    std::vector<char> sums(16, 'x');
    EXPECT_EQ(lib.GetChksumFixInfo(&h, sums.data(), 16), 0);
    EXPECT_EQ(sums, std::vector<char>(16, 0));
}

TEST_F(DataPaneExports, NullHandleDoesNothing)
{
    HMULTIBUF none = nullptr;
    uint8_t b[4] = {1, 2, 3, 4};
    char text[8];
    tBufRange r;
    // There are two forms of having no set: a null pointer to the handle, and a handle that is
    // itself null. GetBufferInfo and GetChksumFixInfo answer -1, the other checked calls 0.
    for (HMULTIBUF* hp : {static_cast<HMULTIBUF*>(nullptr), &none}) {
        EXPECT_EQ(lib.ReadBuffer(hp, 0, b, 4), 0);
        EXPECT_EQ(lib.WriteBuffer(hp, 0, b, 4), 0);
        EXPECT_EQ(lib.GetBufferCnt(hp), 0);
        EXPECT_EQ(lib.GetBufferInfo(hp, 0, &r), -1);
        EXPECT_EQ(lib.SerialBufferInfo(hp, text, 8), 0);
        EXPECT_EQ(lib.GetChksumFixInfo(hp, text, 8), -1);
        EXPECT_EQ(lib.SaveDataToFIZone(hp, 0, b, 4), 0);
        EXPECT_EQ(lib.DeleteBuffer(hp), 0);
        lib.EnablePrint(hp, 0);
        lib.ResetLogPtr(&log, hp);
    }
}

TEST_F(DataPaneExports, AloneBufferAndWordDisplay)
{
    ASSERT_EQ(lib.CreateBufferAlone(&log, CString(dir.str()), 1048576, 0xEE, &h), 0);
    tBufRangeExt x;
    ASSERT_EQ(lib.GetBufferCnt(&h), 1);
    ASSERT_EQ(lib.GetBufferInfoExt(&h, 0, &x), 0);
    EXPECT_EQ(x.Name, "ChipBuffer");
    EXPECT_EQ(x.start, 0u);
    EXPECT_EQ(x.end, 0xFFFFFu);
    EXPECT_EQ(x.OrgValue, 0xEE);
    uint8_t past[4];
    // The buffer ends at 0xFFFFF, so two of the four bytes are inside and are counted; the rest is
    // filled in.
    EXPECT_EQ(lib.ReadBuffer(&h, 0xFFFFE, past, 4), 2);
    EXPECT_EQ(past[3], 0xEE);   // the value is also the set's fill value

    char text[512];
    EXPECT_EQ(lib.EnableWordDisplay(&h, 1), 1);
    ASSERT_EQ(lib.SerialBufferInfo(&h, text, sizeof text), 0);
    EXPECT_NE(strstr(text, "Style = \"Word\""), nullptr);
    EXPECT_EQ(lib.EnableWordDisplay(&h, 0), 1);
    ASSERT_EQ(lib.SerialBufferInfo(&h, text, sizeof text), 0);
    EXPECT_NE(strstr(text, "Style = \"Byte\""), nullptr);

    // On a set made from XML the styles stay.
    ASSERT_EQ(CreateTwo(), 0);
    // The call still returns 1 although B keeps its Word style, so the result does not tell
    // whether a style changed.
    EXPECT_EQ(lib.EnableWordDisplay(&h, 0), 1);
    ASSERT_EQ(lib.SerialBufferInfo(&h, text, sizeof text), 0);
    EXPECT_NE(strstr(text, "Style = \"Word\""), nullptr);
}

TEST_F(DataPaneExports, FileInfoZoneIsTheLastOfThatName)
{
    const char* xml = "<DataPane BufNum=\"3\">"
                      "<Buffer Name=\"FileInfo\" AddrRange=\"0,FF\"/>"
                      "<Buffer Name=\"Main\" AddrRange=\"100,1FF\"/>"
                      "<Buffer Name=\"FileInfo\" AddrRange=\"1000,10FF\"/>"
                      "</DataPane>";
    ASSERT_EQ(lib.CreateBufferWithXML(&log, CString(dir.str()), CString(xml), 0xFF, &h), 0);
    uint8_t in[4] = {1, 2, 3, 4}, out[4] = {};
    // The offset counts from the start of the chosen zone: 0x10 in the zone at 0x1000 is address
    // 0x1010. The same offset in the first zone, address 0x10, must still read 0.
    EXPECT_EQ(lib.SaveDataToFIZone(&h, 0x10, in, 4), 4);
    EXPECT_EQ(lib.ReadBuffer(&h, 0x1010, out, 4), 4);
    EXPECT_EQ(memcmp(in, out, 4), 0);
    EXPECT_EQ(lib.ReadBuffer(&h, 0x10, out, 4), 4);
    EXPECT_EQ(out[0], 0);
    EXPECT_EQ(lib.SaveDataToFIZone(&h, 0, in, -1), 0);

    ASSERT_EQ(CreateTwo(), 0);
    // Having no such zone is an error with its own code, unlike a negative length, which just
    // writes nothing.
    EXPECT_EQ(lib.SaveDataToFIZone(&h, 0, in, 4), rcode::datapane::kNoFileInfoZone);
}

TEST_F(DataPaneExports, CreatingAgainReusesTheHandleAndDropsOldFiles)
{
    TempDir second;
    ASSERT_EQ(CreateTwo(), 0);
    HMULTIBUF first = h;
    EXPECT_EQ(OpenFilesIn(dir.str()), 2);
    // Backing files have no name in the folder.
    EXPECT_TRUE(std::filesystem::is_empty(dir.path));

    std::string chip = second.File("chip.xml", "<DataPane Algo=\"7\" BufNum=\"1\"><Buffer Name=\"C\" AddrRange=\"0,FF\"/></DataPane>");
    tBufCreateInfo info;
    info.xmlPath = chip;
    info.algo = 7;
    info.fillValue = 0;
    // again starts out null, yet the call hands back the handle of the existing set. The set is
    // rebuilt behind the same handle, so h stays usable and shows the new single buffer.
    HMULTIBUF again = nullptr;
    ASSERT_EQ(lib.CreateBuffer(&log, CString(second.str()), &info, &again), 0);
    EXPECT_EQ(again, first);
    // Rebuilding must close the old set's files. Being nameless, they would otherwise keep their
    // space until the process ends.
    EXPECT_EQ(OpenFilesIn(dir.str()), 0);
    EXPECT_EQ(OpenFilesIn(second.str()), 1);
    EXPECT_EQ(lib.GetBufferCnt(&h), 1);
    EXPECT_EQ(lib.CheckXMLInvalid(&log, &info), 0);
    info.algo = 8;
    // The file says Algo 7, so 8 does not fit it. A result of 0 means the file is accepted.
    EXPECT_EQ(lib.CheckXMLInvalid(&log, &info), -1);

    EXPECT_EQ(lib.DeleteBuffer(&h), 0);
    EXPECT_EQ(lib.GetBufferCnt(&h), 0);
    EXPECT_EQ(OpenFilesIn(second.str()), 0);
}

TEST_F(DataPaneExports, UnwritableFolderFailsAfterFourAttempts)
{
    // A path below a plain file can't be made into a folder, so creation fails whatever rights the
    // tests run with.
    std::string file = dir.File("plain", "x");
    auto t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(lib.CreateBufferAlone(&log, CString(file + "/sub"), 4096, 0xFF, &h), -1);
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0).count();
    // The lower bound shows that the attempts are spaced out in time; failing at once would take
    // far less. All attempts together log a single line.
    EXPECT_GE(ms, 290);
    ASSERT_EQ(log.lines.size(), 1u);
    EXPECT_EQ(log.lines[0].level, 2);
    EXPECT_EQ(log.lines[0].text, "CreateTmpBufFile Error : Create Buffer Failed ,CurrentBufPath=" + file + "/sub");
}

TEST_F(DataPaneExports, LoggerIsReplacedOnlyByARealOne)
{
    ASSERT_EQ(CreateTwo(), 0);
    LogCapture other{support::kDetached};
    // A null logger is ignored and the old one stays in use, which the line counted below shows.
    lib.ResetLogPtr(nullptr, &h);
    uint8_t b[4] = {};
    lib.WriteBuffer(&h, 0x1A000000, b, 4);
    EXPECT_EQ(log.lines.size(), 1u);
    lib.WriteBuffer(&h, 0, b, 4);
    lib.ResetLogPtr(&other, &h);
    lib.WriteBuffer(&h, 0x1A000000, b, 4);
    EXPECT_EQ(log.lines.size(), 1u);
    EXPECT_EQ(other.lines.size(), 1u);
}

TEST_F(DataPaneExports, ProjectTextThatDoesNotParseKeepsTheSet)
{
    ASSERT_EQ(CreateTwo(), 0);
    // The tag is never closed, so the text does not parse. Such a failure must leave the existing
    // set alone: both its buffers are still there and nothing is logged.
    EXPECT_EQ(lib.CreateBufferWithXML(&log, CString(dir.str()), CString("<DataPane BufNum=\"1\""), 0, &h), -1);
    EXPECT_EQ(lib.GetBufferCnt(&h), 2);
    EXPECT_TRUE(log.lines.empty());
}

} // namespace
