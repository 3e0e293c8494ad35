// Project loading end to end on projects of the demo-project builder: the
// reader's codes on damaged files, password and device-type checks, the
// information and setting tags, the eMMC options, FTP loads against the
// loopback stub, the MES checksum check, the chip VID table and the
// tool-bar commands.
#include "common/platform/AppDir.h"
#include "common/CrashDump.h"
#include "project/CProjInfo.h"
#include "common/CSerial.h"
#include "common/Checksum.h"
#include "common/platform/LeBytes.h"
#include "project/CImgFile.h"
#include "projmaker/DemoImage.h"
#include "projmaker/DemoProjects.h"
#include "stubs/FtpStub.h"
#include "common/platform/MsgBoxHook.h"
#include "common/RemoteOutput.h"
#include "support/MsgBoxRecorder.h"
#include "support/ProjTestSupport.h"
#include "support/RecordingReportFeed.h"
#include "common/ReturnCodes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <sys/wait.h>
#include <unistd.h>

namespace {
struct FixedInputer : CPasswdInputer {
    CString text;
    int asked = 0;
    CString GetPassword() override
    {
        ++asked;
        return text;
    }
};

// Deeper than the JSON parser's stack limit.
std::string DeepJson() { return std::string(1004, '['); }

std::vector<uint8_t> TextBytes(const std::string& s)
{
    std::vector<uint8_t> v(s.begin(), s.end());
    v.push_back(0);
    return v;
}

class ProjLoad : public ::testing::Test {
protected:
    void SetUp() override
    {
        SetAppDir(app.str());
        ProvideBufferLibrary(app.str(), app / "buf");
        WriteCfg("");
        proj = std::make_unique<CProjInfo>();
        proj->SetReportFeed(&report);
    }
    void TearDown() override { proj.reset(); }
    // MultiCfg.ini of the program folder with the buffer folder and extra lines.
    void WriteCfg(const std::string& extra)
    {
        WriteFile(app / "MultiCfg.ini", "[Buffer]\nBuffPath=" + app / "buf" + "\n" + extra);
    }
    std::string Make(const std::string& name, const DemoProjectSpec& spec)
    {
        const std::string path = dir / (name + ".pyj");
        CString error;
        EXPECT_EQ(MakeProject(CString(path), spec, CString(DemoPylonDir()), error), 0) << error.GetString();
        return path;
    }
    std::string MakeDemo(const char* name)
    {
        DemoProjectSpec spec;
        DemoSpecByName(name, spec);
        return Make(name, spec);
    }
    // A small project to change: the 256-byte EEPROM of the demo database.
    static DemoProjectSpec Small()
    {
        DemoProjectSpec spec;
        DemoSpecByName("password", spec);
        spec.password.Empty();
        return spec;
    }

    TempDir app;
    TempDir dir;
    LogCapture logs;
    RecordingReportFeed report;
    std::unique_ptr<CProjInfo> proj;
};

TEST_F(ProjLoad, FlashProjectFillsTheBufferTheProgrammerReads)
{
    const std::string path = MakeDemo("flash");
    ASSERT_EQ(proj->LoadProjectFile(CString(path)), 0);
    EXPECT_TRUE(proj->IsLoaded());
    EXPECT_EQ(proj->m_strProjName, "flash");
    EXPECT_EQ(proj->GetPathVarValue("$PRJNAME"), "flash");
    EXPECT_EQ(proj->GetPathVarValue("$PRJPATH"), CString(dir.str()));
    EXPECT_EQ(proj->m_chipData.m_chip.name, "W25Q128JVSIQ");

    IDataBuffer* buffer = proj->GetDataBuffer();
    ASSERT_NE(buffer, nullptr);
    EXPECT_EQ(buffer->GetSize(), 16777216u);
    for (uint64_t at : {0ull, 1ull, 255ull, 65535ull, 65536ull, 16777215ull}) {
        uint8_t b = 0;
        ASSERT_EQ(buffer->Read(at, &b, 1), 1u);
        EXPECT_EQ(b, DemoPattern(at, 65536)) << at;
    }
    // The driver file became a temporary file named after the project.
    const CString algo = proj->m_chipFiles.GetFile(CChipCfgFiles::ALGO);
    EXPECT_EQ(algo, proj->m_chipFiles.OwnFolder() + "/flash_" + proj->m_chipData.m_chip.algoFile);
    EXPECT_EQ(std::filesystem::path(algo.str()).parent_path().parent_path(), std::filesystem::path(app / "tmp"));
    EXPECT_EQ(ReadAll(algo.str()).size(), std::string("demo driver of W25Q128JVSIQ").size());
    uint8_t cfg[4] = {};
    proj->m_spcBuff.Read(0, cfg, 4);
    EXPECT_EQ(cfg[1], 1 ^ 0xC3);
    EXPECT_EQ(proj->m_spcBuff.IsFilled(), 1);
    EXPECT_EQ(proj->m_buildInfo.Author, "projmaker");
    EXPECT_EQ(proj->m_sysCfg.ProjectUid, 0x0123456789ABCDEFull);
    EXPECT_TRUE(logs.Has("Loading project : " + path));
    EXPECT_TRUE(logs.Has("Project Author : projmaker"));
    EXPECT_TRUE(logs.Has("Load Project Successfully"));
    // The checksum the project carries is the byte sum of the buffer the
    // chip's plug-in gives, summed here over what was read.
    uint64_t sum = 0;
    std::vector<uint8_t> piece(1 << 20);
    for (uint64_t at = 0; at < buffer->GetSize(); at += piece.size()) {
        ASSERT_EQ(buffer->Read(at, piece.data(), piece.size()), piece.size());
        for (uint8_t b : piece) sum += b;
    }
    EXPECT_EQ(proj->m_options.m_checksum, sum);
}

// Each case damages a valid small project and expects the reader's code.
TEST_F(ProjLoad, DamagedFilesGiveTheReadersCodes)
{
    struct Case {
        const char* name;
        int code;
        const char* line;
    };
    const Case cases[] = {
        {"short header", -8, "Project Head Damage, Ret=-8"},
        {"wrong magic", -9, "Project Head Damage, Ret=-9"},
        {"header checksum", -10, "Project Head Damage, Ret=-10"},
        {"config crc", -14, "Config : Data Checksum Compare Error"},
        {"projinfo crc", -14, "Tag[34] : Data Checksum Compare Error"},
        {"driver file crc", -14, "Tag[16] : Data Checksum Compare Error"},
        {"driver file past the end", -11, nullptr},
        {"payload past the end", -11, nullptr},
        {"options missing", -12, nullptr},
        {"chip data missing", -12, nullptr},
        {"unknown required tag", -38, "Tag[77] not support, you should update the software"},
        {"buffer bit flipped", -38, "Data Buffer Internal Checksum Compare Error"},
        {"checksum JSON nested too deep", -38, "JSON Text Refused"},
        {"no file", -7, "Open Project Error, ProjName="},
    };
    const std::string good = Make("good", Small());
    const std::vector<uint8_t> bytes = ReadAll(good);
    auto entryOf = [&](const std::vector<uint8_t>& b, uint8_t tag) -> size_t {
        for (size_t i = 0; i < 25; ++i)
            if (b[96 + 32 * i + 10] == tag) return 96 + 32 * i;
        return 0;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string path = dir / "bad.pyj";
        std::vector<uint8_t> b = bytes;
        const std::string n = c.name;
        if (n == "short header") b.resize(95);
        else if (n == "wrong magic") b[0] = 'T', b[1] = 'P', b[2] = 'L';
        else if (n == "header checksum") b[20] ^= 1;
        else if (n == "config crc") b[LE32(b, entryOf(b, PROJ_TAG_CONFIG))] ^= 0x40;
        else if (n == "projinfo crc") b[LE32(b, entryOf(b, PROJ_TAG_PROJINFO))] ^= 0x40;
        else if (n == "driver file crc") b[LE32(b, entryOf(b, PROJ_TAG_ALOGFILE)) + 3] ^= 0x40;
        else if (n == "driver file past the end") {
            const size_t e = entryOf(b, PROJ_TAG_ALOGFILE);
            b[e + 4] = 0x00, b[e + 5] = 0x00, b[e + 6] = 0x00, b[e + 7] = 0x40;
        }
        else if (n == "payload past the end") {
            // A length far beyond the file: refused before anything is allocated.
            const size_t e = entryOf(b, PROJ_TAG_OPTION);
            b[e + 4] = 0xF0, b[e + 5] = 0xFF, b[e + 6] = 0xFF, b[e + 7] = 0x7F;
        } else if (n == "options missing") {
            DemoProjectSpec s = Small();
            s.skipTags = {PROJ_TAG_OPTION};
            path = Make("bad2", s);
        } else if (n == "chip data missing") {
            DemoProjectSpec s = Small();
            s.skipTags = {PROJ_TAG_CHIPDATA};
            path = Make("bad3", s);
        } else if (n == "unknown required tag") {
            DemoProjectSpec s = Small();
            s.extraTags.push_back({77, {1, 2, 3}, true});
            path = Make("bad4", s);
        } else if (n == "buffer bit flipped") {
            b[LE32(b, entryOf(b, PROJ_TAG_BUFF)) + 100] ^= 0x08;
        } else if (n == "checksum JSON nested too deep") {
            DemoProjectSpec s = Small();
            s.extraTags.push_back({PROJ_TAG_CHECKSUMEXT, TextBytes(DeepJson())});
            path = Make("bad5", s);
        } else if (n == "no file") path = dir / "missing.pyj";
        if (path == dir / "bad.pyj") WriteAll(path, b);

        ASSERT_EQ(proj->LoadProjectFile(CString(good)), 0);
        logs.Clear();
        EXPECT_EQ(proj->LoadProjectFile(CString(path)), c.code);
        if (c.line) {
            EXPECT_TRUE(logs.Has(c.line)) << c.line;
        }
        EXPECT_TRUE(logs.Has("Load Project Failed", LOG_ERROR));
        // Nothing of the failed load, nor of the project before it, stays.
        EXPECT_FALSE(proj->IsLoaded());
        EXPECT_EQ(proj->GetDataBuffer(), nullptr);
        EXPECT_TRUE(proj->m_tagDir.empty());
        EXPECT_EQ(proj->GetPathVarValue("$PRJNAME"), "");
    }
}

// A device file of several megabytes (many pieces of the stream) arrives
// byte for byte in its temporary file; a damaged copy of it fails the load
// with the CRC error and leaves no temporary file of its own behind.
TEST_F(ProjLoad, DeviceFileStreamsIntoItsTemporaryFile)
{
    std::vector<uint8_t> image((3u << 20) + 5);
    for (size_t i = 0; i < image.size(); ++i) image[i] = uint8_t((i * 2654435761u) >> 13);
    DemoProjectSpec spec = Small();
    spec.skipTags = {PROJ_TAG_APPFILE};
    spec.extraTags.push_back({PROJ_TAG_APPFILE, image});
    const std::string path = Make("image", spec);
    ASSERT_EQ(proj->LoadProjectFile(CString(path)), 0);
    const CString appFile = proj->m_chipFiles.GetFile(CChipCfgFiles::APP);
    EXPECT_TRUE(ReadAll(appFile.str()) == image);

    auto leftovers = [&] {
        int n = 0;
        for (const auto& e : std::filesystem::recursive_directory_iterator(app / "tmp"))
            if (e.path().filename().string().rfind(".tmp_", 0) == 0) ++n;
        return n;
    };
    EXPECT_EQ(leftovers(), 0);
    // One bit flipped in the last megabyte of the image.
    std::vector<uint8_t> bytes = ReadAll(path);
    const size_t at = std::search(bytes.begin(), bytes.end(), image.begin(), image.begin() + 64) - bytes.begin();
    ASSERT_LT(at, bytes.size());
    bytes[at + image.size() - 100] ^= 0x10;
    WriteAll(dir / "damaged.pyj", bytes);
    logs.Clear();
    EXPECT_EQ(proj->LoadProjectFile(CString(dir / "damaged.pyj")), -14);
    EXPECT_TRUE(logs.Has("Tag[18] : Data Checksum Compare Error"));
    EXPECT_EQ(leftovers(), 0);
}

// A JSON text nested deeper than the parser allows fails each reader with its
// own result and a log line, never the program.
TEST_F(ProjLoad, DeepJsonIsRefusedByEveryReader)
{
    CMultiCfg cfg;
    cfg.SysLogEnable = 1;
    struct Case {
        const char* name;
        std::function<int()> run;
        int result;
        const char* line;   // the reader's own line, besides the refusal
    };
    const Case cases[] = {
        {"driver extension tag",
         [&] {
             DemoProjectSpec s = Small();
             s.extraTags.push_back({PROJ_TAG_DRVEXTTEXT, TextBytes(DeepJson())});
             const int rc = proj->LoadProjectFile(CString(Make("drvext", s)));
             return rc != 0 ? rc : proj->m_drvExt.IsUIDSupported();
         },
         0, nullptr},
        {"NAND imported files tag",
         [&] {
             DemoProjectSpec s = Small();
             s.extraTags.push_back({PROJ_TAG_MULTIFILESINFO, {}});
             s.extraTags.push_back({PROJ_TAG_NANDFILES, TextBytes(DeepJson())});
             return proj->LoadProjectFile(CString(Make("nand", s)));
         },
         0, "Parse File Imported Information Failed"},
        {"chip VID table",
         [&] {
             proj->SetSettings(&cfg);
             const int rc = proj->SetChipVIDInfo(CString(DeepJson()));
             proj->SetSettings(nullptr);
             return rc;
         },
         -1, nullptr},
        {"eMMC files imports", [&] { return PrintFilesImportsInfo(CString(DeepJson()), &proj->m_log); }, 1,
         "No Files Imports Information Find"},
        {"checksum plug-in information", [&] { return proj->m_options.ParseChecksumShow(CString(DeepJson())); }, 0,
         nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        logs.Clear();
        EXPECT_EQ(c.run(), c.result);
        EXPECT_TRUE(logs.Has("JSON Text Refused (1004 Bytes): ", LOG_ERROR));
        if (c.line) {
            EXPECT_TRUE(logs.Has(c.line)) << c.line;
        }
    }
}

// Files written before the buffer carried its CRC-32 have 0 there: their
// buffer is taken unchecked.
TEST_F(ProjLoad, BufferWithoutChecksumStillLoads)
{
    const std::string path = Make("nocrc", Small());
    std::vector<uint8_t> b = ReadAll(path);
    size_t e = 0;
    for (size_t i = 0; i < 25 && e == 0; ++i)
        if (b[96 + 32 * i + 10] == PROJ_TAG_BUFF) e = 96 + 32 * i;
    ASSERT_NE(e, 0u);
    ASSERT_NE(LE32(b, e + 11), 0u);
    std::fill(b.begin() + long(e + 11), b.begin() + long(e + 15), 0);
    b[LE32(b, e) + 100] ^= 0x08;
    WriteAll(path, b);
    ASSERT_EQ(proj->LoadProjectFile(CString(path)), 0);
    uint8_t byte = 0;
    ASSERT_EQ(proj->GetDataBuffer()->Read(100, &byte, 1), 1u);
    EXPECT_EQ(byte, DemoPattern(100, Small().patternBytes) ^ 0x08);
}

// A buffer folder that cannot be made (a regular file lies on its way), or
// one that is there but takes no file, fails the load cleanly, the operator
// told which folder it is (and, for the folder that takes no file, the
// system's reason); the project loaded before it is not kept half replaced.
TEST_F(ProjLoad, BufferFolderThatCannotBeMadeOrTakesNoFileFailsTheLoadWithABox)
{
    const std::string path = Make("small", Small());
    ASSERT_TRUE(WriteFile(app / "plain", "a file, not a folder"));
    // Tests run as root, where permission bits refuse no file: sysfs takes no
    // file whoever asks (EACCES, or EROFS where it is mounted read-only).
    const std::string sysfs = "/sys/kernel";
    std::string sysfsReason;
    {
        const int fd = ::open((sysfs + "/pylon-probe").c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd >= 0) {
            ::close(fd);
            ::unlink((sysfs + "/pylon-probe").c_str());
        } else {
            sysfsReason = std::strerror(errno);
        }
    }
    const struct {
        std::string folder;
        std::string box;
    } cases[] = {
        {app / "plain/buf",
         "Can't create the buffer folder " + app / "plain/buf" +
             " (Not a directory), choose another one under Settings > Log & Buffer"},
        {sysfs, "Can't create files in the buffer folder " + sysfs + " (" + sysfsReason +
                    "), choose another one under Settings > Log & Buffer"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.folder);
        if (c.folder == sysfs && (!std::filesystem::is_directory(sysfs) || sysfsReason.empty())) {
            ADD_FAILURE() << sysfs << " is no folder that refuses files here";
            continue;
        }
        WriteCfg("");
        ASSERT_EQ(proj->LoadProjectFile(CString(path)), 0);
        WriteFile(app / "MultiCfg.ini", "[Buffer]\nBuffPath=" + c.folder + "\n");
        support::MsgBoxRecorder boxes;
        logs.Clear();
        EXPECT_EQ(proj->LoadProjectFile(CString(path)), rcode::kFailed);
        EXPECT_EQ(boxes.Texts(), std::vector<std::string>{c.box});
        EXPECT_TRUE(logs.Has("Load Project Failed", LOG_ERROR));
        EXPECT_FALSE(proj->IsLoaded());
        EXPECT_EQ(proj->GetDataBuffer(), nullptr);
    }
}

// A chip file that cannot be written fails the load, whose run log and box
// say which file and why, and leaves no project: the sites could not be set
// up with it. A program that cannot make its own folder for the chip files
// names that folder, not a file it never wrote. Made impossible as root
// too: tmp a file, so that no folder can be made in it; or, after a first
// load, a folder where the application's file goes.
TEST_F(ProjLoad, AChipFileThatCannotBeWrittenFailsTheLoad)
{
    const std::string path = Make("small", Small());
    struct Case {
        const char* name;
        bool loadedBefore;
        std::string reason;
    } cases[] = {{"tmp is a file", false, std::strerror(ENOTDIR)},
                 {"a folder in the way of burn.app", true, std::strerror(EISDIR)}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove_all(app / "tmp");
        std::string log, box;
        if (c.loadedBefore) {
            ASSERT_EQ(proj->LoadProjectFile(CString(path)), 0);
            const std::string file = proj->m_chipFiles.GetFile(CChipCfgFiles::APP).str();
            std::filesystem::remove(file);
            WriteFile(file + "/inside", "x");
            log = "SaveTmp File Error Name=" + file + ", ErrMsg=" + c.reason;
            box = "Can't write the chip file " + file + " (" + c.reason + "), the project is not loaded";
        } else {
            WriteFile(app / "tmp", "not a folder");
            const std::string folder = app / "tmp/" + CChipCfgFiles::kOwnPrefix + "XXXXXX";
            log = "Chip File Folder Error Name=" + folder + ", ErrMsg=" + c.reason;
            box = "Can't make the chip file folder " + folder + " (" + c.reason + "), the project is not loaded";
        }
        support::MsgBoxRecorder boxes;
        logs.Clear();
        EXPECT_EQ(proj->LoadProjectFile(CString(path)), rcode::project::kTempFileFailed);
        EXPECT_TRUE(logs.Has(log, LOG_ERROR)) << logs.Text();
        EXPECT_EQ(boxes.Texts(), std::vector<std::string>{box});
        EXPECT_TRUE(logs.Has("Load Project Failed", LOG_ERROR));
        EXPECT_FALSE(proj->IsLoaded());
        for (int slot = 0; slot < CChipCfgFiles::kSlots; ++slot) EXPECT_TRUE(proj->m_chipFiles.GetFile(slot).IsEmpty());
    }
    // Without a window the run log is all: no box waits for an answer.
    std::filesystem::remove_all(app / "tmp");
    WriteFile(app / "tmp", "not a folder");
    support::MsgBoxRecorder boxes;
    SetServerMode(1);
    const int rc = proj->LoadProjectFile(CString(path));
    SetServerMode(0);
    EXPECT_EQ(rc, rcode::project::kTempFileFailed);
    EXPECT_EQ(boxes.Count(), 0u);
}

// A load brings in the buffer library and the chip's plug-ins, any of which
// may put a fault handler of its own in place: after the load the crash
// handler is on every fatal signal again. In a process of its own, since
// the handler is armed for the whole process.
TEST_F(ProjLoad, CrashHandlerIsArmedAgainAfterALoad)
{
    const std::string path = Make("armed", Small());
    // A fresh process: a fork of this one would inherit the threads of the
    // earlier tests.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            InstallCrashHandler();
            // What a library's constructor may do.
            ::signal(SIGSEGV, SIG_DFL);
            ::signal(SIGABRT, SIG_IGN);
            int failures = proj->LoadProjectFile(CString(path)) == 0 ? 0 : 1;
            for (int sig : {SIGSEGV, SIGABRT}) {
                struct sigaction cur {};
                ::sigaction(sig, nullptr, &cur);
                if (!(cur.sa_flags & SA_SIGINFO) || cur.sa_sigaction != UnhandledExceptionHandler) failures |= 2;
            }
            ::_exit(failures);
        },
        ::testing::ExitedWithCode(0), "")
        << "1: load failed, 2: crash handler not armed again";
}

TEST_F(ProjLoad, UnknownOptionalTagIsLoggedAndSkipped)
{
    DemoProjectSpec s = Small();
    s.extraTags.push_back({77, {1, 2, 3}, false});
    ASSERT_EQ(proj->LoadProjectFile(CString(Make("opt", s))), 0);
    EXPECT_TRUE(logs.Has("Tag[77] not support, you can update the software", LOG_WARNING));
}

TEST_F(ProjLoad, PasswordIsAskedOnceAndChecked)
{
    const CString path(MakeDemo("password"));
    EXPECT_EQ(proj->LoadProjectFile(path), rcode::projread::kRefused);
    EXPECT_TRUE(logs.Has("Project Has Password, Need Password Inputer"));

    FixedInputer inputer;
    proj->SetPasswdInputer(&inputer);
    for (const char* wrong : {"", "12345", "1234567", "654321"}) {
        inputer.text = wrong;
        inputer.asked = 0;
        logs.Clear();
        EXPECT_EQ(proj->LoadProjectFile(path), rcode::projread::kRefused) << wrong;
        EXPECT_EQ(inputer.asked, 1);
        EXPECT_TRUE(logs.Has("Project Password Is Incorrect"));
    }
    inputer.text = "123456";
    EXPECT_EQ(proj->LoadProjectFile(path), 0);
    EXPECT_EQ(proj->m_chipData.m_chip.name, "AT24C02C");
}

TEST_F(ProjLoad, ProjectForAnotherModelIsRefused)
{
    const CString path(Make("small", Small()));
    int matchAnswer = 0;
    proj->SetSiteTypeCheck([] { return CString("ZT4100"); },
                           [&](const CString&, const CString&) { return matchAnswer; });
    EXPECT_EQ(proj->LoadProjectFile(path), rcode::projread::kRefused);
    EXPECT_TRUE(logs.Has("Sorry, Project Is Suit For ZT4700, But The Site Type Which Had Connected Is ZT4100"));
    matchAnswer = 1;   // a compatible model
    EXPECT_EQ(proj->LoadProjectFile(path), 0);
    proj->SetSiteTypeCheck([] { return CString(); }, nullptr);   // no site connected
    EXPECT_EQ(proj->LoadProjectFile(path), 0);
}

TEST_F(ProjLoad, InformationAndSettingTagsTakeEffect)
{
    DemoProjectSpec s = Small();
    CSerial factory;
    factory << uint32_t(0x20);
    const uint8_t digest[32] = {9, 8, 7};
    factory.SerialInBuff(32, digest);
    s.extraTags.push_back({PROJ_TAG_FACTORYMODE, std::vector<uint8_t>(factory.GetData(), factory.GetData() + 36)});
    s.extraTags.push_back({PROJ_TAG_CHIPCFGTEXT, TextBytes("VCC=3.3V\r\n* a comment\nClock=%s%n\n")});
    s.extraTags.push_back({PROJ_TAG_DRVEXTTEXT, TextBytes("{\"UIDSupport\":0}")});
    s.extraTags.push_back({PROJ_TAG_CHECKSUMEXT, TextBytes("{\"ChecksumToShow\":[]}")});
    s.extraTags.push_back({PROJ_TAG_EXTCSD, {1, 2, 3, 4, 5}});
    s.extraTags.push_back({PROJ_TAG_FPGAFILEG8, {0xAA, 0xBB}});
    s.extraTags.push_back({PROJ_TAG_SNCFG, {0, 0, 0, 0}});   // mode 0: nothing to do
    s.extraTags.push_back({PROJ_TAG_SNCINFO, TextBytes("not read while the mode is not 3")});
    s.extraTags.push_back({PROJ_TAG_MULTIFILESINFO, {}});
    s.extraTags.push_back({PROJ_TAG_NANDFILES,
                           TextBytes("{\"Platform\":\"MTK\",\"NandFileImports\":[{\"FileName\":\"a.bin\",\"FileAttr\":"
                                     "\"Boot\"},{\"FileName\":\"b.bin\",\"FileAttr\":\"Data\"}]}")});
    ASSERT_EQ(proj->LoadProjectFile(CString(Make("tags", s))), 0);

    EXPECT_EQ(proj->m_factoryMode.configured, 1u);
    EXPECT_EQ(proj->m_factoryMode.protect, 1u);
    EXPECT_EQ(proj->m_factoryMode.modeMask, 0x20u);
    EXPECT_EQ(proj->GetFactoryModeOperation(), OP_VERIFY);
    EXPECT_TRUE(logs.Has("This Is A Project With Factory Mode Function Configured"));
    // Configuration lines are logged as text; comment lines stay out of the
    // system log's list.
    EXPECT_TRUE(logs.Has("Clock=%s%n"));
    EXPECT_TRUE(logs.Has("* a comment"));
    CString joined;
    proj->m_sysLog.JoinEvents(joined);
    EXPECT_GE(joined.Find("VCC=3.3V"), 0);
    EXPECT_LT(joined.Find("a comment"), 0);
    EXPECT_EQ(proj->m_drvExt.m_extJson, "{\"UIDSupport\":0}");
    EXPECT_EQ(proj->m_checksumExt.m_valid, 1u);
    EXPECT_TRUE(logs.Has("Checksum Extend Information : "));
    EXPECT_EQ(proj->m_emmcOption.m_extCSDCopy.GetLength(), 5u);
    EXPECT_EQ(proj->m_groupFile, 1u);
    EXPECT_EQ(ReadAll(proj->m_chipFiles.GetFile(CChipCfgFiles::FPGA2).str()), (std::vector<uint8_t>{0xAA, 0xBB}));
    EXPECT_TRUE(logs.Has("NAND Platform: MTK"));
    EXPECT_TRUE(logs.Has("File[2] Data              , Path:b.bin"));

    // A factory-mode payload shorter than its fields fails the load.
    DemoProjectSpec shortFactory = Small();
    shortFactory.extraTags.push_back({PROJ_TAG_FACTORYMODE, {1, 2, 3}});
    EXPECT_EQ(proj->LoadProjectFile(CString(Make("short", shortFactory))), rcode::projread::kRefused);
    EXPECT_EQ(proj->m_factoryMode.configured, 0u);
}

TEST_F(ProjLoad, SerialNumberSettingsFollowTheConfiguredHandling)
{
    DemoProjectSpec s = Small();
    CSerial sn;
    sn << uint32_t(1) << uint64_t(100) << uint32_t(1) << uint32_t(2) << uint32_t(3) << uint32_t(4) << CString("SN")
       << uint32_t(5);
    s.extraTags.push_back({PROJ_TAG_SNCFG, std::vector<uint8_t>(sn.GetData(), sn.GetData() + sn.GetLength())});
    const CString path(Make("sn", s));

    WriteCfg("[SNCfg]\nSNCfgInProjectHandle=0\n");
    EXPECT_EQ(proj->LoadProjectFile(path), rcode::projread::kRefused);
    EXPECT_TRUE(logs.Has("Project Include SN Config, It Is Not Allow To Load Project Like This"));

    WriteCfg("[SNCfg]\nSNCfgInProjectHandle=1\n");
    EXPECT_EQ(proj->LoadProjectFile(path), 0);
    EXPECT_EQ(proj->m_chipSN.m_mode, 1u);
    EXPECT_EQ(proj->m_chipSN.m_start, 100u);
    EXPECT_EQ(proj->m_chipSN.m_text, "SN");
}

// The eMMC demo project is made from the demo card's image beside it, as a
// master-card run makes one: a user who reads the image finds the project's
// file records, ExtCSD settings, key and partition checks in it, and those
// are the card files' own.
TEST_F(ProjLoad, EmmcProjectIsMadeFromTheImageItNames)
{
    ASSERT_EQ(proj->LoadProjectFile(CString(MakeDemo("emmc"))), 0);
    // Made as this version makes a card's project: a buffer map of no buffer.
    EXPECT_FALSE(logs.Has("Buffer Information Can't Find"));
    EXPECT_EQ(proj->m_dataBuffer.GetSize(), 0u);
    const CeMMCOption& opt = proj->m_emmcOption;
    EXPECT_EQ(opt.m_loaded, 1u);
    EXPECT_EQ(opt.m_flags, 0x1F7u);
    EXPECT_EQ(opt.m_imageText, CString(dir.str() + "/demo.emimg"));

    CImgFile image;
    ASSERT_TRUE(image.Open(opt.m_imageText));
    eMMCBaseConfig base;
    eMMCMakeConfig make;
    eMMCImgPartitionList files;
    CSerial verify;
    ASSERT_EQ(image.ReadImage(base, make, files, verify), 0);
    CSerial records;
    BuildFileRecords(files, records);
    uint32_t count = 0;
    records >> count;
    ASSERT_EQ(opt.m_files.size(), count);
    for (const eMMCFileRecord& r : opt.m_files) {
        uint8_t want[eMMCFileRecord::kSize];
        records.SerialOutBuff(sizeof want, want);
        EXPECT_EQ(std::memcmp(r.bytes, want, sizeof want), 0);
    }
    EXPECT_EQ(std::memcmp(opt.m_extCSD.bytes, base.extCSD.bytes, eMMCExtCSDConfig::kSize), 0);
    EXPECT_EQ(std::memcmp(opt.m_authKey, make.rpmbKey, 32), 0);
    for (int i = 0; i < 32; ++i) EXPECT_EQ(opt.m_authKey[i], uint8_t(0xA0 + i));   // descrambled
    ASSERT_EQ(verify.GetLength(), 56u);
    for (const eMMCVerifyRecord& v : opt.m_verify) {
        uint8_t row[7];
        verify.SerialOutBuff(7, row);
        EXPECT_EQ(v.partIndex, row[0]);
        EXPECT_EQ(v.VerifyEn, row[1]);
        EXPECT_EQ(v.checksum, Get32(row + 3));
    }
    EXPECT_EQ(opt.m_verifyPresent, 1u);

    // The records are the files': each run's CRC-16 is that of the file's
    // blocks (the card's erased 0x00 after its end), each partition's check
    // the byte sum of its files.
    uint32_t sums[8] = {};
    uint16_t crcWords = 0;
    size_t k = 0;
    for (const DemoCardFile& f : DemoCardFiles()) {
        const std::string written = support::ReadFile(dir.str() + "/" + f.name);
        EXPECT_EQ(std::vector<uint8_t>(written.begin(), written.end()), f.bytes) << f.name;
        for (uint8_t b : f.bytes) sums[f.partition] += b;
        for (; k < opt.m_files.size() && opt.m_files[k].GetPartition() == f.partition; ++k) {
            const eMMCFileRecord& r = opt.m_files[k];
            const uint64_t at = (uint64_t(r.GetStartBlock()) << 9) - f.loadAddress;
            const uint32_t blocks = Get32(r.bytes + 4);
            std::vector<uint8_t> run(size_t(blocks) * 512, kDemoCardErased);
            std::memcpy(run.data(), f.bytes.data() + at, std::min<size_t>(run.size(), f.bytes.size() - at));
            EXPECT_EQ(r.GetWord12(), Crc16Update(0, run.data(), uint32_t(run.size()))) << f.name << " run " << k;
            crcWords = uint16_t(crcWords + r.GetWord12());
        }
    }
    EXPECT_EQ(k, opt.m_files.size());
    EXPECT_EQ(opt.m_files.size(), 3u) << "boot.bin in one run, system.img in two around its erased MiB";
    for (const eMMCVerifyRecord& v : opt.m_verify) {
        EXPECT_EQ(v.checksum, sums[v.partIndex]) << int(v.partIndex);
        EXPECT_EQ(v.VerifyEn, sums[v.partIndex] ? 1 : 0) << int(v.partIndex);
    }
    EXPECT_EQ(opt.m_fileChecksum, crcWords);
    uint8_t word[2] = {};
    proj->m_spcBuff.Read(1022, word, 2);
    EXPECT_EQ(uint16_t(word[0] | word[1] << 8), crcWords);

    // The report shows the image's card: boot partitions, no GPP.
    char line[64];
    std::snprintf(line, sizeof line, "[BOOT1   ], VerifyEn:1, Checksum:0x%08X", sums[EMMC_PART_BOOT1]);
    EXPECT_TRUE(logs.Has(line));
    EXPECT_TRUE(logs.Has("Boot Area Size: 4096 KBytes"));
    EXPECT_TRUE(logs.Has("GPP1 Area Size: 0 MBytes"));
    // The RPMB key never reaches the log.
    EXPECT_FALSE(logs.Has("A0 A1 A2"));
    EXPECT_FALSE(logs.Has("A0A1A2"));

    // The files-imports view takes the report as text, the log stays quiet.
    logs.Clear();
    const CString text = proj->GetFilesImportsInfo();
    EXPECT_EQ(logs.Count(), 0u);
    std::snprintf(line, sizeof line, "[USER    ], VerifyEn:1, Checksum:0x%08X\r\n", sums[EMMC_PART_USER]);
    EXPECT_GE(text.Find(line), 0);
    ClearPartitionList(files);
}

TEST_F(ProjLoad, TruncatedEmmcOptionsFailTheLoad)
{
    DemoProjectSpec s;
    DemoSpecByName("emmc", s);
    s.skipTags = {PROJ_TAG_EMMCOPTION};
    s.extraTags.push_back({PROJ_TAG_EMMCOPTION, std::vector<uint8_t>(300, 0)});   // ends inside the fields
    EXPECT_EQ(proj->LoadProjectFile(CString(Make("cut", s))), rcode::projread::kRefused);
    EXPECT_TRUE(logs.Has("eMMC Option Data Is Damaged"));
    EXPECT_FALSE(proj->IsLoaded());
}

TEST_F(ProjLoad, FtpLoadAgainstTheLoopbackStub)
{
    MakeDemo("flash");
    FtpStub stub;
    ASSERT_TRUE(stub.Start(dir.str(), "line", "pw@1"));
    const std::string base = "ftp://line:pw@1@127.0.0.1:" + std::to_string(stub.Port());

    ASSERT_EQ(proj->LoadProjectFromFTP(CString(base + "/flash.pyj")), 0);
    EXPECT_EQ(proj->m_strProjName, "flash");
    EXPECT_EQ(proj->GetPathVarValue("$PRJPATH"), "");
    uint8_t b[4];
    ASSERT_NE(proj->GetDataBuffer(), nullptr);
    proj->GetDataBuffer()->Read(0x100, b, 4);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(b[i], DemoPattern(0x100 + i, 65536));
    EXPECT_TRUE(logs.Has("Download file from FTP server successfully"));
    for (const std::string& c : stub.Commands()) EXPECT_EQ(c.find("pw@1"), std::string::npos) << c;

    struct Case {
        std::string url;
        const char* line;
    };
    const Case failures[] = {
        {"ftp://line:pw@127.0.0.1/flash.pyj", "GetFtpPara Error: it is not a valid ftp url"},
        {base + "/missing.pyj", "Get FTP File Failed (FindFile)"},
        {"ftp://line:wrong@127.0.0.1:" + std::to_string(stub.Port()) + "/flash.pyj", "FTP Error: "},
    };
    for (const Case& c : failures) {
        SCOPED_TRACE(c.url);
        ASSERT_EQ(proj->LoadProjectFromFTP(CString(base + "/flash.pyj")), 0);
        logs.Clear();
        EXPECT_EQ(proj->LoadProjectFromFTP(CString(c.url)), -1);
        EXPECT_TRUE(logs.Has(c.line)) << c.line;
        EXPECT_FALSE(proj->IsLoaded());
        EXPECT_EQ(proj->GetPathVarValue("$PRJNAME"), "");
    }
    // The URL in the error line hides the password.
    EXPECT_FALSE(logs.Has("wrong"));
}

TEST_F(ProjLoad, MesChecksumCheck)
{
    struct Case {
        const char* maker;
        uint64_t project;
        const char* text;
        bool pelkor;
        uint64_t pelkorSum;
        int code;
    };
    const Case cases[] = {
        {"Dravo", 0x1234ABCD, "1234ABCDH", false, 0, 0},
        {"Dravo", 0x1234ABCD, "1234ABCE", false, 0, -38},
        {"Excel MES", 0x10, "", false, 0, -38},
        {"Pelkor", 0x1234ABCD, "", false, 0, -38},                        // no connector
        {"Pelkor", 0x771234ABCDull, "", true, 0x551234ABCDull, 0},         // differs above bit 31 only
        {"Pelkor", 0x1234ABCD, "", true, 0x1234ABCC, -38},
        {"Other", 1, "", false, 0, 0},
    };
    int boxes = 0;
    SetMsgBoxHook([&](const std::string&, const std::string&, unsigned) { return ++boxes, IDOK; });
    for (const Case& c : cases) {
        SCOPED_TRACE(c.maker);
        WriteCfg(std::string("[MES]\nMESEn=1\nMESManu=") + c.maker + "\n");
        CProjInfo p;
        p.m_options.m_checksum = c.project;
        p.m_mes.m_dravo.Checksum = c.text;
        p.m_mes.m_excel.Checksum = c.text;
        if (c.pelkor) p.m_hooks.pelkorChecksum = [&](uint64_t& v) { return v = c.pelkorSum, true; };
        boxes = 0;
        EXPECT_EQ(p.CheckMESChecksum(), c.code);
        EXPECT_EQ(boxes, c.code != 0 && (c.pelkor || std::string(c.maker) != "Pelkor") ? 1 : 0);
    }
}

TEST_F(ProjLoad, ChipVidTable)
{
    const CString json("{\"DevSN\":\"A123\",\"VIDInfo\":\"0102\",\"Swap\":true}");
    EXPECT_EQ(proj->SetChipVIDInfo(json), -1);   // system log disabled
    EXPECT_EQ(logs.Count(), 0u);
    CMultiCfg cfg;
    cfg.SysLogEnable = 1;
    proj->SetSettings(&cfg);
    EXPECT_EQ(proj->SetChipVIDInfo("{\"VIDInfo\":1}"), -1);
    EXPECT_TRUE(logs.Has("Parser DevSN Failed"));
    EXPECT_EQ(proj->SetChipVIDInfo("{\"DevSN\":\"A\"}"), -1);
    EXPECT_TRUE(logs.Has("Parser VIDInfo Failed"));
    ASSERT_EQ(proj->SetChipVIDInfo(json), 0);
    CString out;
    EXPECT_EQ(proj->TakeChipVIDInfo("B999", out), 0);
    EXPECT_EQ(proj->TakeChipVIDInfo("A123", out), 1);
    EXPECT_EQ(out, json);
    EXPECT_EQ(proj->TakeChipVIDInfo("A123", out), 0);   // taken: the entry is gone
}

TEST_F(ProjLoad, ToolBarCommandsOfTheMarkedOperations)
{
    auto op = [](uint32_t id, uint32_t flags) {
        OperationEntry e;
        e.id = id;
        e.flags = flags;
        return e;
    };
    proj->m_options.m_ops = {op(SUBOP_PROGRAM, 7), op(SUBOP_READ, 0), op(SUBOP_VERIFY, 2)};
    std::vector<int> list;
    EXPECT_EQ(proj->GetOperationList(list), 1);
    EXPECT_EQ(list, (std::vector<int>{0, 17, 3, 5, 17, 9, 12}));
    proj->m_spcBuff.SetFilled(1);
    list.clear();
    proj->GetOperationList(list);
    EXPECT_EQ(list, (std::vector<int>{0, 17, 3, 5, 17, 10, 9, 12}));
    proj->m_options.m_ops.push_back(op(0x8016, 2));
    list.clear();
    EXPECT_EQ(proj->GetOperationList(list), 0);
}

TEST_F(ProjLoad, SystemLogRecordsEveryLoadAndTheEndOfTheTaskBefore)
{
    WriteCfg("[SysLog]\nSysLogEnable=1\n[Log]\nReportAutoSave=0\n");
    std::filesystem::create_directories(app / "log/SysLog");   // the program does not create it
    const CString path(Make("small", Small()));
    ASSERT_EQ(proj->LoadProjectFile(path), 0);
    EXPECT_FALSE(proj->m_strLoadID.IsEmpty());
    EXPECT_EQ(proj->LoadProjectFile(CString(dir / "missing.pyj")), rcode::projread::kOpenFailed);
    EXPECT_TRUE(logs.Has("Report AutoSave Is Not Enabled", LOG_WARNING));

    std::string all;
    for (const auto& e : std::filesystem::directory_iterator(app / "log/SysLog")) {
        std::vector<uint8_t> b = ReadAll(e.path().string());
        all.append(b.begin(), b.end());
    }
    EXPECT_NE(all.find("LOADPROJECT"), std::string::npos);
    EXPECT_NE(all.find("ChangePyj"), std::string::npos);
    // The failed load wrote its event too: two LOADPROJECT events in all.
    EXPECT_NE(all.find("LOADPROJECT"), all.rfind("LOADPROJECT"));
}
} // namespace

namespace {
TEST_F(ProjLoad, TaskEndSavesTheReportAndTheAdapterCounters)
{
    WriteCfg("[Log]\nReportAutoSave=1\nReportSaveAlone=1\nReportSaveFormat=1\nSaveAdapterInfo=1\n");
    int counterReports = 0;
    proj->m_hooks.adapterCounterReport = [&] { ++counterReports; };
    // Nothing loaded: no report, no counters.
    proj->AutoSaveReport(1);
    EXPECT_TRUE(report.savedTitles.empty());
    EXPECT_EQ(counterReports, 0);

    ASSERT_EQ(proj->LoadProjectFile(CString(Make("small", Small()))), 0);
    struct Case { int result; const char* line; int level; } cases[] = {
        {0, "Save Report Pass   /report/x.html", 4},
        {-1, "Save Report Fail   /report/x.html", LOG_ERROR},
        {-2, nullptr, 0},
        {-100, nullptr, 0},
    };
    for (const Case& c : cases) {
        logs.Clear();
        report.savedTitles.clear();
        report.saveResult = c.result;
        proj->AutoSaveReport(1);
        ASSERT_EQ(report.savedTitles.size(), 1u) << c.result;
        EXPECT_EQ(report.savedTitles[0], CString("small")) << "the project's title";
        EXPECT_EQ(logs.Count("Save Report"), c.line ? 1u : 0u) << c.result;
        if (c.line) {
            EXPECT_TRUE(logs.Has(c.line, c.level)) << c.result;
        }
    }
    EXPECT_EQ(counterReports, 4);

    // At close the line goes to the log file only.
    logs.Clear();
    report.saveResult = 0;
    proj->AutoSaveReport(0);
    EXPECT_EQ(logs.Count("Save Report"), 0u);
    EXPECT_EQ(counterReports, 5);

    // Saving off: neither the report nor the counters.
    WriteCfg("[Log]\nReportAutoSave=0\nSaveAdapterInfo=1\n");
    proj->SetSettings(nullptr);
    ASSERT_EQ(proj->LoadProjectFile(CString(dir / "small.pyj")), 0);
    report.savedTitles.clear();
    proj->AutoSaveReport(0);
    EXPECT_TRUE(report.savedTitles.empty());
    EXPECT_EQ(counterReports, 5);
}
} // namespace
