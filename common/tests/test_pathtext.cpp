/*
 * Pins down the results of path, folder, hex, checksum name, braced text and code page helpers.
 * Most tests walk a table of inputs and expected results, including odd inputs whose outcome
 * callers may rely on. Output buffers and strings often start with a marker value, which shows
 * whether a call wrote, cleared or left them alone. The program folder and the local code page
 * outlive a single test, so tests that change them put the old value back.
 */
#include "common/platform/AppDir.h"
#include "common/CSerial.h"
#include "common/platform/CodePage.h"
#include "common/PathText.h"
#include "common/ReturnCodes.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {
// One input path followed by the four parts expected from it.
struct PathCase {
    const char* path;
    const char* title;
    const char* name;
    const char* dir;
    const char* ext;
};

using support::TempDir;
// The temporary stream closes at the end of the statement, so the file is on disk when Touch
// returns. The parent folder must already exist.
void Touch(const fs::path& p) { std::ofstream(p) << "x"; }
} // namespace

class PathParts : public ::testing::TestWithParam<PathCase> {};

TEST_P(PathParts, Split)
{
    const PathCase& c = GetParam();
    EXPECT_EQ(GetFileTitleFromPath(c.path), c.title);
    EXPECT_EQ(GetFileNameFromPath(c.path), c.name);
    EXPECT_EQ(GetFileDirFromPath(c.path), c.dir);
    EXPECT_EQ(GetFileExtFromPath(c.path), c.ext);
}

// In C:\a.d\b the last dot belongs to the folder, so the extension is d\b and the title is empty.
// A path without a dot comes back whole as its name, with empty folder and extension.
INSTANTIATE_TEST_SUITE_P(
    Paths, PathParts,
    ::testing::Values(PathCase{"C:\\a\\b.txt", "b", "b.txt", "C:\\a", "txt"},
                      PathCase{"C:\\a\\b", "C:\\a\\b", "C:\\a\\b", "", ""},
                      PathCase{"C:\\a.d\\b", "", "b", "C:\\a.d", "d\\b"},
                      PathCase{"a/b.txt", "b", "b.txt", "a", "txt"},
                      PathCase{"/opt/mp/data/Sockets.data", "Sockets", "Sockets.data", "/opt/mp/data", "data"},
                      PathCase{"/opt/mp/readme", "", "/opt/mp/readme", "", ""},
                      PathCase{"b.txt", "", "b.txt", "", "txt"},
                      // A backslash is looked for before any '/'.
                      PathCase{"C:\\x/y/b.txt", "x/y/b", "x/y/b.txt", "C:", "txt"}));

TEST(PathText, FileNameIsCutAt256)
{
    std::string longName(300, 'n');
    // The name is 300 + 4 = 304 characters long, so the cut to 256 also drops the extension.
    CString path = CString("C:\\d\\") + longName.c_str() + ".bin";
    EXPECT_EQ(GetFileNameFromPath(path).GetLength(), 256);
}

TEST(PathText, AppPathIsTheProgramFolder)
{
    const std::string old = AppDir();
    EXPECT_EQ(GetAppPath(), old.c_str());
    // Backslashes become slashes and the trailing one is dropped.
    SetAppDir("\\opt\\mp\\");
    EXPECT_EQ(GetAppPath(), "/opt/mp");
    SetAppDir(old);
}

TEST(PathText, DeleteDirectoryRemovesTreeButNotLinkTargets)
{
    TempDir tmp;
    fs::path outside = tmp.path / "outside";
    fs::create_directories(outside);
    Touch(outside / "keep.txt");

    fs::path root = tmp.path / "logs";
    fs::create_directories(root / "a" / "b");
    Touch(root / "top.txt");
    Touch(root / "a" / "b" / "deep.txt");
    Touch(root / "a" / "ro.txt");
    fs::permissions(root / "a" / "ro.txt", fs::perms::owner_read);
    fs::create_directory_symlink(outside, root / "a" / "link");
    fs::create_symlink(outside / "keep.txt", root / "filelink");
    // An ordinary user cannot remove deep.txt from a folder without write permission, so the
    // deletion has to deal with that first. The permission is taken away last because the file had
    // to be created before.
    fs::permissions(root / "a" / "b", fs::perms::owner_read | fs::perms::owner_exec); // a read-only folder

    DeleteDirectory((root.string() + "/").c_str());
    // symlink_status does not follow links, so even a dangling link left behind would count as
    // existing.
    EXPECT_FALSE(fs::exists(fs::symlink_status(root)));
    EXPECT_TRUE(fs::exists(outside / "keep.txt"));

    // A link named as the folder itself is removed as a link.
    fs::create_directory_symlink(outside, tmp.path / "alias");
    DeleteDirectory((tmp.path / "alias").string().c_str());
    EXPECT_FALSE(fs::exists(fs::symlink_status(tmp.path / "alias")));
    EXPECT_TRUE(fs::exists(outside / "keep.txt"));

    DeleteDirectory((tmp.path / "missing").string().c_str()); // nothing to do, no failure
}

TEST(PathText, HexTextToBytes)
{
    // An odd digit count puts the first digit in a byte of its own: ABC gives 0A BC. The result is
    // the number of bytes, and the rest of the buffer is zeroed. A bad digit keeps the bytes
    // before it, as A1 in A1G2, while a buffer that is too small stays untouched.
    const struct {
        const char* text;
        uint32_t size;
        int result;
        std::vector<uint8_t> bytes;
    } cases[] = {
        {"ABC", 4, 2, {0x0A, 0xBC, 0, 0}},
        {"0a1B", 2, 2, {0x0A, 0x1B}},
        {"A1G2", 3, rcode::kFailed, {0xA1, 0, 0}},
        {"ABC", 1, rcode::text::kBufferTooSmall, {0xEE}},
        {"", 2, 0, {0, 0}},
    };
    for (const auto& c : cases) {
        std::vector<uint8_t> buf(c.size, 0xEE);
        EXPECT_EQ(HexTextToBytes(c.text, c.size, buf.data()), c.result) << c.text;
        EXPECT_EQ(buf, c.bytes) << c.text;
    }
}

TEST(PathText, BytesToHex)
{
    const uint8_t b[] = {0x00, 0x1F, 0xA0};
    uint32_t len = 77;
    char* text = BytesToHexText(b, 3, &len);
    ASSERT_NE(text, nullptr);
    EXPECT_STREQ(text, "001FA0");
    // The length counts the closing zero: six digits + 1 = 7.
    EXPECT_EQ(len, 7u);
    // The caller owns the returned array and frees it with delete[].
    delete[] text;
    len = 77;
    EXPECT_EQ(BytesToHexText(b, 0, &len), nullptr);
    EXPECT_EQ(BytesToHexText(nullptr, 3, &len), nullptr);
    // The calls that return null leave the length alone, so it still holds 77.
    EXPECT_EQ(len, 77u);

    CString s("old");
    EXPECT_EQ(BytesToHexString(b, 3, s), 1);
    EXPECT_EQ(s, "001FA0");
    BytesToHexString(b, 0, s);
    EXPECT_EQ(s, "");
}

TEST(PathText, BytesToHexNumberString)
{
    // Flag 1 takes the first byte as the highest, while 0 and 3 take the last. Leading zeros are
    // then dropped: 00 00 01 reads as 000001 and gives 1, or reversed as 010000 and gives 10000. A
    // value of zero keeps one digit. The ten-byte case is too wide for a 64-bit integer.
    const struct {
        std::vector<uint8_t> bytes;
        int flag;
        const char* text;
    } cases[] = {
        {{0x00, 0x00, 0x01}, 1, "1"},
        {{0x00, 0x00, 0x01}, 0, "10000"},
        {{0x00, 0x00, 0x01}, 3, "10000"},
        {{0x00, 0x00}, 1, "0"},
        {{}, 1, ""},
        {{0x12, 0xAB}, 1, "12AB"},
        {{0x0F, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x80}, 0, "8000000000000000000F"},
    };
    for (const auto& c : cases) {
        CString out("x");
        EXPECT_EQ(BytesToHexNumberString(c.bytes.data(), c.flag, uint32_t(c.bytes.size()), out), 1);
        EXPECT_EQ(out, c.text);
    }
}

TEST(PathText, StrToBytes)
{
    // Bit 1 keeps the bytes in text order; without it they are reversed, so abc becomes 0A BC and
    // is stored as BC 0A. Bit 4 keeps leading zeros and demands an even number of digits, so 123
    // fails. Failure leaves the output empty.
    const struct {
        const char* text;
        int flags;
        int result;
        std::vector<uint8_t> bytes;
    } cases[] = {
        {"0012", 4, 1, {0x12, 0x00}},
        {"0012", 5, 1, {0x00, 0x12}},
        {"0012", 0, 1, {0x12}},
        {"123", 4, 0, {}},
        {"12G", 0, 0, {}},
        {"", 0, 1, {0x00}},
        {"000", 1, 1, {0x00}},
        {"abc", 0, 1, {0xBC, 0x0A}},
        {"abc", 1, 1, {0x0A, 0xBC}},
        {"1", 0x10, 1, {0x01}}, // other bits are ignored
    };
    for (const auto& c : cases) {
        std::vector<uint8_t> out = {0xEE};
        EXPECT_EQ(StrToBytes(c.text, c.flags, out), c.result) << c.text;
        EXPECT_EQ(out, c.bytes) << c.text << " flags " << c.flags;
    }
}

TEST(PathText, ChecksumTypeNames)
{
    // The position in the list is the type number; 6 and -1 lie outside the known types.
    const char* names[] = {"No Selected", "Byte", "Word", "CRC16", "CRC32", "CRC64", "Unknown"};
    for (int t = 0; t <= 6; ++t) EXPECT_EQ(GetChecksumTypeName(t), names[t]);
    EXPECT_EQ(GetChecksumTypeName(-1), "Unknown");
}

TEST(PathText, ExtractBracedText)
{
    // Each outermost closing brace becomes a zero byte, while inner braces and text outside are
    // kept. Lengths are given explicitly because a plain literal would stop at its first zero. An
    // unclosed brace leaves the old content in place.
    const struct {
        const char* text;
        int result;
        std::string bytes;
    } cases[] = {
        {"{A}{B}", 1, std::string("A\0B\0", 4)},
        {"{A{B}}", 1, std::string("A{B}\0", 5)},
        {"x{A}", 1, std::string("xA\0", 3)},
        {"{A}{B", 0, "keep"},
    };
    for (const auto& c : cases) {
        CSerial s("keep", 4);
        s.SetCharSet(2);
        EXPECT_EQ(ExtractBracedText(c.text, s), c.result) << c.text;
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(s.GetData()), s.GetLength()), c.bytes) << c.text;
        EXPECT_EQ(s.GetCharSet(), 2);
    }
    CSerial s;
    ExtractBracedText("{first}{second}", s);
    CString a, b;
    // The zero after each piece lets the pieces be read back as separate strings.
    s >> a >> b;
    EXPECT_EQ(a, "first");
    EXPECT_EQ(b, "second");
}

TEST(PathText, CodePageConversions)
{
    char buf[16];
    uint32_t len = 0;
    EXPECT_EQ(AnsiToUtf8("AB", buf, sizeof buf, &len), 1);
    EXPECT_EQ(len, 3u);
    EXPECT_STREQ(buf, "AB");
    // Three characters and the zero need 4 bytes, but only 3 are offered.
    EXPECT_EQ(AnsiToUtf8("ABC", buf, 3, &len), -1); // no room for the zero

    const std::string old = cp::LocalCodePage();
    cp::SetLocalCodePage("GBK");
    EXPECT_EQ(AnsiToUtf8("\xD6\xD0", buf, sizeof buf, &len), 1);
    // One character takes two bytes in GBK and three in UTF-8; the lengths 3 and 4 here include
    // the closing zero.
    EXPECT_EQ(std::string(buf, len), std::string("\xE4\xB8\xAD", 4));
    EXPECT_EQ(Utf8ToMbcs("\xE4\xB8\xAD", buf, sizeof buf, &len), 1);
    EXPECT_EQ(std::string(buf, len), std::string("\xD6\xD0", 3));
    cp::SetLocalCodePage(old);
}
