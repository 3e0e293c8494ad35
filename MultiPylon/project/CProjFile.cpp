/*
 * Builds a project file in a temporary file and puts it in place at the end. CreateHeader must run
 * first: it reserves room for the directory, after which payloads are appended in call order and
 * WriteDirectory goes back to the start to fill in header and entries. m_length is the running end
 * of the file and so gives the offset of each new entry, while m_dir collects the entries in
 * memory until that last step. Discard is the shared way out, used by failures, a new CreateHeader
 * and the destructor.
 */
#include "CProjFile.h"

#include "common/platform/AppDir.h"
#include "common/Checksum.h"
#include "common/ReturnCodes.h"

#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <new>
#include <unistd.h>

namespace {
constexpr uint32_t kCopyPiece = 65536;
const uint8_t kZeros[projfmt::kPayloadAlign] = {};

// The folder part of a path: "a/b" gives "a", "/b" gives the root and a bare "b" the current
// folder, so the result can always be handed to open.
CString FolderOf(const CString& path)
{
    int slash = path.ReverseFind('/');
    if (slash < 0) return CString(".");
    if (slash == 0) return CString("/");
    return path.Left(slash);
}

// A new, empty file beside the target that nobody else uses; -1 with errno.
int CreateTempBeside(const CString& target, CString& tempPath)
{
    // The process id keeps two processes apart and the counter two builds in one process. With
    // target /p/x, process 123 and counter 0 the name is /p/x.123.0.tmp. Lying beside the target
    // keeps it in the same folder, which the final rename relies on.
    static std::atomic<unsigned> counter{0};
    for (int attempt = 0; attempt < 100; ++attempt) {
        tempPath.Format("%s.%d.%u.tmp", target.GetString(), int(::getpid()), counter.fetch_add(1));
        // 0666 lets the process's umask decide, as for any file it creates.
        int fd = ::open(tempPath, O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        // Only a name already taken is worth another try; any other error would come back for the
        // next name too.
        if (fd >= 0 || errno != EEXIST) return fd;
    }
    errno = EEXIST;
    return -1;
}
} // namespace

CProjFile::~CProjFile() { Discard(); }

void CProjFile::Log(const char* fmt, ...)
{
    if (!m_log) return;
    va_list ap;
    va_start(ap, fmt);
    m_log->PrintLogV(LOG_ERROR, fmt, ap);
    va_end(ap);
}

// Harmless to repeat. After a successful WriteDirectory m_tempPath is empty, so the destructor
// removes nothing.
void CProjFile::Discard()
{
    m_file.Close();
    if (!m_tempPath.IsEmpty()) ::unlink(m_tempPath);
    m_tempPath.Empty();
}

int CProjFile::CreateHeader(const CString& path, uint32_t reservedCount, uint32_t word44, const CString& devType,
                            const CString& bindTarget, const CString& password, uint32_t word88)
{
    // A password that cannot be digested as given must not turn into an
    // unprotected project without anyone noticing.
    if (!password.IsEmpty() && password.GetLength() != int(projfmt::kPasswordLength)) {
        Log("Project Password Must Have %d Characters, Length=%d", int(projfmt::kPasswordLength),
            password.GetLength());
        return rcode::projwrite::kRefused;
    }

    Discard();
    m_dir.clear();
    m_header = ProjFileHeader();
    m_length = 0;
    m_reserved = reservedCount;
    m_target = CString(ToNativePath(path.str()));

    int fd = CreateTempBeside(m_target, m_tempPath);
    if (fd < 0) {
        int err = errno;
        // The path names a file this object did not create, possibly someone else's; left set, the
        // next Discard would delete it.
        m_tempPath.Empty();
        Log("Create Config File Failed Error, ErrMsg=%s", std::strerror(err));
        return rcode::projwrite::kCreateFailed;
    }
    std::FILE* fp = ::fdopen(fd, "w+b");
    if (!fp) {
        // errno is saved first because the close and the unlink that follow may overwrite it.
        int err = errno;
        ::close(fd);
        Discard();
        Log("Create Config File Failed Error, ErrMsg=%s", std::strerror(err));
        return rcode::projwrite::kCreateFailed;
    }
    m_file.Attach(fp);

    std::memcpy(m_header.magic, projfmt::kMagicProject, 4);
    // A placeholder: the reserved count stands here until WriteDirectory puts in the number of
    // entries really used.
    m_header.tagCount = int32_t(reservedCount);
    m_header.word44 = word44;
    m_header.word88 = word88;
    m_header.reserved48 = 0;
    m_header.formatWord = projfmt::kFormatWord;
    // At most 15 characters are taken, so a type name of 20 keeps its first 15. The same limit
    // holds for bindTarget.
    if (!devType.IsEmpty())
        std::memcpy(m_header.devType, devType.GetString(), size_t(std::min(devType.GetLength(), 15)));
    if (!bindTarget.IsEmpty())
        std::memcpy(m_header.bindTarget, bindTarget.GetString(), size_t(std::min(bindTarget.GetLength(), 15)));
    if (!password.IsEmpty()) PasswordDigest(password.GetString(), m_header.passwordDigest);
    // Must follow the last change to the header fields, since the checksum is formed from them.
    m_header.UpdateChecksum();

    if (!WriteHeaderAndDirectory(reservedCount)) {
        Discard();
        Log("Write Header Failed");
        return rcode::projwrite::kWriteFailed;
    }
    m_length = projfmt::kHeaderSize + uint64_t(projfmt::kEntrySize) * reservedCount;
    return rcode::kOk;
}

// Used twice. At creation m_dir is empty and every entry is written as zeros, which claims the
// room; at the end the same number of entries is written again, so the payloads behind them stay
// where they are.
bool CProjFile::WriteHeaderAndDirectory(uint32_t reserved)
{
    // Offsets are 32-bit and the count is read as signed.
    if (reserved > 0x7FFFFFFFu || !FitsOffset(projfmt::kHeaderSize + uint64_t(projfmt::kEntrySize) * reserved))
        return false;
    uint8_t raw[projfmt::kHeaderSize];
    m_header.Encode(raw);
    if (!m_file.Seek(0) || !m_file.Write(raw, sizeof raw)) return false;
    uint8_t entry[projfmt::kEntrySize];
    for (uint32_t i = 0; i < reserved; ++i) {
        if (i < m_dir.size()) m_dir[i].Encode(entry);
        else std::memset(entry, 0, sizeof entry);
        if (!m_file.Write(entry, sizeof entry)) return false;
    }
    return true;
}

int CProjFile::WriteTag(uint8_t tagId, const void* data, uint32_t length)
{
    const char* name = GetProjTagName(tagId);
    // A payload of 20 bytes is followed by 12 zeros. The entry records 20, while m_length moves on
    // by 32.
    const uint32_t pad = projfmt::PaddingFor(length);
    if (!m_file.IsOpen() || !FitsOffset(uint64_t(length) + pad)) {
        Log("Add %s Data Failed", name);
        return rcode::projwrite::kWriteFailed;
    }
    ProjTagEntry e;
    e.offset = uint32_t(m_length);
    e.length = length;
    e.version = projfmt::kEntryVersion;
    e.tagId = tagId;
    e.SetName(name);
    e.crc = Crc32Block(data, data ? length : 0);
    m_dir.push_back(e);

    if (!m_file.SeekToEnd() || (length && !data) || !m_file.Write(data, length) || !m_file.Write(kZeros, pad)) {
        // A failed write may have left part of the payload behind. Taking the length from the file
        // puts the next entry's offset after those bytes.
        m_length = m_file.GetLength();
        Log("Add %s Data Failed", name);
        return rcode::projwrite::kWriteFailed;
    }
    m_length += uint64_t(length) + pad;
    return rcode::kOk;
}

int CProjFile::WriteTagFromFile(uint8_t tagId, const CString& sourcePath, uint16_t version)
{
    const char* name = GetProjTagName(tagId);
    CBinFile src;
    if (!src.Open(CString(ToNativePath(sourcePath.str())), CBinFile::modeRead)) {
        Log("Open File Failed Error, ErrMsg=%s,File=%s", std::strerror(errno), sourcePath.GetString());
        return rcode::projwrite::kCreateFailed;
    }
    std::unique_ptr<uint8_t[]> piece(new (std::nothrow) uint8_t[kCopyPiece]);
    if (!piece) return rcode::projwrite::kNoMemory;

    const uint64_t srcLength = src.GetLength();
    // Both limits are tested before the length is narrowed to 32 bits for the entry, so it cannot
    // be cut.
    if (srcLength > 0xFFFFFFFFull || !m_file.IsOpen() ||
        !FitsOffset(srcLength + projfmt::PaddingFor(srcLength))) {
        Log("Add %s Data Failed", name);
        return rcode::projwrite::kCopyFailed;
    }
    ProjTagEntry e;
    e.offset = uint32_t(m_length);
    e.length = uint32_t(srcLength);
    e.version = version;
    e.tagId = tagId;
    e.SetName(name);

    // The CRC runs along with the copy, so the source is never held in memory whole. 150000 bytes
    // go in pieces of 65536, 65536 and 18928.
    Crc32State crc{};
    uint32_t left = e.length;
    bool ok = m_file.SeekToEnd();
    while (ok && left > 0) {
        uint32_t n = left < kCopyPiece ? left : kCopyPiece;
        ok = src.Read(piece.get(), n) == n && m_file.Write(piece.get(), n);
        if (ok) Crc32Update(&crc, piece.get(), n);
        left -= n;
    }
    const uint32_t pad = projfmt::PaddingFor(e.length);
    if (!ok || !m_file.Write(kZeros, pad)) {
        m_length = m_file.GetLength();
        Log("Add %s Data Failed", name);
        return rcode::projwrite::kCopyFailed;
    }
    Crc32Final(&crc);
    e.crc = uint32_t(crc.reg);
    m_dir.push_back(e);
    m_length += uint64_t(e.length) + pad;
    return rcode::kOk;
}

// Writes nothing itself: it notes the current end as the offset and opens a running CRC. The
// length is taken from the caller, and no padding follows the bytes.
int CProjFile::AddBufferEntry(uint32_t length)
{
    if (!FitsOffset(length)) {
        Log("Add %s Data Failed", GetProjTagName(PROJ_TAG_BUFF));
        return rcode::projwrite::kWriteFailed;
    }
    ProjTagEntry e;
    e.offset = uint32_t(m_length);
    e.length = length;
    e.version = projfmt::kEntryVersion;
    e.tagId = PROJ_TAG_BUFF;
    e.SetName(GetProjTagName(PROJ_TAG_BUFF));
    e.crc = 0;
    // Closes an earlier BUFF entry first; resetting the running CRC below would otherwise lose its
    // value.
    FinishBufferCrc();
    // An index rather than a pointer, because m_dir may move its entries when it grows.
    m_buffEntry = m_dir.size();
    m_buffCrc = Crc32State{};
    m_dir.push_back(e);
    return rcode::kOk;
}

// Does nothing when no BUFF entry is open, so both callers can run it without asking.
void CProjFile::FinishBufferCrc()
{
    if (m_buffEntry == kNoBuffEntry) return;
    Crc32Final(&m_buffCrc);
    m_dir[m_buffEntry].crc = uint32_t(m_buffCrc.reg);
    m_buffEntry = kNoBuffEntry;
}

// May be called any number of times for one entry. Bytes appended while no entry is open go into
// the file but into no CRC.
int CProjFile::AppendBufferData(const void* data, uint32_t length)
{
    if (!m_file.IsOpen() || !FitsOffset(length) || (length && !data) || !m_file.SeekToEnd() ||
        !m_file.Write(data, length)) {
        m_length = m_file.GetLength();
        Log("Add %s Data Failed", GetProjTagName(PROJ_TAG_BUFF));
        return rcode::projwrite::kWriteFailed;
    }
    m_length += length;
    if (m_buffEntry != kNoBuffEntry) Crc32Update(&m_buffCrc, data, length);
    return rcode::kOk;
}

int CProjFile::WriteDirectory()
{
    if (m_dir.size() > m_reserved || !m_file.IsOpen()) return rcode::projwrite::kCreateFailed;
    FinishBufferCrc();
    // With 10 entries reserved and 7 used the count becomes 7 and the last 3 are written as zeros.
    m_header.tagCount = int32_t(m_dir.size());
    m_header.UpdateChecksum();
    // Flush hands the stream's own buffer to the system and fsync sends it to disk, in that order.
    // Both come before the rename, so the target name does not point to a file whose contents are
    // still on their way.
    bool ok = WriteHeaderAndDirectory(m_reserved) && m_file.Flush() && ::fsync(fileno(m_file.Handle())) == 0;
    m_file.Close();
    if (!ok || ::rename(m_tempPath, m_target) != 0) {
        Log("Write Header Failed");
        Discard();
        return rcode::kFailed;
    }
    // The file now belongs to the target name; Discard must no longer know the temporary one.
    m_tempPath.Empty();
    // The rename itself must reach the disk before the build reports success.
    int dfd = ::open(FolderOf(m_target), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd >= 0) {
        ::fsync(dfd);
        ::close(dfd);
    }
    return rcode::kOk;
}
