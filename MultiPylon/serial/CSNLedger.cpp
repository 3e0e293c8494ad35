#include "CSNLedger.h"

#include "CSNRecord.h"

#include "common/Checksum.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <unordered_set>

namespace {
constexpr char kMagic[8] = {'M', 'P', 'S', 'N', 'L', 'D', 'G', 0};
constexpr uint32_t kVersion = 1;

void Put(uint8_t* at, uint64_t value, int bytes)
{
    for (int i = 0; i < bytes; ++i) at[i] = uint8_t(value >> (8 * i));
}

uint64_t Get(const uint8_t* at, int bytes)
{
    uint64_t value = 0;
    for (int i = 0; i < bytes; ++i) value |= uint64_t(at[i]) << (8 * i);
    return value;
}

// The file's flock for as long as the object lives.
class FileLock {
public:
    FileLock(int fd, int how) : m_fd(fd)
    {
        while (::flock(m_fd, how) != 0) {
            if (errno == EINTR) continue;
            m_error = errno;
            return;
        }
        m_held = true;
    }
    ~FileLock()
    {
        if (m_held) ::flock(m_fd, LOCK_UN);
    }
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;
    int Error() const { return m_error; }

private:
    int m_fd;
    bool m_held = false;
    int m_error = 0;
};

// The whole buffer at the offset: 0 or errno.
int WriteAll(int fd, const uint8_t* data, size_t size, uint64_t offset)
{
    while (size) {
        const ssize_t n = ::pwrite(fd, data, size, off_t(offset));
        if (n < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        if (n == 0) return EIO;
        data += n;
        size -= size_t(n);
        offset += uint64_t(n);
    }
    return 0;
}
} // namespace

uint64_t CSNLedger::NumberDigest(const uint8_t* record, uint32_t length)
{
    // 64-bit FNV-1a with a final mix; it must never change, as the file
    // keeps what it gave.
    uint64_t h = 0xCBF29CE484222325ull;
    auto take = [&h](const uint8_t* data, size_t size) {
        for (size_t i = 0; i < size; ++i) {
            h ^= data[i];
            h *= 0x100000001B3ull;
        }
    };
    uint64_t bytes = 0;
    const bool whole = CSNRecord::Walk(record, length, [&](const CSNRecord::Group& g) {
        if (g.size == 0) return;
        uint8_t size[4];
        Put(size, g.size, 4);
        take(size, sizeof size);
        take(g.data, g.size);
        bytes += g.size;
    });
    if (!whole) {
        // Counted whole, however far the walk came.
        h = 0xCBF29CE484222325ull;
        bytes = record ? length : 0;
        if (record) take(record, length);
    }
    if (bytes == 0) return 0;
    h ^= h >> 33;
    h *= 0xFF51AFD7ED558CCDull;
    h ^= h >> 33;
    h *= 0xC4CEB9FE1A85EC53ull;
    h ^= h >> 33;
    // 0 says "no number".
    return h ? h : 1;
}

CSNLedger::~CSNLedger() { Close(); }

void CSNLedger::Close()
{
    if (m_fd >= 0) ::close(m_fd);
    m_fd = -1;
    m_looked = false;
    m_offset = 0;
    m_given.Clear();
}

int CSNLedger::Open()
{
    if (m_looked) return 0;
    const int err = OpenFile(false);
    return err == ENOENT ? 0 : err;
}

int CSNLedger::OpenFile(bool create)
{
    if (m_fd >= 0) return 0;
    if (create) {
        std::error_code ec;
        const std::filesystem::path folder = std::filesystem::path(m_path).parent_path();
        if (!folder.empty()) std::filesystem::create_directories(folder, ec);
    }
    m_fd = ::open(m_path.c_str(), O_RDWR | O_CLOEXEC | (create ? O_CREAT : 0), 0644);
    if (m_fd < 0) {
        const int err = errno;
        // Not there yet: nothing is on a chip.
        m_looked = err == ENOENT;
        return err;
    }
    int err = 0;
    {
        FileLock lock(m_fd, LOCK_EX);
        err = lock.Error();
        struct stat st {};
        if (!err && ::fstat(m_fd, &st) != 0) err = errno;
        if (!err && st.st_size < off_t(kHead)) {
            // New, or a head cut short by a program that failed making it:
            // nothing can follow a head that is not whole.
            uint8_t head[kHead] = {};
            std::memcpy(head, kMagic, sizeof kMagic);
            Put(head + 8, kVersion, 4);
            Put(head + 12, kRecord, 4);
            err = WriteAll(m_fd, head, sizeof head, 0);
            if (!err && ::ftruncate(m_fd, off_t(kHead)) != 0) err = errno;
            if (!err && ::fdatasync(m_fd) != 0) err = errno;
        } else if (!err) {
            uint8_t head[kHead] = {};
            const ssize_t n = ::pread(m_fd, head, sizeof head, 0);
            if (n != ssize_t(sizeof head)) err = n < 0 ? errno : EIO;
            else if (std::memcmp(head, kMagic, sizeof kMagic) != 0 || Get(head + 8, 4) != kVersion ||
                     Get(head + 12, 4) != kRecord)
                err = EILSEQ;
        }
        // What was taken while there was no file yet was nothing.
        m_given.Clear();
        m_offset = kHead;
        if (!err) err = ReadNew(true);
    }
    if (err) Close();
    else m_looked = true;
    return err;
}

bool CSNLedger::Replaced() const
{
    struct stat open {}, named {};
    if (::fstat(m_fd, &open) != 0) return false;
    if (::stat(m_path.c_str(), &named) != 0) return errno == ENOENT;
    return open.st_ino != named.st_ino || open.st_dev != named.st_dev;
}

int CSNLedger::CatchUp()
{
    // Removed or put back from elsewhere: what the file at the path says
    // holds, for every program of the folder alike.
    if (m_fd >= 0 && Replaced()) Close();
    if (m_fd < 0) {
        // Made by another program since the last look, or still not there.
        const int err = OpenFile(false);
        return err == ENOENT ? 0 : err;
    }
    FileLock lock(m_fd, LOCK_SH);
    if (lock.Error()) return lock.Error();
    return ReadNew(false);
}

int CSNLedger::ReadNew(bool exclusive)
{
    struct stat st {};
    if (::fstat(m_fd, &st) != 0) return errno;
    const uint64_t end = uint64_t(st.st_size);
    uint8_t buffer[kRecord * 4096];
    while (m_offset + kRecord <= end) {
        const uint64_t want = std::min<uint64_t>(sizeof buffer, (end - m_offset) / kRecord * kRecord);
        const ssize_t n = ::pread(m_fd, buffer, size_t(want), off_t(m_offset));
        if (n < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        if (n < ssize_t(kRecord)) break;
        const size_t whole = size_t(n) / kRecord * kRecord;
        for (size_t at = 0; at < whole; at += kRecord) {
            const uint8_t* r = buffer + at;
            const uint8_t kind = r[8];
            if (uint32_t(Get(r + 12, 4)) != Crc32Stream(r, 12) || (kind != kGiven && kind != kBack)) {
                ++m_damaged;
                continue;
            }
            Apply(Get(r, 8), Kind(kind));
        }
        m_offset += whole;
    }
    // A record cut short at the end: its writer failed before its numbers
    // went out.
    if (exclusive && m_offset < end && ::ftruncate(m_fd, off_t(m_offset)) != 0) return errno;
    return 0;
}

void CSNLedger::Apply(uint64_t digest, Kind kind)
{
    if (kind == kGiven) m_given.Insert(digest);
    else m_given.Erase(digest);
}

bool CSNLedger::IsGiven(uint64_t digest) const
{
    if (m_noteGiven.Contains(digest)) return true;
    return m_given.Contains(digest) && !m_noteBack.Contains(digest);
}

void CSNLedger::NoteGiven(uint64_t digest)
{
    m_notes.push_back({digest, kGiven});
    if (!m_noteBack.Erase(digest)) m_noteGiven.Insert(digest);
}

void CSNLedger::NoteBack(uint64_t digest)
{
    m_notes.push_back({digest, kBack});
    if (!m_noteGiven.Erase(digest)) m_noteBack.Insert(digest);
}

int CSNLedger::Commit(std::vector<uint64_t>& taken)
{
    taken.clear();
    if (m_notes.empty()) return 0;
    if (m_fd >= 0 && Replaced()) Close();
    if (const int err = OpenFile(true)) return err;
    FileLock lock(m_fd, LOCK_EX);
    if (lock.Error()) return lock.Error();
    if (const int err = ReadNew(true)) return err;
    // What the notes write, checked against the file as it is now and
    // applied to it at once; undone when the write fails.
    std::vector<std::pair<uint64_t, Kind>> undo;
    std::unordered_set<uint64_t> lost;
    std::vector<uint8_t> bytes;
    bytes.reserve(m_notes.size() * kRecord);
    bool anyGiven = false;
    for (const Note& note : m_notes) {
        if (note.kind == kGiven) {
            if (!m_given.Insert(note.digest)) {
                // Another program gave it since this host looked.
                taken.push_back(note.digest);
                lost.insert(note.digest);
                continue;
            }
            anyGiven = true;
        } else {
            // Given back only what this host gave: never another program's.
            if (lost.count(note.digest) || !m_given.Erase(note.digest)) continue;
        }
        undo.emplace_back(note.digest, note.kind);
        uint8_t r[kRecord] = {};
        Put(r, note.digest, 8);
        r[8] = note.kind;
        Put(r + 12, Crc32Stream(r, 12), 4);
        bytes.insert(bytes.end(), r, r + kRecord);
    }
    if (!bytes.empty()) {
        if (const int err = WriteAll(m_fd, bytes.data(), bytes.size(), m_offset)) {
            // Nothing of it stays: a later commit writes the notes whole.
            if (::ftruncate(m_fd, off_t(m_offset)) != 0) {
            }
            for (auto it = undo.rbegin(); it != undo.rend(); ++it) {
                if (it->second == kGiven) m_given.Erase(it->first);
                else m_given.Insert(it->first);
            }
            taken.clear();
            return err;
        }
        m_offset += bytes.size();
    }
    m_notes.clear();
    m_noteGiven.Clear();
    m_noteBack.Clear();
    // The numbers given go to chips once this returns.
    if (anyGiven && ::fdatasync(m_fd) != 0) return errno;
    return 0;
}
