// The eMMC image file of a made card: a 32-byte header, a directory of nine
// sections and the sections (chip, segments, device configuration, file
// records, card information, descriptor, partition sums), each with its
// CRC-16. Written to a private temporary file beside the target and renamed
// over it, so that a failed write never leaves a partial image.
#include "CMakeDetail.h"

#include "common/Checksum.h"
#include "common/platform/LeBytes.h"
#include "common/platform/MsgBoxHook.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstring>
#include <ctime>
#include <random>

using namespace mmc;

namespace {

// Numbers go out byte by byte, low byte first, so U32(0x01020304) appends 04 03 02 01 whatever the
// host's byte order.
class Sink {
public:
    std::vector<uint8_t> b;
    void U8(uint8_t v) { b.push_back(v); }
    void U16(uint16_t v)
    {
        U8(uint8_t(v));
        U8(uint8_t(v >> 8));
    }
    void U32(uint32_t v)
    {
        for (int i = 0; i < 4; ++i) U8(uint8_t(v >> (8 * i)));
    }
    void U64(uint64_t v)
    {
        for (int i = 0; i < 8; ++i) U8(uint8_t(v >> (8 * i)));
    }
    void Text(const std::string& s)
    {
        b.insert(b.end(), s.begin(), s.end());
        U8(0);
    }
    void Bytes(const uint8_t* p, size_t n) { b.insert(b.end(), p, p + n); }
    void Zeros(size_t n) { b.insert(b.end(), n, 0); }
};

// An entry is 28 bytes long. The first block is a separate argument because section 2 counts it
// from the start of the partition and section 5 from the start of the file.
void SegmentEntry(Sink& s, const VFile& v, uint32_t first, uint32_t partition)
{
    s.U32(first);
    s.U32(v.blockCount);
    s.U16(v.feature);
    s.U16(v.flag);
    s.U16(v.crc);
    s.U16(0);
    s.U64(v.fileBlockPos);
    s.Zeros(3);
    s.U8(uint8_t(partition));
}

} // namespace

std::vector<uint8_t> CMakeDetail::BuildImage(const uint8_t random[19]) const
{
    uint8_t header[32] = {'M', 'I', 'F', 0};
    Put32(header + 4, 9);
    Put16(header + 8, 0x3130);
    memcpy(header + 10, random, 8);
    header[18] = 2;
    memcpy(header + 19, random + 8, 11);
    // Covers the first 30 bytes and fills the last two, so it comes after all other header fields.
    Put16(header + 30, Crc16Update(0, header, 30));

    const std::vector<MakeFileRecord>& records = m_platform == PLATFORM_PACKAGE ? m_package.Records() : m_records;
    // Section numbers serve as indexes, which leaves sec[0] unused.
    Sink sec[10];
    sec[1].Text(m_chip.name);
    sec[1].Text(m_chip.type);
    sec[1].Text(m_chip.pack);
    sec[1].Text(m_chip.manu);
    sec[1].Text(m_chip.adapter);
    sec[1].U32(m_chip.version);
    sec[1].U32(m_chip.chipID);
    sec[1].U32(m_chip.skbID);
    uint32_t total = 0;
    for (const MakeFileRecord& r : records) total += uint32_t(r.segs.size());
    sec[2].U32(total);
    for (const MakeFileRecord& r : records)
        for (const VFile& v : r.segs) SegmentEntry(sec[2], v, uint32_t(r.loadAddr / kBlock) + v.firstBlock, r.partition);
    // The device configuration this library carries is all zero.
    sec[3].Zeros(211);
    sec[4].U8(1);
    sec[4].U32(0);
    for (int k = 0; k < 32; ++k) sec[4].U8(uint8_t(0 ^ ~header[10 + k % 8]));
    sec[5].U32(uint32_t(records.size()));
    for (const MakeFileRecord& r : records) {
        sec[5].Text(r.path);
        sec[5].U32(r.partition);
        sec[5].U32(r.flag);
        sec[5].U64(r.loadAddr);
        sec[5].U64(r.size);
        sec[5].U64(r.endAddr);
        sec[5].U32(r.checksum);
        sec[5].U32(uint32_t(r.segs.size()));
        sec[5].U32(r.totalBlocks);
        for (const VFile& v : r.segs) SegmentEntry(sec[5], v, v.firstBlock, r.partition);
    }
    sec[6].Bytes(m_cardInfo, sizeof m_cardInfo);
    sec[7].Zeros(211 + 512);
    std::string descriptor = "{\"Format\":\"Bin\"}";
    if (m_platform == PLATFORM_PACKAGE) m_package.GetDescriptor(descriptor);
    sec[8].Text(descriptor);
    for (const PartitionSumRow& row : m_sums) {
        sec[9].U8(row.index);
        sec[9].U8(row.used);
        sec[9].U8(0);
        sec[9].U32(row.sum);
    }

    Sink out;
    out.Bytes(header, sizeof header);
    // The header and nine 16-byte directory entries take 176 bytes, a multiple of 16, and section
    // lengths are rounded up to 16, so each section starts on such a boundary. A section of 211
    // bytes takes 224, while its recorded size and CRC leave out the padding.
    uint32_t offset = 32 + 9 * 16;
    std::vector<uint32_t> offsets(10);
    for (int id = 1; id <= 9; ++id) {
        const uint32_t size = uint32_t(sec[id].b.size());
        const uint32_t aligned = (size + 15) / 16 * 16;
        out.U16(uint16_t(id));
        out.U32(offset);
        out.U32(aligned);
        out.U32(size);
        out.U16(Crc16Update(0, sec[id].b.data(), size));
        offsets[size_t(id)] = offset;
        offset += aligned;
    }
    // Grows the image to its full length at once; the zeros put here remain as the padding between
    // sections.
    out.b.resize(offset, 0);
    for (int id = 1; id <= 9; ++id) memcpy(out.b.data() + offsets[size_t(id)], sec[id].b.data(), sec[id].b.size());
    return out.b;
}

bool CMakeDetail::WriteImageFile()
{
    m_imageWritten = false;
    // Both runs of the generator start from the same time seed, as the
    // image's readers expect.
    std::minstd_rand gen(uint32_t(time(nullptr)));
    uint8_t random[19];
    for (int i = 0; i < 11; ++i) random[8 + i] = uint8_t(gen());
    // A second run from the same seed would give these same eight bytes, so they are copied from
    // the first.
    memcpy(random, random + 8, 8);
    const std::vector<uint8_t> bytes = BuildImage(random);

    const std::string target = MmcLocalPath(m_imagePath);
    // The temporary file sits in the target's folder, so the rename stays within one file system
    // and replaces the target in one step.
    std::string temp = target + ".XXXXXX";
    const int fd = mkstemp(temp.data());   // 0600: the image carries the card's key material
    if (fd < 0) {
        ShowMessageBox("Sorry,Create file error", "MmcBuilder", MB_OK | MB_ICONERROR);
        return false;
    }
    bool ok = true;
    size_t done = 0;
    while (ok && done < bytes.size()) {
        // write may take fewer bytes than asked, so the loop goes on from what was accepted.
        const ssize_t w = write(fd, bytes.data() + done, bytes.size() - done);
        if (w <= 0) ok = false;
        else done += size_t(w);
    }
    // The data has to reach the disk before the rename, or a crash could leave the target's name
    // on an unfinished file.
    ok = ok && fsync(fd) == 0;
    // close stands first in the expression so that the descriptor is closed after a failed write
    // too.
    ok = (close(fd) == 0) && ok;
    ok = ok && rename(temp.c_str(), target.c_str()) == 0;
    if (!ok) {
        unlink(temp.c_str());
        Log("Save file failed: %s", m_imagePath.c_str());
        return false;
    }
    Log("Save file successfully: %s", m_imagePath.c_str());
    m_imageWritten = true;
    return true;
}

// Opens the card once more, as MakeMcard has closed it, and asks for the card information again,
// so that section 6 is filled from an answer given after programming.
int CMakeDetail::SaveImage()
{
    m_imageWritten = false;
    if (m_imagePath.empty()) {
        Log("Image file is not necessary to be save");
        return 0;
    }
    int r = CmdU32(mmctag::CARD_INIT, m_set.makePos);
    if (r != 0) return r;
    r = Cmd(mmctag::CARD_INFO, nullptr, 0);
    if (r == 0) WriteImageFile();
    Cmd(mmctag::CARD_CLOSE, nullptr, 0);
    return r;
}
