// Host-link settings, the package version, the system information record
// and its SYSTEM payload, the text line reader.
#include "common/platform/AppDir.h"
#include "project/CBinFile.h"
#include "common/CSerial.h"
#include "project/CSysCfg.h"
#include "common/Checksum.h"
#include "project/HostLinkSetting.h"
#include "common/platform/IniFile.h"
#include "support/ProjTestSupport.h"
#include "common/ReturnCodes.h"

#include <gtest/gtest.h>

#include <cstring>
#include <sys/stat.h>

namespace {
// Checks host-link settings, package version, system information and text line reading against
// real files in a temporary folder. The fixture makes that folder the application folder and
// creates its mes subfolder, so HostLinkSetting finds the HostLink.ini a test writes there. Tests
// then load, change and save objects, and compare members, files or payload bytes. The SysCfg and
// TextLine tests at the end work without the fixture. Return codes are not uniform:
// HostLinkSetting::Load gives 0 on success, CSysCfg::Load gives 1.
class HostLinkTest : public ::testing::Test {
protected:
    // Runs before each test. The mes folder must exist before Ini writes into it, and Save does
    // not create it either.
    void SetUp() override
    {
        SetAppDir(dir.str());
        std::filesystem::create_directories(dir / "mes");
    }
    void Ini(const std::string& text) { WriteFile(dir / "mes/HostLink.ini", text); }
    // GoogleTest builds a new fixture object for each test, so no settings file carries over from
    // one test to the next.
    TempDir dir;
};
} // namespace

TEST_F(HostLinkTest, LoadResolvesThePylonPathAndDefaults)
{
    // An absent or empty path falls back to ../Pylon beside the application folder. A relative
    // path is appended to that folder without collapsing "./", backslashes become slashes, and an
    // absolute path stays as it is.
    const struct { const char* file; std::string pylon; } cases[] = {
        {"", dir.str() + "/../Pylon"},                                    // no key at all
        {"[Config]\nPylonPath=\n", dir.str() + "/../Pylon"},
        {"[Config]\nPylonPath=./data/Pylon\n", dir.str() + "/./data/Pylon"},
        {"[Config]\nPylonPath=/opt/pylon\n", "/opt/pylon"},
        {"[Config]\nPylonPath=.\\data\\Pylon\n", dir.str() + "/./data/Pylon"},
    };
    for (const auto& c : cases) {
        Ini(c.file);
        HostLinkSetting s;
        // Set to a nonzero value first, to show that Load resets it rather than leaving it alone.
        s.OptionFlags = 5;
        EXPECT_EQ(s.Load(), 0);
        EXPECT_EQ(s.PylonPath, c.pylon.c_str()) << c.file;
        EXPECT_EQ(s.DevType, "ZT2300");
        EXPECT_EQ(s.DemoEn, 0);
        EXPECT_EQ(s.AutomaticEn, 1);
        EXPECT_EQ(s.ElectricInsertionCheck, 0);
        EXPECT_EQ(s.FileParserDefault, "AutoCheck");
        EXPECT_EQ(s.OptionFlags, 0u);
    }
    // The numeric keys take the opposite of their defaults, so a value that was not read would
    // show.
    Ini("[Config]\nDevType=\nFileParserDefault=\nDemoEn=1\nAutomaticEn=0\nElectricInsertionCheck=1\n");
    HostLinkSetting s;
    s.Load();
    EXPECT_EQ(s.DevType, "ZT2300");          // present but empty
    EXPECT_EQ(s.FileParserDefault, "AutoCheck");
    EXPECT_EQ(s.DemoEn, 1);
    EXPECT_EQ(s.AutomaticEn, 0);
    EXPECT_EQ(s.ElectricInsertionCheck, 1);
}

TEST_F(HostLinkTest, SaveWritesItsKeysAndKeepsTheOthers)
{
    Ini("[Config]\nInsertionMode=3\nFileParserDefault=HexParser\nVerboseEn=1\n");
    HostLinkSetting s;
    s.Load();
    // Every value differs from what Load gave, so a match in the file can only come from Save.
    s.DevType = "ZT4700";
    s.PylonPath = "/srv/pylon";
    s.DemoEn = 1;
    s.AutomaticEn = 0;
    s.ElectricInsertionCheck = 1;
    s.FileParserDefault = "Other";
    EXPECT_EQ(s.Save(), 0);

    const CString file = HostLinkSetting::GetFilePath();
    EXPECT_EQ(IniGetString(file, "Config", "DevType"), "ZT4700");
    EXPECT_EQ(IniGetString(file, "Config", "PylonPath"), "/srv/pylon");
    // The default of -1 tells an absent key from a stored 0 or 1.
    EXPECT_EQ(IniGetInt(file, "Config", "DemoEn", -1), 1);
    EXPECT_EQ(IniGetInt(file, "Config", "AutomaticEn", -1), 0);
    EXPECT_EQ(IniGetInt(file, "Config", "ElectricInsertionCheck", -1), 1);
    EXPECT_EQ(IniGetString(file, "Config", "FileParserDefault"), "HexParser");   // never written here
    // Keys that HostLinkSetting does not write must survive, because Save updates single keys
    // instead of replacing the file.
    EXPECT_EQ(IniGetInt(file, "Config", "InsertionMode", -1), 3);
    EXPECT_EQ(IniGetInt(file, "Config", "VerboseEn", -1), 1);

    // No settings folder: the first write fails and nothing else is tried.
    std::filesystem::remove_all(dir / "mes");
    EXPECT_EQ(s.Save(), rcode::settings::kWriteFailed);
    EXPECT_FALSE(std::filesystem::exists(dir / "mes"));
}

TEST_F(HostLinkTest, PackageVersion)
{
    CString v;
    // With no packetcfg.ini, and likewise with an empty BuildVer, the placeholder text comes back
    // instead of an error.
    EXPECT_EQ(GetPackageVersion(dir.str().c_str(), v), "PylonVersionX.X");
    WriteFile(dir / "packetcfg.ini", "[Version]\nBuildVer=\n");
    EXPECT_EQ(GetPackageVersion(dir.str().c_str(), v), "PylonVersionX.X");
    WriteFile(dir / "packetcfg.ini", "[Version]\nBuildVer=Pylon V2.3.1\n");
    EXPECT_EQ(GetPackageVersion(dir.str().c_str(), v), "Pylon V2.3.1");
    EXPECT_EQ(v, "Pylon V2.3.1");
}

TEST_F(HostLinkTest, SystemInformationLoadAndPayload)
{
    const std::string pkg = dir / "packetcfg.ini";
    CSysCfg cfg;
    // Only the maximum is given. Load returns 0 but keeps what it had read and has already made a
    // project id, so a failed Load does not leave the object untouched.
    WriteFile(pkg, "[Version]\nFirmware_max=3.2.0\n");
    EXPECT_EQ(cfg.Load(pkg.c_str(), ""), 0);
    EXPECT_EQ(cfg.FirmwareMax, "3.2.0");       // read before the missing key
    EXPECT_EQ(cfg.FirmwareMin, "");
    EXPECT_NE(cfg.ProjectUid, 0u);

    WriteFile(pkg, "[Version]\nFirmware_max=3.2.0\nFirmware_min=1.0.5\n");
    ASSERT_EQ(cfg.Load(pkg.c_str(), ""), 1);
    for (uint8_t b : cfg.Digest) ASSERT_EQ(b, 0);
    // The low word of the id stays within 0 to 32767.
    EXPECT_LE(uint32_t(cfg.ProjectUid), 32767u);

    CSerial s;
    EXPECT_EQ(cfg.Serial(s), 1);
    const std::vector<uint8_t> bytes(s.GetData(), s.GetData() + s.GetLength());
    // Two five-character versions with their terminating zero, 6 bytes each, then the 8-byte id
    // and the 32-byte digest: 52 bytes. The minimum version comes first.
    ASSERT_EQ(bytes.size(), 6u + 6u + 8u + 32u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(bytes.data())), "1.0.5");
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(bytes.data() + 6)), "3.2.0");
    // The id starts at 6 + 6 = 12. The offset holds only for version texts of this length, since
    // the strings are not padded.
    EXPECT_EQ(LE32(bytes, 12), uint32_t(cfg.ProjectUid));            // low (random) word first
    EXPECT_EQ(LE32(bytes, 16), uint32_t(cfg.ProjectUid >> 32));

    CSysCfg back;
    // Reading from a second CSerial leaves s whole, so the shortened payload below can still be
    // cut from it.
    CSerial in(s.GetData(), s.GetLength());
    EXPECT_EQ(back.SerialIn(in), 0);
    EXPECT_EQ(back.FirmwareMin, "1.0.5");
    EXPECT_EQ(back.ProjectUid, cfg.ProjectUid);
    // One byte short, so the digest is incomplete and the payload is refused.
    CSerial cut(s.GetData(), s.GetLength() - 1);
    EXPECT_EQ(back.SerialIn(cut), rcode::project::kRefused);

    // A password is digested only when it has exactly six characters.
    ASSERT_EQ(cfg.Load(pkg.c_str(), "pass12"), 1);
    uint8_t digest[32];
    PasswordDigest("pass12", digest);
    EXPECT_EQ(0, std::memcmp(cfg.Digest, digest, 32));
    LogCapture log;
    // Five characters: Load fails and logs an error instead of digesting a shorter password.
    EXPECT_EQ(cfg.Load(pkg.c_str(), "pass1"), 0);
    EXPECT_TRUE(log.Has("Project Password Must Have 6 Characters", LOG_ERROR));
}

TEST(SysCfg, ProjectIdsOfOneSecondShareTheHighWordAndDiffer)
{
    int same = 0;
    uint64_t prev = CSysCfg::MakeProjectUid();
    for (int i = 0; i < 20; ++i) {
        uint64_t id = CSysCfg::MakeProjectUid();
        // Ids from different seconds are not compared, because the high word already tells them
        // apart.
        if (uint32_t(id >> 32) != uint32_t(prev >> 32)) { prev = id; continue; }   // crossed a second
        if (uint32_t(id) == uint32_t(prev)) ++same;
        prev = id;
    }
    // The low word has only 32768 possible values, so a chance repeat is allowed. Demanding none
    // would make the test fail now and then.
    EXPECT_LE(same, 2);
}

TEST(TextLine, ReadsLinesWithTheirLineFeed)
{
    TempDir dir;
    WriteFile(dir / "t.txt", "AB\r\nC");
    CBinFile f;
    ASSERT_TRUE(f.Open((dir / "t.txt").c_str(), CBinFile::modeRead));
    CString line;
    EXPECT_EQ(ReadTextLine(f, line), 1);
    EXPECT_EQ(line, "AB\r\n");
    // The return value says whether a line feed was found, not whether text was read: the last
    // line "C" comes with 0. A caller that stops at 0 must still use the line, and an empty one
    // marks the end.
    EXPECT_EQ(ReadTextLine(f, line), 0);
    EXPECT_EQ(line, "C");
    EXPECT_EQ(ReadTextLine(f, line), 0);
    EXPECT_EQ(line, "");
}
