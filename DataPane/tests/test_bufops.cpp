// The buffer editor's operations without a window: hexadecimal texts,
// clear, swap, go to, find and fill over a real buffer set.
#include "DataPane/CBufOps.h"
#include "DataPane/CHexText.h"
#include "DataPane/CPatternScan.h"
#include "support/DataPaneTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>

namespace {

using Bytes = std::vector<uint8_t>;

// One erased buffer of `size` bytes from `start`, built from a map text.
struct BufSet {
    // The members are destroyed in reverse order, so the set goes first, while the log it was
    // given and the folder of its backing files still exist. Keep set last.
    TempDir dir;
    LogCapture log{support::kDetached};
    CMultiBuf set;
    explicit BufSet(uint64_t size, uint64_t start = 0, const char* style = "Byte")
    {
        CString xml;
        // AddrRange takes hexadecimal addresses with the last one included, hence size - 1: 0x200
        // bytes from 0x1000 become "1000,11FF".
        xml.Format("<DataPane Algo=\"1\" BufNum=\"1\"><Buffer Name=\"Main\" AddrRange=\"%llX,%llX\" "
                   "OrgValue=\"FF\" Style=\"%s\"/></DataPane>",
                   (unsigned long long)start, (unsigned long long)(start + size - 1), style);
        EXPECT_EQ(set.CreateFromXmlText(&log, CString(dir.str()), xml, 0xFF), 0) << log.Text();
        // A new buffer reads zeros; start from the erased value.
        EXPECT_EQ(CBufOps(set, buf()).Clear(), 0);
        // The Clear above logs a line of its own. It is dropped so that a test looking for a log
        // line sees just what its own calls wrote.
        log.Clear();
    }
    tBufInfo& buf() { return *set.m_buffers.at(0); }
    Bytes Read(uint64_t a, size_t n)
    {
        Bytes b(n);
        set.ReadBuf(a, b.data(), n);
        return b;
    }
    // ASSERT_EQ returns from this helper alone. After a short write the failure is recorded, and
    // the calling test still goes on to its next line.
    void Write(uint64_t a, const Bytes& b) { ASSERT_EQ(set.WriteBuf(a, b.data(), b.size()), b.size()); }
};

// Both conversions put a 0 before an odd number of digits, so "123" is 01 23. They differ in
// leading zero bytes: a fill keeps them, while a search drops them but leaves at least one byte.
// "000" thus fills with 00 00 and is searched as 00.
TEST(HexText, FindAndFillReadTheSameTextDifferently)
{
    struct Case {
        const char* text;
        bool okFill;
        Bytes fill;
        bool okFind;
        Bytes find;
    };
    const Case cases[] = {
        {"0012", true, {0x00, 0x12}, true, {0x12}},
        {"123", true, {0x01, 0x23}, true, {0x01, 0x23}},
        {"0", true, {0x00}, true, {0x00}},
        {"000", true, {0x00, 0x00}, true, {0x00}},
        {"aBcD", true, {0xAB, 0xCD}, true, {0xAB, 0xCD}},
        {"12G4", false, {}, false, {}},
        {"12 4", false, {}, false, {}},
    };
    for (const Case& c : cases) {
        Bytes out;
        EXPECT_EQ(CHexText::HexStrToBytes(c.text, out), c.okFill) << c.text;
        if (c.okFill) {
            EXPECT_EQ(out, c.fill) << c.text;
        }
        EXPECT_EQ(CHexText::HexStrToValueBytes(c.text, out), c.okFind) << c.text;
        if (c.okFind) {
            EXPECT_EQ(out, c.find) << c.text;
        }
    }
}

TEST(HexText, AddressFieldKeysAndValues)
{
    struct Key {
        char in;
        bool accepted;
        char stored;
    };
    const Key keys[] = {{'1', true, '1'}, {'a', true, 'A'}, {'F', true, 'F'},
                        {'g', false, 'g'}, {' ', false, ' '}, {'x', false, 'x'}};
    for (Key k : keys) {
        // FilterChar works on its argument in place, so it gets a copy. An accepted 'a' becomes
        // 'A'; a refused character must come back unchanged.
        char c = k.in;
        EXPECT_EQ(CHexText::FilterChar(c), k.accepted) << k.in;
        EXPECT_EQ(c, k.stored);
    }
    EXPECT_EQ(CHexText::Scan(""), 0u);
    EXPECT_EQ(CHexText::Scan("1A"), 0x1Au);
    EXPECT_EQ(CHexText::Scan("FFFFFFFFFFFF"), 0xFFFFFFFFFFFFull);
    EXPECT_STREQ(CHexText::Format(0x1ABull << 32).GetString(), "1AB00000000");
}

// SWAP_BYTE exchanges the two bytes of each pair and SWAP_WORD the two pairs of each group of
// four. SWAP_BW does both, which reverses the group: 1 2 3 4 becomes 2 1 4 3 and then 4 3 2 1.
TEST(BufOps, SwapKindsOnWholeGroups)
{
    struct Case {
        int kind;
        Bytes after;
    };
    const Case cases[] = {
        {CBufOps::SWAP_NONE, {1, 2, 3, 4, 5, 6, 7, 8}},
        {CBufOps::SWAP_BYTE, {2, 1, 4, 3, 6, 5, 8, 7}},
        {CBufOps::SWAP_WORD, {3, 4, 1, 2, 7, 8, 5, 6}},
        {CBufOps::SWAP_BW, {4, 3, 2, 1, 8, 7, 6, 5}},
    };
    for (const Case& c : cases) {
        BufSet s(8, 0x100);
        s.Write(0x100, {1, 2, 3, 4, 5, 6, 7, 8});
        CBufOps ops(s.set, s.buf());
        EXPECT_EQ(ops.Swap(c.kind), 0) << c.kind;
        EXPECT_EQ(s.Read(0x100, 8), c.after) << c.kind;
        EXPECT_EQ(s.buf().swapKind, c.kind);
    }
}

// Swap works in blocks of 32768 bytes, and a last block that is no whole number of groups makes it
// return -1. By then the block before it is already written, so a failed swap leaves the buffer
// partly swapped.
TEST(BufOps, ShortLastBlockIsLeftAsItWasAndReported)
{
    struct Case {
        uint64_t size;
        int kind;
        const char* logLine; // null: no line expected
    };
    const Case cases[] = {
        {32769, CBufOps::SWAP_BYTE, nullptr},
        {32770, CBufOps::SWAP_WORD, "DoSwapWord: Size is not the multiplile of 4"},
        {32771, CBufOps::SWAP_BW, "DoSwapBW: Size is not the multiplile of 4"},
    };
    for (const Case& c : cases) {
        BufSet s(c.size);
        Bytes data(c.size);
        for (size_t i = 0; i < data.size(); ++i) data[i] = uint8_t(i * 7 + 1);
        s.Write(0, data);
        CBufOps ops(s.set, s.buf());
        EXPECT_EQ(ops.Swap(c.kind), -1) << c.size;
        const Bytes after = s.Read(0, c.size);
        // The first whole block is swapped, the tail is untouched.
        EXPECT_NE(Bytes(after.begin(), after.begin() + 4), Bytes(data.begin(), data.begin() + 4));
        EXPECT_EQ(Bytes(after.begin() + 32768, after.end()), Bytes(data.begin() + 32768, data.end()));
        if (c.logLine) {
            EXPECT_TRUE(s.log.Has(c.logLine, 2));
        }
    }
}

TEST(BufOps, ClearWritesOrgValueOverTheWholeBuffer)
{
    BufSet s(70000, 0x1000);
    // BufSet has already erased the buffer, so without foreign bytes at both ends the checks below
    // would pass even if Clear wrote nothing.
    s.Write(0x1000, {1, 2, 3});
    s.Write(0x1000 + 69999, {9});
    CBufOps ops(s.set, s.buf());
    EXPECT_EQ(ops.Clear(), 0);
    EXPECT_EQ(s.Read(0x1000, 3), Bytes(3, 0xFF));
    EXPECT_EQ(s.Read(0x1000 + 69999, 1), Bytes(1, 0xFF));
    EXPECT_TRUE(s.log.Has("Main : Buffer data are cleared", 0));
}

// The stored address is a byte address in both views; the word view doubles what was typed before
// the range check. Against a buffer of 0x000 to 0x1FF, word address 0x100 gives byte 0x200, one
// past the last.
TEST(BufOps, GotoInByteAndWordView)
{
    struct Case {
        int view16;
        uint64_t typed;
        bool ok;
        uint64_t stored;
    };
    const Case cases[] = {
        {1, 0x80, true, 0x100},   // word address 80 is byte 0x100
        {0, 0x80, true, 0x80},
        {0, 0x1FF, true, 0x1FF},
        {0, 0x200, false, 0},
        {1, 0x100, false, 0},     // byte 0x200 is past the end
        {1, ~0ull, false, 0},     // no byte address for it
    };
    for (const Case& c : cases) {
        BufSet s(0x200);
        s.buf().view16 = c.view16;
        CBufOps ops(s.set, s.buf());
        CString box;
        EXPECT_EQ(ops.AcceptGoto(c.typed, box), c.ok) << c.typed;
        if (c.ok)
            EXPECT_EQ(s.buf().gotoAddress, c.stored);
        else
            EXPECT_STREQ(box.GetString(), "Address is out of buffer range");
    }
    // The field opens on the stored address, the start when it lies outside.
    BufSet s(0x200, 0x1000, "Word");
    s.buf().view16 = 1;
    // GotoFieldValue goes the other way and halves the byte address in word view: 0x1100 shows as
    // 0x880. The address 0x5000 lies past 0x11FF, so the buffer start 0x1000 is shown instead, as
    // 0x800.
    s.buf().gotoAddress = 0x1100;
    CBufOps ops(s.set, s.buf());
    EXPECT_EQ(ops.GotoFieldValue(), 0x880u);
    s.buf().gotoAddress = 0x5000;
    EXPECT_EQ(ops.GotoFieldValue(), 0x800u);
}

// The range includes its end and must hold at least two bytes, as equal ends are refused. With a
// buffer of 0x1000 to 0x1FFF, an end of 0x2000 is one too far and a start of 0x0FFF one too early.
TEST(BufOps, FindSettingsAreChecked)
{
    struct Case {
        uint64_t start, end;
        const char* data;
        bool asText;
        const char* box;
    };
    const Case cases[] = {
        {0x1100, 0x1100, "12", false, "Input error: Start Address >= End Address"},
        {0x0FFF, 0x1100, "12", false, "Input error: Start Address < Buffer Start Address"},
        {0x1000, 0x2000, "12", false, "Input error: End Address > Buffer End Address"},
        {0x1000, 0x1FFF, "", false, "Please input data to be found"},
        {0x1000, 0x1FFF, "1Z", false, "Translate string to hex failed, Please check all the characters are valid"},
        {0x1000, 0x1FFF, "1Z", true, ""},
    };
    for (const Case& c : cases) {
        BufSet s(0x1000, 0x1000);
        s.buf().findPattern = {0xAA};
        CBufOps ops(s.set, s.buf());
        CString box;
        EXPECT_EQ(ops.AcceptFind(c.start, c.end, c.data, c.asText, box), !*c.box) << c.data;
        EXPECT_STREQ(box.GetString(), c.box);
        if (!*c.box) {
            EXPECT_EQ(s.buf().findPattern, Bytes({'1', 'Z'}));
        }
    }
}

TEST(BufOps, FindMatchesAtTheEdgesAndAcrossBlocks)
{
    constexpr uint64_t kRun = 64 * 1024;   // Find maps this much at a time here
    constexpr uint64_t kEdge = kRun - 1;   // a match here straddles the first run
    BufSet s(4 * kRun);
    // A small run makes run ends fall inside the buffer: four runs of 64 KB cover it exactly, and
    // patterns can be laid over the borders between them.
    s.set.m_scanRun = kRun;
    CBufOps ops(s.set, s.buf());
    const uint64_t last = s.buf().end;
    CString box;
    // 12 is the last byte of the first run, at 0xFFFF, and 34 56 open the second.
    s.Write(kEdge, {0x12, 0x34, 0x56});
    // AcceptFind stores the range and the pattern for FindFirst, which takes neither, so it has to
    // come before each search with new settings.
    ASSERT_TRUE(ops.AcceptFind(0, last, "123456", false, box));
    uint64_t at = 0;
    ASSERT_TRUE(ops.FindFirst(at));
    EXPECT_EQ(at, kEdge);
    // A range exactly as long as the pattern.
    ASSERT_TRUE(ops.AcceptFind(kEdge, kEdge + 2, "123456", false, box));
    ASSERT_TRUE(ops.FindFirst(at));
    EXPECT_EQ(at, kEdge);
    // One byte short of it finds nothing.
    ASSERT_TRUE(ops.AcceptFind(kEdge, kEdge + 1, "123456", false, box));
    EXPECT_FALSE(ops.FindFirst(at));
    // Next walks the matches and stays on the last one.
    const uint64_t second = 3 * kRun - 2; // across the third run's end
    s.Write(second, {0x12, 0x34, 0x56});
    ASSERT_TRUE(ops.AcceptFind(0, last, "123456", false, box));
    ASSERT_TRUE(ops.FindFirst(at));
    // FindNext continues from the position the previous find left, so FindFirst must run first.
    ASSERT_TRUE(ops.FindNext(last, at));
    EXPECT_EQ(at, second);
    EXPECT_FALSE(ops.FindNext(last, at));
    EXPECT_EQ(s.buf().findPos, second);
    // Hexadecimal 0012 looks for the single byte 12.
    ASSERT_TRUE(ops.AcceptFind(0, last, "0012", false, box));
    ASSERT_TRUE(ops.FindFirst(at));
    EXPECT_EQ(at, kEdge);
}

TEST(BufOps, PatternLongerThanABlockIsFound)
{
    BufSet s(0x30000);
    // The pattern is longer than 32768 bytes and starts three bytes before 0x8000, so no single
    // block of that size can hold it.
    Bytes pat(40000);
    // The period of 251 shares no factor with a power of two, so pieces at the same place in
    // different blocks differ and a wrongly joined comparison does not match by chance.
    for (size_t i = 0; i < pat.size(); ++i) pat[i] = uint8_t(i % 251);
    s.Write(0x8000 - 3, pat);
    CBufOps ops(s.set, s.buf());
    s.buf().findPattern = pat;
    uint64_t at = 0;
    ASSERT_TRUE(ops.Search(0, 0x2FFFF, at));
    EXPECT_EQ(at, 0x8000u - 3);
}

// The first match as ReadBuf shows the bytes, for comparing Find with.
std::optional<uint64_t> FirstInCopy(CMultiBuf& set, uint64_t from, uint64_t last, const Bytes& pat)
{
    // last is included and must not be below from, or the unsigned size comes out wrong. ReadBuf
    // also supplies the fill value for gaps, so the copy holds one byte per address.
    Bytes all(last - from + 1);
    set.ReadBuf(from, all.data(), all.size());
    auto it = std::search(all.begin(), all.end(), pat.begin(), pat.end());
    if (it == all.end()) return std::nullopt;
    return from + uint64_t(it - all.begin());
}

// Two buffers with a gap between them, searched a page at a time: matches
// across the ends of the mapped runs, across buffer ends into the gap and
// out of it, over the whole gap, and of the fill value inside the gap, all
// as a copy of the bytes shows them. Overlapping buffers (the later one
// shows) give the same answers.
TEST(BufOps, FindAcrossRunEndsBufferEndsAndGaps)
{
    struct Case {
        const char* what;
        std::vector<std::pair<uint64_t, Bytes>> writes;
        Bytes pattern;
        // Both ends are included. In the row that stops at 0x5000, the 1 is inside but the 2 at
        // 0x5001 is not, so nothing may be found.
        uint64_t from, last;
    };
    // Buffer A 0x0-0x3FFF, gap 0x4000-0x4FFF, buffer B 0x5000-0x8FFF; runs of one page.
    const Case cases[] = {
        {"across a run end", {{0x0FFE, {1, 2, 3, 4}}}, {1, 2, 3, 4}, 0, 0x8FFF},
        {"first byte of a run", {{0x1000, {1, 2, 3}}}, {1, 2, 3}, 0, 0x8FFF},
        {"a false start before the run end", {{0x0FFD, {7, 7, 7, 8}}}, {7, 7, 8}, 0, 0x8FFF},
        {"buffer end into the gap", {{0x3FFE, {5, 6}}}, {5, 6, 0xFF, 0xFF}, 0, 0x8FFF},
        {"gap into the next buffer", {{0x5000, {9, 9}}}, {0xFF, 0xFF, 9, 9}, 0x4800, 0x8FFF},
        {"fill inside the gap only", {}, Bytes(8, 0xFF), 0x3FF0, 0x8FFF},
        {"nothing past the range", {{0x5000, {1, 2}}}, {1, 2}, 0, 0x5000},
        {"last bytes of the range", {{0x8FFE, {3, 4}}}, {3, 4}, 0, 0x8FFF},
        {"no match", {{0x2000, {1, 2}}}, {2, 1}, 0, 0x8FFF},
        {"range inside one run", {{0x2100, {4, 5}}}, {4, 5}, 0x20FF, 0x2102},
    };
    for (bool overlapping : {false, true}) {
        for (const Case& c : cases) {
            TempDir dir;
            LogCapture log{support::kDetached};
            CMultiBuf set;
            // With a third buffer lying over part of A the search takes copies.
            const char* third = overlapping ? "<Buffer Name=\"C\" AddrRange=\"3000,37FF\" OrgValue=\"FF\"/>" : "";
            CString xml;
            xml.Format("<DataPane Algo=\"1\" BufNum=\"%d\"><Buffer Name=\"A\" AddrRange=\"0,3FFF\" "
                       "OrgValue=\"FF\"/><Buffer Name=\"B\" AddrRange=\"5000,8FFF\" OrgValue=\"FF\"/>%s</DataPane>",
                       overlapping ? 3 : 2, third);
            ASSERT_EQ(set.CreateFromXmlText(&log, CString(dir.str()), xml, 0xFF), 0) << log.Text();
            set.m_scanRun = 4096;
            // 0x4000 bytes is the size of A as well as of B. Both are erased first because new
            // buffers read zeros, and the rows that expect FF on both sides of a buffer end would
            // lose their meaning.
            const Bytes erased(0x4000, 0xFF);
            set.WriteBuf(0, erased.data(), erased.size());
            set.WriteBuf(0x5000, erased.data(), erased.size());
            for (const auto& [at, bytes] : c.writes) set.WriteBuf(at, bytes.data(), bytes.size());
            uint64_t at = 0;
            const std::optional<uint64_t> want = FirstInCopy(set, c.from, c.last, c.pattern);
            const bool found = set.Find(c.from, c.last, c.pattern.data(), c.pattern.size(), at);
            EXPECT_EQ(found, want.has_value()) << c.what << (overlapping ? " (overlapping)" : "");
            if (found && want) {
                EXPECT_EQ(at, *want) << c.what << (overlapping ? " (overlapping)" : "");
            }
        }
    }
}

// A buffer never erased is a sparse file: its unwritten parts read as zeros
// and are searched as such, across the ends of the written parts.
TEST(BufOps, FindSeesUnwrittenPartsAsZeros)
{
    struct Case {
        const char* what;
        Bytes pattern;
        uint64_t from;
    };
    // The matches lie at 0xFFFE for 1 2 0 0, at 0x2FFFE for 0 0 3 4 and at 0x4FFFF for 0 5 6 0.
    // The search for zeros starts at 0x10002, behind the first written bytes, and hits at once.
    const Case cases[] = {
        {"written part into the unwritten", {1, 2, 0, 0}, 0},
        {"unwritten into the written part", {0, 0, 3, 4}, 0},
        {"unwritten only", Bytes(16, 0), 0x10002},
        {"over a whole written part", {0, 5, 6, 0}, 0},
        {"not there", {2, 1}, 0},
    };
    TempDir dir;
    LogCapture log{support::kDetached};
    CMultiBuf set;
    ASSERT_EQ(set.CreateAlone(&log, CString(dir.str()), 0x80000, 0xFF), 0);
    set.m_scanRun = 4096;
    const std::pair<uint64_t, Bytes> writes[] = {{0xFFFE, {1, 2}}, {0x30000, {3, 4}}, {0x50000, {5, 6}}};
    for (const auto& [at, bytes] : writes) set.WriteBuf(at, bytes.data(), bytes.size());
    for (const Case& c : cases) {
        uint64_t at = 0;
        const std::optional<uint64_t> want = FirstInCopy(set, c.from, 0x7FFFF, c.pattern);
        const bool found = set.Find(c.from, 0x7FFFF, c.pattern.data(), c.pattern.size(), at);
        EXPECT_EQ(found, want.has_value()) << c.what;
        if (found && want) {
            EXPECT_EQ(at, *want) << c.what;
        }
    }
}

// The scan over runs handed in one after the other, against a search of the
// whole stream: patterns across one, two and many run ends, runs shorter
// than the pattern, and long runs of one value.
TEST(PatternScan, MatchesAcrossRunEndsAsInOneStream)
{
    struct Run {
        Bytes data;            // data run; empty: a fill run
        uint8_t value = 0;
        uint64_t count = 0;
    };
    struct Case {
        const char* what;
        std::vector<Run> runs;
        Bytes pattern;
    };
    auto d = [](Bytes b) { return Run{std::move(b), 0, 0}; };
    auto f = [](uint8_t v, uint64_t n) { return Run{{}, v, n}; };
    const Case cases[] = {
        {"one byte each side", {d({0, 1}), d({2, 0})}, {1, 2}},
        {"over a run shorter than the pattern", {d({0, 1, 2}), d({3}), d({4, 5, 0})}, {2, 3, 4, 5}},
        {"over many one-byte runs", {d({9}), d({1}), d({2}), d({3}), d({4}), d({9})}, {1, 2, 3, 4}},
        {"a false start, then the match", {d({7, 7}), d({7, 8})}, {7, 7, 8}},
        {"earlier match across the end wins", {d({0, 1}), d({2, 1, 2})}, {1, 2}},
        {"single byte", {d({0, 0}), d({5})}, {5}},
        {"data into a long fill", {d({0, 6}), f(0xFF, 100), d({1})}, {6, 0xFF, 0xFF}},
        {"long fill into data", {d({1}), f(0xFF, 100), d({6, 0})}, {0xFF, 0xFF, 6}},
        {"fill value alone", {d({1, 0xFF}), f(0xFF, 100)}, {0xFF, 0xFF, 0xFF}},
        {"over a short fill", {d({1, 2}), f(0, 2), d({3, 4})}, {2, 0, 0, 3}},
        {"fill shorter than the pattern run", {d({1}), f(0xEE, 1), d({2})}, {1, 0xEE, 2}},
        {"no match", {d({1, 2}), f(0, 50), d({3, 4})}, {4, 3}},
        {"pattern longer than the stream", {d({1}), d({2})}, {1, 2, 3}},
    };
    for (const Case& c : cases) {
        Bytes all;
        // The scanner carries a partial match from one run to the next, so each case needs its
        // own.
        CPatternScan scan(c.pattern.data(), c.pattern.size());
        std::optional<uint64_t> got;
        for (const Run& r : c.runs) {
            const uint64_t at = all.size();
            bool hit;
            if (!r.data.empty()) {
                all.insert(all.end(), r.data.begin(), r.data.end());
                // The added 1000 checks that positions come from the start address handed in with
                // the run, not from a count the scanner begins at zero.
                hit = scan.Feed(r.data.data(), r.data.size(), at + 1000);
            } else {
                all.insert(all.end(), size_t(r.count), r.value);
                hit = scan.FeedFill(r.value, r.count, at + 1000);
            }
            if (hit) {
                // Match gives the start of the match, which may lie in an earlier run. For 2 3 4 5
                // spread over three runs it is 1002 once the third run is fed, hence 2.
                got = scan.Match() - 1000;
                // Stopping here leaves later runs out of the reference stream. The comparison
                // still holds, since a start earlier than the one reported would already be in it.
                break;
            }
        }
        auto it = std::search(all.begin(), all.end(), c.pattern.begin(), c.pattern.end());
        const std::optional<uint64_t> want =
            it == all.end() ? std::nullopt : std::optional<uint64_t>(uint64_t(it - all.begin()));
        EXPECT_EQ(got, want) << c.what;
    }
}

TEST(BufOps, FillPatternsAndRanges)
{
    struct Case {
        uint64_t start, end;
        const char* data;
        bool asText;
        const char* box;
        Bytes at0x100; // bytes 0x100.. after the fill (the rest stays FF)
    };
    // The range includes its end and the pattern is cut there: five bytes of 01 02 give 1 2 1 2 1.
    // Equal ends are accepted as a single byte, which AcceptFind refuses, and 0012 keeps its
    // leading zero byte.
    const Case cases[] = {
        {0x100, 0x104, "0102", false, "", {1, 2, 1, 2, 1, 0xFF}},
        {0x100, 0x100, "0102", false, "", {1, 0xFF}},
        {0x100, 0x103, "0012", false, "", {0x00, 0x12, 0x00, 0x12, 0xFF}},
        {0x100, 0x102, "AB", true, "", {'A', 'B', 'A', 0xFF}},
        {0x101, 0x100, "0102", false, "Input error: Start Address >= End Address", {0xFF, 0xFF}},
        {0x100, 0x1000, "01", false, "Input error: End Address > Buffer End Address", {0xFF}},
        {0x100, 0x104, "", false, "Please input data to be filled", {0xFF}},
        {0x100, 0x104, "1 2", false,
         "Translate string to hex failed, Please check all the characters are valid", {0xFF}},
    };
    for (const Case& c : cases) {
        BufSet s(0x1000);
        CBufOps ops(s.set, s.buf());
        CString box;
        const bool ok = ops.AcceptFill(c.start, c.end, c.data, c.asText, false, box);
        EXPECT_EQ(ok, !*c.box) << c.data;
        EXPECT_STREQ(box.GetString(), c.box);
        if (ok) {
            // Fill receives neither the range nor the text flag; it uses what AcceptFill stored,
            // so that call has to succeed first.
            EXPECT_EQ(ops.Fill(c.data), 0);
        }
        EXPECT_EQ(s.Read(0x100, c.at0x100.size()), c.at0x100) << c.data;
        EXPECT_EQ(s.Read(0xFF, 1), Bytes{0xFF});
    }
}

TEST(BufOps, LongPatternFillStaysAlignedAcrossBlocks)
{
    BufSet s(0x20000);
    CBufOps ops(s.set, s.buf());
    CString box;
    // No power of two is a multiple of 9, so a fill that restarts the pattern at a block border
    // would show.
    ASSERT_TRUE(ops.AcceptFill(3, 0x1FFFF, "010203040506070809", false, false, box));
    ASSERT_EQ(ops.Fill("010203040506070809"), 0);
    const Bytes all = s.Read(0, 0x20000);
    // Positions count from the start address 3, so bytes 3 and 12 are both 1. ASSERT stops at the
    // first mismatch; otherwise one slip could report up to 131069 failures.
    for (size_t i = 3; i < all.size(); ++i) ASSERT_EQ(all[i], uint8_t((i - 3) % 9 + 1)) << i;
    EXPECT_TRUE(s.log.Has("Buffer : Data filled with 010203040506070809", 0));
}

TEST(BufOps, RandomFillDrivesTheProgressToTheEnd)
{
    BufSet s(200000);
    CBufOps ops(s.set, s.buf());
    CString box;
    ASSERT_TRUE(ops.AcceptFill(0, 99999, "", false, true, box));
    std::vector<std::pair<uint32_t, uint32_t>> steps;
    ASSERT_EQ(ops.Fill("", [&](uint32_t r, uint32_t p) { steps.push_back({r, p}); }), 0);
    ASSERT_FALSE(steps.empty());
    // Progress is counted in units of 512 bytes: 100000 / 512 is 195, and the last call must show
    // both numbers equal.
    EXPECT_EQ(steps.back(), std::make_pair(195u, 195u));
    EXPECT_TRUE(s.log.Has("Buffer : Data filled with Random bytes", 0));
    const Bytes b = s.Read(0, 100001);
    size_t ff = 0;
    // Random bytes hit FF about once in 256, so about 391 of 100000 are expected; 2000 leaves wide
    // room, while an unfilled range would give 100000.
    for (size_t i = 0; i < 100000; ++i) ff += b[i] == 0xFF;
    EXPECT_LT(ff, 2000u); // random bytes, not the erased value
    EXPECT_EQ(b[100000], 0xFF);
}

} // namespace
