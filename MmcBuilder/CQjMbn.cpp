/*
 * Decodes a QJMBN container from a file or from memory into a list of file records. Both Load
 * forms clear the old result, wrap their bytes in a Source that borrows them for the call, and
 * hand it to LoadFrom. LoadFrom follows the entry table to a record and its segments, adds up
 * their bytes and compares the sum with the one in the entry before it keeps the record. A failure
 * at any entry drops the records already read and leaves the reason in m_error.
 */
#include "CQjMbn.h"

#include "common/platform/LeBytes.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>

namespace {

uint64_t Get64(const uint8_t* p) { return uint64_t(Get32(p)) | uint64_t(Get32(p + 4)) << 32; }

std::string Format(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
std::string Format(const char* fmt, ...)
{
    char buf[512];
    va_list ap;
    va_start(ap, fmt);
    vsnprintf(buf, sizeof buf, fmt, ap);
    va_end(ap);
    return buf;
}

} // namespace

struct CQjMbn::Source {
    FILE* file = nullptr;
    const uint8_t* mem = nullptr;
    uint64_t size = 0;
    bool Read(uint64_t offset, uint8_t* out, uint64_t length) const
    {
        // Testing offset first keeps the subtraction from wrapping, and offset + length is not
        // formed, as it could wrap too. With size 100, offset 90 and length 20 the test is 20 >
        // 10, so the read is refused.
        if (offset > size || length > size - offset) return false;
        if (mem) {
            memcpy(out, mem + offset, length);
            return true;
        }
        return fseeko(file, off_t(offset), SEEK_SET) == 0 && fread(out, 1, length, file) == length;
    }
};

int CQjMbn::Load(const std::string& path)
{
    m_records.clear();
    m_error.clear();
    std::string local = path;
    // Backslashes become slashes so that such paths open on this platform; the error text keeps
    // the path as given.
    for (char& c : local)
        if (c == '\\') c = '/';
    std::unique_ptr<FILE, int (*)(FILE*)> f(fopen(local.c_str(), "rb"), fclose);
    if (!f || fseeko(f.get(), 0, SEEK_END) != 0) {
        m_error = Format("Open File Failed:%s", path.c_str());
        return -1;
    }
    Source src;
    src.file = f.get();
    src.size = uint64_t(ftello(f.get()));
    return LoadFrom(src);
}

int CQjMbn::Load(const uint8_t* data, uint64_t size)
{
    m_records.clear();
    m_error.clear();
    Source src;
    src.mem = data;
    // Null data counts as empty, so the header read fails before mem is used.
    src.size = data ? size : 0;
    return LoadFrom(src);
}

int CQjMbn::LoadFrom(Source& src)
{
    auto fail = [&](std::string text) {
        m_error = std::move(text);
        m_records.clear();
        return -1;
    };
    uint8_t header[kHeaderSize];
    if (!src.Read(0, header, kHeaderSize) || memcmp(header, "QJBN", 4) != 0)
        return fail("Qjmbn File Error: Read Header Failed");
    const int32_t count = int32_t(Get32(header + 4));
    // A zero or negative count is a success with no records.
    if (count < 1) return 0;
    // Each record and segment takes at least 16 bytes of the file; more
    // than that is a damaged or hostile count.
    const uint64_t slots = src.size / kSegmentSize;
    if (uint64_t(count) > slots) return fail(Format("Qjmbn File Error: Read Entry[%d] Failed", int(slots)));
    // Counted across records because several entries may point at the same bytes: each would pass
    // its own room test, yet together they could ask for far more memory than the file's size.
    uint64_t segmentsTaken = 0;
    for (int32_t i = 0; i < count; ++i) {
        uint8_t entry[kEntrySize];
        if (!src.Read(kHeaderSize + uint64_t(kEntrySize) * uint64_t(i), entry, kEntrySize))
            return fail(Format("Qjmbn File Error: Read Entry[%d] Failed", i));
        const uint64_t at = Get32(entry);
        const uint32_t expected = Get32(entry + 8);
        uint8_t rec[tQjMbnFileInfo::kSize];
        if (!src.Read(at, rec, sizeof rec)) return fail(Format("Qjmbn File Error: Read FileInfo[%d] Failed", i));
        uint32_t sum = 0;
        for (uint8_t b : rec) sum += b;
        tQjMbnFileInfo info;
        // A name that fills all 256 bytes has no terminator, so the length is capped.
        info.name.assign(reinterpret_cast<const char*>(rec), strnlen(reinterpret_cast<const char*>(rec), 256));
        info.size = Get64(rec + 256);
        info.checksum = Get32(rec + 264);
        memcpy(info.md5, rec + 272, 16);
        info.kind = rec[288];
        info.partition = rec[289];
        const uint32_t n = Get32(rec + 292);
        info.loadAddr = Get64(rec + 296);
        const uint64_t segAt = at + tQjMbnFileInfo::kSize;
        const uint64_t room = segAt <= src.size ? (src.size - segAt) / kSegmentSize : 0;
        if (n > room || segmentsTaken + n > slots)
            return fail(Format("Qjmbn File Error: Read Vfile[%d] Failed", int(std::min<uint64_t>(n, room))));
        segmentsTaken += n;
        std::vector<uint8_t> raw(size_t(n) * kSegmentSize);
        if (n && !src.Read(segAt, raw.data(), raw.size())) return fail(Format("Qjmbn File Error: Read Vfile[%d] Failed", 0));
        info.segs.resize(n);
        for (uint32_t k = 0; k < n; ++k) {
            const uint8_t* s = raw.data() + size_t(k) * kSegmentSize;
            // The sum takes all 16 bytes, including the last four, which aren't decoded.
            for (uint32_t b = 0; b < kSegmentSize; ++b) sum += s[b];
            info.segs[k].firstBlock = Get32(s);
            info.segs[k].blockCount = Get32(s + 4);
            info.segs[k].crc = Get16(s + 8);
            info.segs[k].feature = Get16(s + 10);
        }
        if (sum != expected)
            return fail(Format("Qjmbn File Error: FileInfo Checksum Compare Failed, ExpectSum:0x%X, RealSum:0x%X", expected, sum));
        m_records.push_back(std::move(info));
    }
    return 0;
}

std::string QjMbnFileName(const std::string& path)
{
    // The dot may be anywhere in the path: "/data/v1.2/boot" gives "boot", but "/data/boot" has
    // none and stays whole.
    const bool dot = path.find('.') != std::string::npos;
    const size_t back = path.rfind('\\');
    if (dot && back != std::string::npos) return path.substr(back + 1);
    const size_t slash = path.rfind('/');
    if (dot && slash != std::string::npos) return path.substr(slash + 1);
    return path;
}
