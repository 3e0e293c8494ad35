// Stored secrets: round trip, the key file's mode, plain text read as it
// is, and refusal of damaged or foreign protected text.
#include "common/platform/DataProtect.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

TEST(DataProtect, RoundTripMakesAPrivateKeyFile)
{
    support::TempDir dir("prot");
    const DataProtect prot(dir / "cfg/MultiPylon/protect.key");
    for (const std::string& plain : {std::string("s3cret"), std::string(), std::string("a\0b\xff", 4)}) {
        std::string stored, back;
        ASSERT_TRUE(prot.Protect(plain, stored));
        EXPECT_TRUE(DataProtect::IsProtected(stored));
        EXPECT_EQ(stored.find("s3cret"), std::string::npos);
        ASSERT_TRUE(prot.Unprotect(stored, back));
        EXPECT_EQ(back, plain);
    }
    struct stat st{};
    ASSERT_EQ(::stat((dir / "cfg/MultiPylon/protect.key").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(st.st_size, 32);
    ASSERT_EQ(::stat((dir / "cfg/MultiPylon").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);

    // Two protections of one text differ (fresh nonce) and both open.
    std::string a, b, back;
    ASSERT_TRUE(prot.Protect("pw", a));
    ASSERT_TRUE(prot.Protect("pw", b));
    EXPECT_NE(a, b);
    ASSERT_TRUE(DataProtect(dir / "cfg/MultiPylon/protect.key").Unprotect(b, back));
    EXPECT_EQ(back, "pw");
}

TEST(DataProtect, PlainTextStaysAndDamagedOrForeignTextIsRefused)
{
    support::TempDir dir("prot");
    const DataProtect mine(dir / "mine.key");
    const DataProtect other(dir / "other.key");
    std::string plain;
    ASSERT_TRUE(mine.Unprotect("written by hand", plain));
    EXPECT_EQ(plain, "written by hand");

    std::string stored;
    ASSERT_TRUE(mine.Protect("pw", stored));
    std::string flipped = stored;
    flipped[10] = flipped[10] == 'A' ? 'B' : 'A';
    std::string key2;
    ASSERT_TRUE(other.Protect("x", key2));   // makes the other key
    for (const std::string& bad : {flipped, std::string("PROT1:"), std::string("PROT1:@@@@"),
                                   stored.substr(0, stored.size() - 4)}) {
        EXPECT_FALSE(mine.Unprotect(bad, plain)) << bad;
        EXPECT_TRUE(plain.empty());
    }
    EXPECT_FALSE(other.Unprotect(stored, plain));
    // Without a key file nothing opens and nothing is made.
    EXPECT_FALSE(DataProtect(dir / "none.key").Unprotect(stored, plain));
    EXPECT_FALSE(std::filesystem::exists(dir / "none.key"));
}

TEST(DataProtect, Base64)
{
    struct Case { std::string bytes, text; } cases[] = {
        {"", ""}, {"f", "Zg=="}, {"fo", "Zm8="}, {"foo", "Zm9v"}, {std::string("\0\xff", 2), "AP8="},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(DataProtect::Base64Encode(c.bytes), c.text);
        std::string back;
        ASSERT_TRUE(DataProtect::Base64Decode(c.text, back));
        EXPECT_EQ(back, c.bytes);
    }
    std::string out;
    for (const char* bad : {"Zg=", "Z===", "Zg=a", "Zm9v!AAA", "=Zm9"}) EXPECT_FALSE(DataProtect::Base64Decode(bad, out)) << bad;
}
