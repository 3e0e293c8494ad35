// Programming and verifying the master card through the host's programmer
// record: ExtCSD, erase, the data segments or whole partitions or package
// entries, then a CRC-16 verify of every segment.
#include "CMakeDetail.h"

#include "common/Checksum.h"
#include "common/platform/LeBytes.h"

#include <sys/stat.h>

#include <algorithm>
#include <cinttypes>
#include <cstring>

using namespace mmc;

namespace {

constexpr uint32_t kHead = 8;

struct FileCloser {
    void operator()(FILE* f) const { fclose(f); }
};
using FilePtr = std::unique_ptr<FILE, FileCloser>;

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

} // namespace

// WriteSegment and the loop in ProgramPackage use m_buf unchecked, so this has to succeed first.
// The nothrow form turns a failed allocation into false, which the callers report as -12.
bool CMakeDetail::Buffer()
{
    if (!m_buf) m_buf.reset(new (std::nothrow) uint8_t[kHead + mmctag::MAX_WRITE]);
    return bool(m_buf);
}

int CMakeDetail::ProgramExtCSD()
{
    int r = CmdU32(mmctag::PART_ENTER, PART_EXTCSD);
    if (r != 0) return r;
    // The write carries just the head, with a zero address, a zero count and no data behind it.
    uint8_t p[8] = {};
    r = Cmd(mmctag::WRITE_BLOCKS, p, sizeof p);
    if (r != 0) {
        Log("ExtCSD Program Fail");
        return r;
    }
    Log("ExtCSD Program Pass");
    return Cmd(mmctag::PART_LEAVE, nullptr, 0);
}

// An intelMake of 1 writes just the listed segments; any other value goes partition by partition
// with 0 as the fill value.
int CMakeDetail::ProgramCard()
{
    if (m_platform == PLATFORM_SEPARATED) return m_set.intelMake == 1 ? ProgramSegments() : FullMake(0);
    if (m_platform == PLATFORM_PACKAGE) return ProgramPackage();
    return -1;
}

int CMakeDetail::VerifyCard()
{
    if (m_platform == PLATFORM_SEPARATED) return VerifyFiles();
    if (m_platform == PLATFORM_PACKAGE) return VerifyPackage();
    return -1;
}

// Returns -13 when the seek fails, the programmer's own code when a command fails, and 0
// otherwise, also when the file ends early. One offset serves both sides: the data lies firstBlock
// blocks into the file and goes to loadAddr plus that distance. The written count runs on across
// the segments of a record, so progress is measured against all its blocks.
int CMakeDetail::WriteSegment(FILE* file, const MakeFileRecord& rec, const VFile& seg, uint8_t fill, uint32_t& written,
                              uint32_t* sum, uint16_t* crc)
{
    uint8_t* data = m_buf.get() + kHead;
    uint64_t offset = uint64_t(seg.firstBlock) * kBlock;
    uint64_t remaining = uint64_t(seg.blockCount) * kBlock;
    if (file && fseeko(file, off_t(offset), SEEK_SET) != 0) return -13;
    while (remaining > 0) {
        const uint32_t chunk = uint32_t(std::min<uint64_t>(remaining, mmctag::MAX_WRITE));
        size_t got = chunk;
        if (file)
            got = fread(data, 1, chunk, file);
        else
            memset(data, fill, chunk);
        // A read of 1000 bytes goes out as 1024: two blocks, the last 24 bytes being fill.
        uint32_t l = uint32_t(AlignUp512(got));
        if (l == 0) break;   // the file ended before the segment did
        memset(data + got, fill, l - got);   // the last block completed with the fill value
        if (sum)
            for (uint32_t i = 0; i < l; ++i) *sum += data[i];
        // Runs over the padding too, since the card is checked in whole blocks.
        if (crc) *crc = Crc16Update(*crc, data, l);
        // The card address is in blocks: loadAddr 0x100000 and offset 0x400000 give 0x500000 / 512
        // = 0x2800.
        Put32(m_buf.get(), uint32_t((rec.loadAddr + offset) / kBlock));
        Put32(m_buf.get() + 4, l / kBlock);
        const int r = Cmd(mmctag::WRITE_BLOCKS, m_buf.get(), kHead + l);
        if (r != 0) return r;
        written += l / kBlock;
        Progress(written, rec.totalBlocks);
        offset += l;
        remaining -= std::min<uint64_t>(remaining, l);
    }
    return 0;
}

// Erases the card once, then writes only the segments of each file. Blocks outside them keep the
// erased value, which is also what fills up a last partial block.
int CMakeDetail::ProgramSegments()
{
    if (!Buffer()) {
        Log("Programming Error: Memory alloc failed");
        return -12;
    }
    const uint8_t e = ErasedValue();
    if (!m_records.empty()) {
        Log("Programming : Erased memory  content value: 0x%02X", e);
        CmdU32(mmctag::CARD_ERASE, 0);
    }
    for (MakeFileRecord& rec : m_records) {
        Log("Programming File: %s", rec.path.c_str());
        FilePtr f = OpenRead(rec.path);
        if (!f) {
            Log("Open File Error");
            return -13;
        }
        if (rec.partition != 0) CmdU32(mmctag::PART_ENTER, rec.partition);
        uint32_t written = 0;
        for (const VFile& seg : rec.segs) {
            // No sum or CRC is asked for here, so VerifyFiles checks against the seg.crc that the
            // segments already had.
            const int r = WriteSegment(f.get(), rec, seg, e, written, nullptr, nullptr);
            if (r != 0) return r;
        }
        if (rec.partition != 0) Cmd(mmctag::PART_LEAVE, nullptr, 0);
    }
    return 0;
}

// The erase has to precede all writes. The user area is done first, then the boot and GPP
// partitions whose size is not 0; the first failure ends the run.
int CMakeDetail::FullMake(uint8_t fill)
{
    const uint8_t e = ErasedValue();
    if (m_set.eraseEnWhenIntelMakeDisable == 1) {
        Log("Programming : Erased memory  content value: 0x%02X", e);
        CmdU32(mmctag::CARD_ERASE, 0);
    } else {
        Log("Warning: Erase is disabled");
    }
    int r = OperatePartition(PART_USER, PartitionBytes(PART_USER), fill);
    for (uint32_t p : {PART_BOOT1, PART_BOOT2, PART_GPP1, PART_GPP1 + 1, PART_GPP1 + 2, PART_GPP1 + 3}) {
        if (r != 0) break;
        if (PartitionBytes(p) != 0) r = OperatePartition(p, PartitionBytes(p), fill);
    }
    return r;
}

void CMakeDetail::LogPartitionPlan(uint32_t partition, uint64_t size, const std::vector<MakeFileRecord>& plan)
{
    Log("=====%s: TotalSize:0x%010X, Files Informations=======", PartitionName(partition), uint32_t(size));
    int n = 1;
    for (const MakeFileRecord& rec : plan) {
        Log("File[%02d] Partition:%-16s Start Address:0x%010" PRIX64 ", End Address:0x%010" PRIX64
            "  (Sector Align), Actual Size:0x%010" PRIX64,
            n++, PartitionName(partition), rec.loadAddr, rec.endAddr, rec.size);
        Log("FileName:%s", rec.path.c_str());
        int k = 1;
        for (const VFile& v : rec.segs) Log("====VFile[%02d] BlkStart:0x%08X,BlkNum=0x%08X", k++, v.firstBlock, v.blockCount);
    }
    Log("================      End        ============================");
}

// Works on sorted copies of this partition's records, fills the gaps between them when needed, and
// writes the lot. CRCs and sums arise during the write and are then carried back to m_records. A
// partition without files is left alone and gives 0, even when padding is on.
int CMakeDetail::OperatePartition(uint32_t partition, uint64_t size, uint8_t fill)
{
    if (!Buffer()) {
        Log("Programming Error: Memory alloc failed");
        return -12;
    }
    std::vector<MakeFileRecord> plan;
    for (const MakeFileRecord& rec : m_records)
        if (rec.partition == partition) plan.push_back(rec);
    std::stable_sort(plan.begin(), plan.end(),
                     [](const MakeFileRecord& a, const MakeFileRecord& b) { return a.loadAddr < b.loadAddr; });
    if (plan.empty()) {
        Log("No file need to write to %s, ignore this partition", PartitionName(partition));
        return 0;
    }
    int ret = 0;
    // After an erase the gaps already hold the erased value, so when the fill value is the same
    // only the files need writing. With fill 0 that is the case for a card whose ErasedValue() is
    // 0x00.
    if (m_set.eraseEnWhenIntelMakeDisable != 0 && fill == ErasedValue()) {
        Log("---> Do not need to pad the remain area with Buffer Default Value");
    } else {
        std::vector<MakeFileRecord> full;
        uint64_t cursor = 0;
        // A filler is a record without a file: one segment as long as the gap, marked by the path
        // kEmptyFile.
        auto filler = [&](uint64_t start, uint64_t end) {
            MakeFileRecord f;
            f.path = kEmptyFile;
            f.partition = partition;
            f.flag = 1;
            f.loadAddr = start;
            f.size = end - start;
            f.endAddr = end;
            f.totalBlocks = uint32_t(BlocksOf(f.size));
            VFile v;
            v.blockCount = f.totalBlocks;
            f.segs.push_back(v);
            f.segCount = 1;
            full.push_back(std::move(f));
        };
        for (MakeFileRecord& rec : plan) {
            // The cursor is the rounded end of the file before, so two files sharing a block count
            // as overlapping: 700 bytes at 0 end at 1024, and a file at 800 is refused. Both
            // checks return before anything is written to this partition.
            if (rec.loadAddr < cursor) {
                Log("Warning: Two file overlapped");
                return -1;
            }
            if (rec.endAddr > size) {
                Log("Warning: File:%s is located out of partition", rec.path.c_str());
                return -1;
            }
            // In a partition of 0x400000 bytes, a file from 0x100000 to 0x180000 gets one filler
            // from 0 to 0x100000 and, after the loop, one from 0x180000 to 0x400000.
            if (rec.loadAddr > cursor) filler(cursor, rec.loadAddr);
            cursor = rec.endAddr;
            full.push_back(rec);
        }
        if (cursor < size) filler(cursor, size);
        plan = std::move(full);
        LogPartitionPlan(partition, size, plan);
    }
    Log("=====> Start Operating Partition: %s", PartitionName(partition));
    uint64_t total = 0;
    int n = 1;
    for (MakeFileRecord& rec : plan) {
        Log("Operate File[%02d]: %s, StartAddr=0x%010" PRIX64, n++, rec.path.c_str(), rec.loadAddr);
        FilePtr f;
        // For a filler f stays empty, and WriteSegment then sends the fill value instead of file
        // data. A file that fails to open ends the loop before the partition is entered.
        if (rec.path != kEmptyFile) {
            f = OpenRead(rec.path);
            if (!f) {
                Log("Open File Error");
                ret = -13;
                break;
            }
        }
        if (partition != 0) CmdU32(mmctag::PART_ENTER, partition);
        uint32_t sum = 0, written = 0;
        for (VFile& seg : rec.segs) {
            // Starts anew for each segment, as VerifyFiles checks them one by one; the byte sum
            // runs over the whole record.
            uint16_t crc = 0;
            ret = WriteSegment(f.get(), rec, seg, fill, written, &sum, &crc);
            if (ret != 0) {
                Log("Operate failed, Error code:%d", ret);
                break;
            }
            seg.crc = crc;
            seg.flag = 1;
            LogSegment(seg, "VFile");
        }
        if (ret != 0) break;
        rec.checksum = sum;
        m_sums[partition].used = 1;
        m_sums[partition].sum += sum;
        total += sum;
        LogFileTotals(rec);
        if (partition != 0) Cmd(mmctag::PART_LEAVE, nullptr, 0);
    }
    if (ret == 0) Log("=====> End Operate, TotalSum:0x%" PRIX64 "-%s", total, ChecksumKindName(m_set.checksumKind));
    // The plan goes back into the job's records, fillers included, so that
    // they are verified and written to the image like the files.
    for (MakeFileRecord& p : plan) {
        if (p.path == kEmptyFile) {
            // The filler goes before the first record of this partition with a higher address, or
            // after the partition's last record when there is none. Records of other partitions
            // keep their order.
            auto at = std::find_if(m_records.begin(), m_records.end(), [&](const MakeFileRecord& r) {
                return r.partition == partition && r.loadAddr > p.loadAddr;
            });
            if (at == m_records.end()) {
                auto last = std::find_if(m_records.rbegin(), m_records.rend(),
                                         [&](const MakeFileRecord& r) { return r.partition == partition; });
                // base() of a reverse iterator points one past the element found, so the insert
                // lands right behind it.
                at = last == m_records.rend() ? m_records.end() : last.base();
            }
            m_records.insert(at, p);
            continue;
        }
        for (MakeFileRecord& r : m_records) {
            // The plan held copies, so the results go to the record with the same address range.
            // Without this, VerifyFiles would send a CRC from before the write.
            if (r.partition == p.partition && r.loadAddr == p.loadAddr && r.endAddr == p.endAddr && r.path != kEmptyFile) {
                r.checksum = p.checksum;
                r.segs = p.segs;
                r.segCount = p.segCount;
                r.totalBlocks = p.totalBlocks;
            }
        }
    }
    return ret;
}

// The entries all come out of the one BIN file. A segment has two positions: fileBlock in that
// file, and cardBlock counted from the partition's startAddr. With no partitions, nothing is
// erased and no file is opened.
int CMakeDetail::ProgramPackage()
{
    if (!Buffer()) {
        Log("Programming Error: Memory alloc failed");
        return -12;
    }
    const uint8_t e = ErasedValue();
    FilePtr bin;
    if (!m_package.Partitions().empty()) {
        Log("Programming : Erased memory  content value: 0x%02X", e);
        CmdU32(mmctag::CARD_ERASE, 0);
        bin = OpenRead(m_package.BinFile);
        if (!bin) {
            Log("Open BinFile Failed:%s", m_package.BinFile.c_str());
            return -13;
        }
    }
    uint8_t* data = m_buf.get() + kHead;
    for (const DunmerePartition& p : m_package.Partitions()) {
        if (p.segs.empty()) continue;
        Log("Programming PartitionFile: %s", p.name.c_str());
        if (p.index != 0) CmdU32(mmctag::PART_ENTER, p.index);
        uint32_t written = 0;
        for (const DunmereSegment& s : p.segs) {
            if (fseeko(bin.get(), off_t(s.fileBlock * kBlock), SEEK_SET) != 0) return -13;
            uint64_t at = uint64_t(s.cardBlock) * kBlock;
            const uint64_t end = (uint64_t(s.cardBlock) + s.blockCount) * kBlock;
            while (at < end) {
                const uint32_t chunk = uint32_t(std::min<uint64_t>(end - at, mmctag::MAX_WRITE));
                // The buffer is set to the erased value first, so a read that ends early still
                // sends a full chunk with that value as its tail.
                memset(data, e, chunk);
                const size_t got = fread(data, 1, chunk, bin.get());
                (void)got;
                Put32(m_buf.get(), uint32_t((p.startAddr + at) / kBlock));
                Put32(m_buf.get() + 4, chunk / kBlock);
                const int r = Cmd(mmctag::WRITE_BLOCKS, m_buf.get(), kHead + chunk);
                if (r != 0) return r;
                written += chunk / kBlock;
                Progress(written, p.endBlock);
                at += chunk;
            }
        }
        if (p.index != 0) Cmd(mmctag::PART_LEAVE, nullptr, 0);
    }
    return 0;
}

// Reads nothing back itself: each request names a block address, a count and the expected CRC-16,
// and a nonzero answer fails the make. After a full make with padding the fillers are records too
// and are checked the same way.
int CMakeDetail::VerifyFiles()
{
    if (!Buffer()) {
        Log("Verifying Error: Memory alloc failed");
        return -12;
    }
    if (!m_records.empty()) Log("Verifying File Programmed...");
    for (const MakeFileRecord& rec : m_records) {
        Log("Verifing File: %s", rec.path.c_str());
        if (rec.partition != 0 && CmdU32(mmctag::PART_ENTER, rec.partition) != 0) {
            Log("Enter %s Failed", PartitionName(rec.partition));
            return -1;
        }
        for (const VFile& seg : rec.segs) {
            uint8_t p[10];
            Put32(p, uint32_t((rec.loadAddr + uint64_t(seg.firstBlock) * kBlock) / kBlock));
            Put32(p + 4, seg.blockCount);
            Put16(p + 8, seg.crc);
            const int r = Cmd(mmctag::VERIFY_BLOCKS, p, sizeof p);
            if (r != 0) {
                Log("Verify File Failed");
                // The partition is left before the failure is returned, so that the card is not
                // kept switched to it.
                if (rec.partition != 0) Cmd(mmctag::PART_LEAVE, nullptr, 0);
                return r;
            }
            Progress(0, rec.segCount);
        }
        Log("Verify File Pass");
        if (rec.partition != 0 && Cmd(mmctag::PART_LEAVE, nullptr, 0) != 0) {
            Log("Exit %s Failed", PartitionName(rec.partition));
            return -1;
        }
    }
    return 0;
}

// ProgramPackage computes no CRC, so the value sent here is the one the package's segment already
// carries.
int CMakeDetail::VerifyPackage()
{
    for (const DunmerePartition& p : m_package.Partitions()) {
        if (p.segs.empty()) continue;
        Log("Verifying File: %s", p.name.c_str());
        if (p.index != 0) CmdU32(mmctag::PART_ENTER, p.index);
        for (const DunmereSegment& s : p.segs) {
            uint8_t b[10];
            Put32(b, uint32_t((p.startAddr + uint64_t(s.cardBlock) * kBlock) / kBlock));
            Put32(b + 4, s.blockCount);
            Put16(b + 8, s.crc);
            const int r = Cmd(mmctag::VERIFY_BLOCKS, b, sizeof b);
            if (r != 0) return r;
            Progress(1, p.entryCount);
        }
        if (p.index != 0) Cmd(mmctag::PART_LEAVE, nullptr, 0);
    }
    return 0;
}
