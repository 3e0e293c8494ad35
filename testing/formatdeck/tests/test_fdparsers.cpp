/*
 * Runs the format parsers against an in-memory buffer through a real FdTarget, so that decoding,
 * windowing, word addressing and byte swap are tested together. Request builds the parse request,
 * HexRecord and SRecord build records with valid checksums, and malformed lines are written out by
 * hand. Buffers are mostly filled with 0xFF, so a byte that should have stayed untouched shows up.
 */
#include "formatdeck/FdParsers.h"
#include "formatdeck/FdTarget.h"

#include "common/ReturnCodes.h"
#include "support/MemBuffer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

using support::MemBuffer;

namespace {

// Keeps copies of the ranges, since FdTarget passes the address of a local that is gone after the
// call.
struct RangeLog : IFileALVInfo {
    std::vector<ALVRange> ranges;
    int Reset() override { return 1; }
    int Flush() override { return 1; }
    int Attach(IDataBuffer*, uint32_t, uint64_t, uint32_t) override { return 1; }
    int AddRange(const ALVRange* r) override
    {
        ranges.push_back(*r);
        return 1;
    }
};

// Zeroing the request leaves its log null, so FdTarget prints nothing. The default window covers
// file addresses 0 to 0xFFFF.
ParseRequest Request(IDataBuffer* target, uint64_t bufferAddress = 0, uint64_t fileAddress = 0,
                     uint64_t loadLength = 0x10000, uint32_t word = 0, uint32_t swap = 0)
{
    ParseRequest r;
    std::memset(&r, 0, sizeof r);
    r.target = target;
    r.bufferAddress = bufferAddress;
    r.fileAddress = fileAddress;
    r.loadLength = loadLength;
    r.wordAddress = word;
    r.byteSwap = swap;
    return r;
}

// The pointer is good only while the string lives unchanged, so the tests keep their text in a
// named variable.
const uint8_t* Bytes(const std::string& s) { return reinterpret_cast<const uint8_t*>(s.data()); }

// An Intel HEX record with its checksum.
std::string HexRecord(uint8_t type, uint16_t address, const std::vector<uint8_t>& data)
{
    std::vector<uint8_t> b = {uint8_t(data.size()), uint8_t(address >> 8), uint8_t(address), type};
    b.insert(b.end(), data.begin(), data.end());
    uint8_t sum = 0;
    for (uint8_t v : b) sum = uint8_t(sum + v);
    // The two's complement brings the sum of the record to 0: type 1 without data sums to 0x01,
    // gets 0xFF and becomes ":00000001FF".
    b.push_back(uint8_t(-sum));
    std::string out = ":";
    char h[3];
    for (uint8_t v : b) {
        std::snprintf(h, sizeof h, "%02X", v);
        out += h;
    }
    return out + "\r\n";
}

std::string SRecord(int type, uint32_t address, const std::vector<uint8_t>& data)
{
    const int addrLen = type == 1 || type == 9 || type == 0 ? 2 : type == 2 || type == 8 ? 3 : 4;
    // The count includes the checksum: type 1 with four data bytes gives 2 + 4 + 1 = 7.
    std::vector<uint8_t> b = {uint8_t(addrLen + data.size() + 1)};
    for (int i = addrLen - 1; i >= 0; --i) b.push_back(uint8_t(address >> (8 * i)));
    b.insert(b.end(), data.begin(), data.end());
    uint8_t sum = 0;
    for (uint8_t v : b) sum = uint8_t(sum + v);
    // For address 0x0E and data 1 to 4 the sum is 07+00+0E+0A = 0x1F, so the checksum is 0xE0.
    b.push_back(uint8_t(~sum));
    std::string out = "S" + std::to_string(type);
    char h[3];
    for (uint8_t v : b) {
        std::snprintf(h, sizeof h, "%02X", v);
        out += h;
    }
    return out + "\n";
}

} // namespace

TEST(FormatDeckParsers, IntelHexPlacesRecordsThroughExtendedAddresses)
{
    MemBuffer buf(0x30000, 0xFF);
    RangeLog alv;
    // The load length must exceed the default 0x10000, or the record behind the extended address
    // would fall outside the window and be dropped.
    ParseRequest req = Request(&buf, 0x100, 0, 0x30000);
    FdTarget target(req, &alv);
    const std::string text = HexRecord(0, 0x0010, {1, 2, 3}) + HexRecord(4, 0, {0x00, 0x01}) +
                             HexRecord(0, 0x0000, {0xAA, 0xBB}) + HexRecord(1, 0, {}) + HexRecord(0, 0x20, {9});
    int line = 0;
    ASSERT_EQ(fd::ParseIntelHex(Bytes(text), text.size(), target, &line), 0);
    EXPECT_EQ(buf.Get(0x110, 3), (std::vector<uint8_t>{1, 2, 3}));
    // Base 0x10000 from the type 4 record, offset 0 and buffer address 0x100 give 0x10100.
    EXPECT_EQ(buf.Get(0x10100, 2), (std::vector<uint8_t>{0xAA, 0xBB}));
    EXPECT_EQ(buf.At(0x120), 0xFF);   // after the end record nothing is read
    // Only data records that reach the buffer add a range; the extended address and end records
    // add none.
    ASSERT_EQ(alv.ranges.size(), 2u);
    // ALVRange is packed: its fields are compared as copies, never bound by
    // reference at a misaligned address.
    EXPECT_EQ(uint64_t{alv.ranges[0].address}, 0x110u);
    EXPECT_EQ(uint32_t{alv.ranges[0].length}, 3u);
    EXPECT_EQ(uint64_t{alv.ranges[1].address}, 0x10100u);
}

TEST(FormatDeckParsers, RefusedTextsNameTheirLine)
{
    MemBuffer buf(0x100);
    const struct {
        const char* name;
        std::string text;
        bool srec;
        int rc;
        int line;
    } cases[] = {
        {"hex checksum", HexRecord(0, 0, {1}) + ":0100000002FF\n", false, rcode::formatdeck::kChecksum, 2},
        {"hex odd digits", ":01000000011\n", false, rcode::formatdeck::kSyntax, 1},
        {"hex count beyond line", "\n:05000000AA51\n", false, rcode::formatdeck::kSyntax, 2},
        {"hex unknown type", HexRecord(7, 0, {}), false, rcode::formatdeck::kSyntax, 1},
        {"hex not a record", "hello\n", false, rcode::formatdeck::kSyntax, 1},
        {"srec checksum", "S1040000AA00\n", true, rcode::formatdeck::kChecksum, 1},
        {"srec count too small", "S10100FE\n", true, rcode::formatdeck::kSyntax, 1},
        {"srec type 4", SRecord(1, 0, {1}) + "S4030000FC\n", true, rcode::formatdeck::kSyntax, 2},
    };
    for (const auto& c : cases) {
        ParseRequest req = Request(&buf);
        // A new target and line number per case keep one failure from colouring the next.
        FdTarget target(req, nullptr);
        int line = 0;
        const int rc = c.srec ? fd::ParseSRecord(Bytes(c.text), c.text.size(), target, &line)
                              : fd::ParseIntelHex(Bytes(c.text), c.text.size(), target, &line);
        EXPECT_EQ(rc, c.rc) << c.name;
        EXPECT_EQ(line, c.line) << c.name;
    }
}

TEST(FormatDeckParsers, SRecordAddressWidthsAndWindow)
{
    MemBuffer buf(0x1000, 0xFF);
    // The window starts at file address 0x10 and is 0x20 bytes long: the
    // first record is cut in front, the last one behind.
    ParseRequest req = Request(&buf, 0x800, 0x10, 0x20);
    FdTarget target(req, nullptr);
    const std::string text = SRecord(0, 0, {'h', 'd', 'r'}) + SRecord(1, 0x0E, {1, 2, 3, 4}) +
                             SRecord(2, 0x20, {5, 6}) + SRecord(3, 0x2E, {7, 8, 9, 10}) + SRecord(9, 0, {});
    int line = 0;
    ASSERT_EQ(fd::ParseSRecord(Bytes(text), text.size(), target, &line), 0);
    // The record covers 0x0E to 0x11. Two bytes lie before the window, so 3 is the first one kept
    // and lands at 0x800.
    EXPECT_EQ(buf.Get(0x800, 2), (std::vector<uint8_t>{3, 4}));
    EXPECT_EQ(buf.Get(0x810, 2), (std::vector<uint8_t>{5, 6}));
    // The window ends at file address 0x2F, so of 0x2E to 0x31 only 7 and 8 arrive, at 0x81E and
    // 0x81F.
    EXPECT_EQ(buf.Get(0x81E, 3), (std::vector<uint8_t>{7, 8, 0xFF}));
    EXPECT_EQ(buf.At(0x7FF), 0xFF);
}

// The same record at file address 4 runs through each case. Word addressing doubles 4 to 8. With
// swap and buffer address 1 the data starts at 5: byte 1 goes to 4, the pair 2, 3 lands reversed
// at 6 and 7, and 5 keeps its 0xFF.
TEST(FormatDeckParsers, WordAddressingAndByteSwap)
{
    const struct {
        uint32_t word, swap;
        uint64_t bufferAddress;
        uint64_t at;
        std::vector<uint8_t> expect;
    } cases[] = {
        {0, 0, 0, 4, {1, 2, 3}},
        {1, 0, 0, 8, {1, 2, 3}},
        {0, 1, 0, 4, {2, 1, 0xFF, 3}},      // pairs swapped, the lone last byte to the odd address
        {0, 1, 1, 4, {1, 0xFF, 3, 2}},      // from an odd start the first byte goes one down
    };
    for (const auto& c : cases) {
        MemBuffer buf(0x40, 0xFF);
        ParseRequest req = Request(&buf, c.bufferAddress, 0, 0x40, c.word, c.swap);
        FdTarget target(req, nullptr);
        const std::string text = HexRecord(0, 4, {1, 2, 3});
        // A null line pointer is allowed; the parsers then report no line number.
        ASSERT_EQ(fd::ParseIntelHex(Bytes(text), text.size(), target, nullptr), 0);
        EXPECT_EQ(buf.Get(c.at, c.expect.size()), c.expect) << c.word << c.swap << c.bufferAddress;
    }
}

TEST(FormatDeckParsers, BinaryWindowAndIdentification)
{
    std::vector<uint8_t> data(300);
    // Up to index 255 a byte's value is its file offset, so the values expected below, 100 and
    // 149, name the first and last byte of the window.
    for (size_t i = 0; i < data.size(); ++i) data[i] = uint8_t(i);
    MemBuffer buf(0x200, 0xFF);
    ParseRequest req = Request(&buf, 0x10, 100, 50);
    FdTarget target(req, nullptr);
    ASSERT_EQ(fd::ParseBinary(data.data(), data.size(), 100, target), 0);
    EXPECT_EQ(buf.At(0x10), 100);
    EXPECT_EQ(buf.At(0x10 + 49), 149);
    EXPECT_EQ(buf.At(0x10 + 50), 0xFF);
    EXPECT_EQ(target.BytesWritten(), 50u);

    // The heads cover a blank line with indentation before the record, an S-record cut before its
    // checksum, texts too short or not hexadecimal, and an empty head. The ELF head has an
    // explicit length because it contains a NUL.
    const struct {
        std::string head;
        const char* name;
    } ids[] = {{"\n  :10000000\n", fd::kIntelHex}, {"S00F000068656C6C6F", fd::kSRecord},
               {"S\x01", fd::kBinary},          {std::string("\x7F" "ELF\0", 5), fd::kBinary},
               {":zz", fd::kBinary},            {"", fd::kBinary}};
    for (const auto& c : ids) EXPECT_STREQ(fd::IdentifyFormat(Bytes(c.head), c.head.size()), c.name) << c.head;
}

TEST(FormatDeckParsers, ShortWriteStopsTheParse)
{
    MemBuffer buf(0x10, 0xFF);   // the record lies past its end
    // The window is wider than the buffer on purpose: a narrower one would drop the record at 0x20
    // before the write, and the parse would succeed.
    ParseRequest req = Request(&buf, 0, 0, 0x100);
    FdTarget target(req, nullptr);
    const std::string text = HexRecord(0, 0x20, {1, 2});
    EXPECT_EQ(fd::ParseIntelHex(Bytes(text), text.size(), target, nullptr), rcode::formatdeck::kWriteShort);
}
