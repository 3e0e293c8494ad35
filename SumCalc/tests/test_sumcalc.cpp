// The SumCalc library loaded from the program folder, against independent
// oracles: zlib for CRC-32, the CRC-16/XMODEM check value, plain sums, and a
// byte-at-a-time model of the register for the bits beyond the checksum.
#include "common/platform/DynLib.h"
#include "SumCalc/SumCalcApi.h"
#include "support/MemBuffer.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

// Calls the library's exports through pointers bound by name, on a context that the fixture wires
// to a memory buffer and to a recording sink. Checksums are compared with known values, with zlib
// and with the model functions, while the recorded reads, positions and lines show how the library
// reached its objects. CRC-32 needs an order of calls: the register and the byte counter pass from
// one Cal to the next, and Crc32Sum finishes with both.
class RecordOutput : public IOutput {
public:
    // The nonzero results differ from method to method, so the number an export returns tells
    // which method it reached.
    int Info(const char* t) override { return Note("I", t, 10); }
    int Print(int, const char* t) override { return Note("P", t, 0); }
    int Warning(const char* t) override { return Note("W", t, 11); }
    int Error(const char* t) override { return Note("E", t, 12); }
    int Message(const char* t) override { return Note("M", t, 0); }
    int Reserved6(int32_t) override { return 0; }
    // The library casts its unsigned value to int32_t for this interface; casting back restores
    // the number the caller gave.
    int SetProgress(int32_t total) override { totals.push_back(uint32_t(total)); return 21; }
    int SetProgPos(int32_t pos) override { positions.push_back(uint32_t(pos)); return 22; }
    int Reserved9() override { return 0; }
    int Reserved10() override { return 1; }
    int Message2(const char* t) override { return Note("M2", t, 0); }
    int Reserved12(int32_t, int32_t) override { return 0; }

    int Note(const char* kind, const char* text, int result)
    {
        // The text is appended as a C string, so it must not be null.
        lines.push_back(std::string(kind) + ":" + text);
        return result;
    }
    std::vector<std::string> lines;
    std::vector<uint32_t> totals, positions;
};

struct SumCalcLib {
    SumCalcLib()
    {
        const char* bin = getenv("MP_BIN_DIR");
        module = LoadLibrary((std::string(bin ? bin : ".") + "/SumCalc.so").c_str());
        // Leaves the pointers null after a failed load; SetUp reports it before a test can call
        // through them.
        if (!module) return;
        Cal = GetProc<PFN_Std_Checksum_Cal>(module, "Std_Checksum_Cal");
        VfCrc16 = GetProc<PFN_Std_VFCRC16_Checksum_Cal>(module, "Std_VFCRC16_Checksum_Cal");
        Crc32Sum = GetProc<PFN_Get_CRC32sum>(module, "Get_CRC32sum");
        PrintLog = GetProc<PFN_SumPrintLog>(module, "PrintLog");
        ReadBuffer = GetProc<PFN_SumReadBuffer>(module, "ReadBuffer");
        WriteBuffer = GetProc<PFN_SumWriteBuffer>(module, "WriteBuffer");
        GetBufferSize = GetProc<PFN_GetBufferSize>(module, "GetBufferSize");
        SetProgress = GetProc<PFN_SumSetProgress>(module, "SetProgress");
        SetProgPos = GetProc<PFN_SumSetProgPos>(module, "SetProgPos");
    }
    ~SumCalcLib()
    {
        if (module) FreeLibrary(module);
    }
    HMODULE module = nullptr;
    PFN_Std_Checksum_Cal Cal = nullptr;
    PFN_Std_VFCRC16_Checksum_Cal VfCrc16 = nullptr;
    PFN_Get_CRC32sum Crc32Sum = nullptr;
    PFN_SumPrintLog PrintLog = nullptr;
    PFN_SumReadBuffer ReadBuffer = nullptr;
    PFN_SumWriteBuffer WriteBuffer = nullptr;
    PFN_GetBufferSize GetBufferSize = nullptr;
    PFN_SumSetProgress SetProgress = nullptr;
    PFN_SumSetProgPos SetProgPos = nullptr;
};

std::vector<uint8_t> Bytes(const std::string& s) { return std::vector<uint8_t>(s.begin(), s.end()); }

// A fixed seed gives the same bytes on each run, so a failure can be repeated.
std::vector<uint8_t> Random(size_t n, unsigned seed)
{
    std::mt19937 rng(seed);
    std::vector<uint8_t> v(n);
    for (auto& b : v) b = uint8_t(rng());
    return v;
}

// The register model written straight from its definition, one byte at a
// time and one bit at a time, sharing nothing with the library.
uint32_t Poly32Byte(uint32_t top)
{
    // The byte starts in the top eight bits, and the polynomial is XORed in whenever a one is
    // shifted out. For top = 1, seven shifts give 0x80000000 and the eighth gives 0x04C11DB7.
    uint32_t c = top << 24;
    for (int k = 0; k < 8; ++k) c = (c & 0x80000000u) ? (c << 1) ^ 0x04C11DB7u : c << 1;
    return c;
}
// Mirrors the bit order: 0x01 becomes 0x80, and 0x06 becomes 0x60.
uint8_t Rev8(uint8_t b)
{
    uint8_t r = 0;
    for (int i = 0; i < 8; ++i) if (b & (1 << i)) r |= uint8_t(0x80 >> i);
    return r;
}
uint64_t ModelCrc32(uint64_t v, uint32_t& counter, const uint8_t* p, size_t n, uint8_t mask)
{
    for (size_t i = 0; i < n; ++i) {
        // Bits 24 to 31 select the XOR value before the shift. In the 64-bit register they are not
        // lost but move up to bits 32 to 39, which is why the model must be 64 bits wide to match
        // the library's full result.
        v = ((v << 8) | Rev8(uint8_t(p[i] & mask))) ^ Poly32Byte(uint32_t(v >> 24) & 0xFF);
        // Inverts the low 32 bits just once, when the counter becomes 4. A counter that starts at
        // 4 or above passes this point only after wrapping: from 0xFFFFFFFE it takes six bytes.
        if (++counter == 4) v ^= 0xFFFFFFFFull;
    }
    return v;
}
uint64_t ModelCrc16(uint64_t v, const uint8_t* p, size_t n, uint8_t mask)
{
    for (size_t i = 0; i < n; ++i) {
        // The incoming byte meets bits 8 to 15 of the register, the top byte of the 16-bit
        // checksum.
        uint32_t c = uint32_t(((p[i] & mask) ^ (v >> 8)) & 0xFF) << 8;
        for (int k = 0; k < 8; ++k) c = (c & 0x8000) ? (c << 1) ^ 0x1021 : c << 1;
        // The shift is not cut to 16 bits, so older bits pile up above the checksum and have to
        // match the library's too.
        v = (v << 8) ^ (c & 0xFFFF);
    }
    return v;
}

class SumCalcTest : public ::testing::Test {
protected:
    // A fatal failure here keeps the test body from running, where null pointers would be called.
    void SetUp() override
    {
        ASSERT_NE(lib.module, nullptr) << GetLastLoadError();
        ASSERT_NE(lib.SetProgPos, nullptr);
        data.growOnWrite = true;   // a write past the end makes the data longer
    }
    // The record is zeroed first and returned by value, but it points at the fixture's buffer and
    // sink, so it is valid only as long as the fixture.
    Std_Checksum_Ctx Ctx(uint32_t kind)
    {
        Std_Checksum_Ctx c {};
        c.kind = kind;
        c.data = &data;
        c.output = &out;
        return c;
    }
    uint32_t FullCrc32(const std::vector<uint8_t>& bytes)
    {
        data.Assign(bytes);
        auto c = Ctx(STDCHK_CRC32);
        uint32_t counter = 0;
        uint64_t r = lib.Cal(&c, 0, uint32_t(bytes.size()), 0, 0xFF, &counter, 0);
        // The counter must come along, because a message shorter than four bytes has not yet
        // caused the inversion. After one byte the counter is 1, and Crc32Sum inverts at the third
        // of its four closing steps.
        return lib.Crc32Sum(uint32_t(r), &counter);
    }
    SumCalcLib lib;
    support::MemBuffer data;
    RecordOutput out;
};

TEST_F(SumCalcTest, KindsAgainstKnownValues)
{
    // The expected sums follow from the mask and the byte order. FF FF under 0x0F gives 0x0F +
    // 0x0F = 0x1E. The words of 01 02 03 are 0x0201 and the odd last byte 0x03, together 0x0204.
    // Kinds 5 and 0 must give 0 rather than the initial 7.
    struct Case {
        uint32_t kind;
        std::vector<uint8_t> bytes;
        uint64_t init;
        uint32_t mask;
        uint64_t expected;
    } cases[] = {
        {STDCHK_BYTE_SUM, {0xFF, 0xFF}, 0, 0x0F, 0x1E},
        {STDCHK_BYTE_SUM, {0xFF, 0x01, 0x80}, 0x1000, 0xFFFFFF00 | 0xFF, 0x1000 + 0x180},
        {STDCHK_WORD_SUM, {0x01, 0x02, 0x03}, 0, 0xFFFF, 0x0204},
        {STDCHK_WORD_SUM, {0xFF, 0xFF, 0xFF, 0xFF}, 5, 0x00FF, 5 + 0xFF + 0xFF},
        {STDCHK_CRC16, Bytes("123456789"), 0, 0xFF, ModelCrc16(0, Bytes("123456789").data(), 9, 0xFF)},
        {5, {1, 2, 3}, 7, 0xFF, 0},
        {0, {1, 2, 3}, 7, 0xFF, 0},
    };
    for (const auto& c : cases) {
        data.Assign(c.bytes);
        auto ctx = Ctx(c.kind);
        uint32_t counter = 0;
        EXPECT_EQ(lib.Cal(&ctx, 0, uint32_t(c.bytes.size()), c.init, c.mask, &counter, 0), c.expected)
            << "kind " << c.kind;
    }
    // CRC-16/XMODEM check value in the low 16 bits.
    data.Assign(Bytes("123456789"));
    auto ctx = Ctx(STDCHK_CRC16);
    // The register keeps bits above the checksum, hence the cut to 16 bits. The counter may be
    // null, as CRC-16 does not use it.
    EXPECT_EQ(lib.Cal(&ctx, 0, 9, 0, 0xFF, nullptr, 0) & 0xFFFF, 0x31C3u);
    EXPECT_EQ(lib.VfCrc16(&ctx, 0, 9, 0, 0, 0, 0) & 0xFFFF, 0x31C3u);
    EXPECT_EQ(ctx.crc16, 0x31C3u);
    EXPECT_EQ(ctx.crc16High, 0u);
}

TEST_F(SumCalcTest, Crc32MatchesZlib)
{
    EXPECT_EQ(FullCrc32(Bytes("123456789")), 0xCBF43926u);
    // The sizes surround the places where the library changes its way: the inversion after four
    // bytes, the switch to zlib for segments of eight bytes or more, and the 1 MB block. With 12
    // bytes, exactly eight remain after the inversion; 1048579 leaves a last block of three.
    for (size_t n : {0u, 1u, 2u, 3u, 4u, 5u, 7u, 8u, 9u, 12u, 1000u, 1048576u, 1048579u, 2500000u}) {
        auto bytes = Random(n, unsigned(n));
        EXPECT_EQ(FullCrc32(bytes), uint32_t(crc32_z(0, bytes.data(), n))) << n;
    }
    // A long range done in several calls, pieces shorter than four included.
    auto bytes = Random(3 * 1048576 + 17, 5);
    data.Assign(bytes);
    auto ctx = Ctx(STDCHK_CRC32);
    uint32_t counter = 0;
    uint64_t reg = 0;
    uint32_t at = 0;
    // The first two pieces bring the counter to 3, so the inversion falls on the first byte of the
    // third piece.
    for (uint32_t piece : {1u, 2u, 1048576u, 3u, 1500000u}) {
        // Cutting the register to 32 bits between calls does no harm to the checksum, since the
        // higher bits never feed back into the low ones.
        reg = lib.Cal(&ctx, at, piece, uint32_t(reg), 0xFF, &counter, 0);
        at += piece;
    }
    reg = lib.Cal(&ctx, at, uint32_t(bytes.size()) - at, uint32_t(reg), 0xFF, &counter, 0);
    EXPECT_EQ(lib.Crc32Sum(uint32_t(reg), &counter), uint32_t(crc32_z(0, bytes.data(), bytes.size())));
}

TEST_F(SumCalcTest, WholeRegisterMatchesTheByteModel)
{
    std::mt19937_64 rng(11);
    // Long enough for the largest start and size together: 6 + 1048576 + 33 is one less than
    // 1048576 + 40.
    auto bytes = Random(1048576 + 40, 3);
    data.Assign(bytes);
    // Covers counters before, at and past 4. From 0xFFFFFFFE the library computes 4 - counter = 6
    // with wraparound, so the inversion still happens inside the longer runs.
    const uint32_t counters[] = {0, 1, 3, 4, 5, 100, 0xFFFFFFFEu};
    const uint32_t sizes[] = {1, 3, 7, 8, 9, 64, 1048576 + 33};
    for (uint32_t c0 : counters) {
        for (uint32_t n : sizes) {
            uint64_t init = rng();
            uint32_t start = uint32_t(rng() % 7);
            // Odd sizes run unmasked and even ones with a random mask, so both ways through the
            // library's masking step are taken.
            uint8_t mask = (n & 1) ? 0xFF : uint8_t(rng());
            auto ctx = Ctx(STDCHK_CRC32);
            // Each side advances its own counter, so that the end values can be compared as well.
            uint32_t counter = c0, modelCounter = c0;
            uint64_t got = lib.Cal(&ctx, start, n, init, mask, &counter, 0);
            uint64_t want = ModelCrc32(init, modelCounter, bytes.data() + start, n, mask);
            EXPECT_EQ(got, want) << "counter " << c0 << " n " << n;
            EXPECT_EQ(counter, modelCounter);

            ctx.kind = STDCHK_CRC16;
            EXPECT_EQ(lib.Cal(&ctx, start, n, init, mask, nullptr, 0),
                      ModelCrc16(init, bytes.data() + start, n, mask));
        }
    }
}

TEST_F(SumCalcTest, CountZeroReadsNothing)
{
    data.Assign({1, 2, 3});
    for (uint32_t kind : {1u, 2u, 3u, 4u}) {
        auto ctx = Ctx(kind);
        // Progress is requested here, yet a zero count returns the initial value before a position
        // is reported or a block read.
        EXPECT_EQ(lib.Cal(&ctx, 0, 0, 0x123456789ull, 0xFF, nullptr, 1), 0x123456789ull);
    }
    auto ctx = Ctx(STDCHK_CRC16);
    // A preset value shows that the call writes the 0 itself, even when there is nothing to read.
    ctx.crc16High = 99;
    EXPECT_EQ(lib.VfCrc16(&ctx, 0, 0, 0xABCDEF, 0, 0, 1), 0xABCDEFu);
    // The return value keeps the whole register 0xABCDEF, while the context receives its low 16
    // bits.
    EXPECT_EQ(ctx.crc16, 0xCDEFu);
    EXPECT_EQ(ctx.crc16High, 0u);
    EXPECT_TRUE(data.reads.empty());
    EXPECT_TRUE(out.positions.empty());
}

TEST_F(SumCalcTest, BlocksAndProgress)
{
    const std::vector<uint8_t> bytes = Random(2500000, 1);
    data.Assign(bytes);
    auto ctx = Ctx(STDCHK_BYTE_SUM);
    uint64_t sum = 0;
    for (uint8_t b : bytes) sum += b;
    EXPECT_EQ(lib.Cal(&ctx, 0, 2500000, 0, 0xFF, nullptr, 1), sum);
    // One position per block, reported before its read: 2500000 bytes start blocks at 0, 1048576
    // and 2097152.
    EXPECT_EQ(out.positions, (std::vector<uint32_t>{0, 1048576, 2097152}));
    ASSERT_EQ(data.reads.size(), 3u);
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(data.reads[i].address, i * 1048576);
        // The last read also asks for a full block although 402848 bytes remain; the library then
        // sums no more than the remaining count.
        EXPECT_EQ(data.reads[i].length, 1048576u);
    }

    out.positions.clear();
    ctx.kind = STDCHK_CRC32;
    uint32_t counter = 0;
    lib.Cal(&ctx, 0, 2500000, 0, 0xFF, &counter, 1);
    // CRC-32 reports 0 once before the loop and again for the first block, hence the doubled 0.
    EXPECT_EQ(out.positions, (std::vector<uint32_t>{0, 0, 1048576, 2097152}));

    out.positions.clear();
    lib.Cal(&ctx, 0, 2500000, 0, 0xFF, &counter, 0);
    EXPECT_TRUE(out.positions.empty());
}

TEST_F(SumCalcTest, PassThroughs)
{
    // Kind 0 will do, because the pass-throughs do not look at it.
    auto ctx = Ctx(0);
    // The %d must arrive unchanged, as the text is handed on and not formatted.
    EXPECT_EQ(lib.PrintLog(&ctx, 0, "a %d"), 10);
    EXPECT_EQ(lib.PrintLog(&ctx, 1, "b"), 11);
    EXPECT_EQ(lib.PrintLog(&ctx, 2, "c"), 12);
    EXPECT_EQ(lib.PrintLog(&ctx, 3, "d"), 0);
    EXPECT_EQ(out.lines, (std::vector<std::string>{"I:a %d", "W:b", "E:c"}));

    uint8_t in[3] = {7, 8, 9}, back[3] = {};
    EXPECT_EQ(lib.WriteBuffer(&ctx, 0x10, in, 3), 3u);
    // Three bytes written at 0x10 to the empty growing buffer make it 0x13 long.
    EXPECT_EQ(lib.GetBufferSize(&ctx), 0x13u);
    EXPECT_EQ(lib.ReadBuffer(&ctx, 0x10, back, 3), 3u);
    EXPECT_EQ(memcmp(in, back, 3), 0);
    EXPECT_EQ(lib.ReadBuffer(&ctx, 0x10, back, -1), 0u);
    EXPECT_EQ(lib.WriteBuffer(&ctx, 0x10, in, -1), 0u);
    // Still one read and one write: the negative lengths were refused before reaching the buffer.
    EXPECT_EQ(data.reads.size(), 1u);
    EXPECT_EQ(data.writes.size(), 1u);

    EXPECT_EQ(lib.SetProgress(&ctx, 77), 21);
    EXPECT_EQ(lib.SetProgPos(&ctx, 5), 22);
    EXPECT_EQ(out.totals, std::vector<uint32_t>{77});
    EXPECT_EQ(out.positions, std::vector<uint32_t>{5});

    // A context without objects is answered, not followed.
    Std_Checksum_Ctx empty {};
    // The kind is checked before the data pointer, so it takes a valid kind to get the initial 42
    // back below; a null context gives 0 instead.
    empty.kind = STDCHK_CRC32;
    EXPECT_EQ(lib.PrintLog(&empty, 0, "x"), 0);
    EXPECT_EQ(lib.GetBufferSize(&empty), 0u);
    EXPECT_EQ(lib.Cal(&empty, 0, 10, 42, 0xFF, nullptr, 1), 42u);
    EXPECT_EQ(lib.Cal(nullptr, 0, 10, 42, 0xFF, nullptr, 1), 0u);
}

} // namespace
