/*
 * Builds and reads tagged block containers through one stdio stream that is either being written
 * or being read, told apart by m_writing. For writing, Create reserves zeroed directory slots
 * behind the header, the add methods append blocks at m_writeEnd and note them in m_entries, and
 * WriteDirectory seeks back to fill the slots. For reading, Load fills m_entries and m_fileSize,
 * and ReadBlock and ExtractBlock check an entry against that size before they touch the stream.
 * Create and Load begin with Close, so starting either one drops an unfinished write.
 */
#include "CCfgFile.h"

#include "Checksum.h"
#include "common/ReturnCodes.h"
#include "common/platform/MsgBoxHook.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <memory>
#include <string>
#include <unistd.h>

namespace {

constexpr size_t kCopyChunk = 65536;

// The error number is a parameter because cleanup between the failing call and this one may change
// errno. The system's text is cut to 1024 characters, which leaves room for the prefix.
void ShowFileError(const char* what, int err)
{
    char text[1100];
    std::snprintf(text, sizeof text, "%s, ErrMsg=%.1024s", what, std::strerror(err));
    ShowMessageBox(text, "", MB_OK | MB_ICONERROR);
}

} // namespace

CCfgFile::~CCfgFile()
{
    Close();
}

// Adds the words byte by byte, so the result does not depend on the machine's byte order. The loop
// stops before offset 60, where the sum itself lies. With magic QJCG, version 1 and 5 slots the
// words are 0x47434A51 and 0x00050001, the rest are zero, and the sum is 0x47484A52.
uint32_t CCfgFile::HeaderSum(const CfgHeader& header)
{
    uint8_t bytes[64];
    std::memcpy(bytes, &header, 64);
    uint32_t sum = 0;
    for (int i = 0; i < 60; i += 4)
        sum += uint32_t(bytes[i]) | uint32_t(bytes[i + 1]) << 8 | uint32_t(bytes[i + 2]) << 16 |
               uint32_t(bytes[i + 3]) << 24;
    return sum;
}

void CCfgFile::Close()
{
    if (m_file) std::fclose(m_file);
    m_file = nullptr;
    // Only an unfinished write still has m_writing set here; WriteDirectory clears it after the
    // rename, so a finished file is not removed.
    if (m_writing && !m_temp.empty()) ::unlink(m_temp.c_str());
    m_writing = false;
    m_temp.clear();
}

// Advances m_writeEnd, from which the next block takes its offset, so header, slots, blocks and
// padding all have to pass through here. A length of 0 succeeds without looking at data, which may
// then be null.
bool CCfgFile::WriteAll(const void* data, size_t length)
{
    if (!m_file) return false;
    if (length && std::fwrite(data, 1, length, m_file) != length) return false;
    m_writeEnd += length;
    return true;
}

int CCfgFile::WritePadding(uint32_t length)
{
    static const uint8_t zeros[16] = {};
    // A length of 20 leaves 4 over and gets 12 zeros; 32 gets none. The pad is at most 15, so the
    // zero array is long enough.
    const uint32_t pad = length % 16 ? 16 - length % 16 : 0;
    return WriteAll(zeros, pad) ? rcode::kOk : rcode::cfgfile::kWriteFailed;
}

int CCfgFile::Create(const CString& path, int slots)
{
    Close();
    m_entries.clear();
    m_target = path.str();
    // The temporary name lies in the target's own directory because rename cannot cross file
    // systems. mkstemp replaces the X characters in place, so m_temp then holds the real name.
    m_temp = m_target + ".XXXXXX";
    int fd = ::mkstemp(m_temp.data());
    if (fd < 0) {
        const int err = errno;
        m_temp.clear();
        ShowFileError("Create Config File Failed Error", err);
        return rcode::cfgfile::kOpenFailed;
    }
    ::fchmod(fd, 0644);
    m_file = ::fdopen(fd, "wb");
    if (!m_file) {
        ::close(fd);
        ::unlink(m_temp.c_str());
        m_temp.clear();
        ShowFileError("Create Config File Failed Error", ENOMEM);
        return rcode::cfgfile::kOpenFailed;
    }
    m_writing = true;
    m_writeEnd = 0;
    m_header = CfgHeader{};
    std::memcpy(m_header.magic, m_format.magic, 4);
    m_header.version = 1;
    m_header.slots = uint8_t(slots);
    m_header.sum = HeaderSum(m_header);
    if (!WriteAll(&m_header, sizeof m_header)) return rcode::cfgfile::kWriteFailed;
    // Zeroed slots have type 0, which Load skips, so slots that stay unused need no further write.
    // With 5 slots the first block starts at 64 + 5 * 32 = 224.
    const CfgEntry empty{};
    for (int i = 0; i < m_header.slots; ++i)
        if (!WriteAll(&empty, sizeof empty)) return rcode::cfgfile::kWriteFailed;
    return rcode::kOk;
}

int CCfgFile::GetBlockTag(char* buffer, int type) const
{
    if (type < 1 || type > 5) return rcode::cfgfile::kBadType;
    // The buffer must hold 16 bytes. Clearing all of them and copying at most 15 keeps the tag
    // terminated and its tail zero.
    std::memset(buffer, 0, 16);
    std::strncpy(buffer, m_format.tags[type - 1], 15);
    return rcode::kOk;
}

int CCfgFile::AddBlock(int type, const void* data, uint32_t length)
{
    CfgEntry e{};
    if (GetBlockTag(e.tag, type) != rcode::kOk) return rcode::cfgfile::kBadType;
    if (!m_writing || !m_file) return rcode::cfgfile::kWriteFailed;
    e.type = uint8_t(type);
    e.offset = uint32_t(m_writeEnd);
    e.length = length;
    // An empty block is stored with CRC 0; ReadBlock and ExtractBlock use the same value for
    // length 0, so the three must stay in step.
    e.crc = length ? Crc32Block(data, length) : 0;
    m_entries.push_back(e);
    if (!WriteAll(data, length)) return rcode::cfgfile::kWriteFailed;
    return WritePadding(length);
}

int CCfgFile::AddBlockFromFile(int type, const CString& path)
{
    std::FILE* src = std::fopen(path.GetString(), "rb");
    if (!src) {
        ShowFileError("Create Config File Failed Error", errno);
        return rcode::cfgfile::kOpenFailed;
    }
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> srcGuard(src, std::fclose);
    CfgEntry e{};
    if (GetBlockTag(e.tag, type) != rcode::kOk) return rcode::cfgfile::kBadType;
    if (!m_writing || !m_file) return rcode::cfgfile::kCopyFailed;
    std::vector<uint8_t> chunk(kCopyChunk);
    e.type = uint8_t(type);
    e.offset = uint32_t(m_writeEnd);
    Crc32State crc{};
    uint64_t total = 0;
    for (;;) {
        size_t n = std::fread(chunk.data(), 1, chunk.size(), src);
        // A count of 0 means either the end of the file or a read error; the ferror test after the
        // loop tells them apart.
        if (n == 0) break;
        Crc32Update(&crc, chunk.data(), uint32_t(n));
        if (!WriteAll(chunk.data(), n)) return rcode::cfgfile::kCopyFailed;
        total += n;
    }
    if (std::ferror(src)) return rcode::cfgfile::kCopyFailed;
    // The directory holds 32-bit lengths and offsets.
    if (total > 0xFFFFFFFFull || m_writeEnd > 0xFFFFFFFFull) return rcode::cfgfile::kCopyFailed;
    e.length = uint32_t(total);
    if (total) {
        Crc32Final(&crc);
        e.crc = uint32_t(crc.reg);
    }
    if (WritePadding(e.length) != rcode::kOk) return rcode::cfgfile::kCopyFailed;
    // The entry is listed only once the data and its padding are written, so a failed copy does
    // not appear in the directory.
    m_entries.push_back(e);
    return rcode::kOk;
}

int CCfgFile::WriteDirectory()
{
    if (m_entries.size() > m_header.slots) return rcode::cfgfile::kDirectoryFull;
    if (!m_writing || !m_file) return rcode::cfgfile::kWriteFailed;
    // Goes back to the slots right behind the 64-byte header. The entries are written with fwrite
    // directly, since they overwrite reserved space and must not move m_writeEnd.
    bool ok = std::fseek(m_file, 64, SEEK_SET) == 0;
    for (const CfgEntry& e : m_entries)
        ok = ok && std::fwrite(&e, sizeof e, 1, m_file) == 1;
    // The data is forced to disk before the rename; otherwise a crash could leave the target's
    // name on incomplete contents.
    ok = ok && std::fflush(m_file) == 0 && ::fsync(::fileno(m_file)) == 0;
    // fclose stands first so that it runs even after an earlier failure. m_file is then cleared so
    // that Close does not close it again.
    ok = std::fclose(m_file) == 0 && ok;
    m_file = nullptr;
    ok = ok && ::rename(m_temp.c_str(), m_target.c_str()) == 0;
    if (!ok) {
        Close();   // drops the temporary file; the target keeps what it held
        return rcode::cfgfile::kWriteFailed;
    }
    m_writing = false;
    m_temp.clear();
    return rcode::kOk;
}

int CCfgFile::Load(const CString& path)
{
    Close();
    m_entries.clear();
    m_file = std::fopen(path.GetString(), "rb");
    if (!m_file) {
        ShowFileError("Create Config File Failed Error", errno);
        return rcode::cfgfile::kOpenFailed;
    }
    if (std::fseek(m_file, 0, SEEK_END) != 0) return rcode::cfgfile::kOpenFailed;
    // The size is taken before anything is parsed, as the later bounds checks on blocks rest on
    // it.
    long size = std::ftell(m_file);
    if (size < 0 || std::fseek(m_file, 0, SEEK_SET) != 0) return rcode::cfgfile::kOpenFailed;
    m_fileSize = uint64_t(size);
    if (std::fread(&m_header, sizeof m_header, 1, m_file) != 1) return rcode::cfgfile::kOpenFailed;
    for (int i = 0; i < m_header.slots; ++i) {
        CfgEntry e;
        if (std::fread(&e, sizeof e, 1, m_file) != 1) return rcode::cfgfile::kOpenFailed;
        if (e.type != 0) m_entries.push_back(e);
    }
    if (std::memcmp(m_header.magic, m_format.magic, 4) != 0) return rcode::cfgfile::kBadMagic;
    if (HeaderSum(m_header) != m_header.sum) return rcode::cfgfile::kHeaderSum;
    return rcode::kOk;
}

// The first entry of the type wins when there are several. A null entry pointer just asks whether
// the block exists.
int CCfgFile::FindBlock(int type, CfgEntry* entry) const
{
    for (const CfgEntry& e : m_entries)
        if (e.type == type) {
            if (entry) *entry = e;
            return rcode::kOk;
        }
    return rcode::cfgfile::kNoEntry;
}

int CCfgFile::ReadBlock(const CfgEntry* entry, CByteBuffer& buffer)
{
    if (!entry) return rcode::cfgfile::kNoEntry;
    buffer.Clear();
    // The sum is formed in 64 bits: offset 0xFFFFFFF0 with length 0x20 would wrap to 0x10 in 32
    // bits and pass the test.
    if (!m_file || m_writing || uint64_t(entry->offset) + entry->length > m_fileSize)
        return rcode::cfgfile::kCopyFailed;
    std::vector<uint8_t> data;
    try {
        data.resize(entry->length);
    } catch (const std::bad_alloc&) {
        return rcode::cfgfile::kWriteFailed;
    }
    if (std::fseek(m_file, long(entry->offset), SEEK_SET) != 0) return rcode::cfgfile::kCopyFailed;
    if (entry->length && std::fread(data.data(), entry->length, 1, m_file) != 1) return rcode::cfgfile::kCopyFailed;
    const uint32_t crc = entry->length ? Crc32Block(data.data(), entry->length) : 0;
    // The bytes are handed over even when the CRC differs, so the caller must go by the result and
    // not by the buffer being filled.
    buffer.Append(data.data(), entry->length);
    return crc == entry->crc ? rcode::kOk : rcode::cfgfile::kBlockCrc;
}

int CCfgFile::ExtractBlock(const CfgEntry* entry, const CString& path)
{
    if (!entry) return rcode::cfgfile::kNoEntry;
    if (!m_file || m_writing || uint64_t(entry->offset) + entry->length > m_fileSize)
        return rcode::cfgfile::kExtractFailed;
    std::string temp = path.str() + ".XXXXXX";
    int fd = ::mkstemp(temp.data());
    if (fd < 0) {
        ShowFileError("Create File Failed Error", errno);
        return rcode::cfgfile::kOpenFailed;
    }
    ::fchmod(fd, 0644);
    bool ok = std::fseek(m_file, long(entry->offset), SEEK_SET) == 0;
    std::vector<uint8_t> chunk(kCopyChunk);
    Crc32State crc{};
    // The block passes through in pieces of at most 64 KiB, so memory use does not grow with its
    // length. The CRC is built from the same bytes that are written out.
    for (uint32_t left = entry->length; ok && left > 0;) {
        const size_t n = left < chunk.size() ? left : chunk.size();
        ok = std::fread(chunk.data(), n, 1, m_file) == 1;
        if (!ok) break;
        Crc32Update(&crc, chunk.data(), uint32_t(n));
        ok = ::write(fd, chunk.data(), n) == ssize_t(n);
        left -= uint32_t(n);
    }
    ok = ok && ::fsync(fd) == 0;
    ok = ::close(fd) == 0 && ok;
    uint32_t sum = 0;
    if (entry->length) {
        Crc32Final(&crc);
        sum = uint32_t(crc.reg);
    }
    // ok still being true here means the copy itself worked and only the CRC differs, which
    // selects the result code.
    if (!ok || sum != entry->crc) {
        ::unlink(temp.c_str());
        return ok ? rcode::cfgfile::kExtractCrc : rcode::cfgfile::kExtractFailed;
    }
    if (::rename(temp.c_str(), path.GetString()) != 0) {
        ::unlink(temp.c_str());
        return rcode::cfgfile::kExtractFailed;
    }
    return rcode::kOk;
}
