// Project creation from parameters: the parameter texts, JSON target files,
// the build end to end on the demo chip database, and the buffer
// preparation's file modes on chips made for the case.
#include "project/CFormatDeckLib.h"
#include "project/CProjInfo.h"
#include "project/CreateProjParam.h"
#include "project/HostLinkSetting.h"
#include "common/CSerial.h"
#include "common/ReturnCodes.h"
#include "common/platform/LeBytes.h"
#include "support/CreateProgramFolder.h"
#include "support/LogCapture.h"
#include "support/MsgBoxRecorder.h"
#include "support/TempDir.h"
#include "projmaker/DemoProjects.h"
#include "project/CBinFile.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

using support::LogCapture;

namespace {

// The payload of a tag of a project file; empty when it has none.
std::vector<uint8_t> TagPayload(const std::string& path, uint8_t tag)
{
    // The condition below runs the steps in the order they depend on each other: header,
    // directory, entry, data. The first failure ends it, so a caller cannot tell an unreadable
    // file from an absent tag.
    CProjInfo reader;
    CBinFile file;
    ProjFileHeader header;
    ProjTagEntry entry;
    CSerial payload;
    if (!file.Open(path.c_str(), CBinFile::modeRead) || reader.ReadProjectHeader(file, header) != 0 ||
        reader.ReadTagDirectory(file, header) != 0 || reader.FindTag(tag, entry) < 0 ||
        reader.GetTagData(entry, file, payload) != 0 || !payload.GetData())
        return {};
    return std::vector<uint8_t>(payload.GetData(), payload.GetData() + payload.GetLength());
}

// Returns a copy, which gives the tests indexed access and does not change when p does.
std::vector<CreationProperty> List(const CProjInfo& p)
{
    return std::vector<CreationProperty>(p.m_creationProps.begin(), p.m_creationProps.end());
}

// Builds one Intel HEX record: count, address high byte first, type, data and check byte.
// HexLine(1, 0, {}) has the bytes 00 00 00 01, whose sum is 1, so the check byte is FF and the
// line is ":00000001FF". The count is a single byte, so data must not exceed 255 bytes.
std::string HexLine(uint8_t type, uint16_t address, const std::vector<uint8_t>& data)
{
    std::vector<uint8_t> b = {uint8_t(data.size()), uint8_t(address >> 8), uint8_t(address), type};
    b.insert(b.end(), data.begin(), data.end());
    uint8_t sum = 0;
    for (uint8_t v : b) sum = uint8_t(sum + v);
    // The negated sum makes all bytes of the record add up to 0 modulo 256.
    b.push_back(uint8_t(-sum));
    std::string out = ":";
    char h[3];
    for (uint8_t v : b) {
        std::snprintf(h, sizeof h, "%02X", v);
        out += h;
    }
    return out + "\n";
}

// A missing buffer or a short read gives an empty vector, which then fails the caller's comparison
// with the expected bytes.
std::vector<uint8_t> ReadBuffer(CProjInfo& p, uint64_t address, uint64_t length)
{
    std::vector<uint8_t> v(length);
    IDataBuffer* b = p.GetDataBuffer();
    if (!b || b->Read(address, v.data(), length) != length) return {};
    return v;
}

std::vector<std::string> FolderEntries(const std::string& dir)
{
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir)) names.push_back(e.path().filename().string());
    // Directory iteration has no defined order, so the names are sorted to make two listings
    // comparable.
    std::sort(names.begin(), names.end());
    return names;
}

} // namespace

TEST(ProjCreateParams, ParameterTextsAreStoredReplacedOrRefused)
{
    CProjInfo p;
    LogCapture log;
    EXPECT_EQ(SetProjectParaText(p, "config", "{sram[0-1]}{AA55}"), 0);
    EXPECT_EQ(SetProjectParaText(p, "Buffer", "{a}{b}"), rcode::projcreate::kBadParameter);
    EXPECT_TRUE(log.Has("Sorry, Property Name = Buffer Is Not Support Yet!"));
    EXPECT_EQ(SetProjectParaText(p, "PartitionTable", "{PTBFile}"), rcode::projcreate::kShortParameter);
    EXPECT_TRUE(log.Has("Catch An Exception,Parser Project Parameter Failed"));
    EXPECT_EQ(SetProjectParaText(p, "Option", "{a}{b"), rcode::projcreate::kBadParameter);
    EXPECT_EQ(SetProjectParaText(p, "FileImport", "{FilePath}{{1}{A.bin}"), rcode::projcreate::kBadParameter);
    // Of the texts so far only the first was stored; each refused one must leave the list as it
    // was.
    ASSERT_EQ(List(p).size(), 1u);

    // The same name replaces the value; for files only with the same number,
    // and the search stops at the first entry of that name.
    EXPECT_EQ(SetProjectParaText(p, "Config", "{SRAM[0-1]}{1234}"), 0);
    EXPECT_EQ(SetProjectParaText(p, "FileImport", "{FilePath}{{1}{A.bin}}"), 0);
    EXPECT_EQ(SetProjectParaText(p, "FileImport", "{FilePath}{{1}{B.bin}}"), 0);
    EXPECT_EQ(SetProjectParaText(p, "FileImport", "{FilePath}{{2}{C.bin}}"), 0);
    // Number 1 holds B.bin after the replacement. Setting number 2 meets the entry of number 1
    // first, does not match, and is appended; the second text for number 2 meets that same entry
    // and is appended too. So C.bin and D.bin both stay in the list.
    EXPECT_EQ(SetProjectParaText(p, "FileImport", "{FilePath}{{2}{D.bin}}"), 0);
    EXPECT_EQ(SetProjectParaText(p, "eMMC", "{QJXML}{a.xml}"), 0);
    EXPECT_EQ(SetProjectParaText(p, "emmc", "{qjxml}{b.xml}"), 0);
    const auto list = List(p);
    ASSERT_EQ(list.size(), 5u);
    EXPECT_EQ(list[0].Value, "1234");
    EXPECT_EQ(list[1].FileIndex, "1");
    EXPECT_EQ(list[1].FileValue, "B.bin");
    EXPECT_EQ(list[2].FileValue, "C.bin");
    EXPECT_EQ(list[3].FileValue, "D.bin");
    EXPECT_EQ(list[4].Value, "b.xml");

    CString mbn, xml;
    // A missing QJMBN value is logged but is not an error, so the call still returns 0.
    EXPECT_EQ(GetEMMCProjectParams(p, mbn, xml), 0);
    EXPECT_EQ(xml, "b.xml");
    EXPECT_TRUE(mbn.IsEmpty());
    EXPECT_TRUE(log.Has("No QJMBN File Selected"));

    ProjCreateInfo info;
    p.SetCreateParaPairs(info);
    ASSERT_EQ(info.Pairs.size(), 4u);
    // The second text was spelled "Config": replacing a value keeps the name from the first call.
    EXPECT_EQ(info.Pairs[0].first, "config");   // as the caller spelled it
    EXPECT_EQ(info.Pairs[1].second, "{FilePath}{{1}{B.bin}}");
}

TEST(ProjCreateParams, JsonTargetFilesBecomeFileProperties)
{
    // A wrong structure, such as an empty list or an object in place of an array, fails with -1. A
    // property that is unknown or refused is only logged, and the result stays 0. An element
    // without "File" is passed over but still counted, which is why the "swap" line speaks of
    // File[2].
    const struct {
        const char* json;
        int rc;
        size_t props;     // FileImport properties stored
        const char* log;  // a line that must be there
    } cases[] = {
        {R"({"ImportFile":[{"File":[{"Property":"FilePath","Value":"x.bin"},{"Property":"BufferVirgin","Value":"0"}]}]})",
         0, 1, "Property:BufferVirgin not support yet"},
        {R"({"ImportFile":[{},{"File":[{"Property":"swap","Value":"Byte Swap"}]}]})", 0, 1, "File[2] Property:swap"},
        {R"({"ImportFile":[]})", -1, 0, "Handle multi-files import failed"},
        {R"({"ImportFile":{}})", -1, 0, "Handle multi-files import failed"},
        {R"({"ImportFile":[{"File":{}}]})", -1, 0, "Handle multi-files import failed"},
        {R"({"ImportFile":[{"File":[{"Property":1,"Value":"a"}]}]})", 0, 0, "not support yet"},
        {R"({broken)", -1, 0, "Parser Json String Failed, String:{broken"},
        {R"({"ImportFile":[{"File":[{"Property":"FilePath","Value":"x{.bin"}]}]})", 0, 0,
         "FileImport Property: FilePath Of File 1 Set Fail, Valued: x{.bin"},
    };
    for (const auto& c : cases) {
        CProjInfo p;
        LogCapture log;
        CreateProjParam param;
        param.TargetFile = c.json;
        // Starts as the opposite of the expected answer, as does the flag in the plain file case
        // below, so the call has to set it. Text starting with a brace that fails to parse, like
        // "{broken", still counts as JSON.
        bool isJson = false;
        EXPECT_EQ(ImportFilesFromJson(p, param, isJson), c.rc) << c.json;
        EXPECT_TRUE(isJson);
        EXPECT_EQ(List(p).size(), c.props) << c.json;
        EXPECT_TRUE(log.Has(c.log)) << c.json;
    }
    CProjInfo p;
    CreateProjParam plain;
    plain.TargetFile = "data.bin";
    bool isJson = true;
    EXPECT_EQ(ImportFilesFromJson(p, plain, isJson), 0);
    EXPECT_FALSE(isJson);
}

TEST(ProjCreateBuild, ParametersAndTargetFileBecomeALoadableProject)
{
    CreateProgramFolder app("build");
    support::WriteFile(app.File("image.hex"),
                       HexLine(4, 0, {0x00, 0x01}) + HexLine(0, 0x0010, {0xDE, 0xAD, 0xBE, 0xEF}) + HexLine(1, 0, {}));
    std::vector<uint8_t> bin(300);
    // The pattern runs through all 256 byte values before it repeats, so data stored at a shifted
    // position would not compare equal.
    for (size_t i = 0; i < bin.size(); ++i) bin[i] = uint8_t(i * 3);
    support::WriteFile(app.File("data.bin"), std::string(bin.begin(), bin.end()));

    CProjInfo p;
    LogCapture log;
    ASSERT_EQ(SetProjectParaText(p, "FileImport", "{FilePath}{{1}{" + app.File("data.bin") + "}}"), 0);
    // The three properties numbered 1 describe one file. The address is read as hexadecimal:
    // "2000" puts the data at 0x2000, where it is read back below.
    ASSERT_EQ(SetProjectParaText(p, "FileImport", "{BufferAddress}{{1}{2000}}"), 0);
    ASSERT_EQ(SetProjectParaText(p, "FileImport", "{FileFormat}{{1}{Binary}}"), 0);
    ASSERT_EQ(SetProjectParaText(p, "DriverTime", "{ProgramTime}{100}"), 0);
    ASSERT_EQ(SetProjectParaText(p, "Option", "{ChecksumType}{1}"), 0);
    CreateProjParam param;
    param.ChipName = "W25Q128JVSIQ";
    param.Adapter = "ADP-8X-SOP8-208";
    param.TargetFile = app.File("image.hex").c_str();
    param.FunctionMode = 3;
    const CString path = app.File("made.pyj").c_str();
    ASSERT_EQ(param.BuildProject(p, path), 0) << log.Text();
    EXPECT_TRUE(log.Has("Project Created Pass"));
    EXPECT_TRUE(log.Has("DriverTime Property: ProgramTime"));
    EXPECT_TRUE(log.Has("Target File  : " + app.File("image.hex")));
    // A build uses up the stored properties and file settings, so the same CProjInfo starts the
    // next one without them.
    EXPECT_EQ(p.CreationPropertyCount(), 0u);
    EXPECT_EQ(p.m_fileImports.GetCount(), 0u);

    // The checks read a second object loaded from the file, not the one that built it.
    CProjInfo loaded;
    ASSERT_EQ(loaded.LoadProjectFile(path), 0) << log.Text();
    // The type 4 record sets the upper address half to 1, and the data record adds 0x0010, giving
    // 0x10010.
    EXPECT_EQ(ReadBuffer(loaded, 0x10010, 4), (std::vector<uint8_t>{0xDE, 0xAD, 0xBE, 0xEF}));
    EXPECT_EQ(ReadBuffer(loaded, 0x2000, 300), bin);
    // Neither file covers address 0, so it must still hold the erased value.
    EXPECT_EQ(ReadBuffer(loaded, 0x0, 2), (std::vector<uint8_t>{0xFF, 0xFF}));
    EXPECT_EQ(loaded.m_createInfo.ChipName, "W25Q128JVSIQ");
    EXPECT_EQ(loaded.m_createInfo.FunctionMode, "Program");
    EXPECT_EQ(loaded.m_buildInfo.Description, "HostLink Auto Create");
    EXPECT_EQ(loaded.m_chipData.m_chip.name, "W25Q128JVSIQ");

    // Tags in the writer's order; no voltage tag without voltage properties.
    std::vector<int> tags;
    // PROJ_TAG_ALVBUFF entries are left out, so the comparison says nothing about whether or where
    // they occur.
    for (const ProjTagEntry& e : loaded.m_tagDir)
        if (e.tagId != PROJ_TAG_ALVBUFF) tags.push_back(e.tagId);
    const std::vector<int> expect = {PROJ_TAG_CHIPDATA, PROJ_TAG_CONFIG,   PROJ_TAG_OPTION,         PROJ_TAG_FPGAFILE,
                                     PROJ_TAG_ALOGFILE, PROJ_TAG_APPFILE,  PROJ_TAG_DRVTIME,        PROJ_TAG_SYSTEM, PROJ_TAG_CHECKSUMEXT,
                                     PROJ_TAG_PROJINFO, PROJ_TAG_BUFFERMAP, PROJ_TAG_MULTIFILESINFO, PROJ_TAG_CREATEPARA,
                                     PROJ_TAG_BUFF,     PROJ_TAG_DRVEXTTEXT};
    EXPECT_EQ(tags, expect);
    // Every entry carries version 1, the chip files copied from the bin folder too.
    for (const ProjTagEntry& e : loaded.m_tagDir) EXPECT_EQ(e.version, 1u) << "tag " << int(e.tagId);

    // A file whose entries carry version 0 loads as before.
    {
        // Opening for both input and output matters: output alone would empty the project file
        // before the change.
        std::fstream f(path.GetString(), std::ios::in | std::ios::out | std::ios::binary);
        for (size_t i = 0; i < loaded.m_tagDir.size(); ++i) {
            // The directory starts at byte 96 with 32 bytes per entry, and the version is the two
            // bytes at offset 8. For entry 2 that is 96 + 64 + 8 = 168.
            f.seekp(std::streamoff(96 + 32 * i + 8));
            f.write("\0\0", 2);
        }
        ASSERT_TRUE(f.good());
    }
    CProjInfo earlier;
    ASSERT_EQ(earlier.LoadProjectFile(path), 0) << log.Text();
    EXPECT_EQ(earlier.m_tagDir.front().version, 0u);
    EXPECT_EQ(ReadBuffer(earlier, 0x2000, 300), bin);
}

TEST(ProjCreateBuild, AFailedBuildLeavesTheOldProjectAndNoPartialFile)
{
    CreateProgramFolder app("fail");
    const std::string target = app.File("keep.pyj");
    support::WriteFile(target, "the old project");
    // The listing is taken after the old project exists. Comparing it after each failure reveals a
    // temporary or partial file left in the folder.
    const auto before = FolderEntries(app.path);
    const struct {
        const char* chip;
        const char* targetFile;
        int rc;
        const char* line;
    } cases[] = {
        {"NO-SUCH-CHIP", "", rcode::chipdb::kNotUnique, "Get Chip Information Failed"},
        {"W25Q128JVSIQ", R"({"ImportFile":[]})", rcode::projcreate::kJsonTarget, "Handle multi-files import failed"},
        {"W25Q128JVSIQ", "/no/such/file.bin", rcode::formatdeck::kOpenFailed, "Parser File Failed, Ret=-2"},
    };
    for (const auto& c : cases) {
        CProjInfo p;
        LogCapture log;
        // Gives the failing build a property to discard; without it the check for zero properties
        // below would pass trivially.
        ASSERT_EQ(SetProjectParaText(p, "Option", "{ChecksumType}{1}"), 0);
        CreateProjParam param;
        param.ChipName = c.chip;
        param.Adapter = "ADP-8X-SOP8-208";
        param.TargetFile = c.targetFile;
        // The result is the code of the step that failed, whether chip lookup, JSON target or file
        // parser, and not one general code for the build.
        EXPECT_EQ(param.BuildProject(p, target.c_str()), c.rc) << c.chip << c.targetFile;
        EXPECT_TRUE(log.Has(c.line)) << log.Text();
        EXPECT_TRUE(log.Has("Project Created Fail, ErrCode=")) << c.targetFile;
        EXPECT_EQ(p.CreationPropertyCount(), 0u);
        EXPECT_EQ(support::ReadFile(target), "the old project");
        EXPECT_EQ(FolderEntries(app.path), before);
    }
}

// A relative data folder in the host-link settings is the program folder's,
// for everything a creation takes from it (chip database, programmer files,
// checksum plug-in), wherever the process works: the project is the one an
// absolute path gives, checksum included.
TEST(ProjCreateBuild, ARelativeDataFolderIsTheProgramFolders)
{
    CreateProgramFolder app("relpylon");
    std::error_code ec;
    // The link makes the same data reachable by a plain name inside the program folder, so both
    // passes use identical files and differ only in how the setting is written.
    std::filesystem::create_directory_symlink(app.pylon, app.File("DataOfThisProgram"), ec);
    ASSERT_FALSE(ec) << ec.message();
    uint64_t sums[2] = {};
    for (int relative : {0, 1}) {
        SCOPED_TRACE(relative ? "relative" : "absolute");
        // The settings file is rewritten in each pass, before the build that reads it.
        support::WriteFile(app.File("mes/HostLink.ini"), "[Config]\nDevType=ZT4700\nPylonPath=" +
                                                             (relative ? std::string("DataOfThisProgram") : app.pylon) + "\n");
        CProjInfo p;
        LogCapture log;
        CreateProjParam param;
        param.ChipName = "W25Q128JVSIQ";
        param.Adapter = "ADP-8X-SOP8-208";
        const CString path = app.File(relative ? "relative.pyj" : "absolute.pyj").c_str();
        ASSERT_EQ(param.BuildProject(p, path), 0) << log.Text();
        CProjInfo loaded;
        ASSERT_EQ(loaded.LoadProjectFile(path), 0) << log.Text();
        sums[relative] = loaded.m_options.m_checksum;
    }
    // Without this check two projects that both lack a checksum would pass the comparison below.
    EXPECT_NE(sums[0], 0u);
    EXPECT_EQ(sums[1], sums[0]);
}

TEST(ProjCreateBuild, EmptyTargetAndDriverVoltageOnly)
{
    CreateProgramFolder app("empty");
    CProjInfo p;
    LogCapture log;
    ASSERT_EQ(SetProjectParaText(p, "DriverVoltage", "{VCCP}{330}"), 0);
    // An unknown time name is logged as an error but does not fail the build, and no DRVTIME tag
    // is written for it.
    ASSERT_EQ(SetProjectParaText(p, "DriverTime", "{NoSuchTime}{1}"), 0);
    CreateProjParam param;
    param.ChipName = "W25Q128JVSIQ";
    param.Adapter = "ADP-8X-SOP8-208";
    const CString path = app.File("empty.pyj").c_str();
    ASSERT_EQ(param.BuildProject(p, path), 0);
    EXPECT_TRUE(log.Has("Target File Is Not Specified", LOG_WARNING));
    EXPECT_TRUE(log.Has("DriverTime Property: NoSuchTime", LOG_ERROR));
    CProjInfo loaded;
    ASSERT_EQ(loaded.LoadProjectFile(path), 0);
    ProjTagEntry e;
    // FindTag returns a negative number when the tag is absent and otherwise 0 or more.
    EXPECT_GE(loaded.FindTag(PROJ_TAG_DRVVOLTAGE, e), 0);
    EXPECT_LT(loaded.FindTag(PROJ_TAG_DRVTIME, e), 0);
    EXPECT_LT(loaded.FindTag(PROJ_TAG_FPGAFILEG8, e), 0);
    EXPECT_EQ(loaded.m_groupFile, 0u);
}

namespace {

// A chip made for a buffer-preparation case.
ChipRecord CaseChip(const char* type, uint32_t mask)
{
    // Only the type and the operation mask vary; the mask bits select the behaviour under test.
    // The buffer ends at 0x10000, which the window and overlap cases rely on.
    ChipRecord c;
    c.name = "CASECHIP";
    c.adapter = "CASE-ADP";
    c.chipType = type;
    c.algoFile = "nand_zt.ko";
    c.buffSize = 0x10000;
    c.opCfgMask = mask;
    return c;
}

struct Prepared {
    int rc;
    uint32_t mode;
    uint32_t length;
};

// Runs only the buffer preparation of a build and returns its result with the mode (word 0) and
// the length (offset 1000) from the special buffer. Both words are read even if the preparation
// failed, so they mean something only when rc is 0.
Prepared Prepare(CProjInfo& p, ChipRecord chip)
{
    HostLinkSetting setting;
    setting.Load();
    // The work folder is set by hand because the preparation is called directly here and not
    // through BuildProject.
    p.m_strWorkFolder = CString(AppDir());
    const int rc = p.PrepareCreateBuffer(setting, chip, p.m_fileImports);
    uint8_t w[4] = {};
    p.m_spcData.ReadAt(0, w, 4);
    const uint32_t mode = Get32(w);
    p.m_spcData.ReadAt(1000, w, 4);
    return {rc, mode, Get32(w)};
}

} // namespace

TEST(ProjCreateBuffer, FileSettingsAndTheirLogLines)
{
    CreateProgramFolder app("prep");
    support::WriteFile(app.File("a.hex"), HexLine(0, 0x0100, {1, 2, 3, 4}) + HexLine(1, 0, {}));
    support::WriteFile(app.File("b.bin"), std::string(0x200, 'b'));
    const std::string a = app.File("a.hex"), b = app.File("b.bin");
    // Two masks change defaults: 0x40000000 turns word addressing on unless a property says FALSE,
    // and 0x4000 makes the initial fill 0x00. In the overlap case file 1 covers 0x0 to 0x1FF and
    // file 2 covers 0x100 to 0x2FF; that gives a warning and still returns 0. Number 3 in the last
    // case has an address but no path, which is an error.
    const struct {
        const char* name;
        uint32_t mask;
        std::vector<std::pair<std::string, std::string>> props;   // FileImport name, "{n}{value}"
        int rc;
        std::vector<std::string> lines;
    } cases[] = {
        {"word address off", 0x40000000, {{"FilePath", "{1}{" + a + "}"}, {"WordAddress", "{1}{FALSE}"}}, 0,
         {"WordAddress   :FALSE", "BufVirgin:0xFF"}},
        {"chip default word address", 0x40000000, {{"FilePath", "{1}{" + a + "}"}}, 0, {"WordAddress   :Default-TRUE"}},
        {"word swap refused", 0, {{"FilePath", "{1}{" + a + "}"}, {"Swap", "{1}{Word Swap}"}},
         rcode::projcreate::kSwapNotSupported, {"Not Support When File Parsing"}},
        {"zero virgin", 0x4000, {}, 0, {"Initializing User Buffer...BufVirgin:0x00"}},
        {"load length 0", 0, {{"FilePath", "{1}{" + b + "}"}, {"BufferAddress", "{1}{FF00}"}}, 0,
         {"LoadLength    :0x0", "BufferAddress :0xFF00"}},
        {"overlap only warns", 0,
         {{"FilePath", "{1}{" + b + "}"}, {"FilePath", "{2}{" + b + "}"}, {"BufferAddress", "{2}{100}"}}, 0,
         {"The range of File1 is overlapped with File2"}},
        {"empty path", 0, {{"BufferAddress", "{3}{0}"}}, rcode::projcreate::kEmptyFilePath,
         {"FilePath Can't Be Empty, Index=3"}},
    };
    for (const auto& c : cases) {
        CProjInfo p;
        LogCapture log;
        // The stored value is already "{n}{value}", so the braces added here produce the nested
        // form "{FilePath}{{1}{...}}".
        for (const auto& [n, v] : c.props) ASSERT_EQ(SetProjectParaText(p, "FileImport", "{" + n + "}{" + v + "}"), 0);
        const Prepared r = Prepare(p, CaseChip("SPI NOR", c.mask));
        EXPECT_EQ(r.rc, c.rc) << c.name << log.Text();
        for (const auto& l : c.lines) EXPECT_TRUE(log.Has(l)) << c.name << ": " << l;
        // This check and the next one are tied to the case by its name, so renaming a case in the
        // table silently drops them.
        if (std::string(c.name) == "zero virgin") {
            EXPECT_EQ(p.m_fileImports.mode, 2);
            EXPECT_EQ(ReadBuffer(p, 0x100, 2), (std::vector<uint8_t>{0, 0}));
        }
        if (std::string(c.name) == "load length 0") {
            // The window runs to the end of the buffer: 0x100 bytes of the file.
            EXPECT_EQ(ReadBuffer(p, 0xFFFF, 1), std::vector<uint8_t>{'b'});
            // The file has 0x200 bytes, but from 0xFF00 only 0x100 fit, so writing ends at
            // 0x10000.
            EXPECT_EQ(p.m_fileImports.files[0].writtenEnd, 0x10000u);
        }
    }
}

TEST(ProjCreateBuffer, NandModes)
{
    CreateProgramFolder app("nand");
    // One line uses commas and the other semicolons, so both separators are covered in a single
    // table.
    support::WriteFile(app.File("ptb.csv"), "0,16,1,0xFF\n16;32;2;0x00\n");
    std::string data(0x300, 'd');
    // The file is 0x400 bytes long and its last 0x100 are erased, which gives the two lengths
    // expected below: 0x400 normally and 0x300 with the valid-length setting.
    data += std::string(0x100, '\xFF');
    support::WriteFile(app.File("user.bin"), data);
    support::WriteFile(app.File("img.NAND"), std::string(0x80, 'n'));
    const std::string csv = app.File("ptb.csv"), user = app.File("user.bin"), img = app.File("img.NAND");

    const struct {
        const char* name;
        bool partition;
        std::string target;
        const char* sysconfig;
        uint32_t mode, length;
        const char* line;
    } cases[] = {
        {"partition table", true, user, "", 4, 0x400, "--->Using Partition Table Mode"},
        {"image file", false, img, "", 3, 0x80, "--->Using NandImage File Mode"},
        {"data file", false, user, "", 5, 0x400, "--->Using Data File Only Mode"},
        {"data file, valid length", false, user, "[Option]\nNandDataFileOnlyRecordValidLength=1\n", 5, 0x300,
         "File Valid Length:0x300, Real Length:0x400"},
    };
    for (const auto& c : cases) {
        CProjInfo p;
        LogCapture log;
        // Rewritten for each case, so the valid-length setting of one cannot carry over into
        // another.
        support::WriteFile(app.pylon + "/sysconfig.ini", c.sysconfig);
        if (c.partition) {
            ASSERT_EQ(SetProjectParaText(p, "PartitionTable", "{PTBFile}{" + csv + "}"), 0);
            // Storing the text does not yet select the table; this call applies the property and
            // sets m_partitionTable. It has to come before the preparation.
            ASSERT_EQ(p.SetPartitionTableProperties(), 0);
            ASSERT_EQ(p.m_partitionTable, 1u);
        }
        SetFileImportProperty(p, 127, "FilePath", c.target.c_str());
        // The same number 127 attaches the address to the path set above. Read as hexadecimal it
        // is 0x10000, clear of the table records at the start of the buffer.
        if (c.partition) SetFileImportProperty(p, 127, "BufferAddress", "10000");
        ChipRecord chip = CaseChip("nand", 0);
        // The 0x10000 bytes from CaseChip would end exactly where the user data of the partition
        // case begins.
        chip.buffSize = 0x20000;
        const Prepared r = Prepare(p, chip);
        EXPECT_EQ(r.rc, 0) << c.name << log.Text();
        EXPECT_EQ(r.mode, c.mode) << c.name;
        EXPECT_EQ(r.length, c.length) << c.name;
        EXPECT_TRUE(log.Has(c.line)) << c.name;
        if (c.partition) {
            EXPECT_TRUE(log.Has("Parsing Nand Partition Table: CSV Format"));
            // Each record takes four words, 16 bytes, so the second table line starts at 16. Its
            // first word is 16 and its last is 0.
            const auto rec = ReadBuffer(p, 16, 16);
            ASSERT_EQ(rec.size(), 16u);
            EXPECT_EQ(Get32(rec.data()), 16u);
            EXPECT_EQ(Get32(rec.data() + 12), 0u);
            EXPECT_EQ(ReadBuffer(p, 0x10000, 1), std::vector<uint8_t>{'d'});
        } else if (c.mode == 5) {
            // Offset 0x3FF is the last erased byte of the file. It is stored even when the
            // recorded length stops at 0x300.
            EXPECT_EQ(ReadBuffer(p, 0x3FF, 1), std::vector<uint8_t>{0xFF});
            EXPECT_EQ(ReadBuffer(p, 0, 1), std::vector<uint8_t>{'d'});
        }
    }
}

TEST(ProjCreateBuffer, FormatDeckWithoutAnEntryPoint)
{
    CreateProgramFolder app("noinfo");
    std::error_code ec;
    // The name has to be free first, because creating a link fails if it already exists.
    std::filesystem::remove(app.File("FormatDeck.so"), ec);
    std::filesystem::create_symlink(app.binDir + "/formatdeck_noinfo/FormatDeck.so", app.File("FormatDeck.so"), ec);
    support::MsgBoxRecorder boxes;
    CProjInfo p;
    LogCapture log;
    CFormatDeckLib deck;
    // The failed export is reported in a message box and in the result, but the library stays
    // loaded: the parser entry point is set and the parser list below still works. A caller must
    // therefore not take a nonzero result to mean that nothing is usable.
    EXPECT_EQ(deck.Load(&p.m_log), rcode::formatdeck::kExportMissing);
    ASSERT_EQ(boxes.Count(), 1u);
    EXPECT_EQ(boxes.Texts()[0], "Export GetFileParserInfo failed");
    EXPECT_NE(deck.pParserFile, nullptr);
    EXPECT_EQ(deck.pAttachIFileALVInfo, nullptr);
    CString name;
    EXPECT_EQ(deck.GetFileParserInfo("x", name), rcode::formatdeck::kExportMissing);
    std::vector<ParserInfo> list;
    EXPECT_EQ(deck.GetParserList(list), 3);
    ASSERT_EQ(list.size(), 3u);
    EXPECT_STREQ(list[1].name, "Intel Hex");

    std::filesystem::remove(app.File("FormatDeck.so"), ec);
    // Loading again looks for the file anew, so the earlier load does not hide that it is gone.
    EXPECT_EQ(deck.Load(&p.m_log), rcode::formatdeck::kLibraryMissing);
    EXPECT_TRUE(log.Has("Open DLL Failed : " + app.File("FormatDeck.so")));
}

TEST(ProjCreateEmmc, InMemoryEnvironmentAndTheEmmcProject)
{
    CreateProgramFolder app("emmc");
    for (const char* f : {"emmc_zt.ko", "fpga_emmc.bin", "fpga_emmc_g8.bin", "app_emmc.bin"})
        support::WriteFile(app.pylon + "/bin/" + f, std::string("stand-in ") + f);
    std::error_code ec;
    // The checksum plug-in is looked up by the algorithm file's name, so the existing one is
    // linked under the name belonging to emmc_zt.ko.
    std::filesystem::create_symlink(app.binDir + "/../Pylon/bin/spinor_zt.chk", app.pylon + "/bin/emmc_zt.chk", ec);
    // The card's buffer map of the driver (a small user area here).
    support::WriteFile(app.pylon + "/bin/emmc_zt.extdata",
                       "<DataPane Algo=\"401\" BufNum=\"1\"><Buffer Name=\"USER\" AddrRange=\"0,FFF\" OrgValue=\"0\" "
                       "Style=\"Byte\" Show=\"TRUE\"></Buffer></DataPane>");

    CreateProjParam param;
    param.ChipName = "KLMAG1JETD-B041";
    param.Adapter = "ADP-8X-BGA153-eMMC";
    int emmc = 0;
    ASSERT_EQ(param.IsEMMCChip(emmc), 0);
    EXPECT_EQ(emmc, 1);
    CreateProjParam unknown;
    unknown.ChipName = "NONE";
    // A chip that is not found is a failure, not the answer that it is no eMMC chip.
    EXPECT_EQ(unknown.IsEMMCChip(emmc), rcode::kFailed);

    // In memory: the categories it does not apply stay for the next build.
    CProjInfo p;
    LogCapture log;
    ASSERT_EQ(SetProjectParaText(p, "Option", "{ChecksumType}{1}"), 0);
    ASSERT_EQ(SetProjectParaText(p, "eMMC", "{QJXML}{card.xml}"), 0);
    ASSERT_EQ(SetProjectParaText(p, "FileImport", "{FilePath}{{1}{a.bin}}"), 0);
    ChipRecord chip;
    ASSERT_EQ(param.InitProjectEnv(p, chip), 0) << log.Text();
    EXPECT_EQ(chip.name, "KLMAG1JETD-B041");
    // One of the three properties was used up. The eMMC one is among those left, since card.xml is
    // still found below.
    EXPECT_EQ(p.CreationPropertyCount(), 2u);
    EXPECT_EQ(p.m_chipFiles.GetFile(CChipCfgFiles::APP), CString((app.pylon + "/bin/burn.app").c_str()));
    EXPECT_EQ(p.m_buildInfo.Description, "");
    EXPECT_TRUE(log.Has("Init Project Environment......"));

    CString mbn, xml;
    // The XML name must be fetched before BuildEMMCProject, which empties the property list.
    GetEMMCProjectParams(p, mbn, xml);
    EXPECT_EQ(xml, "card.xml");
    CSerial options;
    options << uint32_t(0xE111);
    const CString path = app.File("card.pyj").c_str();
    const int rc = param.BuildEMMCProject(p, path, options, 0xCAFEF00D);
    ASSERT_EQ(rc, 0) << log.Text();
    EXPECT_TRUE(log.Has("Project for EMMC Created Pass"));
    EXPECT_EQ(p.CreationPropertyCount(), 0u);
    uint8_t word[4] = {};
    p.m_spcData.ReadAt(1000, word, 4);
    // The last argument of BuildEMMCProject ends up at offset 1000 of the special buffer, the
    // place where the NAND modes keep their length.
    EXPECT_EQ(Get32(word), 0xCAFEF00Du);

    // A card whose driver describes no buffer: the demo card's project
    // carries the buffer map such a creation writes.
    support::WriteFile(app.pylon + "/bin/emmc_zt.extdata", "<DataPane Algo=\"401\" BufNum=\"0\"></DataPane>");
    CProjInfo plain;
    // The driver's buffer description was replaced just above, so a new object is set up from it;
    // the first one was prepared with the 0xFFF user area.
    ASSERT_EQ(param.InitProjectEnv(plain, chip), 0) << log.Text();
    const CString plainPath = app.File("plain.pyj").c_str();
    ASSERT_EQ(param.BuildEMMCProject(plain, plainPath, options, 0), 0) << log.Text();
    DemoProjectSpec demo;
    ASSERT_TRUE(DemoSpecByName("emmc", demo));
    const std::string demoPath = app.File("demo.pyj");
    CString error;
    ASSERT_EQ(MakeProject(CString(demoPath), demo, CString(app.pylon), error), 0) << error.GetString();
    const std::vector<uint8_t> created = TagPayload(plainPath.str(), PROJ_TAG_BUFFERMAP);
    // TagPayload returns nothing for any failure, so without this check two unreadable projects
    // would compare as equal.
    EXPECT_FALSE(created.empty());
    EXPECT_EQ(TagPayload(demoPath, PROJ_TAG_BUFFERMAP), created);
}
