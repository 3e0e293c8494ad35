// The project file container: our writer against an independent generator,
// the writer's rules and mends, and the container reader's result codes.
#include "project/CProjFile.h"
#include "project/CProjInfo.h"
#include "common/CSerial.h"
#include "common/Checksum.h"
#include "support/MsgBoxRecorder.h"
#include "support/ProjTestSupport.h"
#include "common/ReturnCodes.h"
#include "common/platform/MsgBoxHook.h"

#include <gtest/gtest.h>

#include <cstring>
#include <numeric>

namespace {
// Byte i is seed + 7 * i modulo 256, so Bytes(4, 1) gives 1, 8, 15, 22. As 7 is odd, all 256
// values occur before the pattern repeats, and a shifted or swapped byte shows up in a compare.
std::vector<uint8_t> Bytes(size_t n, uint8_t seed)
{
    std::vector<uint8_t> v(n);
    for (size_t i = 0; i < n; ++i) v[i] = uint8_t(seed + i * 7);
    return v;
}

// One piece of a project in file order. A tag of 0 sends the data down the buffer path in both
// writers below. fromFile matters only to our own writer, since the generator gets every payload
// as a file.
struct Payload {
    uint8_t tag;          // 0: the data buffer image
    std::vector<uint8_t> data;
    bool fromFile;
};

// A project with every kind of piece the builders write: odd and aligned
// payloads, tags copied from files (one empty), the data buffer image in
// the middle, a long name that does not fit and an id without a name.
std::vector<Payload> SampleContent()
{
    // The order is part of the tests: the comparison test looks up entries 0, 4, 5 and 6 by
    // position, so a new piece belongs at the end.
    return {
        {PROJ_TAG_CHIPDATA, Bytes(17, 1), false},
        {PROJ_TAG_CONFIG, Bytes(1024, 2), false},
        {PROJ_TAG_OPTION, Bytes(32, 3), false},
        {PROJ_TAG_ALOGFILE, Bytes(100, 4), true},
        {PROJ_TAG_FPGAFILE, {}, true},
        {0, Bytes(300, 5), false},
        {PROJ_TAG_MULTIFILESINFO, Bytes(45, 6), false},
        {PROJ_TAG_DRVEXTTEXT, Bytes(16, 7), false},
    };
}

// Builds the file through CProjFile in the order of content and returns the first non-zero code.
// On such an early return WriteDirectory is not reached, so nothing appears at path.
int WriteWithOurWriter(const std::string& path, const TempDir& dir, const std::vector<Payload>& content)
{
    CProjFile f;
    // The 25 reserves the directory entries up front, which fixes where payloads start whatever
    // number of tags follows.
    if (int rc = f.CreateHeader(path.c_str(), 25, 0, "ZT2300", "", "", 0)) return rc;
    int n = 0;
    for (const auto& p : content) {
        int rc;
        if (p.tag == 0) {
            // In two pieces, as a buffer is saved region after region.
            const uint32_t first = uint32_t(p.data.size() / 3);
            // The full size is announced first and the pieces must then add up to it. For the
            // 300-byte sample that is 100 bytes and then the remaining 200.
            rc = f.AddBufferEntry(uint32_t(p.data.size()));
            if (rc == 0) rc = f.AppendBufferData(p.data.data(), first);
            if (rc == 0) rc = f.AppendBufferData(p.data.data() + first, uint32_t(p.data.size()) - first);
        } else if (p.fromFile) {
            std::string src = dir / ("src" + std::to_string(n++));
            WriteAll(src, p.data);
            rc = f.WriteTagFromFile(p.tag, src.c_str(), 1);
        } else {
            rc = f.WriteTag(p.tag, p.data.data(), uint32_t(p.data.size()));
        }
        if (rc) return rc;
    }
    // This call finishes the build; until it succeeds the target path is left as it was.
    return f.WriteDirectory();
}

// Returns the status of the shell command, so 0 means the script ran and succeeded. Extra options
// go in front of the payload arguments, and payloads keep the order of content because that order
// decides the directory.
int WriteWithGenerator(const std::string& path, const TempDir& dir, const std::vector<Payload>& content,
                       const std::string& extra = "")
{
    // -E makes Python ignore its PYTHON* environment variables and -S skips the site module, so
    // the result does not depend on the local Python setup. The paths stand in single quotes and
    // so must not contain one.
    std::string cmd = "python3 -E -S " MP_PROJECT_TEST_DIR "/gen_projfile.py '" + path + "' --devtype ZT2300 " + extra;
    int n = 0;
    for (const auto& p : content) {
        std::string src = dir / ("gen" + std::to_string(n++));
        WriteAll(src, p.data);
        // std::to_string takes the 8-bit tag as an int, so the script sees a decimal number and
        // not a character.
        cmd += p.tag == 0 ? " 'BUFF=" + src + "'" : " '" + std::to_string(p.tag) + "=" + src + "'";
    }
    return std::system(cmd.c_str());
}

bool HavePython() { return std::system("command -v python3 >/dev/null 2>&1") == 0; }

class ProjFileTest : public ::testing::Test {
protected:
    TempDir dir;
    LogCapture log;
    CProjInfo proj;

    // Opens the file anew for each call, while proj is shared by all calls of a test, so an
    // inputer or site check set earlier still applies. It uses EXPECT because the ASSERT macros
    // need a function returning void.
    int ReadHeader(const std::string& path, ProjFileHeader& h, bool templ = false)
    {
        CBinFile f;
        EXPECT_TRUE(f.Open(path.c_str(), CBinFile::modeRead));
        return templ ? proj.ReadTemplateHeader(f, h) : proj.ReadProjectHeader(f, h);
    }
    // A small valid project: CONFIG and ALVBUFF tags with known payloads.
    std::string SmallProject(const std::string& name = "small.pyj", const std::string& password = "")
    {
        // Layout the damage tests rely on: CONFIG is entry 0 with its 1024 bytes at 896, ALVBUFF
        // is entry 1 with its 40 bytes at 896 + 1024 = 1920.
        std::string path = dir / name;
        CProjFile f;
        EXPECT_EQ(f.CreateHeader(path.c_str(), 25, 0, "ZT2300", "", password.c_str(), 0), 0);
        auto cfg = Bytes(1024, 9), alv = Bytes(40, 10);
        EXPECT_EQ(f.WriteTag(PROJ_TAG_CONFIG, cfg.data(), 1024), 0);
        EXPECT_EQ(f.WriteTag(PROJ_TAG_ALVBUFF, alv.data(), 40), 0);
        EXPECT_EQ(f.WriteDirectory(), 0);
        return path;
    }
};
} // namespace

TEST_F(ProjFileTest, WriterBytesEqualIndependentGeneratorAndReaderAcceptsThem)
{
    if (!HavePython()) GTEST_SKIP() << "python3 not available";
    const auto content = SampleContent();
    const std::string ours = dir / "ours.pyj", theirs = dir / "theirs.pyj";
    ASSERT_EQ(WriteWithOurWriter(ours, dir, content), 0);
    ASSERT_EQ(WriteWithGenerator(theirs, dir, content), 0);
    const auto a = ReadAll(ours), b = ReadAll(theirs);
    // The sizes must match before the next check, because the three-iterator std::mismatch walks b
    // for the full length of a.
    ASSERT_EQ(a.size(), b.size());
    EXPECT_TRUE(a == b) << "first difference at byte "
                        << std::distance(a.begin(), std::mismatch(a.begin(), a.end(), b.begin()).first);

    // The details the format fixes, checked on the bytes.
    EXPECT_EQ(LE32(a, 4), content.size());                       // used entries after finishing
    // The checksum is the last word of the 96-byte header, at 92 to 95.
    EXPECT_EQ(LE32(a, 92), ProjHeaderChecksum(a.data()));
    EXPECT_EQ(LE32(a, 96), 96u + 32u * 25u);                     // first payload right after 25 entries
    // Within a 32-byte entry the offset is at 0, the length at 4, the tag at 10, the CRC at 11 and
    // the name at 15. The CRC therefore does not start on a multiple of four.
    EXPECT_EQ(LE32(a, 96 + 11), Crc32Block(content[0].data.data(), 17));   // unaligned CRC
    EXPECT_EQ(LE32(a, 96 + 32), 896u + 32u);                     // 17 bytes + 15 padding
    EXPECT_EQ(0, std::memcmp(&a[896 + 17], std::vector<uint8_t>(15, 0).data(), 15));
    // Entry 6 starts at 96 + 192 = 288. Its name is cut to 11 characters, leaving the byte at
    // entry offset 26 as the terminating zero.
    const size_t e99 = 96 + 32 * 6;
    EXPECT_EQ(a[e99 + 10], PROJ_TAG_MULTIFILESINFO);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&a[e99 + 15]), 11), "MULTIFILESI");
    EXPECT_EQ(a[e99 + 26], 0);
    const size_t eBuff = 96 + 32 * 5;
    ASSERT_EQ(content[5].tag, 0);
    // The image was appended in two pieces, yet the entry must hold the CRC of all 300 bytes, so
    // the writer has to carry the CRC from one append to the next.
    EXPECT_EQ(LE32(a, eBuff + 11), Crc32Block(content[5].data.data(), uint32_t(content[5].data.size())));
    // Eight entries end at 96 + 256 = 352; the unused directory space from there up to 896 must be
    // zero.
    for (size_t off = 96 + 32 * content.size(); off < 896; ++off) ASSERT_EQ(a[off], 0) << off;

    // Our reader takes the generator's file tag by tag.
    CBinFile f;
    ASSERT_TRUE(f.Open(theirs.c_str(), CBinFile::modeRead));
    ProjFileHeader h;
    // The order is fixed: the header gives the entry count, the directory read uses it to fill
    // m_tagDir, and only then can payloads be fetched.
    ASSERT_EQ(proj.ReadProjectHeader(f, h), 0);
    EXPECT_EQ(proj.GetProjDevType(), "ZT2300");
    ASSERT_EQ(proj.ReadTagDirectory(f, h), 0);
    ASSERT_EQ(proj.m_tagDir.size(), content.size());
    for (size_t i = 0; i < content.size(); ++i) {
        if (content[i].tag == 0) continue;   // the data buffer image is read by the buffer restore
        CSerial s;
        ASSERT_EQ(proj.GetTagData(proj.m_tagDir[i], f, s), 0) << i;
        ASSERT_EQ(s.GetLength(), content[i].data.size());
        // data() of an empty vector may be null, which memcmp must not be given even for a length
        // of zero.
        if (!content[i].data.empty()) {
            EXPECT_EQ(0, std::memcmp(s.GetData(), content[i].data.data(), s.GetLength()));
        }
    }
    ProjTagEntry e;
    // FindTag returns the position in the directory and copies the entry to e; position 4 is the
    // empty file in SampleContent.
    EXPECT_EQ(proj.FindTag(PROJ_TAG_FPGAFILE, e), 4);
    EXPECT_EQ(e.length, 0u);
    EXPECT_EQ(e.crc, 0u);                                        // CRC-32 of no data
}

TEST_F(ProjFileTest, GeneratorTemplateAndFilledWord88AreReadByTheirRules)
{
    if (!HavePython()) GTEST_SKIP() << "python3 not available";
    const std::vector<Payload> content = {{PROJ_TAG_CONFIG, Bytes(1024, 1), false}};
    const std::string tpl = dir / "t.pyj", w88 = dir / "w88.pyj";
    ASSERT_EQ(WriteWithGenerator(tpl, dir, content, "--magic TPL"), 0);
    ASSERT_EQ(WriteWithGenerator(w88, dir, content, "--word88 0x5A5A"), 0);
    ProjFileHeader h;
    EXPECT_EQ(ReadHeader(tpl, h, true), 0);
    EXPECT_EQ(ReadHeader(tpl, h), rcode::projread::kBadMagic);                            // a template is not a project
    EXPECT_TRUE(log.Has("Project Head Damage, Ret=-9", LOG_ERROR));
    EXPECT_EQ(ReadHeader(w88, h), 0);                             // the checksum covers the word at 88
    EXPECT_EQ(h.word88, 0x5A5Au);
}

TEST_F(ProjFileTest, EighteenTagsLeaveSevenZeroEntries)
{
    const std::string path = dir / "p.pyj";
    CProjFile f;
    ASSERT_EQ(f.CreateHeader(path.c_str(), 25, 0, "ZT4700", "", "", 0), 0);
    // The first round writes an empty payload, which must still take up an entry. Tags 200 to 217
    // are used.
    for (int i = 0; i < 18; ++i) {
        auto d = Bytes(size_t(i), uint8_t(i));
        ASSERT_EQ(f.WriteTag(uint8_t(200 + i), d.data(), uint32_t(d.size())), 0);
    }
    ASSERT_EQ(f.WriteDirectory(), 0);
    auto b = ReadAll(path);
    EXPECT_EQ(LE32(b, 4), 18u);
    // Payloads start behind all 25 reserved entries even though only 18 are used; the space is not
    // closed up.
    EXPECT_EQ(LE32(b, 96), 896u);
    for (int i = 18; i < 25; ++i)
        for (int k = 0; k < 32; ++k) ASSERT_EQ(b[96 + 32 * i + k], 0);
    // Tag 200 has no name of its own and gets this one. Building the string from a bare pointer
    // relies on the zero after the name.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&b[96 + 15])), "UNKNOWN");
}

TEST_F(ProjFileTest, TwentySixthTagIsRefusedAndNothingIsPutInPlace)
{
    const std::string path = dir / "p.pyj";
    // An older file at the target path, to show that a failed build does not replace it.
    WriteAll(path, {1, 2, 3});
    {
        CProjFile f;
        ASSERT_EQ(f.CreateHeader(path.c_str(), 25, 0, "ZT2300", "", "", 0), 0);
        uint8_t d[4] = {};
        // Every WriteTag succeeds, the 26th too. The limit of 25 is enforced only by
        // WriteDirectory, so callers must check its result.
        for (int i = 0; i < 26; ++i) ASSERT_EQ(f.WriteTag(PROJ_TAG_OPTION, d, 4), 0);
        EXPECT_EQ(f.WriteDirectory(), -1);
    }
    EXPECT_EQ(ReadAll(path), (std::vector<uint8_t>{1, 2, 3}));
    // The braces make a default directory iterator, which is the end. The count is taken after the
    // writer has gone out of scope, and the one entry left is the old file.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.str()), {}), 1);   // no temporary left
}

TEST_F(ProjFileTest, UnfinishedBuildLeavesOldFileAndNoPartialFile)
{
    const std::string path = dir / "p.pyj";
    const std::string fresh = dir / "fresh.pyj";
    WriteAll(path, {9, 9, 9});
    {
        // Two builds run side by side: f aims at a path that already has a file, g at one that
        // does not. Both are dropped without WriteDirectory.
        CProjFile f, g;
        ASSERT_EQ(f.CreateHeader(path.c_str(), 25, 0, "ZT2300", "", "", 0), 0);
        ASSERT_EQ(g.CreateHeader(fresh.c_str(), 25, 0, "ZT2300", "", "", 0), 0);
        auto d = Bytes(64, 1);
        ASSERT_EQ(f.WriteTag(PROJ_TAG_CHIPDATA, d.data(), 64), 0);
        EXPECT_EQ(f.WriteTagFromFile(PROJ_TAG_APPFILE, (dir / "missing.bin").c_str(), 1), -1);
        EXPECT_EQ(f.GetDirectory().size(), 1u);     // a source that cannot be opened adds no entry
    }   // the builds stop here without finishing
    EXPECT_EQ(ReadAll(path), (std::vector<uint8_t>{9, 9, 9}));
    EXPECT_FALSE(std::filesystem::exists(fresh));
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.str()), {}), 1);
}

TEST_F(ProjFileTest, WriterFailuresAreLoggedThroughItsLogger)
{
    CLogMsg logger;
    CProjFile f;
    f.SetLogger(&logger);
    EXPECT_EQ(f.CreateHeader((dir / "no/such/folder/p.pyj").c_str(), 25, 0, "", "", "", 0), -1);
    EXPECT_TRUE(log.Has("Create Config File Failed Error, ErrMsg=", LOG_ERROR));
    // The same object can start again after a CreateHeader that failed.
    ASSERT_EQ(f.CreateHeader((dir / "p.pyj").c_str(), 25, 0, "", "", "", 0), 0);
    EXPECT_EQ(f.WriteTagFromFile(PROJ_TAG_ALOGFILE, (dir / "nope.ko").c_str(), 1), -1);
    EXPECT_TRUE(log.Has("Open File Failed Error, ErrMsg=", LOG_ERROR));
    EXPECT_TRUE(log.Has(",File=" + (dir / "nope.ko")));

    // Without a logger the writer stays silent.
    log.Clear();
    CProjFile quiet;
    EXPECT_EQ(quiet.CreateHeader((dir / "no/p.pyj").c_str(), 25, 0, "", "", "", 0), -1);
    EXPECT_EQ(log.Count(), 0u);
}

TEST_F(ProjFileTest, PasswordMustBeExactlySixCharacters)
{
    CLogMsg logger;
    // One character short and one too many, the nearest lengths on each side of six.
    for (const char* bad : {"12345", "1234567"}) {
        CProjFile f;
        f.SetLogger(&logger);
        const std::string path = dir / (std::string(bad) + ".pyj");
        EXPECT_EQ(f.CreateHeader(path.c_str(), 25, 0, "ZT2300", "", bad, 0), rcode::projwrite::kRefused) << bad;
        EXPECT_FALSE(std::filesystem::exists(path));
    }
    EXPECT_TRUE(log.Has("Project Password Must Have 6 Characters, Length=5", LOG_ERROR));

    const std::string path = SmallProject("pw.pyj", "abc123");
    auto b = ReadAll(path);
    // The header holds a 32-byte digest at 52 to 83, not the password text.
    uint8_t digest[32];
    PasswordDigest("abc123", digest);
    EXPECT_EQ(0, std::memcmp(&b[52], digest, 32));

    ProjFileHeader h = ProjFileHeader::Decode(b.data());
    EXPECT_EQ(CProjInfo::HasPassword(h), 1);
    EXPECT_EQ(CProjInfo::CheckPassword("abc123", h), 1);
    EXPECT_EQ(CProjInfo::CheckPassword("abc1234", h), 0);        // a longer text is not the password
    EXPECT_EQ(CProjInfo::CheckPassword("abc12", h), 0);
    // An empty password makes a project without one, so a reader does not ask.
    EXPECT_EQ(CProjInfo::HasPassword(ProjFileHeader::Decode(ReadAll(SmallProject()).data())), 0);
}

namespace {
// Answers with whatever text the test has set and counts how often it was asked, so one object
// serves several reads.
struct FixedInputer : CPasswdInputer {
    CString text;
    int asked = 0;
    CString GetPassword() override { ++asked; return text; }
};
} // namespace

TEST_F(ProjFileTest, PasswordCheckOnHeaderRead)
{
    const std::string path = SmallProject("pw.pyj", "Qj2024");
    // No inputer is set yet, so a protected project is refused without anyone being asked.
    ProjFileHeader h;
    EXPECT_EQ(ReadHeader(path, h), rcode::projread::kRefused);
    EXPECT_TRUE(log.Has("Project Has Password, Need Password Inputer", LOG_ERROR));

    // A wrong password is told in a box as well; a cancelled dialog (no
    // text) refuses the load without one; nothing else asks a box.
    support::MsgBoxRecorder boxes;
    FixedInputer in;
    // The reader asks this object on later header reads, so it must live as long as proj is used
    // for them.
    proj.SetPasswdInputer(&in);
    // Differs from the real password only in the case of the first letter, so the check has to be
    // case-sensitive.
    in.text = "qj2024";
    EXPECT_EQ(ReadHeader(path, h), rcode::projread::kRefused);
    EXPECT_TRUE(log.Has("Project Password Is Incorrect", LOG_ERROR));
    EXPECT_EQ(boxes.Texts(), std::vector<std::string>{"Project Password Is Incorrect"});
    EXPECT_EQ(boxes.types.at(0), MB_OK | MB_ICONERROR);
    in.text = "";
    EXPECT_EQ(ReadHeader(path, h), rcode::projread::kRefused);
    in.text = "Qj2024";
    EXPECT_EQ(ReadHeader(path, h), 0);
    // Wrong, empty and right text make three questions; the first read came before the inputer was
    // set. The box count below stays at one.
    EXPECT_EQ(in.asked, 3);
    EXPECT_EQ(boxes.Count(), 1u);
}

TEST_F(ProjFileTest, HeaderDamageCodes)
{
    const std::string good = SmallProject();
    const auto bytes = ReadAll(good);
    ProjFileHeader h;

    // One byte less than the 96-byte header.
    std::vector<uint8_t> shortFile(bytes.begin(), bytes.begin() + 95);
    WriteAll(dir / "short.pyj", shortFile);
    EXPECT_EQ(ReadHeader(dir / "short.pyj", h), rcode::projread::kShortHeader);
    EXPECT_TRUE(log.Has("Project Head Damage, Ret=-8", LOG_ERROR));
    EXPECT_EQ(ReadHeader(dir / "short.pyj", h, true), rcode::projread::kShortHeader);
    EXPECT_TRUE(log.Has("Project Template Head Damage, Ret=-8", LOG_ERROR));

    auto magic = bytes;
    // Both the magic and a byte under the checksum are damaged. Getting kBadMagic and not
    // kHeaderChecksum proves the order of the two checks.
    magic[1] ^= 0x01;
    magic[20] ^= 0x01;       // the magic is checked before the checksum
    WriteAll(dir / "magic.pyj", magic);
    EXPECT_EQ(ReadHeader(dir / "magic.pyj", h), rcode::projread::kBadMagic);

    // Flips one bit in each byte between the magic (0 to 3) and the checksum (92 to 95). This
    // includes the digest bytes, where the result must still be the checksum code and not a
    // password refusal.
    for (size_t off = 4; off < 92; ++off) {
        auto damaged = bytes;
        damaged[off] ^= 0x40;
        WriteAll(dir / "d.pyj", damaged);
        ASSERT_EQ(ReadHeader(dir / "d.pyj", h), rcode::projread::kHeaderChecksum) << "byte " << off;
    }
    auto sum = bytes;
    sum[92] ^= 0x01;
    WriteAll(dir / "sum.pyj", sum);
    EXPECT_EQ(ReadHeader(dir / "sum.pyj", h), rcode::projread::kHeaderChecksum);
    EXPECT_EQ(ReadHeader(good, h), 0);
}

TEST_F(ProjFileTest, SiteTypeCheckUsesTheDeviceManagersAnswer)
{
    const std::string path = SmallProject();     // made for ZT2300
    ProjFileHeader h;
    // Captured by reference, so changing it later changes the answer of the check already
    // installed.
    int matchAnswer = 0;
    proj.SetSiteTypeCheck([] { return CString("RX300"); },
                          [&](const CString& site, const CString& dev) {
                              EXPECT_EQ(site, "RX300");
                              EXPECT_EQ(dev, "ZT2300");
                              return matchAnswer;
                          });
    EXPECT_EQ(ReadHeader(path, h), rcode::projread::kRefused);
    EXPECT_TRUE(log.Has("Sorry, Project Is Suit For ZT2300, But The Site Type Which Had Connected Is RX300"));
    matchAnswer = 1;
    EXPECT_EQ(ReadHeader(path, h), 0);
    proj.SetSiteTypeCheck([] { return CString(); }, nullptr);   // nothing connected: no check
    EXPECT_EQ(ReadHeader(path, h), 0);
}

TEST_F(ProjFileTest, TagCrcMismatchNamesTheTag)
{
    const std::string path = SmallProject();
    auto b = ReadAll(path);
    // The header checksum does not cover payloads, so header and directory still read well and
    // only GetTagData notices the damage.
    b[896 + 5] ^= 0xFF;                 // inside CONFIG
    b[896 + 1024 + 3] ^= 0xFF;          // inside ALVBUFF
    WriteAll(path, b);

    CBinFile f;
    ASSERT_TRUE(f.Open(path.c_str(), CBinFile::modeRead));
    ProjFileHeader h;
    ASSERT_EQ(proj.ReadProjectHeader(f, h), 0);
    ASSERT_EQ(proj.ReadTagDirectory(f, h), 0);
    ProjTagEntry e;
    CSerial s;
    ASSERT_EQ(proj.FindTag(PROJ_TAG_CONFIG, e), 0);
    EXPECT_EQ(proj.GetTagData(e, f, s), rcode::projread::kPayloadCrc);
    EXPECT_EQ(s.GetLength(), 0u);       // a payload that fails its CRC is not handed on
    EXPECT_TRUE(log.Has("Config : Data Checksum Compare Error, Desired:0x", LOG_ERROR));
    ASSERT_EQ(proj.FindTag(PROJ_TAG_ALVBUFF, e), 1);
    EXPECT_EQ(proj.GetTagData(e, f, s), rcode::projread::kPayloadCrc);
    // This message shows a number where the one for CONFIG shows a name. It is not the entry's
    // position, which is 1.
    EXPECT_TRUE(log.Has("Tag[25] : Data Checksum Compare Error"));
}

TEST_F(ProjFileTest, DirectoryAndPayloadReadLimits)
{
    const std::string path = SmallProject();
    auto b = ReadAll(path);
    ProjFileHeader h;

    // A payload said to reach past the end of the file is a short read,
    // whatever its length (nothing that large is allocated).
    {
        auto big = b;
        // Sets the length of entry 0 to 0xFFFFFFFF. The directory is outside the header checksum,
        // so nothing else needs updating and the error first shows in GetTagData.
        big[96 + 4] = 0xFF; big[96 + 5] = 0xFF; big[96 + 6] = 0xFF; big[96 + 7] = 0xFF;
        WriteAll(dir / "big.pyj", big);
        CBinFile f;
        ASSERT_TRUE(f.Open((dir / "big.pyj").c_str(), CBinFile::modeRead));
        ASSERT_EQ(proj.ReadProjectHeader(f, h), 0);
        ASSERT_EQ(proj.ReadTagDirectory(f, h), 0);
        CSerial s;
        EXPECT_EQ(proj.GetTagData(proj.m_tagDir[0], f, s), rcode::projread::kShortRead);
    }
    // An entry with offset 0 ends the directory whatever the count says.
    {
        auto ended = b;
        // The count lies under the header checksum, so it is changed in the decoded header, the
        // checksum renewed and the result encoded back. Without UpdateChecksum the header read
        // would fail before the directory is reached.
        ProjFileHeader hh = ProjFileHeader::Decode(ended.data());
        hh.tagCount = 25;
        hh.UpdateChecksum();
        hh.Encode(ended.data());
        // Clears only the offset of entry 1; its length, tag and name stay, so the offset alone
        // must end the directory.
        std::memset(&ended[96 + 32], 0, 4);
        WriteAll(dir / "ended.pyj", ended);
        CBinFile f;
        ASSERT_TRUE(f.Open((dir / "ended.pyj").c_str(), CBinFile::modeRead));
        ASSERT_EQ(proj.ReadProjectHeader(f, h), 0);
        EXPECT_EQ(proj.ReadTagDirectory(f, h), 0);
        EXPECT_EQ(proj.m_tagDir.size(), 1u);
    }
    // A count beyond the file's end gives one error, not one per missing entry.
    {
        // 136 bytes hold the header, the whole of entry 0 and just 8 of the 32 bytes of entry 1.
        std::vector<uint8_t> cut(b.begin(), b.begin() + 96 + 40);
        ProjFileHeader hh = ProjFileHeader::Decode(cut.data());
        hh.tagCount = 0x7FFFFFFF;
        hh.UpdateChecksum();
        hh.Encode(cut.data());
        WriteAll(dir / "cut.pyj", cut);
        CBinFile f;
        ASSERT_TRUE(f.Open((dir / "cut.pyj").c_str(), CBinFile::modeRead));
        ASSERT_EQ(proj.ReadProjectHeader(f, h), 0);
        // Drops earlier messages so that the count below covers the directory read alone.
        log.Clear();
        EXPECT_EQ(proj.ReadTagDirectory(f, h), rcode::projread::kShortRead);
        EXPECT_TRUE(log.Has("Read Tag[1] Error", LOG_ERROR));
        EXPECT_EQ(log.Count(), 1u);
        // Entry 0 was read before the failure and stays in the list. Each read replaces the list
        // of the one before, or entries from the earlier blocks would still be counted.
        EXPECT_EQ(proj.m_tagDir.size(), 1u);
    }
    ProjTagEntry e;
    // Looks in the directory left by the cut file, which holds only CONFIG. A tag that is not
    // found gives -1 and a warning, not an error.
    EXPECT_EQ(proj.FindTag(PROJ_TAG_BUFFERMAP, e), -1);
    EXPECT_TRUE(log.Has("Buffer Information Can't Find", LOG_WARNING));
}
