/*
 * Exercises CSerial, a growing byte queue: << and SerialInBuff append at the end, >> and the
 * SerialOut calls take from the front. A read moves an offset forward, and the block is compacted
 * or freed once enough has been consumed, so many tests watch length, offset and capacity
 * together. The character set chosen with SetCharSet decides how CString texts are stored and must
 * be the same for writing and reading. Failing calls are checked on three sides: the exception or
 * return code, the log text, and the bytes and target left as they were. LogCapture is therefore
 * created before the failing call.
 */
#include "common/CSerial.h"
#include "common/platform/CodePage.h"
#include "common/ReturnCodes.h"
#include "support/LogCapture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <string>
#include <vector>

namespace {

using support::LogCapture;

// Copies the unread bytes without consuming them, so a test can look at a stream and go on using
// it. GetData is null while there is no block, which gives an empty vector.
std::vector<uint8_t> Bytes(const CSerial& s)
{
    const uint8_t* p = s.GetData();
    return p ? std::vector<uint8_t>(p, p + s.GetLength()) : std::vector<uint8_t>();
}

// The step of 7 makes neighbouring bytes differ and repeats only after 256 bytes: 1, 8, 15, and
// 253 is followed by 4. Data moved by a few bytes therefore does not compare equal.
std::vector<uint8_t> Pattern(size_t n)
{
    std::vector<uint8_t> v(n);
    for (size_t i = 0; i < n; ++i) v[i] = uint8_t(i * 7 + 1);
    return v;
}

// A code page setting that the test changes and puts back.
struct LocalCodePage {
    // Member initialisers run before the constructor body, so this holds the setting from before
    // the change. The destructor restores it even when an ASSERT leaves the test early.
    std::string old = cp::LocalCodePage();
    explicit LocalCodePage(const char* name) { cp::SetLocalCodePage(name); }
    ~LocalCodePage() { cp::SetLocalCodePage(old); }
};

} // namespace

TEST(CSerial, GrowsInWholeSteps)
{
    CSerial s;
    EXPECT_EQ(s.GetCapacity(), 0u);
    EXPECT_EQ(s.GetData(), nullptr);
    // The block is allocated at the first write, and a single byte already takes a whole step of
    // 4096.
    s << uint8_t(1);
    EXPECT_EQ(s.GetCapacity(), 4096u);

    CSerial t;
    std::vector<uint8_t> block = Pattern(4096);
    t.SerialInBuff(4096, block.data());
    // A full block is not grown ahead of need: 4096 bytes fit in 4096, and byte 4097 brings it to
    // 8192.
    EXPECT_EQ(t.GetCapacity(), 4096u);
    t << uint8_t(0xEE);
    EXPECT_EQ(t.GetCapacity(), 8192u);
    EXPECT_EQ(t.GetLength(), 4097u);
    block.push_back(0xEE);
    EXPECT_EQ(Bytes(t), block);
}

TEST(CSerial, IntegersAreLittleEndianAndRoundTrip)
{
    CSerial s;
    s << uint8_t(0xAB) << uint16_t(0x1234) << uint32_t(0x12345678) << uint64_t(0x1122334455667788ull) << int16_t(-2)
      << int32_t(-1) << true;
    // Fields follow each other without padding or type marks, low byte first: 0x1234 is 34 12, the
    // 16-bit -2 is FE FF, and a bool takes one byte. That makes 22 bytes.
    const std::vector<uint8_t> want = {0xAB, 0x34, 0x12, 0x78, 0x56, 0x34, 0x12, 0x88, 0x77, 0x66, 0x55, 0x44,
                                       0x33, 0x22, 0x11, 0xFE, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x01};
    EXPECT_EQ(Bytes(s), want);

    uint8_t a = 0;
    uint16_t b = 0;
    uint32_t c = 0;
    uint64_t d = 0;
    int16_t e = 0;
    int32_t f = 0;
    bool g = false;
    // The stream does not record types, so a reader has to ask for the same types in the same
    // order as the writer.
    s >> a >> b >> c >> d >> e >> f >> g;
    EXPECT_EQ(a, 0xAB);
    EXPECT_EQ(b, 0x1234);
    EXPECT_EQ(c, 0x12345678u);
    EXPECT_EQ(d, 0x1122334455667788ull);
    EXPECT_EQ(e, -2);
    EXPECT_EQ(f, -1);
    EXPECT_TRUE(g);
    EXPECT_EQ(s.GetLength(), 0u);
}

// The charSet goes to SetCharSet, the text is in the local code page, and the bytes are the
// expected stream including its terminator.
struct TextCase {
    int charSet;
    const char* text;
    std::vector<uint8_t> bytes;
};

class SerialText : public ::testing::TestWithParam<TextCase> {};

TEST_P(SerialText, WritesAndReadsBack)
{
    const TextCase& c = GetParam();
    CSerial s;
    s.SetCharSet(c.charSet);
    // The marker byte after the text shows that reading takes the terminator and nothing more; one
    // byte too few or too many would change tail.
    s << CString(c.text) << uint8_t(0x5A);
    std::vector<uint8_t> want = c.bytes;
    want.push_back(0x5A);
    EXPECT_EQ(Bytes(s), want);

    // Filled beforehand so that the empty-text cases prove the target is really overwritten.
    CString back("unchanged");
    uint8_t tail = 0;
    s >> back >> tail;
    EXPECT_EQ(back, c.text);
    EXPECT_EQ(tail, 0x5A);
    EXPECT_EQ(s.GetLength(), 0u);
}

// Set 0 stores the local bytes, set 1 UTF-8 and set 2 UTF-16 little-endian, whose terminator is
// two zero bytes: "AB" becomes 41 00 42 00 00 00. The unknown set 7 still writes one byte per
// letter and one zero.
INSTANTIATE_TEST_SUITE_P(
    CharSets, SerialText,
    ::testing::Values(TextCase{0, "AB", {0x41, 0x42, 0x00}}, TextCase{1, "AB", {0x41, 0x42, 0x00}},
                      TextCase{2, "AB", {0x41, 0x00, 0x42, 0x00, 0x00, 0x00}}, TextCase{0, "", {0x00}},
                      TextCase{1, "", {0x00}}, TextCase{2, "", {0x00, 0x00}},
                      TextCase{7, "AB", {0x41, 0x42, 0x00}},
                      // U+00E9 and U+4E2D held in the (UTF-8) local code page.
                      TextCase{0, "\xC3\xA9", {0xC3, 0xA9, 0x00}}, TextCase{1, "\xC3\xA9", {0xC3, 0xA9, 0x00}},
                      TextCase{2, "\xC3\xA9\xE4\xB8\xAD", {0xE9, 0x00, 0x2D, 0x4E, 0x00, 0x00}}));

TEST(CSerial, TextsConvertFromAGbkLocalCodePage)
{
    LocalCodePage gbk("GBK");
    const CString zhong("\xD6\xD0"); // U+4E2D in GBK
    CSerial s;
    s.SetCharSet(1);
    // Writing converts from GBK to UTF-8, D6 D0 to E4 B8 AD, and reading converts back, so the
    // caller sees local text on both sides.
    s << zhong;
    EXPECT_EQ(Bytes(s), (std::vector<uint8_t>{0xE4, 0xB8, 0xAD, 0x00}));
    CString back;
    s >> back;
    EXPECT_EQ(back, zhong);

    // The set can change here because the stream is empty. Nothing in the bytes tells which set
    // wrote them.
    s.SetCharSet(2);
    s << zhong;
    EXPECT_EQ(Bytes(s), (std::vector<uint8_t>{0x2D, 0x4E, 0x00, 0x00}));
    s >> back;
    EXPECT_EQ(back, zhong);
}

TEST(CSerial, UnconvertibleTextKeepsItsField)
{
    // A text that is not valid in the local code page must still take its
    // place in the stream, or every later field would shift.
    CSerial s;
    s.SetCharSet(1);
    // 0xFF cannot occur in UTF-8, the local code page here. The 'A' stays, '?' takes the place of
    // the bad byte, and the 7 is found right after the terminator.
    s << CString("A\xFF") << uint8_t(7);
    EXPECT_EQ(Bytes(s), (std::vector<uint8_t>{'A', '?', 0, 7}));
}

TEST(CSerial, StandardStringIgnoresTheCharSet)
{
    CSerial s;
    s.SetCharSet(2);
    // A std::string goes in as its own bytes and one zero, even in set 2, where a CString would
    // take two bytes per letter.
    s << std::string("AB");
    EXPECT_EQ(Bytes(s), (std::vector<uint8_t>{0x41, 0x42, 0x00}));
}

TEST(CSerial, ReadingFromAnEmptyStreamThrows)
{
    LogCapture log;
    CSerial s;
    uint32_t v = 99;
    EXPECT_THROW(s >> v, CQJException);
    // The target is assigned only after the length check has passed.
    EXPECT_EQ(v, 99u);
    EXPECT_TRUE(log.Has("SerialOut Error: Buffer=", LOG_ERROR));
    EXPECT_TRUE(log.Has("BytesResidue=0 OutBytes=4", LOG_ERROR));
    EXPECT_TRUE(log.Has("Serial >> Error", LOG_ERROR));

    s << uint16_t(1);
    EXPECT_THROW(s >> v, CQJException);
    EXPECT_EQ(s.GetLength(), 2u); // a failed read keeps the bytes

    CString text("kept");
    CSerial none;
    // A stream that never had a block throws for texts too. One that has a block but no unread
    // bytes only logs in set 1, as a later test shows.
    EXPECT_THROW(none >> text, CQJException);
    EXPECT_TRUE(log.Has("SerialOut CString  Error", LOG_ERROR));
    EXPECT_EQ(text, "kept");
}

TEST(CSerial, RawBlocks)
{
    LogCapture log;
    CSerial s;
    uint8_t out[8] = {};
    // Even a request for zero bytes throws while there is no block. After the writes and reads
    // below, the same request passes, because the emptied block is still held.
    EXPECT_THROW(s.SerialOutBuff(0, out), CQJException); // no block at all
    EXPECT_TRUE(log.Has("Serial Out Buffer Error: Buffer=", LOG_ERROR));
    EXPECT_TRUE(log.Has("SerialOutBuff Error", LOG_ERROR));

    const uint8_t in[5] = {1, 2, 3, 4, 5};
    s.SerialInBuff(5, in);
    EXPECT_THROW(s.SerialOutBuff(6, out), CQJException);
    EXPECT_EQ(s.GetLength(), 5u);
    s.SerialOutBuff(5, out);
    EXPECT_EQ(std::vector<uint8_t>(out, out + 5), std::vector<uint8_t>(in, in + 5));
    EXPECT_NO_THROW(s.SerialOutBuff(0, out)); // block without unread bytes
    EXPECT_EQ(s.GetLength(), 0u);
}

// A stream of size bytes drops consume of them; offset and capacity are what must be found
// afterwards.
struct ConsumeCase {
    uint32_t size;
    uint32_t consume;
    uint32_t offset;
    uint32_t capacity;
};

class SerialConsume : public ::testing::TestWithParam<ConsumeCase> {};

// A stream compacts when the consumed part is larger than 4096 and at least as large as the unread
// part. Unread bytes then move to the front, the offset returns to 0 and the capacity shrinks to
// the whole steps needed. Otherwise only the offset moves.
TEST_P(SerialConsume, CompactsOnlyPastTheStepAndTheUnreadCount)
{
    const ConsumeCase& c = GetParam();
    std::vector<uint8_t> data = Pattern(c.size);
    CSerial s(data.data(), c.size);
    ASSERT_EQ(s.DeleteBuffer(c.consume), 0);
    EXPECT_EQ(s.GetReadOffset(), c.offset);
    EXPECT_EQ(s.GetCapacity(), c.capacity);
    EXPECT_EQ(s.GetLength(), c.size - c.consume);
    EXPECT_EQ(Bytes(s), std::vector<uint8_t>(data.begin() + c.consume, data.end()));
    if (c.capacity == 0) {
        EXPECT_EQ(s.GetData(), nullptr);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, SerialConsume,
                         ::testing::Values(ConsumeCase{5000, 4096, 4096, 8192}, // 4096 itself does not compact
                                           ConsumeCase{5000, 4097, 0, 4096},    // 903 bytes left at the front
                                           ConsumeCase{5000, 5000, 0, 0},       // nothing left: block freed
                                           ConsumeCase{4000, 4000, 4000, 4096}, // not past the step: kept
                                           ConsumeCase{20000, 5000, 5000, 20480}, // fewer consumed than unread
                                           ConsumeCase{20000, 10000, 0, 12288}));

TEST(CSerial, OverConsumingFailsAndChangesNothing)
{
    LogCapture log;
    std::vector<uint8_t> data = Pattern(10);
    CSerial s(data.data(), 10);
    EXPECT_EQ(s.DeleteBuffer(11), rcode::kFailed);
    EXPECT_TRUE(log.Has("Delete Buffer Error: Buffer Residue=10, Delete Length=11", LOG_ERROR));
    EXPECT_EQ(Bytes(s), data);
}

TEST(CSerial, AppendAfterPartialReadKeepsOrder)
{
    CSerial s;
    s << uint32_t(1) << uint32_t(2);
    uint32_t v = 0;
    s >> v;
    s << uint32_t(3);
    std::vector<uint32_t> got;
    while (s.GetLength()) {
        s >> v;
        got.push_back(v);
    }
    EXPECT_EQ(got, (std::vector<uint32_t>{2, 3}));

    // The same across a growth with unread bytes not at the front.
    std::vector<uint8_t> data = Pattern(4000);
    CSerial t(data.data(), 4000);
    // Leaves 3000 unread bytes at offset 1000. With 3000 more they do not fit in 4096, so the
    // growth moves them to the front, drops the consumed bytes and takes two steps for 6000.
    t.DeleteBuffer(1000);
    std::vector<uint8_t> more = Pattern(3000);
    t.SerialInBuff(3000, more.data());
    std::vector<uint8_t> want(data.begin() + 1000, data.end());
    want.insert(want.end(), more.begin(), more.end());
    EXPECT_EQ(Bytes(t), want);
    EXPECT_EQ(t.GetReadOffset(), 0u);
    EXPECT_EQ(t.GetCapacity(), 8192u);
}

TEST(CSerial, LargeStreamsGrowGeometrically)
{
    // Filling 32 MiB in 1 KiB pieces: whole steps up to 1 MiB, then each
    // growth adds at least half the block, so the block changes a few dozen
    // times rather than once per 4096 bytes.
    CSerial s;
    std::vector<uint8_t> piece = Pattern(1024);
    std::vector<uint32_t> caps;
    for (uint32_t i = 0; i < 32u * 1024; ++i) {
        s.SerialInBuff(1024, piece.data());
        if (caps.empty() || caps.back() != s.GetCapacity()) caps.push_back(s.GetCapacity());
        ASSERT_EQ(s.GetCapacity() % 4096, 0u);
    }
    // The first 256 capacities rise by one step each, and 256 * 4096 is 1 MiB. From there a factor
    // of 1.5 reaches 32 MiB in nine growths, well within the 20 allowed.
    EXPECT_EQ(caps[255], 1u << 20);  // 4096-byte steps so far
    EXPECT_EQ(caps[256], 3u << 19);  // then half the block more
    EXPECT_LT(caps.size(), 256u + 20u);
    EXPECT_EQ(s.GetLength(), 32u << 20);
    std::vector<uint8_t> at(1024);
    // Leaves the last piece only, which must have survived the growths and this compaction.
    s.DeleteBuffer((32u << 20) - 1024);
    s.SerialOutBuff(1024, at.data());
    EXPECT_EQ(at, piece);
}

TEST(CSerial, ReadsALargeStreamThrough)
{
    CSerial s;
    const uint32_t n = 300000;
    for (uint32_t i = 0; i < n; ++i) s << i;
    uint32_t v = 0;
    for (uint32_t i = 0; i < n; ++i) {
        s >> v;
        ASSERT_EQ(v, i);
        // Offset and unread bytes together never exceed the block. The sum is made in 64 bits so
        // that it cannot wrap and hide a violation.
        ASSERT_LE(uint64_t(s.GetReadOffset()) + s.GetLength(), s.GetCapacity());
    }
    EXPECT_EQ(s.GetLength(), 0u);
    // Not 0, because a remainder that is not past the step may keep its block of 4096.
    EXPECT_LE(s.GetCapacity(), 4096u); // compactions gave the memory back
}

// A run of values is read with one check: little-endian at its width, and
// all or nothing, also where count times the width is past 32 bits.
TEST(CSerial, RunsOfValuesAreReadWholeOrNotAtAll)
{
    const std::vector<uint8_t> bytes = {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0A, 0xFF};
    CSerial s(bytes.data(), uint32_t(bytes.size()));
    uint16_t half[2] = {};
    s.SerialOutValues(2, half);
    EXPECT_EQ(half[0], 0x0201);
    EXPECT_EQ(half[1], 0x0403);
    int32_t word[1] = {};
    s.SerialOutValues(1, word);
    EXPECT_EQ(word[0], 0x08070605);
    LogCapture log;
    uint16_t rest[2] = {7, 7};
    EXPECT_THROW(s.SerialOutValues(2, rest), CQJException);
    EXPECT_TRUE(log.Has("BytesResidue=3 OutBytes=4", LOG_ERROR));
    // 0x80000001 values of two bytes are 0x100000002 bytes. Cut to 32 bits that is 2, which would
    // pass against the 3 unread bytes, so the size must be checked without wrapping.
    EXPECT_THROW(s.SerialOutValues(0x80000001u, rest), CQJException);
    EXPECT_EQ(rest[0], 7);
    EXPECT_EQ(Bytes(s), (std::vector<uint8_t>{0x09, 0x0A, 0xFF}));
    s.SerialOutValues(0, rest);
    s.SerialOutValues(1, rest);
    EXPECT_EQ(rest[0], 0x0A09);
    // The last byte is 0xFF, so this also shows that a byte other than 1 reads as true.
    bool flag = false;
    s.SerialOutValues(1, &flag);
    EXPECT_TRUE(flag);
    EXPECT_EQ(s.GetLength(), 0u);

    // Runs and single reads mixed through a stream that compacts as it goes.
    CSerial big;
    const uint32_t n = 300000;
    // The factor puts i in both 32-bit halves, so a value pieced together from two neighbours does
    // not compare equal.
    for (uint32_t i = 0; i < n; ++i) big << uint64_t(i) * 0x100000001ull;
    std::vector<uint64_t> got(n);
    for (uint32_t at = 0; at < n;) {
        // Positions divisible by 3 read one value, others up to 997: the position goes 0, 1, 998,
        // 1995, 1996 and so on. The minimum cuts the last run to what is left.
        const uint32_t run = std::min<uint32_t>(n - at, at % 3 ? 997 : 1);
        big.SerialOutValues(run, got.data() + at);
        at += run;
    }
    for (uint32_t i = 0; i < n; ++i) ASSERT_EQ(got[i], uint64_t(i) * 0x100000001ull) << i;
    EXPECT_LE(big.GetCapacity(), 4096u);
}

TEST(CSerial, Utf8ReadWithoutUnreadBytesLogsAndKeepsTarget)
{
    LogCapture log;
    CSerial s;
    s.SetCharSet(1);
    s << uint8_t(1);
    uint8_t b = 0;
    // Takes the only byte but keeps the block, so the text read below starts at offset 1 with
    // length 0.
    s >> b;
    CString text("kept");
    EXPECT_NO_THROW(s >> text);
    EXPECT_EQ(text, "kept");
    EXPECT_TRUE(log.Has("Serial Out String Failed:  ByteCnt=0", LOG_ERROR));
    EXPECT_TRUE(log.Has("Serial Out String Failed,dwStart=1,dwLen=0", LOG_ERROR));
}

TEST(CSerial, TextWithoutTerminator)
{
    LogCapture log;
    CString text;
    // Sets 1 and 2 take the unread bytes (whole units in set 2).
    CSerial utf8("xyz", 3);
    utf8.SetCharSet(1);
    utf8 >> text;
    EXPECT_EQ(text, "xyz");
    EXPECT_EQ(utf8.GetLength(), 0u);

    // Two whole units, "hi", and half of a third. The odd byte must stay unread.
    const uint8_t wide[] = {'h', 0, 'i', 0, 'Q'};
    CSerial utf16(wide, sizeof wide);
    utf16.SetCharSet(2);
    utf16 >> text;
    EXPECT_EQ(text, "hi");
    EXPECT_EQ(Bytes(utf16), std::vector<uint8_t>{'Q'});
    text = "kept";
    EXPECT_EQ(utf16.SerialOutUnicode(text), 0); // a lone byte is no unit
    EXPECT_EQ(text, "kept");

    // Set 0 hands the text over but leaves it unread, and says so.
    CSerial local("abc", 3);
    // Set 0 removes the text and a terminator, 3 + 1 = 4 bytes. Only 3 are there, so DeleteBuffer
    // refuses and all of them stay.
    local >> text;
    EXPECT_EQ(text, "abc");
    EXPECT_EQ(local.GetLength(), 3u);
    EXPECT_TRUE(log.Has("Delete Buffer Error: Buffer Residue=3, Delete Length=4", LOG_ERROR));
}

TEST(CSerial, GrowthPastThe32BitRangeFails)
{
    LogCapture log;
    CSerial s;
    s << uint8_t(9);
    // One byte is held already, and 1 + 0xFFFFFFFF no longer fits in 32 bits.
    EXPECT_EQ(s.IncreaseBuffer(0xFFFFFFFFu), rcode::kFailed);
    EXPECT_TRUE(log.Has("IncreaseBuffer Error: dwSize=0", LOG_ERROR));
    uint8_t dummy = 0;
    // Here the sum 0xFFFFF002 still fits, but rounding it up to a whole step gives 0x100000000.
    // The refusal must come before any copying, as dummy is a single byte.
    EXPECT_THROW(s.SerialInBuff(0xFFFFF001u, &dummy), CQJException);
    EXPECT_TRUE(log.Has("IncreaseBuffer Error", LOG_ERROR));
    EXPECT_EQ(Bytes(s), std::vector<uint8_t>{9});
}

TEST(CSerial, CopyMoveAndClear)
{
    CSerial a;
    a.SetCharSet(2);
    a << uint32_t(0xCAFEBABE) << uint16_t(5);
    uint32_t v = 0;
    a >> v;
    // A copy takes the set and the unread bytes; the value already read from a does not come back.
    CSerial b(a);
    EXPECT_EQ(b.GetCharSet(), 2);
    EXPECT_EQ(Bytes(b), Bytes(a));
    CSerial c(std::move(a));
    EXPECT_EQ(Bytes(c), Bytes(b));
    EXPECT_EQ(a.GetLength(), 0u);
    // Assignment gives b bytes of its own, so reading from b leaves the two bytes in c.
    b = c;
    uint16_t w = 0;
    b >> w;
    EXPECT_EQ(w, 5);
    EXPECT_EQ(c.GetLength(), 2u);
    // Clear frees the block but keeps the character set.
    EXPECT_EQ(c.Clear(), 0);
    EXPECT_EQ(c.GetCapacity(), 0u);
    EXPECT_EQ(c.GetCharSet(), 2);
}
