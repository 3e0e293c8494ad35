// The analysis of the input: whole files, scanned files, an image
// container, an image package; and its log lines.
#include "CMakeDetail.h"
#include "CQjMbn.h"

#include "common/Checksum.h"

#include <sys/stat.h>

#include <algorithm>
#include <cinttypes>
#include <cstring>

using namespace mmc;

namespace {

struct FileCloser {
    void operator()(FILE* f) const { fclose(f); }
};
using FilePtr = std::unique_ptr<FILE, FileCloser>;

// fopen can succeed on a directory in read mode, so anything but a regular file is closed here and
// returned as null, which callers treat as a failed open.
FilePtr OpenRead(const std::string& path)
{
    FILE* f = fopen(MmcLocalPath(path).c_str(), "rb");
    struct stat st{};
    if (f && (fstat(fileno(f), &st) != 0 || !S_ISREG(st.st_mode))) {
        fclose(f);
        f = nullptr;
    }
    return FilePtr(f);
}

// Byte sum of a block, eight bytes at a time in 16-bit lanes.
uint32_t ByteSum(const uint8_t* p, size_t n)
{
    uint32_t sum = 0;
    // The mask keeps the even bytes of a word and the shifted copy supplies the odd ones, so a
    // lane gains one pair per word. Bytes 1 to 8 give lanes 3, 7, 11 and 15, which fold to 36.
    // With 129 words a lane could reach 65790 and carry into its neighbour.
    constexpr uint64_t kLanes = 0x00FF00FF00FF00FFull;
    while (n >= 8) {
        // At most 128 words per round: each 16-bit lane then holds at most
        // 128 * 2 * 255, which fits.
        size_t words = std::min<size_t>(n / 8, 128);
        uint64_t acc = 0;
        for (size_t i = 0; i < words; ++i) {
            uint64_t v;
            memcpy(&v, p + 8 * i, 8);
            acc += (v & kLanes) + ((v >> 8) & kLanes);
        }
        for (int k = 0; k < 4; ++k) sum += uint32_t((acc >> (16 * k)) & 0xFFFF);
        p += 8 * words;
        n -= 8 * words;
    }
    while (n--) sum += *p++;
    return sum;
}

// All bytes equal to the value.
bool AllEqual(const uint8_t* p, size_t n, uint8_t value)
{
    // Comparing the block with itself shifted by one byte makes every byte equal its successor, so
    // checking p[0] settles them all. An empty block counts as equal, and n is tested first so
    // that p[0] is not read then.
    return n == 0 || (p[0] == value && memcmp(p, p + 1, n - 1) == 0);
}

uint64_t FileLength(FILE* f)
{
    struct stat st{};
    return fstat(fileno(f), &st) == 0 ? uint64_t(st.st_size) : 0;
}

} // namespace

void CMakeDetail::LogSegment(const VFile& seg, const char* form)
{
    // Segments from ListWholeFiles carry flag 0 and have no feature or CRC to print.
    if (seg.flag != 1) return;
    const uint32_t b = seg.blockCount;
    char size[64];
    // Two blocks make 1 KB, so an odd count ends in .5: 5 blocks print as 2.5 KB, and 3072 blocks
    // as 1.50 MB.
    if (b < 2048) {
        if (b & 1)
            snprintf(size, sizeof size, "%u.5 KB ", b / 2);
        else
            snprintf(size, sizeof size, "%u KB ", b / 2);
    } else {
        snprintf(size, sizeof size, "%.2f MB ", b / 2048.0);
    }
    Log("%s: StartBlk=0x%08X, BlkNum=0x%08X, Size=%sVFeature=0x%04X, CRC16=0x%04X", form, seg.firstBlock, b, size,
        seg.feature, seg.crc);
}

void CMakeDetail::LogFileTotals(MakeFileRecord& rec)
{
    if (rec.segs.size() != rec.segCount) return;
    uint64_t t = 0;
    for (const VFile& v : rec.segs) t += v.blockCount;
    rec.totalBlocks = uint32_t(t);
    if (t < 2048)
        Log("Total files counter=%u, Size=%.1f KB", rec.segCount, double(t) * 0.5);
    else
        Log("Total files counter=%u, Size=%.2f MB", rec.segCount, double(t) / 2048.0);
    if (m_set.checksumKind == 2 && rec.hasMd5) {
        char hex[33];
        for (int i = 0; i < 16; ++i) snprintf(hex + 2 * i, 3, "%02X", rec.md5[i]);
        Log("File Checksum=%s -%s", hex, ChecksumKindName(2));
    } else {
        Log("File Checksum=0x%08X -%s", rec.checksum, ChecksumKindName(m_set.checksumKind));
    }
}

void CMakeDetail::AddToSums(const MakeFileRecord& rec)
{
    // A partition index of 8 or more has no row in the table and counts only in the overall sum.
    if (rec.partition < kPartitions) {
        m_sums[rec.partition].used = 1;
        m_sums[rec.partition].sum += rec.checksum;
    }
    m_allSum += rec.checksum;
}

void CMakeDetail::LogPartitionSums()
{
    Log("==========Partition ByteSum Information==============");
    for (uint32_t i = 0; i < kPartitions; ++i)
        if (m_sums[i].used) Log("%-8s Partition's ByteSum=0x%08X", PartitionName(i), m_sums[i].sum);
    // The device configuration this library carries is all zero.
    Log("%-8s Partition's ByteSum=0x%08X", "ExtCSD", 0u);
    Log("=====================================================");
}

// Picks the analysis by platform: separated files are scanned for data runs when intelMake is 1
// and otherwise listed whole, while a package builds its own records. Other platforms give -1.
int CMakeDetail::AnalyseFiles()
{
    m_allSum = 0;
    if (m_platform == PLATFORM_SEPARATED) {
        if (m_set.intelMake == 1) {
            const int r = ScanFiles();
            if (r == 0) LogPartitionSums();
            return r;
        }
        return ListWholeFiles();
    }
    if (m_platform == PLATFORM_PACKAGE) {
        if (m_package.QjxmlFile.empty() || m_package.BinFile.empty()) return -1;
        m_package.MakeDescriptor();
        if (m_package.BuildFileRecords() != 0) return -1;
        for (const MakeFileRecord& rec : m_package.Records()) {
            if (rec.segs.empty() || rec.partition >= kPartitions) continue;
            m_sums[rec.partition].used = 1;
            m_sums[rec.partition].sum = rec.checksum;
        }
        return 0;
    }
    return -1;
}

// Gives each real file one segment from block 0 to its end without reading its data. Filler
// records get no segment, just the block count of their size.
int CMakeDetail::ListWholeFiles()
{
    Log("Do not necessary to parse the files");
    for (MakeFileRecord& rec : m_records) {
        rec.segs.clear();
        rec.segCount = 0;
        rec.totalBlocks = uint32_t(BlocksOf(rec.size));
        if (rec.path == kEmptyFile) continue;
        FilePtr f = OpenRead(rec.path);
        if (!f) {
            Log("Open File Error");
            // ReleaseAnalysis may replace m_records, which this loop and rec refer to, so the
            // return must follow at once.
            ReleaseAnalysis();
            return -13;
        }
        VFile v;
        v.blockCount = uint32_t(BlocksOf(FileLength(f.get())));
        v.flag = 0;
        rec.segs.push_back(v);
        rec.segCount = 1;
    }
    return 0;
}

// Reads the files in 1 MiB chunks and joins neighbouring chunks that hold data into segments. A
// chunk is left out only when all of it equals the erased value, so segments start on multiples of
// 2048 blocks and may include erased blocks. With a QJMBN path set, the results come from that
// container instead.
int CMakeDetail::ScanFiles()
{
    if (!m_qjmbn.empty()) return LoadQJMBNFile(m_qjmbn);
    constexpr uint32_t kChunk = 1u << 20;
    std::unique_ptr<uint8_t[]> buf(new (std::nothrow) uint8_t[kChunk]);
    if (!buf) return -12;
    const uint8_t e = ErasedValue();
    Log("Parsing : Erased memory  content value: 0x%02X", e);
    for (MakeFileRecord& rec : m_records) {
        Log("Parsing File: %s", rec.path.c_str());
        rec.segs.clear();
        rec.segCount = 0;
        FilePtr f = OpenRead(rec.path);
        if (!f) {
            Log("Open File Error");
            ReleaseAnalysis();
            return -13;
        }
        const uint64_t size = FileLength(f.get());
        uint64_t offset = 0;
        uint32_t sum = 0;
        uint16_t crc = 0;
        bool open = false;
        VFile cur;
        // Finishes cur. The feature CRC needs the segment's first 1024 bytes, which may have left
        // the buffer, so they are read again and the file position is put back for the main loop.
        // Prefilling head covers a file that ends sooner: a one-byte tail is followed by 1023
        // erased bytes.
        auto close = [&]() {
            const off_t back = ftello(f.get());
            uint8_t head[1024];
            memset(head, e, sizeof head);
            if (fseeko(f.get(), off_t(uint64_t(cur.firstBlock) * kBlock), SEEK_SET) == 0) {
                const size_t got = fread(head, 1, sizeof head, f.get());
                (void)got;
            }
            cur.feature = Crc16Update(0, head, sizeof head);
            fseeko(f.get(), back, SEEK_SET);
            LogSegment(cur, "Find a file");
            rec.segs.push_back(cur);
            ++rec.segCount;
            open = false;
        };
        while (offset < size) {
            const uint32_t want = uint32_t(std::min<uint64_t>(kChunk, size - offset));
            const size_t got = fread(buf.get(), 1, want, f.get());
            if (got == 0) break;
            // The sum is taken before padding, so the checksum covers just the file's own bytes,
            // while the CRC below also covers the fill.
            sum += ByteSum(buf.get(), got);
            // kChunk is a multiple of 512, so the rounded length still fits the buffer.
            const uint32_t l = uint32_t(AlignUp512(got));
            // The last block is completed with the erased value.
            memset(buf.get() + got, e, l - got);
            crc = Crc16Update(crc, buf.get(), l);
            const bool blank = AllEqual(buf.get(), l, e);
            if (blank) {
                if (open) close();
                // cur.crc was stored at the last data chunk, so the blank bytes just added to crc
                // don't reach the closed segment; the reset starts the next one from 0.
                crc = 0;
            } else if (!open) {
                cur = VFile{};
                cur.firstBlock = uint32_t(offset / kBlock);
                cur.blockCount = l / kBlock;
                cur.flag = 1;
                cur.crc = crc;
                open = true;
            } else {
                cur.blockCount += l / kBlock;
                cur.crc = crc;
            }
            offset += l;
            // Sizes over 1000 are sent in thousands, which keeps large files within 32 bits. The
            // position includes the padding, so it can pass the total: 1000 bytes report 1024 of
            // 1000.
            if (size > 1000)
                Progress(uint32_t(offset / 1000), uint32_t(size / 1000));
            else
                Progress(uint32_t(offset), uint32_t(size));
        }
        // Data that runs to the end of the file meets no blank chunk, so its segment is closed
        // here.
        if (open) close();
        Progress(100, 100);
        rec.checksum = sum;
        AddToSums(rec);
        LogFileTotals(rec);
    }
    Log("All Files Checksum=0x%08X -%s", m_allSum, ChecksumKindName(m_set.checksumKind));
    m_parsed = true;
    return 0;
}

// Fills the records from the container instead of the files' data. Every selected file needs an
// entry with the same size, partition, load address and name without directory, and the counts
// must agree; the order may differ. On failure no record keeps segments.
int CMakeDetail::LoadQJMBNFile(const std::string& path)
{
    auto fail = [&]() {
        for (MakeFileRecord& rec : m_records) {
            rec.segs.clear();
            rec.segCount = 0;
        }
        m_parsed = false;
        return -1;
    };
    Log("Parsing QJMBN File......");
    CQjMbn mbn;
    if (mbn.Load(path) != 0) {
        Log("LoadQJMBNFile Failed : %s", mbn.Error().c_str());
        return fail();
    }
    if (mbn.Records().size() != m_records.size()) {
        Log("LoadQJMBNFile Failed : The File Number Selected is not the same as in the QJMBN File");
        Log("LoadQJMBNFile Failed : File Number Selected:%d, File Number In QJMBN:%d", int(m_records.size()),
            int(mbn.Records().size()));
        return fail();
    }
    for (MakeFileRecord& rec : m_records) {
        Log("Checking File: %s", rec.path.c_str());
        const std::string name = QjMbnFileName(rec.path);
        const tQjMbnFileInfo* match = nullptr;
        for (const tQjMbnFileInfo& info : mbn.Records()) {
            if (info.size == rec.size && info.partition == rec.partition && info.loadAddr == rec.loadAddr &&
                info.name == name) {
                match = &info;
                break;
            }
        }
        if (!match) {
            Log("LoadQJMBNFile Failed : Can't Find FileInfo Match With The File Selected,Please Check FileName,FileLocation And Partition Setting");
            Log("LoadQJMBNFile Failed : File Selected: %s", rec.path.c_str());
            return fail();
        }
        Log("Find File Information In QJMBN");
        // The container's kind replaces the current setting before LogFileTotals reads it to
        // choose the checksum line.
        m_set.checksumKind = match->kind;
        rec.segs.clear();
        for (const tQjMbnSegment& s : match->segs) {
            VFile v;
            v.firstBlock = s.firstBlock;
            v.blockCount = s.blockCount;
            v.feature = s.feature;
            v.crc = s.crc;
            v.flag = 1;
            LogSegment(v, "Find a file");
            rec.segs.push_back(v);
        }
        rec.segCount = uint32_t(rec.segs.size());
        rec.checksum = match->checksum;
        rec.hasMd5 = match->kind == 2;
        memcpy(rec.md5, match->md5, 16);
        AddToSums(rec);
        LogFileTotals(rec);
    }
    if (m_set.checksumKind != 2)
        Log("All Files Checksum=0x%08X -%s", m_allSum, ChecksumKindName(m_set.checksumKind));
    m_parsed = true;
    return 0;
}

// Undoes the analysis but keeps the job's files with their paths, sizes and addresses. With
// intelMake 0 the filler records are dropped too, as no file stands behind them.
void CMakeDetail::ReleaseAnalysis()
{
    if (m_set.intelMake == 0) {
        std::vector<MakeFileRecord> kept;
        for (MakeFileRecord& rec : m_records)
            if (rec.path != kEmptyFile) kept.push_back(std::move(rec));
        m_records = std::move(kept);
    }
    for (MakeFileRecord& rec : m_records) {
        rec.segs.clear();
        rec.segCount = 0;
        rec.totalBlocks = 0;
    }
    if (m_platform == PLATFORM_PACKAGE) m_package.Reset();
    m_parsed = false;
}
