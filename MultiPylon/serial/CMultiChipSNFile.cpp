// The SNC progress file and the SER text export of CMultiChipSN.
//
// SNC file, little-endian, texts zero-terminated:
//   u32 CRC-32 of the mode section
//   mode section: u32 start, u32 total, chip name, generator name, u32 L, L blob bytes
//   u32 CRC-32 of the break-point section   (the break-point offset)
//   break-point section: u32 program index, u32 k, k x u32 queued indexes
// Every write replaces the whole file: a temporary file beside it, flushed
// to the disk, renamed over the old one, and the folder flushed, so that a
// crash at any point leaves either the old or the new file. The hold of a
// file (CSNCFileLock) lies on its companion, which the renames leave alone.
//
// A break point is whole when its program index lies in start..start+total
// (start+total: every number given out) and each queued index was given
// out before it: a file that says otherwise does not tell which numbers
// may be on chips already, and is refused like one failing its checksums.
// Queued indexes below start (the range moved past them) are dropped.
#include "CMultiChipSN.h"
#include "CSNRecord.h"
#include "DurableFile.h"

#include "common/CQJException.h"
#include "common/CSerial.h"
#include "common/Checksum.h"
#include "common/PathText.h"
#include "common/RemoteOutput.h"
#include "common/ShownText.h"
#include "common/platform/MsgBoxHook.h"
#include "project/CChipSN.h"

#include <algorithm>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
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

enum class SNCDamage {
    kNone,
    kShort,
    kModeCrc,
    kBpCrc,
    kRange,   // the program index outside start..start+total
    kQueue,   // a queued index at or beyond the program index
};

// An SNC file's bytes taken apart; nothing is trusted before `damage` says
// kNone.
struct SNCImage {
    uint32_t start = 0, total = 0, crcB = 0, programIndex = 0, bpCalc = 0;
    CString chip, generator;
    std::vector<uint8_t> blob;
    std::vector<uint8_t> mode;   // CRC-A and the mode section
    std::vector<uint32_t> queue;
    uint32_t beyond = 0;   // kQueue: the first queued index at or beyond the program index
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
    if (image.damage != SNCDamage::kNone) return image;
    const uint64_t end = uint64_t(image.start) + image.total;
    if (end > UINT32_MAX) {
        image.damage = SNCDamage::kShort;
    } else if (image.programIndex < image.start || image.programIndex > end) {
        image.damage = SNCDamage::kRange;
    } else {
        for (uint32_t v : image.queue) {
            if (v < image.programIndex) continue;
            image.beyond = v;
            image.damage = SNCDamage::kQueue;
            break;
        }
    }
    return image;
}

// Whether no file lies at path: the name, or a folder on its way, is not
// there, or the name is too long to be one; err receives why. A file that
// is there but cannot be opened may hold progress, and is not taken for
// none.
bool NoFileAt(const std::string& native, int& err)
{
    struct stat st {};
    if (::stat(native.c_str(), &st) == 0) return false;
    err = errno;
    return err == ENOENT || err == ENOTDIR || err == ENAMETOOLONG;
}

// The end of the range a mode section (CRC-A first) numbers: start + total.
uint64_t RangeEnd(const std::vector<uint8_t>& mode)
{
    if (mode.size() < 12) return 0;
    auto u32 = [&mode](size_t at) {
        return uint32_t(mode[at]) | uint32_t(mode[at + 1]) << 8 | uint32_t(mode[at + 2]) << 16 |
               uint32_t(mode[at + 3]) << 24;
    };
    return uint64_t(u32(4)) + u32(8);
}

// CRC-B followed by the break-point section of an index and its queue.
std::vector<uint8_t> BreakPointBytes(uint32_t index, const std::vector<uint32_t>& queue)
{
    std::vector<uint8_t> section;
    Put32(section, index);
    Put32(section, uint32_t(queue.size()));
    for (uint32_t v : queue) Put32(section, v);
    std::vector<uint8_t> out;
    Put32(out, Crc32Stream(section.data(), uint32_t(section.size())));
    out.insert(out.end(), section.begin(), section.end());
    return out;
}

// The name a legacy record's file has: the digest of its mode section.
CString DigestName(const std::vector<uint8_t>& mode)
{
    uint8_t digest[32] = {};
    if (Sha256Standard(mode.data(), mode.size(), digest) != 0) return CString();
    CString name;
    BytesToHexString(digest, 8, name);
    return name + "_SNAuto.snc";
}

std::string BaseName(const CString& path)
{
    const std::string s = Native(path);
    const size_t at = s.rfind('/');
    return at == std::string::npos ? s : s.substr(at + 1);
}

// Whether two paths name one file, however they are written.
bool SamePath(const CString& a, const CString& b)
{
    std::error_code ea, eb;
    const std::filesystem::path pa = std::filesystem::weakly_canonical(Native(a), ea);
    const std::filesystem::path pb = std::filesystem::weakly_canonical(Native(b), eb);
    return !ea && !eb ? pa == pb : Native(a) == Native(b);
}

// The file's whole bytes and their parts, as the load and the match read it.
SNCImage ReadSNCImage(const CString& path, SNCRead& read)
{
    std::vector<uint8_t> bytes;
    read = ReadSNCBytes(path, bytes);
    return read == SNCRead::kOk ? ParseSNC(bytes) : SNCImage();
}

// The mode section a legacy record converts to, with the generator; false
// for a record that converts to none.
bool LegacyModeSection(const CChipSN& legacy, const CString& chipName, std::vector<uint8_t>& mode)
{
    CString generator;
    std::vector<uint8_t> blob;
    if (!LegacyGenerator(legacy, generator, blob)) return false;
    mode = ModeSection(kLegacyStart, kLegacyTotal, ChipNameCut(chipName), generator, blob.data(),
                       uint32_t(blob.size()));
    return true;
}
} // namespace

bool CMultiChipSN::NamesFile(const CString& path) { return !path.IsEmpty() && path != "Project"; }

void CMultiChipSN::BreakPointOf(const std::vector<uint8_t>& mode, uint32_t& index, std::vector<uint32_t>& queue) const
{
    // A program index the dialog set beyond the end gives no number more
    // than the end does: the file says the end of its own range, which its
    // load takes as a break point (beyond it, as damage), with the queued
    // indexes below it. The file of a legacy record keeps its range, whatever
    // range the host numbers now, so that its break point never falls behind
    // a number given out.
    index = uint32_t(std::min<uint64_t>(m_programIndex, RangeEnd(mode)));
    queue.clear();
    for (uint32_t v : m_reuse)
        if (v < index) queue.push_back(v);
}

std::vector<uint8_t> CMultiChipSN::BreakPointSection(const std::vector<uint8_t>& mode) const
{
    uint32_t index = 0;
    std::vector<uint32_t> queue;
    BreakPointOf(mode, index, queue);
    return BreakPointBytes(index, queue);
}

bool CMultiChipSN::WriteSNCFile(const CString& path, const std::vector<uint8_t>& mode, const std::vector<uint8_t>& bp,
                                std::vector<uint8_t>& written, bool unchangedOk)
{
    std::vector<uint8_t> bytes = mode;
    bytes.insert(bytes.end(), bp.begin(), bp.end());
    // A job whose chips all passed leaves the break point as the write
    // before it (numbers taken) put it on the disk.
    if (unchangedOk && bytes == written) return true;
    written.clear();
    const int err = WriteFileDurable(Native(path), bytes);
    if (err) {
        PrintLog(2, "Save File Error Name=%s, ErrMsg=%s", path.GetString(), std::strerror(err));
        return false;
    }
    written = std::move(bytes);
    return true;
}

bool CMultiChipSN::WriteSNCFile(const CString& path, bool unchangedOk)
{
    // The record's own file, issued from: what it holds is the record's
    // progress.
    const bool recordFile = !m_legacyFile.IsEmpty() && path == m_legacyFile && m_modeSection == m_legacyMode;
    if (recordFile) {
        if (!WriteRecordFile(unchangedOk)) return false;
    } else if (!WriteSNCFile(path, m_modeSection, BreakPointSection(m_modeSection), m_written, unchangedOk)) {
        return false;
    }
    m_breakPointOffset = uint32_t(m_modeSection.size());
    return true;
}

std::vector<uint8_t> CMultiChipSN::RecordBreakPointSection()
{
    if (m_legacySame) {
        BreakPointOf(m_legacyMode, m_legacyIndex, m_legacyQueue);
        return BreakPointBytes(m_legacyIndex, m_legacyQueue);
    }
    // Other settings: an index they gave out may have given a number the
    // record gives at that index (a changed write address leaves every
    // number as it is), so the file never goes back behind one, and keeps
    // only the queued indexes the host has not given out since (a later
    // load skips numbers rather than give one twice).
    const uint32_t index = uint32_t(std::min<uint64_t>(m_programIndex, RangeEnd(m_legacyMode)));
    m_legacyIndex = std::max(m_legacyIndex, index);
    std::vector<uint32_t> queue;
    for (uint32_t v : m_legacyQueue)
        if (std::find(m_reuse.begin(), m_reuse.end(), v) != m_reuse.end()) queue.push_back(v);
    m_legacyQueue = std::move(queue);
    return BreakPointBytes(m_legacyIndex, m_legacyQueue);
}

bool CMultiChipSN::WriteRecordFile(bool unchangedOk)
{
    std::vector<uint8_t>& written = m_legacyLock.Held() ? m_legacyWritten : m_written;
    return WriteSNCFile(m_legacyFile, m_legacyMode, RecordBreakPointSection(), written, unchangedOk);
}

void CMultiChipSN::TakeAsRecordFile(const CString& path)
{
    std::lock_guard<std::recursive_mutex> l(m_lock);
    if (m_legacyFile != path)
        PrintLog(0, "SNC File %s keeps the SN progress of the project's SN config: programming goes on from index %u, with %u SN of its reuse queue",
                 path.GetString(), m_programIndex, uint32_t(m_reuse.size()));
    m_legacyFile = path;
    m_legacyMode = m_modeSection;
    m_legacyGenerator = m_generator;
    m_legacyBlob.assign(m_ctx.Blob, m_ctx.Blob + (m_ctx.Blob ? m_ctx.Length : 0));
    m_legacyOwnBlob.clear();
    m_legacyOwnKnown = false;
    m_legacyLock.Release();
    m_legacyWritten.clear();
    // The load's break point: the queue as the load restored it (dropped
    // ones are never given out again).
    m_legacySame = true;
    m_legacyIndex = m_programIndex;
    m_legacyQueue.assign(m_reuse.begin(), m_reuse.end());
}

bool CMultiChipSN::GivesRecordNumbers() const
{
    std::lock_guard<std::recursive_mutex> l(m_lock);
    if (m_legacyFile.IsEmpty() || m_generator != m_legacyGenerator) return false;
    // Start, total, index to program and chip name may differ: an index
    // gives the same number whatever they are.
    auto is = [this](const std::vector<uint8_t>& blob) {
        return m_ctx.Length == blob.size() &&
               (blob.empty() || (m_ctx.Blob && std::memcmp(m_ctx.Blob, blob.data(), blob.size()) == 0));
    };
    return is(m_legacyBlob) || (m_legacyOwnKnown && is(m_legacyOwnBlob));
}

bool CMultiChipSN::FollowsRecordFile() const
{
    std::lock_guard<std::recursive_mutex> l(m_lock);
    return !m_legacyFile.IsEmpty() && (m_legacyLock.Held() || (m_sncPath == m_legacyFile && m_fileLock.Held()));
}

CString CMultiChipSN::GetRecordSNCPath() const
{
    std::lock_guard<std::recursive_mutex> l(m_lock);
    return FollowsRecordFile() ? m_legacyFile : CString();
}

void CMultiChipSN::IssueFromRecordFile()
{
    std::lock_guard<std::recursive_mutex> l(m_lock);
    if (!m_legacyLock.Held()) return;
    m_fileLock = std::move(m_legacyLock);
    m_sncPath = m_legacyFile;
    m_modeSection = m_legacyMode;
    m_written = std::move(m_legacyWritten);
    m_legacyWritten.clear();
    m_breakPointOffset = uint32_t(m_modeSection.size());
}

void CMultiChipSN::Refuse(const char* text, const CString& path)
{
    PrintLog(2, text, path.GetString());
    if (GetServerMode() == 0) MsgBox(MB_OK | MB_ICONERROR, text, path.GetString());
}

bool CMultiChipSN::IsRecordFile(const CString& path)
{
    SNCRead read = SNCRead::kOk;
    const SNCImage image = ReadSNCImage(path, read);
    return read == SNCRead::kOk && !image.mode.empty() && DigestName(image.mode).str() == BaseName(path);
}

CSNCFileLock CMultiChipSN::RetakeRecordFile()
{
    const CString path = [this] {
        std::lock_guard<std::recursive_mutex> l(m_lock);
        return m_legacyFile;
    }();
    bool own = false;
    CSNCFileLock hold = ClaimFile(path, own);
    if (!hold.Held()) return hold;
    SNCRead read = SNCRead::kOk;
    const SNCImage image = ReadSNCImage(path, read);
    // Gone: the next break point writes it anew.
    int err = 0;
    if (read == SNCRead::kNotOpened && NoFileAt(Native(path), err)) return hold;
    std::unique_lock<std::recursive_mutex> l(m_lock);
    if (read != SNCRead::kOk || image.damage != SNCDamage::kNone || image.mode != m_legacyMode) {
        l.unlock();
        Refuse(SHOWN_TEXT("SNC File %s, which keeps the SN progress of the project's SN config, is damaged or holds another SN config; check it, the SN config is not saved"),
               path);
        return CSNCFileLock();
    }
    // Its break point is what the host goes on from (another program may
    // have given out numbers since the host let it go).
    m_legacyIndex = image.programIndex;
    m_legacyQueue = image.queue;
    m_legacySame = false;
    return hold;
}

bool CMultiChipSN::MayGiveRecordNumbersAgain()
{
    std::unique_lock<std::recursive_mutex> l(m_lock);
    // Numbers of the record given out before would be given out again.
    if (m_legacySame || m_legacyIndex <= m_programIndex) return true;
    const char* text =
        SHOWN_TEXT("SNC File %s, which keeps the SN progress of the project's SN config, is at index %u, beyond Index to Program %u; the SN config is not saved, so that no SN is given out twice");
    const CString path = m_legacyFile;
    const uint32_t at = m_legacyIndex, index = m_programIndex;
    l.unlock();
    PrintLog(2, text, path.GetString(), at, index);
    if (GetServerMode() == 0) MsgBox(MB_OK | MB_ICONERROR, text, path.GetString(), at, index);
    return false;
}

void CMultiChipSN::GiveRecordNumbersAgain()
{
    std::lock_guard<std::recursive_mutex> l(m_lock);
    if (m_legacySame) return;
    // An index below the record's break point and not in its queue gave a
    // record number that may be on a chip: the other settings' failed
    // chips do not bring it back.
    CString line;
    for (auto it = m_reuse.begin(); it != m_reuse.end();) {
        if (*it >= m_legacyIndex || std::find(m_legacyQueue.begin(), m_legacyQueue.end(), *it) != m_legacyQueue.end()) {
            ++it;
            continue;
        }
        CString item;
        item.Format("[%u] ", *it);
        line += item;
        it = m_reuse.erase(it);
    }
    if (!line.IsEmpty())
        PrintLog(1, "The SN of the project's SN config at these program indexes may be on chips already, they are dropped from the reuse queue: %s",
                 line.GetString());
    m_legacySame = true;
    PrintLog(0, "SN config gives the numbers of the project's SN config again, SNC File %s keeps their SN progress again, from index %u",
             m_legacyFile.GetString(), m_legacyIndex);
}

CSNCFileLock CMultiChipSN::ClaimFile(const CString& path, bool& own, int* noFile)
{
    own = false;
    const std::string native = Native(path);
    // A read of a name without a file needs no hold: nothing is read, and
    // the companion would stay beside nothing for good. A file that appears
    // after this look was renamed there whole, and one this look finds
    // gets its companion before a byte of it is read, so no reader is ever
    // half-way through a file another program writes.
    if (noFile) {
        *noFile = 0;
        int err = 0;
        if (NoFileAt(native, err)) {
            *noFile = err;
            return CSNCFileLock();
        }
    }
    {
        std::lock_guard<std::recursive_mutex> l(m_lock);
        // A legacy record's file held beside the file the host issues from:
        // the host issues from the record's file alone again.
        if (m_legacyLock.Holds(native)) IssueFromRecordFile();
        if (m_fileLock.Holds(native)) {
            own = true;
            return std::move(m_fileLock);
        }
        // Kept aside for the reload of the project: handed over as a hold
        // taken now.
        for (auto it = m_keptHolds.begin(); it != m_keptHolds.end(); ++it) {
            if (!it->Holds(native)) continue;
            CSNCFileLock kept = std::move(*it);
            m_keptHolds.erase(it);
            return kept;
        }
    }
    CSNCFileLock hold;
    int err = 0;
    switch (hold.Take(native, &err)) {
    case CSNCFileLock::Result::kHeld: return hold;
    case CSNCFileLock::Result::kInUse: {
        const char* text =
            SHOWN_TEXT("SNC File %s is used by another program, which gives out its serial numbers; it can be used here once that program lets it go");
        PrintLog(2, text, path.GetString());
        if (GetServerMode() == 0) MsgBox(MB_OK | MB_ICONERROR, text, path.GetString());
        break;
    }
    case CSNCFileLock::Result::kFailed: {
        const char* text =
            SHOWN_TEXT("SNC File %s cannot be held for this program alone (%s), no serial number is given out from it");
        PrintLog(2, text, path.GetString(), std::strerror(err));
        if (GetServerMode() == 0) MsgBox(MB_OK | MB_ICONERROR, text, path.GetString(), std::strerror(err));
        break;
    }
    }
    return CSNCFileLock();
}

void CMultiChipSN::KeepHolds()
{
    std::lock_guard<std::recursive_mutex> l(m_lock);
    for (CSNCFileLock* hold : {&m_fileLock, &m_legacyLock})
        if (hold->Held()) m_keptHolds.push_back(std::move(*hold));
}

void CMultiChipSN::ReleaseKeptHolds()
{
    std::lock_guard<std::recursive_mutex> l(m_lock);
    m_keptHolds.clear();
}

int CMultiChipSN::HoldSNCFile(const CString& path)
{
    bool own = false;
    CSNCFileLock hold = ClaimFile(path, own);
    if (!hold.Held()) return 0;
    std::lock_guard<std::recursive_mutex> l(m_lock);
    // No break point may go to a file the host no longer holds.
    if (NamesFile(m_sncPath) && !hold.Holds(Native(m_sncPath))) m_sncPath.Empty();
    m_fileLock = std::move(hold);
    return 1;
}

int CMultiChipSN::SaveSNCFile(const CString& path)
{
    // The generator's settings first: a save that cannot have them changes
    // nothing.
    bool record = false, recordNumbers = false, follows = false;
    CString recordFile;
    {
        std::lock_guard<std::recursive_mutex> l(m_lock);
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
        }
        recordFile = m_legacyFile;
        record = !recordFile.IsEmpty();
        recordNumbers = record && GivesRecordNumbers();
        follows = record && FollowsRecordFile();
    }
    const bool intoRecordFile = record && NamesFile(path) && SamePath(path, recordFile);

    // The settings still give the numbers of the legacy record the host was
    // loaded from: its file keeps their progress, or the next load of the
    // record would go on from a break point behind the numbers taken since
    // and give them out again. It keeps the mode section the record
    // converts to (another one would make the next load start the record
    // anew from index 1), so a save into the project, or into the record's
    // own file, goes on issuing from it.
    if (recordNumbers && (!NamesFile(path) || intoRecordFile)) {
        CSNCFileLock hold;
        if (!follows) {
            hold = RetakeRecordFile();
            if (!hold.Held()) return 0;
        }
        if (!MayGiveRecordNumbersAgain()) return 0;
        GoOnBeyondNumbersOnChips();
        std::lock_guard<std::recursive_mutex> l(m_lock);
        GiveRecordNumbersAgain();
        if (hold.Held()) {
            m_legacyLock.Release();
            m_fileLock = std::move(hold);
            m_sncPath = m_legacyFile;
            m_modeSection = m_legacyMode;
            m_written.clear();
            m_breakPointOffset = uint32_t(m_modeSection.size());
        } else {
            IssueFromRecordFile();
        }
        if (intoRecordFile)
            PrintLog(0, "SNC File %s keeps the SN progress of the project's SN config, the SN config is saved in the project",
                     path.GetString());
        PrintLog(0, "SN config is saved in the project, its break points are still saved in SNC File %s",
                 m_sncPath.GetString());
        return 1;
    }

    CString target = path;
    if (intoRecordFile) {
        // Written with other settings, the record's file would make its next
        // load start anew from index 1.
        PrintLog(1, "SNC File %s keeps the SN progress of the project's SN config, another SN config is not saved into it: the SN config is saved in the project",
                 path.GetString());
        target = "Project";
    }
    // A named file is held before it is read or written; "Project" lets the
    // host's file go.
    CSNCFileLock hold;
    bool own = false;
    auto keep = [&] {
        if (!own) return;
        std::lock_guard<std::recursive_mutex> l(m_lock);
        m_fileLock = std::move(hold);
    };
    if (NamesFile(target)) {
        hold = ClaimFile(target, own);
        if (!hold.Held()) return 0;
        // Another record's progress: written with this configuration, that
        // record's next load would start anew from index 1.
        if (IsRecordFile(target)) {
            keep();
            Refuse(SHOWN_TEXT("SNC File %s keeps the SN progress of a project's SN config, another SN config is not saved into it; choose another file"),
                   target);
            return 0;
        }
    }
    // Saved into another file with the record's settings: the record's file
    // follows every break point beside it.
    CSNCFileLock recordHold;
    if (recordNumbers && !follows) {
        recordHold = RetakeRecordFile();
        if (!recordHold.Held()) {
            keep();
            return 0;
        }
    }
    if (recordNumbers && !MayGiveRecordNumbersAgain()) {
        keep();
        return 0;
    }
    // Saved: the break point written with it goes on beyond the numbers on
    // chips.
    GoOnBeyondNumbersOnChips();
    std::lock_guard<std::recursive_mutex> l(m_lock);
    if (recordNumbers || (record && follows)) {
        // The record's file stays held beside the file saved into.
        if (recordHold.Held()) {
            m_legacyLock = std::move(recordHold);
            m_legacyWritten.clear();
        } else if (!m_legacyLock.Held()) {
            m_legacyLock = std::move(m_fileLock);
            m_legacyWritten = std::move(m_written);
        }
    }
    if (recordNumbers) {
        GiveRecordNumbersAgain();
        PrintLog(0, "SN config is saved in SNC File %s, its break points are saved in it and in SNC File %s, which keeps the SN progress of the project's SN config",
                 target.GetString(), m_legacyFile.GetString());
    } else if (record && follows) {
        // Other numbers, which may be the record's at the same indexes (a
        // changed write address leaves every number as it is): the record's
        // file follows the program index upwards, so that a later load of
        // the project goes on beyond every index given out.
        m_legacySame = false;
        const uint32_t from = std::max<uint32_t>(
            m_legacyIndex, uint32_t(std::min<uint64_t>(m_programIndex, RangeEnd(m_legacyMode))));
        PrintLog(1, "SN generator or its settings are not the project's SN config any more: SNC File %s keeps the SN progress of the project's SN config, its break points follow Index to Program without going back, a later load of the project goes on from index %u or beyond",
                 m_legacyFile.GetString(), from);
    }
    m_sncPath = target;
    m_fileLock = std::move(hold);
    m_written.clear();
    m_modeSection = ModeSection(m_ctx.Start, m_ctx.Total, GetChipName(), m_generator,
                                m_generator != "Disable" ? m_ctx.Blob : nullptr,
                                m_generator != "Disable" ? m_ctx.Length : 0);
    if (!NamesFile(target)) {
        m_breakPointOffset = 0;
        return 1;
    }
    return WriteSNCFile(target) ? 1 : 0;
}

int CMultiChipSN::SaveBreakPoint()
{
    std::lock_guard<std::recursive_mutex> l(m_lock);
    bool ok = true;
    if (m_generator != "Disable") {
        if (NamesFile(m_sncPath)) {
            if (m_modeSection.empty()) {
                PrintLog(2, "Save File Error Name=%s, ErrMsg=%s", m_sncPath.GetString(), "no configuration saved");
                ok = false;
            } else {
                ok = WriteSNCFile(m_sncPath, true);
            }
        }
        // Issuing from another file: the record's file follows, so that its
        // next load goes on after the last number taken.
        if (m_legacyLock.Held() && !WriteRecordFile(true)) ok = false;
    }
    // Write-ahead: the numbers taken are in the ledger, as in the break
    // point, before any of them reaches a chip. The break point first: a
    // program killed between the two has given none of them out, and goes
    // on after them as the break point says.
    if (!CommitLedger()) ok = false;
    return ok ? 1 : 0;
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
    std::vector<uint8_t> want;
    if (!LegacyModeSection(legacy, chipName, want)) return LegacySNCFile::kNone;
    SNCRead read = SNCRead::kOk;
    const SNCImage image = ReadSNCImage(path, read);
    if (read == SNCRead::kNotOpened) {
        int err = 0;
        return NoFileAt(Native(path), err) ? LegacySNCFile::kNone : LegacySNCFile::kDamaged;
    }
    if (read != SNCRead::kOk || image.damage != SNCDamage::kNone) return LegacySNCFile::kDamaged;
    return image.mode == want ? LegacySNCFile::kSame : LegacySNCFile::kChanged;
}

CString CMultiChipSN::LegacySNCFileName(const CChipSN& legacy, const CString& chipName)
{
    std::vector<uint8_t> mode;
    if (!LegacyModeSection(legacy, chipName, mode)) return CString();
    return DigestName(mode);
}

FormerSNCFile CMultiChipSN::TakeOverFormerSNCFile(const CString& former, const CString& path, const CChipSN& legacy,
                                                  const CString& chipName)
{
    // Held while it is read and moved: a program that issues from it by
    // its name (an SNC mode naming it) keeps it. Most loads find no such
    // file, and leave no companion for it.
    bool own = false;
    int noFile = 0;
    CSNCFileLock hold = ClaimFile(former, own, &noFile);
    if (noFile) return FormerSNCFile::kNone;
    if (!hold.Held()) return FormerSNCFile::kRefused;
    if (own) {
        // The former name is the file's own name: nothing to move.
        std::lock_guard<std::recursive_mutex> l(m_lock);
        m_fileLock = std::move(hold);
        return FormerSNCFile::kNone;
    }
    switch (MatchLegacySNCFile(former, legacy, chipName)) {
    case LegacySNCFile::kNone:
    case LegacySNCFile::kChanged: return FormerSNCFile::kNone;
    case LegacySNCFile::kDamaged: return FormerSNCFile::kDamaged;
    case LegacySNCFile::kSame: break;
    }
    if (const int err = RenameFileDurable(Native(former), Native(path))) {
        PrintLog(2, "Save File Error Name=%s, ErrMsg=%s", path.GetString(), std::strerror(err));
        return FormerSNCFile::kRefused;
    }
    return FormerSNCFile::kTaken;
}

int CMultiChipSN::LoadSNCFile(const CString& path) { return LoadSNCFile(path, m_askOnReuse); }

int CMultiChipSN::LoadLegacySNCFile(const CString& path)
{
    if (path.IsEmpty() || LoadSNCFile(path) != 1) return 0;
    TakeAsRecordFile(path);
    return 1;
}

int CMultiChipSN::LoadSNCFile(const CString& path, bool mayAsk)
{
    if (path.IsEmpty()) {
        std::lock_guard<std::recursive_mutex> l(m_lock);
        m_sncPath.Empty();
        m_fileLock.Release();
        return 1;
    }
    // Held before it is read: no other program is half-way through it,
    // and none takes numbers from it after this one read its progress.
    bool own = false;
    int noFile = 0;
    CSNCFileLock hold = ClaimFile(path, own, &noFile);
    if (noFile) {
        PrintLog(2, "Read File Error Name=%s, ErrMsg=%s", path.GetString(), std::strerror(noFile));
        return 0;
    }
    if (!hold.Held()) return 0;
    // A load that ends before the host is cleared leaves it as it was, its
    // hold included.
    auto keep = [&] {
        if (!own) return;
        std::lock_guard<std::recursive_mutex> l(m_lock);
        m_fileLock = std::move(hold);
    };
    SNCRead read = SNCRead::kOk;
    SNCImage image = ReadSNCImage(path, read);
    if (read == SNCRead::kNotOpened) {
        PrintLog(2, "Read File Error Name=%s, ErrMsg=%s", path.GetString(), std::strerror(errno));
        keep();
        return 0;
    }
    PrintLog(0, "Load snc file: %s", path.GetString());
    if (read == SNCRead::kTooLarge) {
        PrintLog(2, "Memory alloc failed for reading snc file");
        keep();
        return 0;
    }
    if (read == SNCRead::kShort) {
        PrintLog(2, "Read snc file failed");
        keep();
        return 0;
    }

    // Everything is read into locals first: a damaged file changes nothing
    // but clearing the host.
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
    case SNCDamage::kRange: {
        const char* text =
            SHOWN_TEXT("SNC File %s is damaged: its break point, program index %u, lies outside its range %u to %u");
        const uint32_t end = image.start + image.total;
        PrintLog(2, text, path.GetString(), image.programIndex, image.start, end);
        l.unlock();
        if (GetServerMode() == 0) MsgBox(MB_OK | MB_ICONERROR, text, path.GetString(), image.programIndex, image.start, end);
        return 0;
    }
    case SNCDamage::kQueue: {
        const char* text =
            SHOWN_TEXT("SNC File %s is damaged: its reuse queue holds index %u, not given out before its break point %u");
        PrintLog(2, text, path.GetString(), image.beyond, image.programIndex);
        l.unlock();
        if (GetServerMode() == 0) MsgBox(MB_OK | MB_ICONERROR, text, path.GetString(), image.beyond, image.programIndex);
        return 0;
    }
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
    if (m_programIndex >= m_endIndex && m_reuse.empty())
        PrintLog(1, "SNC File %s has given out every serial number of its range %u to %u, no job gets one from it",
                 path.GetString(), m_ctx.Start, m_endIndex);
    m_sncPath = path;
    m_fileLock = std::move(hold);
    // A legacy record's file loaded by its name keeps that record's progress
    // as the project loader's does.
    if (DigestName(m_modeSection).str() == BaseName(path)) TakeAsRecordFile(path);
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
