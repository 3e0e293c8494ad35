// Windows and backing files of the buffer set, seen from inside.
#include "CMultiBuf.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace {

TEST(MultiBuf, CrossingAWindowMovesItOnce)
{
    TempDir dir;
    CMultiBuf set;
    ASSERT_EQ(set.CreateAlone(nullptr, CString(dir.path), 3 * CMultiBuf::SystemWindowSize(), 0xFF), 0);
    const uint64_t w = set.m_windowSize;
    tBufInfo& b = *set.m_buffers[0];
    EXPECT_EQ(b.mapSize, 3 * w);
    std::vector<uint8_t> data(100, 0x5A), back(100);
    EXPECT_EQ(set.WriteBuf(w - 50, data.data(), 100), 100u);
    EXPECT_EQ(b.viewOffset, w);
    EXPECT_EQ(set.ReadBuf(w - 50, back.data(), 100), 100u);
    EXPECT_EQ(back, data);
    EXPECT_EQ(b.viewOffset, w);
}

TEST(MultiBuf, LargeSetIsSparse)
{
    TempDir dir;
    CMultiBuf set;
    const uint64_t size = 8ull << 30;
    ASSERT_EQ(set.CreateAlone(nullptr, CString(dir.path), size, 0xFF), 0);
    tBufInfo& b = *set.m_buffers[0];
    struct stat st {};
    ASSERT_EQ(fstat(b.fd, &st), 0);
    EXPECT_EQ(uint64_t(st.st_size), size);
    EXPECT_LT(uint64_t(st.st_blocks) * 512, 1u << 20);

    // Writing the last bytes costs about one window, not the whole size.
    uint8_t tail[8] = {1, 2, 3, 4, 5, 6, 7, 8}, back[8] = {};
    EXPECT_EQ(set.WriteBuf(size - 8, tail, 8), 8u);
    EXPECT_EQ(set.ReadBuf(size - 8, back, 8), 8u);
    EXPECT_EQ(memcmp(tail, back, 8), 0);
    ASSERT_EQ(fstat(b.fd, &st), 0);
    EXPECT_LE(uint64_t(st.st_blocks) * 512, uint64_t(set.m_windowSize) + (1u << 20));
}

TEST(MultiBuf, RangesThatCannotBeBackedFailCleanly)
{
    TempDir dir;
    CaptureLog log;
    CMultiBuf set;
    set.m_retryCount = 1;
    // Size 0 asks for the whole 64-bit space.
    EXPECT_EQ(set.CreateAlone(&log, CString(dir.path), 0, 0xFF), -1);
    ASSERT_GE(log.lines.size(), 1u);
    EXPECT_EQ(log.lines[0].second.rfind("Create buffer file mapping failed", 0), 0u);
    uint8_t b[4] = {};
    EXPECT_EQ(set.WriteBuf(0, b, 4), 0u);   // the buffer that was not made is never touched
    EXPECT_EQ(set.ReadBuf(0, b, 4), 0u);
}

TEST(MultiBuf, BufferWithEndBelowStartIsNeverTouched)
{
    TempDir dir;
    CMultiBuf set;
    auto buf = std::make_unique<tBufInfo>();
    buf->start = 0x100;
    buf->end = 0xFF;
    set.m_buffers.push_back(std::move(buf));
    ASSERT_EQ(set.CreateFromXmlText(nullptr, CString(dir.path),
                                    CString("<DataPane BufNum=\"1\"><Buffer AddrRange=\"100,FF\"/></DataPane>"), 0),
              0);
    uint8_t b[0x200];
    EXPECT_EQ(set.ReadBuf(0, b, sizeof b), 0u);
    EXPECT_EQ(set.WriteBuf(0, b, sizeof b), 0u);
}

} // namespace
