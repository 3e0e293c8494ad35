#include "CMultiBuf.h"
#include "CBufMapXml.h"
#include "CPatternScan.h"
#include "common/platform/AppDir.h"
#include "common/CLogMsg.h"
#include "common/ReturnCodes.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cinttypes>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

void Pause100ms() { std::this_thread::sleep_for(std::chrono::milliseconds(100)); }

CString TempFolder(const CString& folder)
{
    std::string dir = ToNativePath(folder.str());
    while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
    if (dir.empty()) {
        const char* t = getenv("TMPDIR");
        dir = (t && *t) ? t : "/tmp";
    }
    return CString(dir);
}

// Last address of [address, address + length), kept inside 64 bits.
uint64_t LastAddress(uint64_t address, uint64_t length)
{
    return length - 1 > UINT64_MAX - address ? UINT64_MAX : address + (length - 1);
}

} // namespace

void tBufInfo::Release()
{
    if (view) {
        msync(view, viewSize, MS_ASYNC);
        munmap(view, viewSize);
    }
    view = nullptr;
    viewSize = 0;
    if (fd >= 0) ::close(fd);
    fd = -1;
}

CMultiBuf::CMultiBuf() = default;

CMultiBuf::~CMultiBuf() { ReleaseBuffers(); }

uint32_t CMultiBuf::SystemWindowSize()
{
    // The window is 64 units of the mapping granularity. Linux maps file
    // pages in 2 MB units where it can (large folios under one page-table
    // entry), so that is the unit here; the window costs address space
    // only, and each move tears down and sets up far fewer entries.
    constexpr uint32_t kGranularity = 2u << 20;
    return kGranularity * 64;
}

void CMultiBuf::Log(int level, const char* fmt, ...)
{
    if (!m_logger || !m_printEnabled) return;
    CString line;
    va_list ap;
    va_start(ap, fmt);
    line.FormatV(fmt, ap);
    va_end(ap);
    m_logger->Log(level, "%s", line.GetString());
}

void CMultiBuf::ReleaseBuffers() { m_buffers.clear(); }

int CMultiBuf::Delete()
{
    ReleaseBuffers();
    m_kind = KIND_NONE;
    return 0;
}

int CMultiBuf::CheckXml(ILogBase* logger, const CString& xmlPath, uint32_t algo)
{
    m_logger = logger;
    return CBufMapXml::CheckChipXml(*this, xmlPath, algo);
}

int CMultiBuf::CreateFromChipXml(ILogBase* logger, const CString& folder, const CString& xmlPath, uint32_t algo,
                                 uint8_t fillValue)
{
    m_logger = logger;
    m_fillValue = fillValue;
    m_selected = 1;
    int r = CBufMapXml::LoadChipXml(*this, xmlPath, algo);
    if (r != 0) return r;
    r = MakeBuffers(folder);
    if (r != 0) return r;
    m_kind = KIND_XML_FILE;
    return 0;
}

int CMultiBuf::CreateFromXmlText(ILogBase* logger, const CString& folder, const CString& xml, uint8_t fillValue)
{
    m_logger = logger;
    m_fillValue = fillValue;
    int r = CBufMapXml::LoadFromText(*this, xml);
    if (r != 0) return r;
    r = MakeBuffers(folder);
    if (r != 0) return r;
    m_kind = KIND_XML_TEXT;
    return 0;
}

int CMultiBuf::CreateAlone(ILogBase* logger, const CString& folder, uint64_t size, uint8_t value)
{
    m_logger = logger;
    m_fillValue = value;
    m_selected = 1;
    ReleaseBuffers();
    auto buf = std::make_unique<tBufInfo>();
    buf->Name = "ChipBuffer";
    buf->Style = "Byte";
    buf->OrgValue = value;
    buf->start = 0;
    buf->end = size - 1;
    buf->findStart = buf->fillStart = buf->findPos = buf->start;
    buf->findEnd = buf->fillEnd = buf->end;
    m_buffers.push_back(std::move(buf));
    int r = MakeBuffers(folder);
    if (r != 0) return r;
    m_kind = KIND_ALONE;
    return 0;
}

int CMultiBuf::MakeBuffers(const CString& folder)
{
    m_windowSize = SystemWindowSize();
    CString dir = TempFolder(folder);
    for (auto& b : m_buffers) {
        int r = CreateTmpBufFile(*b, dir);
        if (r != 0) return r;
        r = CreateMapping(*b);
        if (r != 0) return r;
    }
    return 0;
}

int CMultiBuf::CreateTmpBufFile(tBufInfo& buf, const CString& folder)
{
    // The file never carries a name taken from the buffer map: it is made
    // without a name where the file system allows, else under a random name
    // that is removed at once. Either way nothing is left behind, whatever
    // way the process ends.
    for (int attempt = 0; attempt < m_retryCount; ++attempt) {
        int fd = ::open(folder.GetString(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
        if (fd >= 0) {
            buf.fd = fd;
            buf.tmpPath = folder + "/(anonymous)";
            return rcode::kOk;
        }
        if (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL) {
            std::string path = folder.str() + "/pylon-XXXXXX.tmp~";
            fd = ::mkostemps(path.data(), 5, O_CLOEXEC);
            if (fd >= 0) {
                ::unlink(path.c_str());
                buf.fd = fd;
                buf.tmpPath = path;
                return rcode::kOk;
            }
        }
        if (attempt + 1 < m_retryCount) Pause100ms();
    }
    Log(LOG_ERROR, "CreateTmpBufFile Error : Create Buffer Failed ,CurrentBufPath=%s", folder.GetString());
    return rcode::kFailed;
}

int CMultiBuf::CreateMapping(tBufInfo& buf)
{
    const uint64_t w = m_windowSize;
    uint64_t size = buf.end - buf.start + 1;
    // A range of the whole 64-bit space wraps to 0 and cannot be backed.
    bool tooLarge = (buf.end >= buf.start && size == 0) || size > uint64_t(INT64_MAX) - w;
    uint64_t mapSize = tooLarge ? 0 : (size + w - 1) / w * w;

    for (int retry = 0;; ++retry) {
        int err = 0;
        if (tooLarge) err = EFBIG;
        else if (::ftruncate(buf.fd, off_t(mapSize)) != 0) err = errno;
        if (err == 0) break;
        if (err == ENOSPC) Log(LOG_ERROR, "No left disk space for buffer file");
        else Log(LOG_ERROR, "Create buffer file mapping failed, ErrCode=0x%x", unsigned(err));
        if (retry >= m_retryCount) return rcode::kFailed;
        Pause100ms();
        Log(LOG_ERROR, "CreateFileMapping retry again, BufferName=%s", buf.Name.GetString());
    }
    buf.mapSize = mapSize;

    void* v = ::mmap(nullptr, size_t(w), PROT_READ | PROT_WRITE, MAP_SHARED, buf.fd, 0);
    if (v == MAP_FAILED) {
        Log(LOG_ERROR, "MapViewOfFile Error");
        return rcode::datapane::kMapFailed;
    }
    buf.view = static_cast<uint8_t*>(v);
    buf.viewSize = size_t(w);
    buf.viewOffset = 0;
    buf.size = size;
    buf.notCreated = 0;
    return rcode::kOk;
}

int CMultiBuf::MapBuffer(tBufInfo& buf, uint64_t address)
{
    if (address < buf.start) {
        Log(LOG_ERROR, "MapBuffer error: ICOffset=0x%" PRIX64 " < BufferICOffset=0x%" PRIX64, address,
            buf.start);
        return rcode::kFailed;
    }
    const uint64_t w = m_windowSize;
    uint64_t wanted = (address - buf.start) / w * w;
    // After a failed move there is no view even though the offset still
    // matches; that case maps afresh.
    if (buf.view && wanted == buf.viewOffset) return rcode::kOk;
    if (buf.view) {
        msync(buf.view, buf.viewSize, MS_ASYNC);
        int r = munmap(buf.view, buf.viewSize);
        buf.view = nullptr;
        buf.viewSize = 0;
        if (r != 0) {
            Log(LOG_ERROR, "MapBuffer error : Unmap file error");
            return rcode::datapane::kUnmapFailed;
        }
    }
    void* v = MAP_FAILED;
    if (buf.fd >= 0 && wanted < buf.mapSize)
        v = ::mmap(nullptr, size_t(w), PROT_READ | PROT_WRITE, MAP_SHARED, buf.fd, off_t(wanted));
    if (v == MAP_FAILED) {
        Log(LOG_ERROR, "Map file error");
        return rcode::datapane::kViewFailed;
    }
    buf.view = static_cast<uint8_t*>(v);
    buf.viewSize = size_t(w);
    buf.viewOffset = wanted;
    return rcode::kOk;
}

bool CMultiBuf::PrepareWrite(tBufInfo& buf, uint64_t inWindow, uint64_t length)
{
    static const uint64_t page = uint64_t(sysconf(_SC_PAGESIZE));
    uint64_t from = inWindow / page * page;
    uint64_t to = std::min<uint64_t>((inWindow + length + page - 1) / page * page, buf.viewSize);
    int r = -1;
    for (int attempt = 0; attempt < 3; ++attempt) {
        r = madvise(buf.view + from, size_t(to - from), MADV_POPULATE_WRITE);
        if (r == 0 || (errno != EINTR && errno != EAGAIN)) break;
    }
    if (r == 0 || errno == EINTR || errno == EAGAIN) return true;
    if (errno == EINVAL) {
        // Kernels before 5.14: reserve the blocks; the pages then fault in one by one.
        if (::fallocate(buf.fd, 0, off_t(buf.viewOffset + from), off_t(to - from)) == 0 ||
            (errno != ENOSPC && errno != EDQUOT))
            return true;
    } else if (errno != EFAULT) {
        Log(LOG_ERROR, "Map file error");
        return false;
    }
    // EFAULT: a page could not be backed. The disk (or the memory of a
    // temporary file system) is full.
    Log(LOG_ERROR, "No left disk space for buffer file");
    return false;
}

bool CMultiBuf::FileServes(const tBufInfo& b, uint64_t from, uint64_t to)
{
    const uint64_t off = from - b.start;
    return b.fd >= 0 && off < b.mapSize && to - from < b.mapSize - off;
}

bool CMultiBuf::ReadFileAt(const tBufInfo& buf, uint64_t offset, uint8_t* out, uint64_t length)
{
    while (length > 0) {
        const size_t chunk = size_t(std::min<uint64_t>(length, 1u << 30));
        const ssize_t r = ::pread(buf.fd, out, chunk, off_t(offset));
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) return false; // the file is never shorter than its windows
        out += r;
        offset += uint64_t(r);
        length -= uint64_t(r);
    }
    return true;
}

uint64_t CMultiBuf::ReadBuf(uint64_t address, void* target, uint64_t length)
{
    if (!target || length == 0) return 0;
    memset(target, m_fillValue, size_t(length));
    auto* out = static_cast<uint8_t*>(target);
    {
        std::shared_lock<std::shared_mutex> guard(m_lock);
        uint64_t done = 0;
        if (ReadThroughFiles(address, out, length, done)) return done;
    }
    std::unique_lock<std::shared_mutex> guard(m_lock);
    return ReadLocked(address, out, length);
}

bool CMultiBuf::ReadThroughFiles(uint64_t address, uint8_t* out, uint64_t length, uint64_t& done)
{
    const uint64_t last = LastAddress(address, length);
    for (const auto& bp : m_buffers) {
        const tBufInfo& b = *bp;
        const uint64_t from = std::max(address, b.start), to = std::min(last, b.end);
        if (b.end < b.start || from > to) continue;
        if (!FileServes(b, from, to)) return false;
    }
    // In the order ReadLocked reads them: where buffers overlap, the later
    // one shows.
    done = 0;
    for (const auto& bp : m_buffers) {
        const tBufInfo& b = *bp;
        const uint64_t from = std::max(address, b.start), to = std::min(last, b.end);
        if (b.end < b.start || from > to) continue;
        if (!ReadFileAt(b, from - b.start, out + (from - address), to - from + 1)) {
            Log(LOG_ERROR, "Map file error");
            done = 0;
            return true;
        }
        done += to - from + 1;
    }
    return true;
}

uint64_t CMultiBuf::ReadLocked(uint64_t address, uint8_t* out, uint64_t length)
{
    const uint64_t last = LastAddress(address, length);
    uint64_t done = 0;
    for (auto& bp : m_buffers) {
        tBufInfo& b = *bp;
        uint64_t from = std::max(address, b.start);
        uint64_t to = std::min(last, b.end);
        if (b.end < b.start || from > to) continue;
        // Reads go through the file rather than the mapped window: the page
        // cache is the same memory the window writes into, and a long read
        // (a Find over the whole buffer) then neither moves the window nor
        // takes a page fault per page.
        if (FileServes(b, from, to)) {
            if (!ReadFileAt(b, from - b.start, out + (from - address), to - from + 1)) {
                Log(LOG_ERROR, "Map file error");
                return 0;
            }
            done += to - from + 1;
            continue;
        }
        uint64_t cur = from;
        for (;;) {
            if (MapBuffer(b, cur) != 0) return 0;
            uint64_t inWin = (cur - b.start) - b.viewOffset;
            uint64_t n = std::min<uint64_t>(to - cur, b.viewSize - inWin - 1) + 1;
            memcpy(out + (cur - address), b.view + inWin, size_t(n));
            done += n;
            if (to - cur < n) break;
            cur += n;
        }
    }
    return done;
}

bool CMultiBuf::Find(uint64_t address, uint64_t last, const uint8_t* pattern, size_t length, uint64_t& match)
{
    if (!pattern || length == 0 || last < address || last - address < length - 1) return false;
    CPatternScan scan(pattern, length);

    std::unique_lock<std::shared_mutex> guard(m_lock);
    // The buffers in the range by address. Where two overlap, the later one
    // in the set shows (as in ReadBuf); such a set is searched through
    // copies of its bytes rather than in place.
    std::vector<tBufInfo*> order;
    for (auto& bp : m_buffers) {
        tBufInfo& b = *bp;
        if (b.end < b.start || b.end < address || b.start > last) continue;
        order.push_back(&b);
    }
    std::sort(order.begin(), order.end(), [](const tBufInfo* a, const tBufInfo* b) { return a->start < b->start; });
    bool overlapping = false;
    for (size_t i = 1; i < order.size(); ++i) overlapping = overlapping || order[i]->start <= order[i - 1]->end;
    if (overlapping) return FindThroughCopies(scan, address, last, match);

    static const uint64_t page = uint64_t(sysconf(_SC_PAGESIZE));
    const uint64_t step = std::max<uint64_t>(m_scanRun ? m_scanRun : m_windowSize, page) / page * page;
    uint64_t cur = address;   // the next address to feed; the range is fed up to `last`
    auto done = [&](bool found) {
        if (found) match = scan.Match();
        return found;
    };
    for (tBufInfo* bp : order) {
        tBufInfo& b = *bp;
        const uint64_t from = std::max(address, b.start), to = std::min(last, b.end);
        if (from > cur && scan.FeedFill(m_fillValue, from - cur, cur)) return done(true);
        // A buffer without its file reads as the fill value.
        if (b.fd < 0 || to - b.start >= b.mapSize) {
            if (scan.FeedFill(m_fillValue, to - from + 1, from)) return done(true);
        } else {
            // The file's pages, mapped for reading a step at a time: the
            // editor's window stays where it is. Holes of the file (never
            // written) read as zeros and have no pages: they are runs of
            // zeros, not pages to bring in.
            for (uint64_t at = from;;) {
                const uint64_t off = at - b.start;
                uint64_t dataEnd = to;   // last address of this run of data
                const off_t data = ::lseek(b.fd, off_t(off), SEEK_DATA);
                if (data < 0 && errno == ENXIO) {
                    // Nothing but a hole up to the end of the file.
                    if (scan.FeedFill(0, to - at + 1, at)) return done(true);
                    break;
                }
                if (data > off_t(off)) {
                    const uint64_t holeEnd = std::min<uint64_t>(to, b.start + uint64_t(data) - 1);
                    if (scan.FeedFill(0, holeEnd - at + 1, at)) return done(true);
                    if (holeEnd == to) break;
                    at = holeEnd + 1;
                    continue;
                }
                if (data >= 0) {
                    const off_t hole = ::lseek(b.fd, off_t(off), SEEK_HOLE);
                    if (hole > off_t(off)) dataEnd = std::min<uint64_t>(to, b.start + uint64_t(hole) - 1);
                }
                // data < 0 otherwise: a file system that cannot tell; all of it is read.
                const uint64_t mapOff = off / page * page;
                const uint64_t n = std::min<uint64_t>(dataEnd - at, step - (off - mapOff) - 1) + 1;
                const size_t mapLen = size_t(off - mapOff + n);
                void* v = ::mmap(nullptr, mapLen, PROT_READ, MAP_SHARED | MAP_POPULATE, b.fd, off_t(mapOff));
                if (v == MAP_FAILED) {
                    Log(LOG_ERROR, "Map file error");
                    return false;
                }
                const bool found = scan.Feed(static_cast<const uint8_t*>(v) + (off - mapOff), n, at);
                ::munmap(v, mapLen);
                if (found) return done(true);
                if (to - at < n) break;
                at += n;
            }
        }
        if (to == last) return false;
        cur = to + 1;
    }
    return done(scan.FeedFill(m_fillValue, last - cur + 1, cur));
}

bool CMultiBuf::FindThroughCopies(CPatternScan& scan, uint64_t address, uint64_t last, uint64_t& match)
{
    constexpr uint64_t kBlock = 256 * 1024;
    std::vector<uint8_t> block(kBlock);
    for (uint64_t at = address;;) {
        const uint64_t n = std::min<uint64_t>(last - at, kBlock - 1) + 1;
        std::fill(block.begin(), block.begin() + ptrdiff_t(n), m_fillValue);
        ReadLocked(at, block.data(), n);   // what could not be read shows the fill value, as in ReadBuf
        if (scan.Feed(block.data(), n, at)) {
            match = scan.Match();
            return true;
        }
        if (last - at < n) return false;
        at += n;
    }
}

uint64_t CMultiBuf::WriteBuf(uint64_t address, const void* source, uint64_t length)
{
    if (!source || length == 0) return 0;
    const uint8_t* in = static_cast<const uint8_t*>(source);
    const uint64_t last = LastAddress(address, length);

    bool overlapped = false;
    uint64_t done = 0;
    {
        std::unique_lock<std::shared_mutex> guard(m_lock);
        for (auto& bp : m_buffers) {
            tBufInfo& b = *bp;
            uint64_t from = std::max(address, b.start);
            uint64_t to = std::min(last, b.end);
            if (b.end < b.start || from > to) continue;
            overlapped = true;
            m_warnArmed = 1;
            uint64_t cur = from;
            for (;;) {
                if (MapBuffer(b, cur) != 0) return 0;
                uint64_t inWin = (cur - b.start) - b.viewOffset;
                uint64_t n = std::min<uint64_t>(to - cur, b.viewSize - inWin - 1) + 1;
                if (!PrepareWrite(b, inWin, n)) return 0;
                memcpy(b.view + inWin, in + (cur - address), size_t(n));
                done += n;
                if (to - cur < n) break;
                cur += n;
            }
        }
    }
    if (overlapped) return done;
    // Nothing of the range lies in a buffer. The caller is told that nothing
    // was written; the warning is given once per run of such writes.
    if (m_warnArmed.exchange(0)) {
        Log(LOG_WARNING, "CMultiBuf::WriteBuf: adrStart=0x%" PRIX64 ", Len=0x%" PRIX64
            ", Not In BufferRange, Ignore it", address, length);
    }
    return 0;
}

int64_t CMultiBuf::SaveDataToFIZone(uint32_t offset, const void* source, uint64_t length)
{
    for (auto it = m_buffers.rbegin(); it != m_buffers.rend(); ++it) {
        if ((*it)->Name == "FileInfo") return int64_t(WriteBuf((*it)->start + offset, source, length));
    }
    return rcode::datapane::kNoFileInfoZone;
}

int CMultiBuf::EnableWordDisplay(int enable)
{
    if (m_kind == KIND_ALONE) {
        for (auto& b : m_buffers) b->Style = enable ? "Word" : "Byte";
    }
    return 1;
}
