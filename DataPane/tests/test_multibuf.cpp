// Windows and backing files of the buffer set, seen from inside.
#include "DataPane/CMultiBuf.h"
#include "support/DataPaneTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <thread>

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>

namespace {

TEST(MultiBuf, CrossingAWindowMovesItOnce)
{
    TempDir dir;
    CMultiBuf set;
    ASSERT_EQ(set.CreateAlone(nullptr, CString(dir.str()), 3 * CMultiBuf::SystemWindowSize(), 0xFF), 0);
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
    ASSERT_EQ(set.CreateAlone(nullptr, CString(dir.str()), size, 0xFF), 0);
    tBufInfo& b = *set.m_buffers[0];
    struct stat st {};
    ASSERT_EQ(fstat(b.fd, &st), 0);
    EXPECT_EQ(uint64_t(st.st_size), size);
    EXPECT_LT(uint64_t(st.st_blocks) * 512, 1u << 20);

    // Writing the last bytes costs about what was written, not the size.
    uint8_t tail[8] = {1, 2, 3, 4, 5, 6, 7, 8}, back[8] = {};
    EXPECT_EQ(set.WriteBuf(size - 8, tail, 8), 8u);
    EXPECT_EQ(set.ReadBuf(size - 8, back, 8), 8u);
    EXPECT_EQ(memcmp(tail, back, 8), 0);
    ASSERT_EQ(fstat(b.fd, &st), 0);
    EXPECT_LE(uint64_t(st.st_blocks) * 512, 4u << 20);
}

TEST(MultiBuf, RangesThatCannotBeBackedFailCleanly)
{
    TempDir dir;
    LogCapture log{support::kDetached};
    CMultiBuf set;
    set.m_retryCount = 1;
    // Size 0 asks for the whole 64-bit space.
    EXPECT_EQ(set.CreateAlone(&log, CString(dir.str()), 0, 0xFF), -1);
    ASSERT_GE(log.lines.size(), 1u);
    EXPECT_EQ(log.lines[0].text.rfind("Create buffer file mapping failed", 0), 0u);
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
    ASSERT_EQ(set.CreateFromXmlText(nullptr, CString(dir.str()),
                                    CString("<DataPane BufNum=\"1\"><Buffer AddrRange=\"100,FF\"/></DataPane>"), 0),
              0);
    uint8_t b[0x200];
    EXPECT_EQ(set.ReadBuf(0, b, sizeof b), 0u);
    EXPECT_EQ(set.WriteBuf(0, b, sizeof b), 0u);
}

// The window of a buffer moves under every access, so concurrent readers
// and writers of one set must each see their own bytes.
TEST(MultiBuf, ConcurrentAccessKeepsEachThreadsBytes)
{
    TempDir dir;
    CMultiBuf set;
    ASSERT_EQ(set.CreateAlone(nullptr, CString(dir.str()), 4 * CMultiBuf::SystemWindowSize(), 0xFF), 0);
    const uint64_t w = set.m_windowSize;
    std::vector<std::thread> threads;
    std::atomic<int> bad{0};
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            std::vector<uint8_t> chunk(4096), back(4096);
            for (int round = 0; round < 200; ++round) {
                uint64_t at = uint64_t(t) * w + uint64_t(round % 50) * 4096;
                std::fill(chunk.begin(), chunk.end(), uint8_t(t * 50 + round % 50));
                if (set.WriteBuf(at, chunk.data(), chunk.size()) != chunk.size()) ++bad;
                if (set.ReadBuf(at, back.data(), back.size()) != back.size() || back != chunk) ++bad;
            }
        });
    }
    for (auto& th : threads) th.join();
    EXPECT_EQ(bad.load(), 0);
}

// Readers of the same bytes go at once (sites read the project's data side
// by side), yet none sees a write half done: every read of the block is all
// of one write's value.
TEST(MultiBuf, ReadersAtOnceSeeOnlyWholeWrites)
{
    TempDir dir;
    CMultiBuf set;
    ASSERT_EQ(set.CreateAlone(nullptr, CString(dir.str()), 4 * CMultiBuf::SystemWindowSize(), 0xFF), 0);
    // Across a window boundary, so the write moves the window under the readers.
    const uint64_t at = set.m_windowSize - 32 * 1024;
    constexpr size_t kBlock = 64 * 1024;
    std::atomic<bool> stop{false};
    std::atomic<int> torn{0}, reads{0};
    std::thread writer([&] {
        std::vector<uint8_t> block(kBlock);
        for (int round = 0; round < 300; ++round) {
            std::fill(block.begin(), block.end(), uint8_t(round));
            set.WriteBuf(at, block.data(), block.size());
        }
        stop = true;
    });
    std::vector<std::thread> readers;
    for (int r = 0; r < 4; ++r)
        readers.emplace_back([&] {
            std::vector<uint8_t> back(kBlock);
            while (!stop) {
                if (set.ReadBuf(at, back.data(), back.size()) != back.size()) ++torn;
                if (std::count(back.begin(), back.end(), back[0]) != ptrdiff_t(back.size())) ++torn;
                ++reads;
            }
        });
    writer.join();
    for (auto& th : readers) th.join();
    EXPECT_EQ(torn.load(), 0);
    EXPECT_GT(reads.load(), 0);
}

// A full disk must show as a failed write, not as a fault in the copy. The
// child process mounts a 1 MB file system in a mount namespace of its own.
TEST(MultiBuf, FullDiskFailsTheWrite)
{
    TempDir dir;
    std::string mnt = dir / "small";
    ASSERT_EQ(mkdir(mnt.c_str(), 0700), 0);
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            mount("none", mnt.c_str(), "tmpfs", 0, "size=1m") != 0)
            _exit(77);
        LogCapture log{support::kDetached};
        CMultiBuf set;
        if (set.CreateAlone(&log, CString(mnt), 64u << 20, 0xFF) != 0) _exit(2);
        std::vector<uint8_t> data(65536, 0x33);
        uint64_t written = 0;
        for (uint64_t a = 0; a < (64u << 20); a += data.size()) written += set.WriteBuf(a, data.data(), data.size());
        bool logged = false;
        for (auto& l : log.lines) logged = logged || l.text == "No left disk space for buffer file";
        _exit(written < (2u << 20) && logged ? 0 : 3);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status)) << "child ended by signal " << WTERMSIG(status);
    if (WEXITSTATUS(status) == 77) GTEST_SKIP() << "no mount namespace here";
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

} // namespace
