/*
 * Checks the saved breakpoint of a CMESBase: the path text shown for each settings type, the round
 * trip through a file, the exact bytes written, and what happens when the file is damaged, missing
 * or cannot be written. The tests save through one object and load through a fresh one on the same
 * path, so the values compared came from the file and not from memory. The helpers supply settings
 * and two groups with different contents, which makes a mix-up between groups visible. The last
 * test checks that resetting a project leaves its record alone.
 */
#include "project/CMESBase.h"
#include "project/CProjInfo.h"

#include "common/Checksum.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>

using support::TempDir;

namespace {

// MESFirstBoot starts as "Program" so that a test can tell whether a load replaced it or left it
// alone.
CMultiCfg Cfg(int en, const char* type)
{
    CMultiCfg cfg;
    cfg.MES.MESEn = en;
    cfg.MES.MESManu = type;
    cfg.MES.MESFirstBoot = "Program";
    // The backslash matters: the show text is expected as "D:/dravo/SW1/one.pyj", so this path has
    // to come out with forward slashes.
    cfg.MES.DravoProjPath = "D:\\dravo";
    cfg.MES.ProjRootPath = "/srv/projects";
    return cfg;
}

// No field has the same value in both groups, so reading or saving the wrong one fails a
// comparison. m_type is not set here; tests that save must set it themselves.
void Fill(CMESBase& r)
{
    r.m_dravo = {"M-1", "K7Q2X", "SW1", "one.pyj", "0x11"};
    r.m_excel = {"M-2", "ZZ9AB", "SW2", "two.pyj", "0x22"};
}

bool Same(const MESProjInfo& a, const MESProjInfo& b)
{
    return a.MachineCode == b.MachineCode && a.BarcodeFeature == b.BarcodeFeature && a.SoftwareCode == b.SoftwareCode &&
           a.ProjectFileName == b.ProjectFileName && a.Checksum == b.Checksum;
}

} // namespace

TEST(MESBase, ShowTextFollowsTheSettingsType)
{
    CMESBase r;
    Fill(r);
    EXPECT_TRUE(r.BreakpointPath().ends_with("/stamp/MESBK.abk"));
    // The text is the root folder of the type, then SoftwareCode, then ProjectFileName. Each type
    // takes its own root and its own group.
    EXPECT_STREQ(r.GetShowText(Cfg(1, "Dravo")).GetString(), "D:/dravo/SW1/one.pyj");
    EXPECT_STREQ(r.GetShowText(Cfg(1, "Excel MES")).GetString(), "/srv/projects/SW2/two.pyj");
    EXPECT_STREQ(r.GetShowText(Cfg(1, "Pelkor")).GetString(), "");
    // A known type is not enough: MESEn has to be 1, and both 2 and 0 give an empty text.
    EXPECT_STREQ(r.GetShowText(Cfg(2, "Dravo")).GetString(), "");
    EXPECT_STREQ(r.GetShowText(Cfg(0, "Excel MES")).GetString(), "");
}

TEST(MESBase, BreakpointRoundTripsPerType)
{
    for (const char* type : {"Dravo", "Excel MES"}) {
        SCOPED_TRACE(type);
        TempDir dir("mesbk");
        const std::string path = dir / "stamp/MESBK.abk";
        CMultiCfg cfg = Cfg(1, type);
        CMESBase out(path);
        Fill(out);
        out.m_type = type;
        ASSERT_EQ(out.SaveBreakpoint(cfg, "Verify", 7, 20), 0);   // the folder is made
        // Saving also stores the operation and the count in the object it was called on, not just
        // in the file.
        EXPECT_STREQ(out.m_firstOperation.GetString(), "Verify");
        EXPECT_EQ(out.m_done, 7u);

        CMESBase in(path);
        ASSERT_EQ(in.LoadBreakpoint(cfg), 0);
        EXPECT_STREQ(in.m_type.GetString(), type);
        EXPECT_STREQ(in.m_firstOperation.GetString(), "Verify");
        EXPECT_EQ(in.m_done, 7u);
        EXPECT_EQ(in.m_limit, 20u);
        // Loading writes the saved operation back into the caller's settings, which held "Program"
        // until then.
        EXPECT_STREQ(cfg.MES.MESFirstBoot.GetString(), "Verify");
        EXPECT_TRUE(Same(*in.Group(type), *out.Group(type)));
        // The other group is not in the file.
        const MESProjInfo* other = in.Group(std::string(type) == "Dravo" ? "Excel MES" : "Dravo");
        EXPECT_TRUE(other->MachineCode.IsEmpty());

        // The file's bytes: type, five texts, path, operation, pair, 16 zero
        // bytes, CRC-32 of all before.
        const std::string bytes = support::ReadFile(path);
        const std::string show = out.GetShowText(cfg).GetString();
        const MESProjInfo& g = *out.Group(type);
        // Texts are stored with their terminating zero, which is the only thing separating one
        // field from the next.
        std::string want = std::string(type) + '\0';
        for (const CString* t : {&g.MachineCode, &g.BarcodeFeature, &g.SoftwareCode, &g.ProjectFileName, &g.Checksum})
            want += std::string(t->GetString()) + '\0';
        want += show + '\0' + "Verify" + '\0';
        // The explicit length 8 is needed because the literal contains zero bytes. It holds 7 and
        // 20 (0x14) as 32-bit words, low byte first.
        want += std::string("\x07\0\0\0\x14\0\0\0", 8) + std::string(16, '\0');
        // The CRC has to be taken before its own four bytes are appended, low byte first, in the
        // loop below.
        const uint32_t crc = Crc32Block(want.data(), uint32_t(want.size()));
        for (int i = 0; i < 4; ++i) want += char(crc >> (8 * i));
        EXPECT_EQ(bytes, want);
    }
}

TEST(MESBase, TypeOnlyFormForOtherTypes)
{
    for (const char* type : {"Pelkor", "Standard MES", ""}) {
        SCOPED_TRACE(type);
        TempDir dir("mesbk");
        const std::string path = dir / "MESBK.abk";
        CMultiCfg cfg = Cfg(1, type);
        CMESBase out(path);
        Fill(out);
        out.m_type = type;
        ASSERT_EQ(out.SaveBreakpoint(cfg, "Erase", 1, 2), 0);
        // Just the type, its zero and the check value are written: 6 + 1 + 4 = 11 bytes for
        // "Pelkor", 5 for the empty type.
        EXPECT_EQ(support::ReadFile(path).size(), std::strlen(type) + 1 + 4);
        CMESBase in(path);
        // The value 5 differs from the saved count 1, so finding it again after the load shows
        // that a type-only file leaves the count untouched.
        in.m_done = 5;
        ASSERT_EQ(in.LoadBreakpoint(cfg), 0);
        EXPECT_STREQ(in.m_type.GetString(), type);
        EXPECT_EQ(in.m_done, 5u);
        EXPECT_STREQ(cfg.MES.MESFirstBoot.GetString(), "Program");
    }
}

TEST(MESBase, DamagedBreakpointsChangeNothing)
{
    TempDir dir("mesbk");
    const std::string path = dir / "MESBK.abk";
    CMultiCfg cfg = Cfg(1, "Excel MES");
    CMESBase out(path);
    Fill(out);
    out.m_type = "Excel MES";
    ASSERT_EQ(out.SaveBreakpoint(cfg, "Program", 3, 9), 0);
    const std::string good = support::ReadFile(path);

    // Writes the bytes, loads them into an empty object and expects no field to have changed.
    // "Erase" differs from the saved "Program", so a load that applied part of the record before
    // failing would show.
    auto loadUnchanged = [&](const std::string& bytes) {
        EXPECT_TRUE(support::WriteFile(path, bytes));
        CMESBase in(path);
        CMultiCfg c = Cfg(1, "Excel MES");
        c.MES.MESFirstBoot = "Erase";
        const int rc = in.LoadBreakpoint(c);
        EXPECT_TRUE(in.m_type.IsEmpty());
        EXPECT_TRUE(in.m_excel.MachineCode.IsEmpty());
        EXPECT_EQ(in.m_limit, 0u);
        EXPECT_STREQ(c.MES.MESFirstBoot.GetString(), "Erase");
        return rc;
    };
    // Any one byte changed, anywhere.
    for (size_t i = 0; i < good.size(); ++i) {
        std::string bad = good;
        // Flipping one bit guarantees a different byte at each position, the four check bytes
        // included.
        bad[i] = char(bad[i] ^ 0x01);
        EXPECT_EQ(loadUnchanged(bad), -101) << "byte " << i;
    }
    // Shorter than a check value; a check value that is right over a record
    // that ends inside a field.
    EXPECT_EQ(loadUnchanged("abc"), -30);
    // Length 10 keeps the embedded zeros: 6 bytes for "Dravo" and 4 for "M-1". The check value
    // added below is correct, so the failure comes from the absent fields and gives -30, not -101.
    std::string cut("Dravo\0M-1\0", 10);
    const uint32_t crc = Crc32Block(cut.data(), uint32_t(cut.size()));
    for (int i = 0; i < 4; ++i) cut += char(crc >> (8 * i));
    EXPECT_EQ(loadUnchanged(cut), -30);

    // No file; a file that cannot be written (its folder is a file).
    CMESBase none(dir / "absent.abk");
    EXPECT_EQ(none.LoadBreakpoint(cfg), -29);
    support::WriteFile(dir / "plain", "x");
    CMESBase blocked(dir / "plain/MESBK.abk");
    EXPECT_EQ(blocked.SaveBreakpoint(cfg, "Verify", 4, 8), -29);
    EXPECT_STREQ(blocked.m_firstOperation.GetString(), "Verify");   // the record takes them all the same
    EXPECT_EQ(blocked.m_limit, 8u);
    // No temporary file stays behind.
    size_t entries = 0;
    for (const auto& e : std::filesystem::directory_iterator(dir.path)) entries += e.path().filename() != "" ? 1 : 0;
    // The two entries are MESBK.abk and the file "plain".
    EXPECT_EQ(entries, 2u);
}

TEST(MESBase, ProjectResetKeepsTheRecordTheLoaderFilled)
{
    CProjInfo proj;
    proj.m_mes.m_type = "Excel MES";
    proj.m_mes.m_excel.Checksum = "0x1234";
    proj.m_mes.m_done = 3;
    // Reset must not clear m_mes: the type, the group and the count set above have to survive it.
    proj.Reset();
    EXPECT_STREQ(proj.m_mes.m_type.GetString(), "Excel MES");
    EXPECT_STREQ(proj.m_mes.m_excel.Checksum.GetString(), "0x1234");
    EXPECT_EQ(proj.m_mes.m_done, 3u);
}
