// Project creation from a template: the parameter JSON, the build from a
// projmaker template with buffer patches and an imported Intel HEX file,
// the checksum plug-in check and the tags a template must carry.
#include "project/CProjInfo.h"
#include "common/CSerial.h"
#include "project/TemplateCreate.h"
#include "common/ReturnCodes.h"
#include "projmaker/DemoProjects.h"
#include "support/CreateProgramFolder.h"
#include "support/LogCapture.h"
#include "support/MsgBoxRecorder.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <sys/stat.h>
#include <string>
#include <vector>

using support::LogCapture;

namespace {

std::vector<uint8_t> FileBytes(const std::string& path)
{
    const std::string s = support::ReadFile(path);
    return std::vector<uint8_t>(s.begin(), s.end());
}

// The files text goes into the JSON unquoted, so it must be a JSON array itself, such as "[]".
// Neither argument is escaped: a quote or backslash in a path would break the text before the
// parser reaches the property it belongs to.
std::string Param(const std::string& tmpl, const std::string& files)
{
    return "{\"TemplatePath\":\"" + tmpl + "\",\"ImportFile\":" + files + "}";
}

// The files under the folder and its folders, the lock files of the
// project objects' own folders left out.
size_t Entries(const std::string& dir)
{
    size_t n = 0;
    std::error_code ec;
    // Passing the error code makes a folder that cannot be opened yield the end iterator, so a
    // missing folder counts as 0 instead of throwing. A result of 0 therefore means no leftover
    // files, not that the folder exists.
    for (auto it = std::filesystem::recursive_directory_iterator(dir, ec);
         it != std::filesystem::recursive_directory_iterator(); ++it)
        if (!it->is_directory() && it->path().filename() != CChipCfgFiles::kLockName) ++n;
    return n;
}

// Holds a program folder and the description of a good template. Making the template is a separate
// step, so a test can spoil the spec first and only then write the file to path.
struct TemplateCase {
    CreateProgramFolder app{"tmpl"};
    DemoTemplateSpec spec;
    std::string path;

    TemplateCase()
    {
        DemoSpecByName("flash", spec.project);
        // The plug-in bytes are read from the program folder's own bin, which lets the plug-in
        // check find a match. The foreign plug-in case below replaces them with other bytes and is
        // refused.
        spec.checksumPlugin = FileBytes(app.pylon + "/bin/spinor_zt.chk");
        // Two patch bytes at buffer address 0x10, well below the 0x2000 where the build test
        // places its file, so both can be checked in one buffer.
        spec.patches.push_back({0x10, {0xCA, 0xFE}});
        path = app.File("flash.pjt");
    }
    int Make()
    {
        CString error;
        return MakeTemplate(path.c_str(), spec, app.pylon.c_str(), error);
    }
};

} // namespace

TEST(ProjTemplate, ParameterJson)
{
    // Here files is the number of import entries left in the project after the call, and a null
    // line means no log text is checked. A null ImportFile counts as an empty list, while an
    // object is refused. In the last row the unknown property is only logged and the entry without
    // a File list still counts, which gives 2 files with return code 0.
    const struct {
        std::string json;
        int rc;
        size_t files;
        const char* line;
    } cases[] = {
        {R"({"ImportFile":[]})", -1, 0, "Parser TemplatePara Failed, Can't Find \"TemplatePath\""},
        {R"({"TemplatePath":"t.pjt"})", -1, 0, "Parser TemplatePara Failed, Can't Find \"ImportFile\""},
        {R"({"TemplatePath":"t.pjt","ImportFile":{}})", -1, 0, "Parser TemplatePara Failed, \"ImportFile\" Should be Array"},
        {R"({"TemplatePath":"t.pjt","ImportFile":null})", 0, 0, nullptr},
        {R"({"TemplatePath":7,"ImportFile":[]})", -1, 0, "Should be String"},
        {R"([1,2)", -1, 0, "Parser TemplatePara Failed"},
        {R"({"TemplatePath":"t.pjt","ImportFile":[{"File":[{"Property":"Colour","Value":"red"}]},{}]})", 0, 2,
         "Property Name:Colour Not Support"},
    };
    for (const auto& c : cases) {
        // A new project and log for each row, so neither entries nor lines of an earlier row can
        // satisfy this one.
        CProjInfo p;
        LogCapture log;
        ProjCreateInfo info;
        EXPECT_EQ(ParseTemplatePara(p, p.m_fileImports, c.json.c_str(), info), c.rc) << c.json;
        EXPECT_EQ(p.m_fileImports.files.size(), c.files) << c.json;
        if (c.line) {
            EXPECT_TRUE(log.Has(c.line)) << c.json;
        }
    }
    CProjInfo p;
    ProjCreateInfo info;
    const char* json = R"({"TemplatePath":"t.pjt","ImportFile":[{"File":[
        {"Property":"filepath","Value":"a.hex"},{"Property":"BufferAddress","Value":"1F00"},
        {"Property":"WordAddress","Value":"true"},{"Property":"Swap","Value":"word swap"}]},
        {"File":[{"Property":"WordAddress","Value":"yes"},{"Property":"Swap","Value":"sideways"},
        {"Property":"FileFormat","Value":"Intel Hex"}]}]})";
    ASSERT_EQ(ParseTemplatePara(p, p.m_fileImports, json, info), 0);
    EXPECT_EQ(info.TemplatePath, "t.pjt");
    const auto& f = p.m_fileImports.files;
    ASSERT_EQ(f.size(), 2u);
    EXPECT_EQ(f[0].filePath, "a.hex");
    // The first entry names no FileFormat, so this is the default.
    EXPECT_EQ(f[0].parser, "Auto");
    // The address text is hexadecimal without a prefix: "1F00" becomes 0x1F00, not a decimal parse
    // that stops at the F.
    EXPECT_EQ(f[0].bufferAddress, 0x1F00u);
    EXPECT_EQ(f[0].wordAddress, 1u);
    EXPECT_EQ(f[0].swap, 2u);
    // The texts "yes" and "sideways" do not fail the parse. They are stored as 2 and 4, apart from
    // the 1 and 2 that "true" and "word swap" gave in the first entry.
    EXPECT_EQ(f[1].wordAddress, 2u);
    EXPECT_EQ(f[1].swap, 4u);
    EXPECT_EQ(f[1].parser, "Intel Hex");
    EXPECT_EQ(f[1].fileNumber, 1u);
}

TEST(ProjTemplate, TemplateBecomesAProjectWithFillPatchesAndFile)
{
    TemplateCase t;
    ASSERT_EQ(t.Make(), 0);
    // One data record with the four bytes 01 to 04 at address 0, then the end record. The record's
    // last byte makes its sum zero: 04+01+02+03+04 is 0x0E, and 0x0E+0xF2 is 0x100. With a
    // BufferAddress of 2000 the bytes land at 0x2000.
    support::WriteFile(t.app.File("a.hex"), ":0400000001020304F2\n:00000001FF\n");
    CProjInfo p;
    LogCapture log;
    const std::string files = R"([{"File":[{"Property":"FilePath","Value":")" + t.app.File("a.hex") +
                              R"("},{"Property":"BufferAddress","Value":"2000"}]}])";
    const CString out = t.app.File("made.pyj").c_str();
    ASSERT_EQ(BuildProjectByTemplate(p, out, Param(t.path, files).c_str()), 0) << log.Text();
    EXPECT_TRUE(log.Has("Project Created Pass"));
    EXPECT_TRUE(log.Has("CloseFile"));
    // A finished creation leaves nothing behind in the project object: no chip file in a slot, no
    // file in the temporary folder and no import entry that a later creation would pick up again.
    for (int slot = 0; slot < CChipCfgFiles::kSlots; ++slot) EXPECT_TRUE(p.m_chipFiles.GetFile(slot).IsEmpty());
    EXPECT_EQ(Entries(p.m_chipFiles.GetTmpFolder().str()), 0u);
    EXPECT_EQ(p.m_fileImports.GetCount(), 0u);

    // A second object loads the saved file, so the checks below see what was written to disk and
    // not what the creating object still holds in memory.
    CProjInfo loaded;
    ASSERT_EQ(loaded.LoadProjectFile(out), 0) << log.Text();
    std::vector<uint8_t> b(8);
    ASSERT_EQ(loaded.GetDataBuffer()->Read(0x10, b.data(), 2), 2u);
    EXPECT_EQ(b[0], 0xCA);
    EXPECT_EQ(b[1], 0xFE);
    // Five bytes are read although the file has four, so the fifth shows the 0xFF fill just behind
    // the imported data. The last three elements of b are never read into and keep their initial
    // 0.
    ASSERT_EQ(loaded.GetDataBuffer()->Read(0x2000, b.data(), 5), 5u);
    EXPECT_EQ(b, (std::vector<uint8_t>{1, 2, 3, 4, 0xFF, 0, 0, 0}));
    EXPECT_EQ(loaded.m_buildInfo.Description, "This project is created by template automatically");
    EXPECT_EQ(loaded.m_buildInfo.BuildVersion, "MultiPylon 0.1");
    for (const ProjTagEntry& e : loaded.m_tagDir) EXPECT_EQ(e.version, 1u) << "tag " << int(e.tagId);
    // The template selected no checksum: the line names the one the plug-in computed.
    char line[96];
    // The value comes from the reloaded project, which ties the logged checksum to the one that
    // was saved.
    std::snprintf(line, sizeof line, "User Buffer Checksum : 0x%llX - Byte Sum",
                  static_cast<unsigned long long>(loaded.m_options.m_checksum));
    EXPECT_TRUE(log.Has(line, LOG_NORMAL)) << log.Text();
}

TEST(ProjTemplate, RefusedTemplatesLeaveNoProjectAndNoTemporaryFiles)
{
    // Cases 0 to 2 change the spec before the template is made, case 3 uses a good template with a
    // bad import entry, and case 4 skips making it, so the path leads to no file. Each has its own
    // return code and log line.
    const struct {
        const char* name;
        int what;   // 0 foreign plug-in, 1 no plug-in tag, 2 no driver extension text, 3 word swap, 4 missing template
        int rc;
        const char* line;
    } cases[] = {
        {"foreign plug-in", 0, rcode::projcreate::kPluginNotTrusted, "The Checksum Plug-in Of The Template Is None Of"},
        {"no plug-in", 1, rcode::projcreate::kNoChecksumTag, "Create Project File Failed. Can't Find Checksum Tag"},
        {"no tag 106", 2, rcode::projcreate::kTagMissing, "Project Created Fail, ErrCode=-12"},
        {"word swap", 3, rcode::projcreate::kSwapNotSupported, "Not Support When File Parsing"},
        {"no template", 4, rcode::projcreate::kTemplateOpen, "Open Project template Error, ProjName="},
    };
    for (const auto& c : cases) {
        TemplateCase t;
        if (c.what == 0) t.spec.checksumPlugin = {'n', 'o', 't', ' ', 'o', 'u', 'r', 's'};
        if (c.what == 1) t.spec.checksumPlugin.clear();
        if (c.what == 2) t.spec.driverExtText = false;
        if (c.what != 4) {
            ASSERT_EQ(t.Make(), 0) << c.name;
        }
        // Written in every round, but only the word swap case imports it.
        support::WriteFile(t.app.File("a.bin"), "0123");
        std::string files = "[]";
        if (c.what == 3)
            files = R"([{"File":[{"Property":"FilePath","Value":")" + t.app.File("a.bin") +
                    R"("},{"Property":"Swap","Value":"Word Swap"}]}])";
        CProjInfo p;
        LogCapture log;
        const CString out = t.app.File("made.pyj").c_str();
        EXPECT_EQ(BuildProjectByTemplate(p, out, Param(t.path, files).c_str()), c.rc) << c.name;
        EXPECT_TRUE(log.Has(c.line)) << c.name << log.Text();
        EXPECT_FALSE(std::filesystem::exists(out.str())) << c.name;
        // These checks run while p is still alive, so the clean-up must come from the failed
        // creation itself and not from a destructor.
        EXPECT_EQ(Entries(p.m_chipFiles.GetTmpFolder().str()), 0u) << c.name;
        // The slot has to be emptied along with the file, or the project would go on naming a
        // plug-in file that is gone.
        EXPECT_TRUE(p.m_chipFiles.GetFile(CChipCfgFiles::CHECKSUM).IsEmpty()) << c.name;
    }
}

TEST(ProjTemplate, TemplateChipFilesAreKeptToTheProgramsUser)
{
    support::TempDir dir("tmpmode");
    CChipCfgFiles files;
    files.SetTmpFolder(dir.str().c_str());
    // Only a bare file name is given; the slot then holds the full path inside the object's own
    // folder, as the next check shows.
    ASSERT_EQ(files.SetOwnFile(CChipCfgFiles::CHECKSUM, "Tmplate.chk"), 0);
    const std::string path = files.GetFile(CChipCfgFiles::CHECKSUM).str();
    EXPECT_EQ(path, files.OwnFolder().str() + "/Tmplate.chk");
    CSerial data;
    data << uint32_t(7);
    ASSERT_EQ(files.SaveTmpFile(CChipCfgFiles::CHECKSUM, data, 0600), 0);
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    // The mask drops the file type bits from st_mode, leaving the permissions: read and write for
    // the owner, nothing for group and others.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    files.DeleteFiles();
    // A stat that fails here means the file was removed from disk, not just dropped from its slot.
    EXPECT_NE(::stat(path.c_str(), &st), 0);
}

// A creation from a template whose checksum plug-in file cannot be written
// keeps that failure, but it is the creation's: a later load that fails for
// a reason of its own (a project path that is not there, an FTP address
// without its port) shows no box naming that file.
TEST(ProjTemplate, ALoadShowsOnlyItsOwnChipFileFailure)
{
    TemplateCase t;
    ASSERT_EQ(t.Make(), 0);
    CProjInfo p;
    LogCapture log;
    const std::string own = p.m_chipFiles.OwnFolder().str();
    ASSERT_FALSE(own.empty());
    // A folder where the plug-in's file goes.
    ASSERT_TRUE(support::WriteFile(own + "/Tmplate.chk/inside", "x"));
    // The loads are kept as functions because each must run after a failed creation in its own
    // round. Both use the same project object, which is where a kept failure would show up.
    const struct {
        const char* name;
        std::function<int()> load;
    } cases[] = {
        {"a path that is not there", [&] { return p.LoadProjectFile(t.app.File("none.pyj").c_str()); }},
        {"an FTP address without its port", [&] { return p.LoadProjectFromFTP("ftp://user:pw@host/none.pyj"); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        log.Clear();
        EXPECT_NE(BuildProjectByTemplate(p, t.app.File("made.pyj").c_str(), Param(t.path, "[]").c_str()), 0);
        ASSERT_TRUE(log.Has("SaveTmp File Error Name=" + own + "/Tmplate.chk", LOG_ERROR)) << log.Text();
        // The recorder starts after the creation has failed, so it holds only boxes shown by the
        // load that follows.
        support::MsgBoxRecorder boxes;
        EXPECT_NE(c.load(), 0);
        EXPECT_TRUE(log.Has("Load Project Failed", LOG_ERROR));
        EXPECT_EQ(boxes.Texts(), std::vector<std::string>{});
    }
}
