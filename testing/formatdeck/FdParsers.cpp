/*
 * Turns Intel Hex text, S-record text or raw bytes into writes on an FdTarget. IdentifyFormat
 * picks the format from the first non-blank line. The two text parsers take lines from a
 * LineCursor, trim them, decode the hex pairs and check length and checksum before PutRecord gets
 * data with its file address. The binary ones pass offsets relative to the window's start to
 * PutAt. A parse stops at its first error, and what earlier records wrote stays in the target.
 */
#include "FdParsers.h"

#include "common/ReturnCodes.h"

#include <algorithm>
#include <vector>

namespace fd {
namespace {

int HexDigit(uint8_t c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// One line of a text file, without its end-of-line characters.
struct Line {
    const uint8_t* p = nullptr;
    size_t n = 0;
};

// Walks the lines of a byte range; never reads past its end.
class LineCursor {
public:
    LineCursor(const uint8_t* data, size_t length) : m_p(data), m_n(length) {}
    bool Next(Line& line)
    {
        if (m_at >= m_n) return false;
        size_t end = m_at;
        while (end < m_n && m_p[end] != '\n' && m_p[end] != '\r') ++end;
        line.p = m_p + m_at;
        line.n = end - m_at;
        // "\r\n" is one line end, and a lone '\r' or '\n' is one too, which keeps `number` in step
        // with the lines an editor shows. "\n\r" counts as two.
        if (end < m_n && m_p[end] == '\r') ++end;
        if (end < m_n && m_p[end] == '\n') ++end;
        m_at = end;
        ++number;
        return true;
    }
    int number = 0;

private:
    const uint8_t* m_p;
    size_t m_n;
    size_t m_at = 0;
};

Line Trim(Line l)
{
    while (l.n && (l.p[0] == ' ' || l.p[0] == '\t')) ++l.p, --l.n;
    while (l.n && (l.p[l.n - 1] == ' ' || l.p[l.n - 1] == '\t')) --l.n;
    return l;
}

// The hexadecimal pairs of a line from position `from` into bytes; false on
// an odd count or a non-hex character.
bool HexBytes(const Line& l, size_t from, std::vector<uint8_t>& out)
{
    out.clear();
    // The range test comes first: `l.n - from` is unsigned and would wrap for a line shorter than
    // `from`. Nothing after `from` is a success with no bytes, so callers check the size
    // themselves.
    if (from > l.n || (l.n - from) % 2) return false;
    for (size_t i = from; i < l.n; i += 2) {
        const int hi = HexDigit(l.p[i]), lo = HexDigit(l.p[i + 1]);
        if (hi < 0 || lo < 0) return false;
        out.push_back(uint8_t(hi << 4 | lo));
    }
    return true;
}

bool AllHex(const uint8_t* p, size_t n)
{
    for (size_t i = 0; i < n; ++i)
        if (HexDigit(p[i]) < 0) return false;
    return n > 0;
}

} // namespace

const char* IdentifyFormat(const uint8_t* head, size_t length)
{
    LineCursor cur(head, length);
    Line l;
    while (cur.Next(l)) {
        l = Trim(l);
        if (l.n == 0) continue;
        // A line cut by the end of the head is judged on what is there.
        if (l.p[0] == ':' && l.n >= 3 && AllHex(l.p + 1, l.n - 1)) return kIntelHex;
        if (l.p[0] == 'S' && l.n >= 4 && l.p[1] >= '0' && l.p[1] <= '9' && AllHex(l.p + 2, l.n - 2)) return kSRecord;
        return kBinary;
    }
    return kBinary;
}

int ParseIntelHex(const uint8_t* text, size_t length, FdTarget& target, int* line)
{
    LineCursor cur(text, length);
    Line l;
    std::vector<uint8_t> b;
    uint64_t base = 0;
    while (cur.Next(l)) {
        // Set before blank lines are skipped, so they count in the reported number.
        if (line) *line = cur.number;
        l = Trim(l);
        if (l.n == 0) continue;
        // The shortest record has five bytes: count, two of address, type and checksum, as in
        // ":00000001FF".
        if (l.p[0] != ':' || !HexBytes(l, 1, b) || b.size() < 5) return rcode::formatdeck::kSyntax;
        const size_t count = b[0];
        if (b.size() != count + 5) return rcode::formatdeck::kSyntax;
        // The checksum byte is part of the sum, which must come to 0 modulo 256: 01+00+00+00+01+FE
        // = 0x100.
        uint8_t sum = 0;
        for (uint8_t v : b) sum = uint8_t(sum + v);
        if (sum != 0) return rcode::formatdeck::kChecksum;
        const uint32_t offset = uint32_t(b[1]) << 8 | b[2];
        const uint8_t type = b[3];
        const uint8_t* data = b.data() + 4;
        switch (type) {
        case 0x00: {
            // Addresses wrap inside the 64 KiB segment as the format says.
            const uint32_t firstPart = std::min<uint32_t>(uint32_t(count), 0x10000u - offset);
            int rc = target.PutRecord(base + offset, data, firstPart);
            // With offset 0xFFFE and four data bytes, two go to base + 0xFFFE and the other two to
            // base itself.
            if (rc == 0 && firstPart < count) rc = target.PutRecord(base, data + firstPart, count - firstPart);
            if (rc != 0) return rc;
            break;
        }
        case 0x01:
            return rcode::kOk;
        case 0x02:
            if (count != 2) return rcode::formatdeck::kSyntax;
            // A segment value counts 16-byte steps: 0x1000 gives base 0x10000. It replaces the
            // earlier base and is not added to it.
            base = uint64_t(uint32_t(data[0]) << 8 | data[1]) << 4;
            break;
        case 0x04:
            if (count != 2) return rcode::formatdeck::kSyntax;
            // Here the value is the upper half of a 32-bit address: 0x0001 gives base 0x10000.
            base = uint64_t(uint32_t(data[0]) << 8 | data[1]) << 16;
            break;
        // Start addresses matter to a processor, not to a buffer, so only their length is checked.
        case 0x03:
        case 0x05:
            if (count != 4) return rcode::formatdeck::kSyntax;
            break;
        default:
            return rcode::formatdeck::kSyntax;
        }
    }
    // A text that ends without an end record is accepted.
    return rcode::kOk;
}

int ParseSRecord(const uint8_t* text, size_t length, FdTarget& target, int* line)
{
    LineCursor cur(text, length);
    Line l;
    std::vector<uint8_t> b;
    while (cur.Next(l)) {
        if (line) *line = cur.number;
        l = Trim(l);
        if (l.n == 0) continue;
        if (l.n < 4 || l.p[0] != 'S' || l.p[1] < '0' || l.p[1] > '9') return rcode::formatdeck::kSyntax;
        const int type = l.p[1] - '0';
        if (!HexBytes(l, 2, b) || b.empty()) return rcode::formatdeck::kSyntax;
        const size_t count = b[0];
        // The count covers what follows it: address, data and checksum.
        if (b.size() != count + 1 || count < 1) return rcode::formatdeck::kSyntax;
        uint8_t sum = 0;
        for (size_t i = 0; i + 1 < b.size(); ++i) sum = uint8_t(sum + b[i]);
        // The last byte is the ones' complement of the sum of the others: for 04 00 00 AA the sum
        // is 0xAE and the checksum 0x51.
        if (uint8_t(~sum) != b.back()) return rcode::formatdeck::kChecksum;
        size_t addrLen = 0;
        switch (type) {
        case 0: case 1: case 5: case 9: addrLen = 2; break;
        case 2: case 6: case 8: addrLen = 3; break;
        case 3: case 7: addrLen = 4; break;
        default: return rcode::formatdeck::kSyntax;
        }
        // Keeps `count - addrLen - 1` below from wrapping to a huge length when the record is too
        // short for its address.
        if (count < addrLen + 1) return rcode::formatdeck::kSyntax;
        if (type >= 7) return rcode::kOk;   // end record
        if (type == 0 || type == 5 || type == 6) continue;
        uint64_t address = 0;
        for (size_t i = 0; i < addrLen; ++i) address = address << 8 | b[1 + i];
        const int rc = target.PutRecord(address, b.data() + 1 + addrLen, count - addrLen - 1);
        if (rc != 0) return rc;
    }
    return rcode::kOk;
}

int ParseBinary(const uint8_t* data, size_t length, uint64_t fileAddress, FdTarget& target)
{
    if (fileAddress >= length) return rcode::kOk;
    const size_t piece = 65536;
    // The last piece may reach past the window; PutAt cuts it there.
    for (uint64_t at = fileAddress; at < length && at - fileAddress < target.LoadLength(); at += piece) {
        const size_t n = size_t(std::min<uint64_t>(piece, length - at));
        const int rc = target.PutAt(at - fileAddress, data + at, n);
        if (rc != 0) return rc;
    }
    return rcode::kOk;
}

int ParseBinaryFile(std::FILE* fp, uint64_t fileAddress, FdTarget& target)
{
    // The range test guards the cast, since off_t is signed. A seek past the end of the file can
    // succeed; the first fread then returns nothing and the loop ends with kOk.
    if (fileAddress > uint64_t(INT64_MAX) || fseeko(fp, off_t(fileAddress), SEEK_SET) != 0)
        return rcode::kOk;   // the window starts past anything the file holds
    std::vector<uint8_t> piece(65536);
    uint64_t offset = 0;
    for (;;) {
        const size_t n = std::fread(piece.data(), 1, piece.size(), fp);
        if (n > 0) {
            const int rc = target.PutAt(offset, piece.data(), n);
            if (rc != 0) return rc;
            offset += n;
        }
        // Tested before the short read, so a window that is already full is a success whatever
        // ended the last fread.
        if (offset >= target.LoadLength()) return rcode::kOk;
        if (n < piece.size()) return std::ferror(fp) ? rcode::formatdeck::kOpenFailed : rcode::kOk;
    }
}

} // namespace fd
