// The SNC progress file and the SER text export of CMultiChipSN.
//
// SNC file, little-endian, texts zero-terminated:
//   u32 CRC-32 of the mode section
//   mode section: u32 start, u32 total, chip name, generator name, u32 L, L blob bytes
//   u32 CRC-32 of the break-point section   (the break-point offset)
//   break-point section: u32 program index, u32 k, k x u32 queued indexes
// Every write replaces the whole file: a temporary file beside it, flushed
// to the disk, renamed over the old one, and the folder flushed, so that a
// crash at any point leaves either the old or the new file.
#include "CMultiChipSN.h"
#include "CSNRecord.h"
#include "DurableFile.h"

#include "common/CQJException.h"
#include "common/CSerial.h"
#include "common/Checksum.h"
#include "common/RemoteOutput.h"
#include "common/platform/MsgBoxHook.h"
#include "project/CChipSN.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {
constexpr uint64_t kMaxSNCFile = 256ull << 20;

void Put32(std::vector<uint8_t>& out, uint32_t v)
{
    for (int i = 0; i < 4; ++i) out.push_back(uint8_t(v >> (8 * i)));
}

void PutText(std::vector<uint8_t>& out, const CString& text)
{
    out.insert(out.end(), text.GetString(), text.GetString() + text.GetLength());
    out.push_back(0);
}

std::string Native(const CString& path)
{
    std::string s = path.str();
    for (char& c : s)
        if (c == '\\') c = '/';
    return s;
}

// Reads a zero-terminated text of the local code page through the stream;
// a text without its zero throws the stream's exception.
CString TakeText(CSerial& in)
{
    CString text;
    in >> text;
    return text;
}

// The range a converted legacy record numbers.
constexpr uint32_t kLegacyStart = 1;
constexpr uint32_t kLegacyTotal = 99999999;

// What a legacy record converts to: the generator and its settings blob;
// false for a mode that converts to none.
bool LegacyGenerator(const CChipSN& legacy, CString& generator, std::vector<uint8_t>& blob)
{
    blob.clear();
    if (legacy.m_mode == 1) {
        generator = "SNStep";
        blob.push_back(1);
        for (int i = 0; i < 8; ++i) blob.push_back(uint8_t(legacy.m_start >> (8 * i)));
        for (uint32_t w : legacy.m_words) Put32(blob, w);
        PutText(blob, legacy.m_text);
        Put32(blob, legacy.m_last);
        return true;
    }
    if (legacy.m_mode == 2) {
        generator = "SNFile";
        PutText(blob, legacy.m_text1);
        blob.insert(blob.end(), 3, 0);
        return true;
    }
    return false;
}

// CRC-A followed by the mode section.
std::vector<uint8_t> ModeSection(uint32_t start, uint32_t total, const CString& chip, const CString& generator,
                                 const uint8_t* blob, uint32_t length)
{
    std::vector<uint8_t> section;
    Put32(section, start);
    Put32(section, total);
    PutText(section, chip);
    PutText(section, generator);
    Put32(section, length);
    if (length) section.insert(section.end(), blob, blob + length);
    std::vector<uint8_t> out;
    Put32(out, Crc32Stream(section.data(), uint32_t(section.size())));
    out.insert(out.end(), section.begin(), section.end());
    return out;
}

// The chip name as the context keeps it.
CString ChipNameCut(const CString& name)
{
    return CString(name.str().substr(0, size_t(CMultiChipSN::kMaxChipName)));
}

// How reading an SNC file's bytes ended.
enum class SNCRead { kOk, kNotOpened, kTooLarge, kShort };

// The whole file at path, kMaxSNCFile bytes at most. kNotOpened leaves the
// open's errno.
SNCRead ReadSNCBytes(const CString& path, std::vector<uint8_t>& bytes)
{
    std::ifstream file(Native(path), std::ios::binary);
    if (!file) return SNCRead::kNotOpened;
    file.seekg(0, std::ios::end);
    const std::streamoff size = file.tellg();
    file.seekg(0);
    if (size < 0 || uint64_t(size) > kMaxSNCFile) return SNCRead::kTooLarge;
    bytes.assign(static_cast<size_t>(size), 0);
    if (size && !file.read(reinterpret_cast<char*>(bytes.data()), size)) return SNCRead::kShort;
    return SNCRead::kOk;
}

enum class SNCDamage { kNone, kShort, kModeCrc, kBpCrc };

// An SNC file's bytes taken apart; nothing is trusted before `damage` says
// kNone.
struct SNCImage {
    uint32_t start = 0, total = 0, crcB = 0, programIndex = 0, bpCalc = 0;
    CString chip, generator;
    std::vector<uint8_t> blob;
    std::vector<uint8_t> mode;   // CRC-A and the mode section
    std::vector<uint32_t> queue;
    SNCDamage damage = SNCDamage::kNone;
};

SNCImage ParseSNC(const std::vector<uint8_t>& bytes)
{
    SNCImage image;
    try {
        CSerial in(bytes.data(), uint32_t(bytes.size()));
        uint32_t crcA = 0, blobLength = 0, k = 0;
        in >> crcA;
        const uint32_t before = in.GetLength();
        in >> image.start >> image.total;
        image.chip = TakeText(in);
        image.generator = TakeText(in);
        in >> blobLength;
        if (blobLength > in.GetLength()) throw CQJException();
        image.blob.resize(blobLength);
        if (blobLength) in.SerialOutBuff(blobLength, image.blob.data());
        const uint32_t modeLength = before - in.GetLength();
        image.mode.assign(bytes.begin(), bytes.begin() + 4 + modeLength);
        if (Crc32Stream(bytes.data() + 4, modeLength) != crcA) {
            image.damage = SNCDamage::kModeCrc;
            return image;
        }
        in >> image.crcB >> image.programIndex >> k;
        if (uint64_t(k) * 4 > in.GetLength()) throw CQJException();
        image.queue.resize(k);
        in.SerialOutValues(k, image.queue.data());
        std::vector<uint8_t> section;
        Put32(section, image.programIndex);
        Put32(section, k);
        for (uint32_t v : image.queue) Put32(section, v);
        image.bpCalc = Crc32Stream(section.data(), uint32_t(section.size()));
        if (image.bpCalc != image.crcB) image.damage = SNCDamage::kBpCrc;
    } catch (const CQJException&) {
        image.damage = SNCDamage::kShort;
        return image;
    }
    if (image.damage == SNCDamage::kNone && uint64_t(image.start) + image.total > UINT32_MAX)
        image.damage = SNCDamage::kShort;
    return image;
}
} // namespace

bool CMultiChipSN::NamesFile(const CString& path) { return !path.IsEmpty() && path != "Project"; }

std::vector<uint8_t> CMultiChipSN::BreakPointSection() const
{
    std::vector<uint8_t> section;
    Put32(section, m_programIndex);
    Put32(section, uint32_t(m_reuse.size()));
    for (uint32_t v : m_reuse) Put32(section, v);
    std::vector<uint8_t> out;
    Put32(out, Crc32Stream(section.data(), uint32_t(section.size())));
    out.insert(out.end(), section.begin(), section.end());
    return out;
}

bool CMultiChipSN::WriteSNCFile(const CString& path, bool unchangedOk)
{
    std::vector<uint8_t> bytes = m_modeSection;
    const std::vector<uint8_t> bp = BreakPointSection();
    bytes.insert(bytes.end(), bp.begin(), bp.end());
    // A job whose chips all passed leaves the break point as the write
    // before it (numbers taken) put it on the disk.
    if (unchangedOk && bytes == m_written) return true;
    m_written.clear();
    const int err = WriteFileDurable(Native(path), bytes);
    if (err) {
        PrintLog(2, "Save File Error Name=%s, ErrMsg=%s", path.GetString(), std::strerror(err));
        return false;
    }
    m_breakPointOffset = uint32_t(m_modeSection.size());
    m_written = std::move(bytes);
    return true;
}

int CMultiChipSN::SaveSNCFile(const CString& path)
{
    std::lock_guard<std::recursive_mutex> l(m_lock);
    // Saved into the project while the progress of the project's legacy
    // record is kept in its own file: break points must go on to that file,
    // or the next load of the record would go on from a break point behind
    // the numbers taken since and hand them out again. The file keeps the
    // mode section the record converts to (another one would make the next
    // load start the record anew from index 1); a named file is the
    // operator's choice of a new progress file.
    const bool keepLegacyFile = !NamesFile(path) && !m_legacyFile.IsEmpty() && m_sncPath == m_legacyFile;
    if (!keepLegacyFile) m_sncPath = path;
    m_written.clear();
    const uint8_t* blob = nullptr;
    uint32_t length = 0;
    if (m_generator != "Disable") {
        if (SaveSNGerCtrlsValue() == 0) {
            PrintLog(2, "Get SN config buffer failed");
            return 0;
        }
        if (!m_ctx.Blob) {
            PrintLog(2, "SN config buffer is empty, Please check first");
            return 0;
        }
        if (m_ctx.Length > m_ctx.Capacity) {
            PrintLog(2, "SN config buffer used=%d > size=%d, Please check first", int(m_ctx.Length),
                     int(m_ctx.Capacity));
            return 0;
        }
        blob = m_ctx.Blob;
        length = m_ctx.Length;
    }
    if (keepLegacyFile) {
        PrintLog(0, "SN config is saved in the project, its break points are still saved in SNC File %s",
                 m_sncPath.GetString());
        return 1;
    }
    m_modeSection = ModeSection(m_ctx.Start, m_ctx.Total, GetChipName(), m_generator, blob, length);
    if (!NamesFile(path)) {
        m_breakPointOffset = 0;
        return 1;
    }
    return WriteSNCFile(path) ? 1 : 0;
}

int CMultiChipSN::SaveBreakPoint()
{
    std::lock_guard<std::recursive_mutex> l(m_lock);
    if (m_generator == "Disable") return 1;
    if (!NamesFile(m_sncPath)) return 1;
    if (m_modeSection.empty()) {
        PrintLog(2, "Save File Error Name=%s, ErrMsg=%s", m_sncPath.GetString(), "no configuration saved");
        return 0;
    }
    return WriteSNCFile(m_sncPath, true) ? 1 : 0;
}

int CMultiChipSN::CreateSNCFile(const CString& path, const CChipSN& legacy, const CString& chipName)
{
    CString generator;
    std::vector<uint8_t> blob;
    if (!LegacyGenerator(legacy, generator, blob)) {
        PrintLog(2, "Save File Error Name=%s, ErrMsg=%s", path.GetString(), "no serial-number mode to convert");
        return 0;
    }
    std::lock_guard<std::recursive_mutex> l(m_lock);
    SetChipName(chipName);
    m_ctx.Start = kLegacyStart;
    m_ctx.Total = kLegacyTotal;
    m_generator = generator;
    m_modeSection = ModeSection(m_ctx.Start, m_ctx.Total, GetChipName(), m_generator, blob.data(),
                                uint32_t(blob.size()));
    m_programIndex = 1;
    m_endIndex = m_ctx.Start + m_ctx.Total;
    m_reuse.clear();
    return WriteSNCFile(path) ? 1 : 0;
}

LegacySNCFile CMultiChipSN::MatchLegacySNCFile(const CString& path, const CChipSN& legacy, const CString& chipName)
{
    CString generator;
    std::vector<uint8_t> blob;
    if (!LegacyGenerator(legacy, generator, blob)) return LegacySNCFile::kNone;
    std::vector<uint8_t> bytes;
    const SNCRead read = ReadSNCBytes(path, bytes);
    if (read == SNCRead::kNotOpened) {
        struct stat st {};
        return ::stat(Native(path).c_str(), &st) != 0 && errno == ENOENT ? LegacySNCFile::kNone
                                                                          : LegacySNCFile::kDamaged;
    }
    if (read != SNCRead::kOk) return LegacySNCFile::kDamaged;
    const SNCImage image = ParseSNC(bytes);
    if (image.damage != SNCDamage::kNone) return LegacySNCFile::kDamaged;
    const std::vector<uint8_t> want =
        ModeSection(kLegacyStart, kLegacyTotal, ChipNameCut(chipName), generator, blob.data(), uint32_t(blob.size()));
    return image.mode == want ? LegacySNCFile::kSame : LegacySNCFile::kChanged;
}

int CMultiChipSN::LoadSNCFile(const CString& path) { return LoadSNCFile(path, m_askOnReuse); }

int CMultiChipSN::LoadLegacySNCFile(const CString& path)
{
    if (path.IsEmpty() || LoadSNCFile(path) != 1) return 0;
    std::lock_guard<std::recursive_mutex> l(m_lock);
    m_legacyFile = path;
    return 1;
}

int CMultiChipSN::LoadSNCFile(const CString& path, bool mayAsk)
{
    if (path.IsEmpty()) {
        std::lock_guard<std::recursive_mutex> l(m_lock);
        m_sncPath.Empty();
        return 1;
    }
    std::vector<uint8_t> bytes;
    const SNCRead read = ReadSNCBytes(path, bytes);
    if (read == SNCRead::kNotOpened) {
        PrintLog(2, "Read File Error Name=%s, ErrMsg=%s", path.GetString(), std::strerror(errno));
        return 0;
    }
    PrintLog(0, "Load snc file: %s", path.GetString());
    if (read == SNCRead::kTooLarge) {
        PrintLog(2, "Memory alloc failed for reading snc file");
        return 0;
    }
    if (read == SNCRead::kShort) {
        PrintLog(2, "Read snc file failed");
        return 0;
    }

    // Everything is read into locals first: a damaged file changes nothing
    // but clearing the host.
    SNCImage image = ParseSNC(bytes);
    const uint32_t k = uint32_t(image.queue.size());

    std::unique_lock<std::recursive_mutex> l(m_lock);
    ClearSNConfig();
    switch (image.damage) {
    case SNCDamage::kShort: PrintLog(2, "Read snc file failed"); return 0;
    case SNCDamage::kModeCrc: PrintLog(2, "SNC file SNMode checksum compare error"); return 0;
    case SNCDamage::kBpCrc:
        PrintLog(2, "SNC file breakpoint checksum compare error，CRCInFile:0x%X, CRCCalc:0x%X", image.crcB,
                 image.bpCalc);
        l.unlock();
        if (GetServerMode() == 0) MsgBox(MB_OK, "SNC file breakpoint checksum compare error, load form file failed");
        return 0;
    case SNCDamage::kNone: break;
    }
    m_generator = image.generator;
    if (!image.blob.empty() && SetSettingsBlob(image.blob.data(), uint32_t(image.blob.size())) == 0) return 0;
    SetChipName(image.chip);
    m_ctx.Start = image.start;
    m_ctx.Total = image.total;
    m_modeSection = std::move(image.mode);
    m_breakPointOffset = uint32_t(m_modeSection.size());
    m_programIndex = image.programIndex;
    m_endIndex = image.start + image.total;
    const CString generator = image.generator;
    const uint32_t programIndex = image.programIndex;
    const std::vector<uint32_t>& queue = image.queue;
    l.unlock();

    bool restore = false;
    if (generator == "SNDirFiles" && k > 0) {
        PrintLog(1, "It's under SNDirFiles mode, File map will be reconstructed, Reuse queue should be dropped");
        PrintLog(1, "Program index reset %d to 1", int(programIndex));
        l.lock();
        m_programIndex = 1;
        l.unlock();
    } else if (k > 0) {
        const char* question = "There are %d SN remained to be programmed in the SNC file, Do you want to try "
                               "program those SN again?";
        PrintLog(1, question, int(k));
        restore = true;
        // The question is asked without the lock: the operator may take his
        // time, and the site workers must not wait for him.
        if (mayAsk && GetServerMode() == 0 && MsgBox(MB_YESNO, question, int(k)) == IDNO) restore = false;
        if (restore) {
            PrintLog(1, "The SN in the reuse queue will be programmed again");
        } else {
            PrintLog(1, "The SN in the reuse queue are dropped");
        }
    }
    l.lock();
    if (restore) {
        CString line = "The program index in reuse queue are: ";
        for (uint32_t v : queue) {
            // Each index once, and only indexes handed out before the break
            // point: anything else would go out twice.
            bool seen = v >= m_programIndex || v < m_ctx.Start;
            for (uint32_t q : m_reuse) seen = seen || q == v;
            if (seen) continue;
            m_reuse.push_back(v);
            CString item;
            item.Format("[%d] ", int(v));
            line += item;
        }
        PrintLog(0, "%s", line.GetString());
    }
    m_sncPath = path;
    return 1;
}

int CMultiChipSN::SaveSERFile(const CString& path)
{
    if (!m_fn.query) {
        PrintLog(2, "Save File Error Name=%s, ErrMsg=%s", path.GetString(), "no SN generator loaded");
        return 0;
    }
    std::string text;
    text += ";This file is created by SN generator automatically\r\n";
    text += ";Please don't modify it manually\r\n";
    text += ";==================================================\r\n\r\n";
    text += "[Chip Info]\r\n";
    text += "ChipName:" + GetChipName().str() + "\r\n";
    text += "ByteMode:BE\r\n";
    text += "DataMode:Data\r\n\r\n\r\n";
    text += ";<label><address1><size1><data1>,<address2><size2><data2>,...\r\n";
    text += "[SN Info]\r\n";
    char buf[64];
    for (uint32_t i = 0; i < m_ctx.Total; ++i) {
        CSerial record;
        if (QuerySN(m_ctx.Start + i, record) <= 0) {
            PrintLog(2, "Save File Error Name=%s, ErrMsg=SN Index=%u gives no serial number", path.GetString(),
                     m_ctx.Start + i);
            return 0;
        }
        CSNRecord groups;
        if (!groups.Read(record.GetData(), record.GetLength())) {
            PrintLog(2, "Save File Error Name=%s, ErrMsg=SN Index=%u has a damaged record", path.GetString(),
                     m_ctx.Start + i);
            return 0;
        }
        std::snprintf(buf, sizeof buf, "<L:%08d>", int(i + 1));
        text += buf;
        text += groups.SERText();
        text += "\r\n";
    }
    text += "END\r\n";
    const int err = WriteFileDurable(Native(path), std::vector<uint8_t>(text.begin(), text.end()));
    if (err) {
        PrintLog(2, "Save File Error Name=%s, ErrMsg=%s", path.GetString(), std::strerror(err));
        return 0;
    }
    return 1;
}
