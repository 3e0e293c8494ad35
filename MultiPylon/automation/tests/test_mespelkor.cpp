// The Pelkor MES connector in a program folder of the test's own: its
// start-up failures, the records it hands PelkorLink (checked byte by byte
// through a recording stand-in), and whole serial-number steps through the
// real PelkorLink against the SOAP stub with projects from the FTP stub.
#include "automation/CMESPelkor.h"

#include "common/platform/DataProtect.h"
#include "devlink/CDevMng.h"
#include "project/CProjInfo.h"
#include "stubs/FtpStub.h"
#include "stubs/SoapStub.h"
#include "support/LogCapture.h"
#include "support/MsgBoxRecorder.h"
#include "support/TempDir.h"
#if MP_HAVE_PROJMAKER
#include "common/platform/AppDir.h"
#include "projmaker/DemoProjects.h"
#include "support/ProjTestSupport.h"
#endif

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

using support::TempDir;

namespace {

using Logger = support::Captured<CLogMsg>;

// %PORT% is filled in by Folder, because the FTP stub's port is known only at run time. TypeNum
// says how many TypeName entries must follow.
const char* const kIni =
    "[Main]\nLoopReport=3\nShowProduct=1\n[ProgType]\nTypeNum=2\nTypeName1=Flash\nTypeName2=Eeprom\nCurType=Eeprom\n"
    "[FTP]\nServer=127.0.0.1\nLoginName=mes\nPassword=s3cr3t-Pw\nPort=%PORT%\nSubDir=proj\n";

// Falls back to the current folder when MP_BIN_DIR is not set.
std::string BinDir()
{
    const char* bin = std::getenv("MP_BIN_DIR");
    return bin ? bin : ".";
}

// A program folder: pelkor.ini, a key file and the library under
// thirdparty/pelkor/PelkorLink.so (a copy of lib; empty: none).
struct Folder {
    // The ini text is taken by value because the port is put into it. A text without %PORT% is
    // written as it stands.
    explicit Folder(const std::string& lib, std::string ini = kIni, int ftpPort = 21)
    {
        const size_t at = ini.find("%PORT%");
        if (at != std::string::npos) ini.replace(at, 6, std::to_string(ftpPort));
        dir.File("mes/pelkor.ini", ini);
        if (!lib.empty()) {
            std::filesystem::create_directories(dir.path / "thirdparty/pelkor");
            // Copying puts whichever library the case needs under the one name the connector
            // loads, and gives each folder a file of its own.
            std::filesystem::copy_file(lib, dir.path / "thirdparty/pelkor/PelkorLink.so");
        }
    }
    // The caller owns the connector; null means that the start-up failed.
    CMESPelkor* Create(CLogMsg* log) { return CreateMESPelkor(log, dir.str().c_str(), key()); }
    // The key file lies inside the folder, so a second connector created from the same Folder can
    // read a password that the first one saved.
    std::string key() const { return dir / "key/protect.key"; }
    std::string Ini() const { return support::ReadFile(dir / "mes/pelkor.ini"); }
    TempDir dir{"pelkor"};
};

std::string Double(const char* name = "PelkorDouble") { return std::string(MP_TEST_PLUG_DIR) + "/" + name + ".so"; }

// The stand-in's extra exports, from the module the connector loaded.
struct DoubleView {
    explicit DoubleView(const Folder& f)
    {
        // RTLD_NOLOAD gives a handle only if the library is already loaded. The view thus shares
        // the connector's own instance and its recorded calls, and it has to be made after the
        // connector.
        module = dlopen((f.dir / "thirdparty/pelkor/PelkorLink.so").c_str(), RTLD_NOW | RTLD_NOLOAD);
        if (!module) return;
        script = reinterpret_cast<void (*)(int, const char*, const char*)>(dlsym(module, "DOUBLE_SCRIPT"));
        last = reinterpret_cast<int (*)(int, char*, int)>(dlsym(module, "DOUBLE_LAST"));
        zero = reinterpret_cast<int (*)()>(dlsym(module, "DOUBLE_BUFFERS_ZERO"));
    }
    ~DoubleView()
    {
        // Gives back just the reference taken in the constructor; the connector holds its own.
        if (module) dlclose(module);
    }
    std::string Last(int which, int& calls) const
    {
        // The request record has 180 bytes (64 + 36 + 16 + 64) and the result record 280. The
        // whole buffer is returned, zero bytes included, so a comparison also covers the padding.
        std::string bytes(which == 0 ? 180 : 280, '\0');
        calls = last(which, bytes.data(), int(bytes.size()));
        return bytes;
    }
    void* module = nullptr;
    void (*script)(int, const char*, const char*) = nullptr;
    int (*last)(int, char*, int) = nullptr;
    int (*zero)() = nullptr;
};

// Bytes of a record: each (offset, text) placed into size zero bytes.
std::string Record(size_t size, std::initializer_list<std::pair<size_t, std::string>> fields)
{
    std::string r(size, '\0');
    // As many bytes are replaced as the text has, so the record keeps its size. A text wider than
    // its field would run into the next one; the caller picks the offsets to avoid that.
    for (const auto& f : fields) r.replace(f.first, f.second.size(), f.second);
    return r;
}

std::string Reply(const std::string& name, const std::string& sum, const std::string& info)
{
    // The reply has 64 bytes of project name, 8 of checksum text and then the product text, which
    // makes 328.
    return Record(328, {{0, name}, {64, sum}, {72, info}});
}

// Fills what a scan supplies. The project name, path and checksum text stay at their defaults
// until a test or the connector sets them.
MESSiteInfo Entry(const char* sn, const char* tool, const char* alias, const char* bc2 = "")
{
    MESSiteInfo e;
    e.sn = sn;
    e.toolCode = tool;
    e.siteAlias = alias;
    e.barcode2 = bc2;
    return e;
}

} // namespace

// Each case takes away one thing the connector needs and expects no object and an error line that
// names what is missing.
TEST(MESPelkor, InitFailuresLeaveNoConnector)
{
    // Cuts the whole line, its line break included, out of the ini text. The key must be present,
    // since the position found is used unchecked.
    auto without = [](const char* key) {
        std::string ini = kIni;
        const size_t at = ini.find(std::string(key) + "=");
        ini.erase(at, ini.find('\n', at) + 1 - at);
        return ini;
    };
    // An empty lib means that no library is installed, and line is a part of the first log line.
    // The damaged password still has its PROT1: mark, so it must be refused and not taken as clear
    // text.
    struct Case {
        const char* name;
        std::string lib;
        std::string ini;
        const char* line;
    } cases[] = {
        {"no library", "", kIni, "MES Pelkor: Load Dll failed, ErrCode=0x"},
        {"no GETRECORD", Double("PelkorDoubleNoGet"), kIni, "MES Pelkor: Can't find GetRecord function"},
        {"no REPORTRESULT", Double("PelkorDoubleNoReport"), kIni, "MES Pelkor: Can't find ReportResult function"},
        {"no TypeNum", Double(), without("TypeNum"), "MES Pelkor: Get TypeNum failed"},
        {"second type name missing", Double(), without("TypeName2"), "MES Pelkor: Get 2 failed"},
        {"no CurType", Double(), without("CurType"), "MES Pelkor: Get CurType failed"},
        {"no Server", Double(), without("Server"), "MES Pelkor: Get Server failed"},
        {"no LoginName", Double(), without("LoginName"), "MES Pelkor: Get LoginName failed"},
        {"no Password", Double(), without("Password"), "MES Pelkor: Get Password failed"},
        {"damaged protected password", Double(), std::string(kIni).replace(std::string(kIni).find("s3cr3t-Pw"), 9, "PROT1:AAAA"),
         "MES Pelkor: Get Password failed"},
        {"no SubDir", Double(), without("SubDir"), "MES Pelkor: Get SubDir failed"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Folder f(c.lib, c.ini);
        support::MsgBoxRecorder boxes;
        Logger log;
        EXPECT_EQ(f.Create(&log), nullptr);
        // Fatal, because front() on an empty list is undefined.
        ASSERT_FALSE(log.lines.empty());
        EXPECT_EQ(log.lines.front().level, LOG_ERROR);
        EXPECT_NE(log.lines.front().text.find(c.line), std::string::npos) << log.lines.front().text;
        // Only the missing library is also shown.
        EXPECT_EQ(boxes.Count(), c.lib.empty() ? 1u : 0u);
    }
    // Without a logger nothing is logged or shown, and nothing breaks.
    Folder none("");
    support::MsgBoxRecorder boxes;
    EXPECT_EQ(none.Create(nullptr), nullptr);
    EXPECT_EQ(boxes.Count(), 0u);
}

// Loads a file with a clear password, changes the settings, saves them, and reads them back
// through a second connector.
TEST(MESPelkor, SettingsAndProtectedPassword)
{
    Folder f(Double());
    Logger log;
    std::unique_ptr<CMESPelkor> c(f.Create(&log));
    ASSERT_TRUE(c);
    EXPECT_EQ(c->GetLoopReport(), 3);
    EXPECT_EQ(c->GetShowProduct(), 1);
    EXPECT_EQ(c->GetTypeCount(), 2);
    // Type names count from 0, so with two types 1 is the last. An index outside gives a text
    // saying so instead of an error.
    EXPECT_STREQ(c->GetTypeName(1).GetString(), "Eeprom");
    EXPECT_STREQ(c->GetTypeName(2).GetString(), "Index=2 not support");
    EXPECT_STREQ(c->GetTypeName(-1).GetString(), "Index=-1 not support");
    EXPECT_STREQ(c->GetCurType().GetString(), "Eeprom");
    EXPECT_STREQ(c->GetFtpPara().password.GetString(), "s3cr3t-Pw");   // clear value of an older file
    EXPECT_STREQ(c->GetFtpPara().folder.GetString(), "proj");

    c->SetCurType("Flash");
    c->SetLoopReport(5);
    c->FtpPara().password = "n3w=Pass+";
    c->FtpPara().folder = "elsewhere";
    ASSERT_TRUE(c->SaveConfig());
    const std::string ini = f.Ini();
    // Neither the new nor the old password may be left readable in the file.
    EXPECT_EQ(ini.find("n3w=Pass+"), std::string::npos);
    EXPECT_EQ(ini.find("s3cr3t-Pw"), std::string::npos);
    EXPECT_NE(ini.find("Password=PROT1:"), std::string::npos);
    EXPECT_NE(ini.find("SubDir=proj"), std::string::npos);   // the folder is not written
    EXPECT_NE(ini.find("TypeName2=Eeprom"), std::string::npos);

    // Only a connector that finds the same key file can turn the stored text back into the
    // password.
    std::unique_ptr<CMESPelkor> again(f.Create(&log));
    ASSERT_TRUE(again);
    EXPECT_STREQ(again->GetFtpPara().password.GetString(), "n3w=Pass+");
    EXPECT_STREQ(again->GetCurType().GetString(), "Flash");
    EXPECT_EQ(again->GetLoopReport(), 5);
    // "Pass" is part of the new password, so no line logged by either connector may contain it.
    for (const auto& l : log.lines) EXPECT_EQ(l.text.find("Pass"), std::string::npos) << l.text;
}

TEST(MESPelkor, RecordsReachTheLibraryByteByByte)
{
    Folder f(Double());
    Logger log;
    std::unique_ptr<CMESPelkor> c(f.Create(&log));
    ASSERT_TRUE(c);
    DoubleView d(f);
    ASSERT_TRUE(d.script && d.last && d.zero);

    // The arguments are the result the library returns, the reply record and the error text. 1
    // stands for success, and the refusals further down use 0.
    d.script(1, Reply("alpha.pyj", "12345678", "line1\\r\\nline2").c_str(), nullptr);
    CString name, info, error;
    uint64_t sum = 0;
    ASSERT_EQ(c->GetRecord("SN-0001", "FX-9", "alice", "B2-77", name, sum, info, error), 0);
    int calls = 0;
    // The fields start at 0, 64, 100 and 116, and the bytes between a text and the next field must
    // be zero.
    EXPECT_EQ(d.Last(0, calls), Record(180, {{0, "SN-0001"}, {64, "FX-9"}, {100, "alice"}, {116, "B2-77"}}));
    EXPECT_EQ(calls, 1);
    EXPECT_STREQ(name.GetString(), "alpha.pyj");
    EXPECT_EQ(sum, 0x78563412u);   // the text's bytes reversed
    // The backslash sequences reach the caller as they came; they are not turned into line breaks.
    EXPECT_STREQ(info.GetString(), "line1\\r\\nline2");
    EXPECT_TRUE(log.Has("MES Pelkor: CRC=0x78563412"));

    // Fields filled to their widths, nothing cut or spilled.
    const std::string sn64(64, 'S'), tool36(36, 'T'), op16(16, 'O'), bc64(64, 'B');
    ASSERT_EQ(c->GetRecord(sn64.c_str(), tool36.c_str(), op16.c_str(), bc64.c_str(), name, sum, info, error), 0);
    EXPECT_EQ(d.Last(0, calls), sn64 + tool36 + op16 + bc64);

    // The result record of a site's entry.
    c->SetOperator("alice");
    c->SetStationNo("ST-04");
    MESSiteInfo e = Entry("SN-0001", "FX-9", "Site1", "B2-77");
    e.projectName = "alpha.pyj";
    e.checksumText = "78563412";
    ASSERT_EQ(c->AddSiteInfo(e), 1);
    EXPECT_EQ(c->ReportSiteResult("Site1", 1), 0);
    EXPECT_EQ(d.Last(1, calls),
              Record(280, {{0, "SN-0001"}, {64, "FX-9"}, {100, "alice"}, {116, "1"}, {117, "ST-04"}, {133, "B2-77"},
                           {197, "alpha.pyj"}, {261, "78563412"}}));
    EXPECT_EQ(c->ReportSiteResult("Site1", 0), 0);
    EXPECT_EQ(d.Last(1, calls)[116], '0');
    // Any result other than 1 is expected to go out as '0', here shown with 2.
    EXPECT_EQ(c->ReportSiteResult("Site1", 2), 0);
    EXPECT_EQ(d.Last(1, calls)[116], '0');
    EXPECT_EQ(calls, 3);
    EXPECT_EQ(d.zero(), 1);   // reply and error buffers came zero-filled

    // The library's refusals come back as the error text.
    d.script(0, nullptr, "no such product");
    EXPECT_EQ(c->GetRecord("SN-0002", "FX-9", "alice", "", name, sum, info, error), -1);
    EXPECT_STREQ(error.GetString(), "no such product");
    EXPECT_TRUE(log.Has("MES Pelkor: GetRecord failed, Errmsg=no such product"));
    EXPECT_EQ(c->ReportSiteResult("Site1", 1), -1);
    EXPECT_TRUE(log.Has("MES Pelkor: ReportResult failed, Errmsg=no such product"));
    // An alias without an entry fails before there is anything to report.
    EXPECT_EQ(c->ReportSiteResult("Nowhere", 1), -1);
    EXPECT_TRUE(log.Has("Can't find SiteAlias=Nowhere in MESSiteInfo Array, Please check first"));
}

TEST(MESPelkor, TextsTooLongForTheirFieldsAreRefusedNotCut)
{
    Folder f(Double());
    Logger log;
    std::unique_ptr<CMESPelkor> c(f.Create(&log));
    ASSERT_TRUE(c);
    DoubleView d(f);
    d.script(1, Reply("a.pyj", "1", "").c_str(), nullptr);
    // Each case is one character over its field's width: 65 for 64, 37 for 36 and 17 for 16.
    struct Case {
        std::string sn, tool, op, bc2;
        const char* message;
    } cases[] = {
        {std::string(65, 'S'), "T", "O", "", "SN is longer than 64 characters"},
        {"S", std::string(37, 'T'), "O", "", "Tool code is longer than 36 characters"},
        {"S", "T", std::string(17, 'O'), "", "Operator is longer than 16 characters"},
        {"S", "T", "O", std::string(65, 'B'), "Barcode 2 is longer than 64 characters"},
    };
    for (const Case& k : cases) {
        CString name, info, error;
        uint64_t sum = 0;
        EXPECT_EQ(c->GetRecord(k.sn.c_str(), k.tool.c_str(), k.op.c_str(), k.bc2.c_str(), name, sum, info, error), -1);
        EXPECT_STREQ(error.GetString(), k.message);
        CString check;
        // The static check must give the same message as the request itself, so a caller can test
        // the texts beforehand without a connector.
        EXPECT_FALSE(CMESPelkor::CheckRecordTexts(k.sn.c_str(), k.tool.c_str(), k.op.c_str(), k.bc2.c_str(), check));
        EXPECT_STREQ(check.GetString(), k.message);
    }
    int calls = 0;
    d.Last(0, calls);
    // The count of 0 proves that the texts were refused before the library was called.
    EXPECT_EQ(calls, 0);

    // A station number too long for the result record: nothing reported.
    c->SetStationNo(std::string(17, '9').c_str());
    ASSERT_EQ(c->AddSiteInfo(Entry("S", "T", "Site1")), 1);
    EXPECT_EQ(c->ReportSiteResult("Site1", 1), -1);
    d.Last(1, calls);
    EXPECT_EQ(calls, 0);
    EXPECT_TRUE(log.Has("Station number is longer than 16 characters"));
}

TEST(MESPelkor, ChecksumTextIsReadWithinItsField)
{
    // The text is hexadecimal, with its bytes least significant first. Zero bytes in front are
    // dropped before the rest is reversed: "00001234" leaves 12 34 and gives 0x3412.
    struct Case {
        std::string text;   // up to 8 bytes of the field
        bool ok;
        uint64_t value;
    } cases[] = {
        {"12345678", true, 0x78563412},
        {"00001234", true, 0x3412},   // two bytes, swapped
        {"ABCDEF", true, 0xEFCDAB},
        {"abcdef01", true, 0x01EFCDAB},
        {"0", true, 0},
        {"00000000", true, 0},
        {"7", true, 7},
        {"1234567G", false, 0},
        {"12 4", false, 0},
        {"", false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // Shorter texts are padded with zeros, while one of 8 characters has no terminator. The
        // size passed along is then all that stops the reading.
        char field[8] = {};
        std::memcpy(field, c.text.data(), c.text.size());
        // A start value that no case expects, so an output left unwritten cannot pass for a
        // result.
        uint64_t v = 0xDEAD;
        EXPECT_EQ(pelkor::ParseChecksum(field, sizeof field, v), c.ok);
        if (c.ok) {
            EXPECT_EQ(v, c.value);
        }
    }
    // A reply whose 8 checksum digits run straight into the product text.
    PelkorRecordReply reply{};
    // Reading on past the field would take the "99" behind it as two more digits. Kept to its 8
    // bytes the text gives AB CD, reversed 0xCDAB.
    std::memcpy(reply.checksum, "0000ABCD", 8);
    std::memcpy(reply.productInfo, "99", 2);
    CString name, info, error;
    uint64_t v = 0;
    ASSERT_TRUE(pelkor::ReadReply(reply, name, v, info, error));
    EXPECT_EQ(v, 0xCDABu);
    std::memset(reply.projectName, 'P', sizeof reply.projectName);   // no terminating zero
    ASSERT_TRUE(pelkor::ReadReply(reply, name, v, info, error));
    // With no zero in the field the name ends at its 64 bytes and does not run on into the
    // checksum.
    EXPECT_EQ(name.GetLength(), 64);
    // One character that is no hex digit makes the whole reply fail.
    reply.checksum[3] = 'x';
    EXPECT_FALSE(pelkor::ReadReply(reply, name, v, info, error));
    EXPECT_STREQ(error.GetString(), "Get CRC Checksum Failed");
}

TEST(MESPelkor, SiteTableKeepsTheFirstEntryOfAnAlias)
{
    Logger log;
    // This connector is built directly and never initialised, so there is no library behind it;
    // the last part of the test relies on that.
    CMESPelkor c(&log, "/nonexistent");
    // An entry without an alias is refused with 0.
    EXPECT_EQ(c.AddSiteInfo(Entry("SN1", "T", "")), 0);
    EXPECT_EQ(c.AddSiteInfo(Entry("SN1", "T", "Site1")), 1);
    // The result is 1 although nothing was stored. A caller who wants the new entry has to remove
    // the old one first, as shown further down.
    EXPECT_EQ(c.AddSiteInfo(Entry("SN2", "T", "Site1")), 1);   // the old entry stays
    MESSiteInfo out;
    EXPECT_EQ(c.FindSiteInfoByAlias("Site1", out), 1);
    EXPECT_STREQ(out.sn.GetString(), "SN1");
    EXPECT_EQ(c.FindSiteInfoBySN("SN2", out), 0);
    EXPECT_TRUE(log.Has("Can't find SN=SN2 MESSiteInfo Array, Please check first"));
    EXPECT_EQ(c.FindSiteInfoByAlias("site1", out), 0);   // exact keys
    EXPECT_EQ(c.RemoveSiteInfo("Site1"), 1);
    EXPECT_EQ(c.AddSiteInfo(Entry("SN2", "T", "Site1")), 1);
    EXPECT_EQ(c.FindSiteInfoBySN("SN2", out), 1);
    // Removing an alias that is not in the table also counts as done.
    EXPECT_EQ(c.RemoveSiteInfo("Nowhere"), 1);

    // Not initialised: the library is never called.
    CString name, info, error;
    uint64_t sum = 0;
    EXPECT_EQ(c.GetRecord("S", "T", "O", "", name, sum, info, error), -1);
    EXPECT_TRUE(log.Has("MES Pelkor: Please Init first"));
    EXPECT_EQ(c.ReportSiteResult("Site1", 1), -1);
}

// The real PelkorLink asking the SOAP stub, projects from the FTP stub.
class PelkorService : public ::testing::Test {
protected:
    // The order matters: the stubs start first because their port and address go into the two ini
    // files, and the connector is created last, when its folder is complete.
    void SetUp() override
    {
        ASSERT_TRUE(soap.Start());
        ftpRoot.File("proj/alpha.pyj", "ALPHA-PROJECT");
        ftpRoot.File("proj/beta.pyj", "BETA");
        ASSERT_TRUE(ftp.Start(ftpRoot.str(), "mes", "s3cr3t-Pw"));
        folder = std::make_unique<Folder>(BinDir() + "/thirdparty/pelkor/PelkorLink.so", kIni, ftp.Port());
        folder->dir.File("thirdparty/pelkor/PelkorLink.ini", "[WebURL]\nURL=" + soap.Url() + "\n[Log]\nlevel=0\n");
        connector.reset(folder->Create(&log));
        ASSERT_TRUE(connector);
        connector->SetOperator("alice");
        connector->SetStationNo("ST-1");
    }
    // A scanned product on Site1, asked for.
    int Check(const char* sn)
    {
        // AddSiteInfo keeps an existing entry, so without the removal the new serial number would
        // never enter the table and the search by it would fail.
        connector->RemoveSiteInfo("Site1");
        connector->AddSiteInfo(Entry(sn, "Eeprom", "Site1"));
        // 0 means that the project was fetched, 1 that it has not changed since the last fetch,
        // and -1 that the step failed.
        return connector->CheckProjectBySN(sn);
    }
    bool HasEntry()
    {
        MESSiteInfo e;
        return connector->FindSiteInfoByAlias("Site1", e) == 1;
    }
    // FTP commands starting with the text.
    int Commands(const std::string& start) const
    {
        int n = 0;
        // rfind with position 0 looks at the start of the command only, and each match adds 1.
        for (const auto& c : ftp.Commands()) n += c.rfind(start, 0) == 0;
        return n;
    }
    int Retrievals() const { return Commands("RETR"); }

    SoapStub soap;
    TempDir ftpRoot{"ftproot"};
    FtpStub ftp;
    std::unique_ptr<Folder> folder;
    Logger log;
    // Declared last and so destroyed first, while the logger it was given and the folder with its
    // library still exist.
    std::unique_ptr<CMESPelkor> connector;
};

// The steps build on each other: each expects the temporary project and the command counts that
// the one before left behind.
TEST_F(PelkorService, NewUnchangedAndChangedProjects)
{
    // An answer is a status in brackets, then the project name, the checksum text and the product
    // text. [0] is success; the failure cases use [1].
    soap.Answer("GetProgramData", "[0]alpha.pyj|1234ABCD|Board A\\r\\nRev 2");
    ASSERT_EQ(Check("SN-1"), 0);
    const std::string local = folder->dir / "tmp/alpha.pyj";
    EXPECT_STREQ(connector->GetTempProjectPath().GetString(), local.c_str());
    EXPECT_EQ(support::ReadFile(local), "ALPHA-PROJECT");
    // The bytes 12 34 AB CD read from the last to the first give 0xCDAB3412. The entry's
    // checksumText holds this value, not the text the service sent.
    EXPECT_EQ(connector->GetTempChecksum(), 0xCDAB3412u);
    MESSiteInfo e;
    ASSERT_EQ(connector->FindSiteInfoByAlias("Site1", e), 1);
    EXPECT_STREQ(e.projectPath.GetString(), local.c_str());
    EXPECT_STREQ(e.checksumText.GetString(), "CDAB3412");
    EXPECT_STREQ(e.productInfo.GetString(), "Board A\\r\\nRev 2");
    const auto reqs = soap.Requests();
    ASSERT_EQ(reqs.size(), 1u);
    EXPECT_EQ(reqs[0].params[0].second, "SN-1");
    EXPECT_EQ(reqs[0].params[1].second, "Eeprom");
    EXPECT_EQ(reqs[0].params[2].second, "alice");

    soap.Answer("GetProgramData", "[0]alpha.pyj|1234ABCD|Board A");
    EXPECT_EQ(Check("SN-2"), 1);
    EXPECT_TRUE(log.Has("Project not changed"));
    // Still the one retrieval from SN-1: name and checksum are the same, so the file on disk is
    // used again.
    EXPECT_EQ(Retrievals(), 1);

    // Same name, other checksum: fetched again.
    soap.Answer("GetProgramData", "[0]alpha.pyj|1234ABCE|Board A");
    EXPECT_EQ(Check("SN-3"), 0);
    EXPECT_EQ(Retrievals(), 2);
    // Right after DeleteTempFile nothing is unchanged.
    connector->DeleteTempFile();
    EXPECT_FALSE(std::filesystem::exists(local));
    soap.Answer("GetProgramData", "[0]alpha.pyj|1234ABCE|Board A");
    EXPECT_EQ(Check("SN-4"), 0);
    // Another project replaces the first on disk.
    soap.Answer("GetProgramData", "[0]beta.pyj|00000001|");
    // The product text may be empty. Of "00000001" the one byte 01 remains, so the checksum is 1.
    EXPECT_EQ(Check("SN-5"), 0);
    EXPECT_FALSE(std::filesystem::exists(local));
    EXPECT_EQ(support::ReadFile(folder->dir / "tmp/beta.pyj"), "BETA");
    EXPECT_EQ(connector->GetTempChecksum(), 1u);

    // The result goes back through the service.
    soap.Answer("SubmitProgramData", "[0]ok");
    EXPECT_EQ(connector->ReportSiteResult("Site1", 1), 0);
    const auto all = soap.Requests();
    EXPECT_EQ(all.back().method, "SubmitProgramData");
    // The reported result is the last parameter of the service call.
    EXPECT_EQ(all.back().params.back().second, "1");
    for (const auto& l : log.lines) EXPECT_EQ(l.text.find("s3cr3t"), std::string::npos) << l.text;
}

TEST_F(PelkorService, FailuresDropTheProductsEntry)
{
    struct Case {
        const char* name;
        // Sets the service up for the case just before the product is asked for.
        std::function<void()> arrange;
        const char* line;
    } cases[] = {
        {"service refuses", [&] { soap.Answer("GetProgramData", "[1]unknown product"); },
         "MES Pelkor: GetRecord failed, Errmsg=unknown product"},
        {"no checksum", [&] { soap.Answer("GetProgramData", "[0]alpha.pyj|12G4|x"); },
         "MES Pelkor: Get CRC Checksum Failed"},
        {"file not on the server", [&] { soap.Answer("GetProgramData", "[0]gamma.pyj|1|x"); }, nullptr},
        {"reply never comes", [&] { soap.AnswerNothing(); }, "MES Pelkor: GetRecord failed, Errmsg="},
        {"parent folder", [&] { soap.Answer("GetProgramData", "[0]../alpha.pyj|1|x"); }, "is not a file name"},
        {"folder part", [&] { soap.Answer("GetProgramData", "[0]proj/alpha.pyj|1|x"); }, "is not a file name"},
        {"backslash", [&] { soap.Answer("GetProgramData", "[0]..\\alpha.pyj|1|x"); }, "is not a file name"},
        {"dot dot", [&] { soap.Answer("GetProgramData", "[0]..|1|x"); }, "is not a file name"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Without this a line from an earlier case could satisfy the search below.
        log.lines.clear();
        c.arrange();
        EXPECT_EQ(Check("SN-X"), -1);
        // Check has just added the entry, so its absence shows that the failed request removed it.
        EXPECT_FALSE(HasEntry());
        // For the file missing on the server no particular log text is required.
        if (c.line) {
            EXPECT_TRUE(log.Has(c.line));
        }
        EXPECT_TRUE(connector->GetTempProjectPath().IsEmpty());
    }
    // Nothing was fetched for the hostile names and nothing was left behind.
    EXPECT_EQ(Retrievals(), 0);
    EXPECT_EQ(Commands("SIZE"), 1);   // the missing file only
    // The folder may never have been created, and is_empty throws for a missing path.
    if (std::filesystem::exists(folder->dir / "tmp")) {
        EXPECT_TRUE(std::filesystem::is_empty(folder->dir / "tmp"));
    }
    // A serial number without an entry in the table fails too.
    EXPECT_EQ(connector->CheckProjectBySN("never-scanned"), -1);
}

TEST_F(PelkorService, SlowReplyIsWaitedFor)
{
    soap.SetDelay(400);
    soap.Answer("GetProgramData", "[0]alpha.pyj|0000ABCD|slow");
    EXPECT_EQ(Check("SN-1"), 0);
    EXPECT_EQ(connector->GetTempChecksum(), 0xCDABu);
}

#if MP_HAVE_PROJMAKER
// The project the MES names comes from the FTP server and loads; the
// service's checksum text (its bytes reversed) must match the project's.
TEST_F(PelkorService, DownloadedProjectLoadsPastTheChecksumCheck)
{
    // The folder of the connector also serves as the program folder here, with its own
    // MultiCfg.ini and buffer library.
    const std::string app = folder->dir.str();
    SetAppDir(app);
    ProvideBufferLibrary(app, app + "/buf");
    const std::string cfg = "[Buffer]\nBuffPath=" + app + "/buf\n";
    // There is no [MES] section yet, so the plain load further down runs without the checksum
    // comparison. The section is added before the hooked loads.
    support::WriteFile(app + "/MultiCfg.ini", cfg);
    DemoProjectSpec spec;
    ASSERT_TRUE(DemoSpecByName("flash", spec));
    // The service's text drops the zero bytes in front: a checksum it can carry.
    spec.checksum = 0x5A1C3E7D;
    CString error;
    const std::string served = ftpRoot / "proj/flash.pyj";
    std::filesystem::create_directories(ftpRoot / "proj");
    ASSERT_EQ(MakeProject(CString(served), spec, CString(DemoPylonDir()), error), 0) << error.GetString();
    uint64_t sum = 0;
    {
        // The checksum is read back from the finished file, so the served text matches what a load
        // really finds.
        CProjInfo plain;
        ASSERT_EQ(plain.LoadProjectFile(CString(served)), 0);
        sum = plain.m_options.m_checksum;
    }
    // The service's text has the checksum's bytes least significant first;
    // a text never gives a checksum whose low byte alone is 0.
    const uint32_t low = uint32_t(sum);
    // A low byte of 0 would be lost on the way: 0x5A1C3E00 is sent as "003E1C5A", the leading 00
    // is dropped, and 0x5A1C3E comes out.
    ASSERT_TRUE(low == 0 || (low & 0xFF) != 0);
    char text[16];
    // Writes the lowest byte first, so 0x5A1C3E7D becomes "7D3E1C5A". The shifts bind tighter than
    // the masks, and the buffer has room for the 8 digits and the zero.
    std::snprintf(text, sizeof text, "%02X%02X%02X%02X", low & 0xFF, low >> 8 & 0xFF, low >> 16 & 0xFF, low >> 24);

    support::WriteFile(app + "/MultiCfg.ini", cfg + "[MES]\nMESEn=1\nMESManu=Pelkor\n");
    CDevMng& devices = GDevMng();
    // The fixture lets go of the connector, so its destructor will not delete the object that the
    // device manager now points to.
    devices.m_pMESWeb = connector.release();
    CMESPelkor* pelkor = CMESPelkor::Of(devices);
    support::MsgBoxRecorder boxes;
    for (const bool matching : {true, false}) {
        SCOPED_TRACE(matching ? "matching" : "other checksum");
        soap.Answer("GetProgramData", std::string("[0]flash.pyj|") + (matching ? text : "0BADF00D") + "|demo");
        pelkor->RemoveSiteInfo("Site1");
        pelkor->AddSiteInfo(Entry("SN-1", "Eeprom", "Site1"));
        // Each round has to fetch the project afresh, so that the check returns 0 and not 1.
        pelkor->DeleteTempFile();
        ASSERT_EQ(pelkor->CheckProjectBySN("SN-1"), 0);
        CProjInfo project;
        // The hook belongs to one project object, so each new one needs it before it loads.
        CMESPelkor::HookProject(project, devices);
        // The second round gets the same file with another checksum text, so the -38 comes from
        // the comparison and not from a damaged project.
        EXPECT_EQ(project.LoadProjectFile(pelkor->GetTempProjectPath()), matching ? 0 : -38);
    }
    EXPECT_EQ(boxes.Count(), 1u);   // the mismatch only
}
#endif

TEST(MESPelkor, ProjectChecksumHookReadsTheConnector)
{
    Folder f(Double());
    CProjInfo project;
    CDevMng& devices = GDevMng();
    // The hook is set while no connector exists. It looks the connector up when it is called: the
    // same hook fails now and succeeds once one is in place.
    CMESPelkor::HookProject(project, devices);
    uint64_t v = 5;
    EXPECT_FALSE(project.m_hooks.pelkorChecksum(v));
    devices.m_pMESWeb = f.Create(nullptr);
    ASSERT_TRUE(devices.m_pMESWeb);
    EXPECT_TRUE(project.m_hooks.pelkorChecksum(v));
    // The 5 is overwritten with 0, the checksum of a connector that has fetched no project yet.
    EXPECT_EQ(v, 0u);
    delete devices.m_pMESWeb;
    // GDevMng() is shared by the tests of the program, so no pointer to the deleted connector may
    // stay in it.
    devices.m_pMESWeb = nullptr;
}
