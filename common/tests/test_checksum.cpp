#include "common/Checksum.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>
#include <zlib.h>

namespace {
std::string Hex(const uint8_t* p, size_t n)
{
    static const char d[] = "0123456789ABCDEF";
    std::string s;
    for (size_t i = 0; i < n; ++i) {
        s += d[p[i] >> 4];
        s += d[p[i] & 15];
    }
    return s;
}

std::string Pattern(size_t n)
{
    std::string s(n, '\0');
    for (size_t i = 0; i < n; ++i) s[i] = char(i * 7 + 1);
    return s;
}
} // namespace

TEST(Crc16, XmodemValues)
{
    uint16_t crc = 0;
    EXPECT_EQ(Crc16Update(&crc, "123456789", 9), 0);
    EXPECT_EQ(crc, 0x31C3);
    uint16_t kept = 0x1234;
    Crc16Update(&kept, "x", 0);
    EXPECT_EQ(kept, 0x1234);
    // Fed in pieces, or by value, the result is the same.
    uint16_t pieces = Crc16Update(0, "1234", 4);
    EXPECT_EQ(Crc16Update(pieces, "56789", 5), 0x31C3);
}

class Crc32Vectors : public ::testing::TestWithParam<std::pair<std::string, uint32_t>> {};

TEST_P(Crc32Vectors, AllFormsGiveTheStandardValue)
{
    const std::string& msg = GetParam().first;
    const uint32_t want = GetParam().second;
    const auto n = uint32_t(msg.size());
    EXPECT_EQ(uint32_t(crc32(0, reinterpret_cast<const Bytef*>(msg.data()), n)), want);
    EXPECT_EQ(Crc32Block(msg.data(), n), want);
    EXPECT_EQ(Crc32Stream(msg.data(), n), want);
    Crc32Source src{reinterpret_cast<const uint8_t*>(msg.data()), n, 0};
    EXPECT_EQ(Crc32Stream(&src, n), want);
    EXPECT_EQ(src.pos, n);

    Crc32State whole{};
    Crc32Update(&whole, msg.data(), n);
    Crc32Final(&whole);
    EXPECT_EQ(whole.reg, want);

    Crc32State bytes{};
    for (char c : msg) Crc32Update(&bytes, &c, 1);
    Crc32Final(&bytes);
    EXPECT_EQ(bytes.reg, want);

    Crc32State pieces{};
    for (size_t pos = 0, step = 1; pos < msg.size(); pos += step, step = step % 5 + 2)
        Crc32Update(&pieces, msg.data() + pos, uint32_t(std::min(step, msg.size() - pos)));
    Crc32Final(&pieces);
    EXPECT_EQ(pieces.reg, want);
    EXPECT_EQ(pieces.count, msg.size());
}

INSTANTIATE_TEST_SUITE_P(Messages, Crc32Vectors,
                         ::testing::Values(std::make_pair(std::string(), 0u),
                                           std::make_pair(std::string("a"), 0xE8B7BE43u),
                                           std::make_pair(std::string("123456789"), 0xCBF43926u),
                                           std::make_pair(std::string("The quick brown fox jumps over the lazy dog"),
                                                          0x414FA339u)));

TEST(Crc32, ByteSourceAdvancesAndMissingBytesAreZeros)
{
    const char* msg = "123456789";
    Crc32Source src{reinterpret_cast<const uint8_t*>(msg), 9, 0};
    EXPECT_EQ(Crc32Stream(&src, 4), Crc32Block("1234", 4));
    EXPECT_EQ(Crc32Stream(&src, 5), Crc32Block("56789", 5));

    const uint8_t zeros[6] = {};
    EXPECT_EQ(Crc32Stream(static_cast<Crc32Source*>(nullptr), 6), Crc32Block(zeros, 6));
    // Asking past the end never reads beyond the source.
    Crc32Source shortSrc{reinterpret_cast<const uint8_t*>("12"), 2, 0};
    const uint8_t padded[4] = {'1', '2', 0, 0};
    EXPECT_EQ(Crc32Stream(&shortSrc, 4), Crc32Block(padded, 4));
}

// Known answers of the program's block digest (reference values computed
// apart from this code). Lengths cover one block, the padding spilling into
// a second block, and several data blocks.
TEST(BlockDigest, KnownAnswers)
{
    const struct {
        std::string msg;
        const char* digest;
    } cases[] = {
        {"", "3CEB711C70BF1185C02A96C965EF9FD6EAC31FF456018D5E8F6D94DDDBDDA679"},
        {"abc", "94481F96B6258D94101212FB240FF55EE92C5EB86C4DD20465219AD358306E50"},
        {Pattern(55), "E5DEBE0EB6286EDF882E45DA140D5D4CDE404F8EA451EA20EC8BDAE73971F0AC"},
        {Pattern(56), "B7E905D9B66EAF0C95D77300D0CE007D8CD6099B9DB3E5AFBD7D39518F269362"},
        {Pattern(64), "AC03B982808D294E3FF25F499B4013E22852D81C1AEE9498DE2951B31EB0504F"},
        {Pattern(1000), "7E695F682B26F665DC7F8049DA32385F480B9F831438C48817E1A61D6E5A83DF"},
    };
    for (const auto& c : cases) {
        uint8_t d[32];
        EXPECT_EQ(Sha256Digest(c.msg.data(), uint32_t(c.msg.size()), d), 0);
        EXPECT_EQ(Hex(d, 32), c.digest) << "length " << c.msg.size();
    }
}

TEST(BlockDigest, SingleBlockIsStandardShaWithoutTheLastAddition)
{
    // For one block, standard SHA-256 = initial words + working words; the
    // program's digest is the working words, bytes reversed.
    static const uint32_t initial[8] = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                                        0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};
    const std::string msg = "abc";
    uint8_t std32[32], ours[32];
    ASSERT_EQ(Sha256Standard(msg.data(), msg.size(), std32), 0);
    Sha256Digest(msg.data(), uint32_t(msg.size()), ours);
    EXPECT_NE(Hex(std32, 32), Hex(ours, 32));
    for (int i = 0; i < 8; ++i) {
        uint32_t s = uint32_t(std32[4 * i]) << 24 | uint32_t(std32[4 * i + 1]) << 16 | uint32_t(std32[4 * i + 2]) << 8 |
                     std32[4 * i + 3];
        uint32_t work = s - initial[i];
        for (int j = 0; j < 4; ++j) EXPECT_EQ(ours[31 - (4 * i + j)], uint8_t(work >> (24 - 8 * j)));
    }
}

TEST(BlockDigest, PasswordDigestIsFixed)
{
    uint8_t d[32];
    EXPECT_EQ(PasswordDigest("123456", d), 0);
    EXPECT_EQ(Hex(d, 32), "B01E10D6B6BFEB86D2F86DEC00F20F5E1F2969A7AA0A4A3878B75F2CC935B461");
    uint8_t other[32];
    PasswordDigest("123457", other);
    EXPECT_NE(Hex(d, 32), Hex(other, 32));
    // Only the first six characters count.
    PasswordDigest("123456789", other);
    EXPECT_EQ(Hex(d, 32), Hex(other, 32));
}

TEST(StandardDigests, Vectors)
{
    uint8_t sha[32], md5[16];
    ASSERT_EQ(Sha256Standard("abc", 3, sha), 0);
    EXPECT_EQ(Hex(sha, 32), "BA7816BF8F01CFEA414140DE5DAE2223B00361A396177A9CB410FF61F20015AD");
    ASSERT_EQ(Md5Standard("abc", 3, md5), 0);
    EXPECT_EQ(Hex(md5, 16), "900150983CD24FB0D6963F7D28E17F72");
    ASSERT_EQ(Md5Standard(nullptr, 0, md5), 0);
    EXPECT_EQ(Hex(md5, 16), "D41D8CD98F00B204E9800998ECF8427E");
}

TEST(Crc16, WordAtATimeEqualsByteAtATime)
{
    // The plain bitwise definition over blocks of every length up to 700
    // (the table path below 256 bytes, the folding path with every tail
    // above) and every alignment of the start, from a non-zero start value.
    std::vector<uint8_t> data(708);
    uint32_t x = 7;
    for (auto& b : data) b = uint8_t((x = x * 1103515245u + 12345u) >> 24);
    for (size_t start = 0; start < 8; ++start) {
        uint16_t ref = 0x1D0F;
        for (uint32_t len = 0; len <= 700; ++len) {
            if (len > 0) {
                ref ^= uint16_t(data[start + len - 1] << 8);
                for (int k = 0; k < 8; ++k) ref = uint16_t((ref & 0x8000) ? (ref << 1) ^ 0x1021 : ref << 1);
            }
            ASSERT_EQ(Crc16Update(0x1D0F, data.data() + start, len), ref) << start << " " << len;
        }
    }
    // A large block at once equals the same bytes fed in small pieces.
    std::vector<uint8_t> big(1u << 20);
    for (auto& b : big) b = uint8_t((x = x * 1103515245u + 12345u) >> 24);
    uint16_t pieces = 0xFFFF;
    for (size_t at = 0; at < big.size(); at += 100)
        Crc16Update(&pieces, big.data() + at, uint32_t(std::min<size_t>(100, big.size() - at)));
    EXPECT_EQ(Crc16Update(0xFFFF, big.data(), uint32_t(big.size())), pieces);
}

TEST(Crc32, LargeBlocksEqualZlib)
{
    // zlib's own CRC-32 over blocks of every length up to 700 (zlib alone
    // below 256 bytes, the folding path with every tail above) and every
    // alignment of the start, carried on from a value of an earlier block.
    std::vector<uint8_t> data(708);
    uint32_t x = 11;
    for (auto& b : data) b = uint8_t((x = x * 1103515245u + 12345u) >> 24);
    for (size_t start = 0; start < 8; ++start) {
        for (uint32_t len = 0; len <= 700; ++len) {
            const uint8_t* p = data.data() + start;
            Crc32State s{0x9E3779B9u, 0};
            Crc32Update(&s, p, len);
            ASSERT_EQ(s.reg, uint32_t(crc32(0x9E3779B9u, p, len))) << start << " " << len;
        }
    }
    // A megabyte at once, from the start value and as the zero-filled rest
    // of a short source, equals zlib over the same bytes.
    std::vector<uint8_t> big((1u << 20) + 13);
    for (auto& b : big) b = uint8_t((x = x * 1103515245u + 12345u) >> 24);
    const auto n = uint32_t(big.size());
    EXPECT_EQ(Crc32Block(big.data(), n), uint32_t(crc32(0, big.data(), n)));
    std::vector<uint8_t> padded(big.begin(), big.begin() + 100);
    padded.resize(n, 0);
    Crc32Source src{big.data(), 100, 0};
    EXPECT_EQ(Crc32Stream(&src, n), uint32_t(crc32(0, padded.data(), n)));
}
