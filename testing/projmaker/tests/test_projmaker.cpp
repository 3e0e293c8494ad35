// The project maker as a user runs it (build/tools/projmaker): the same
// projects whatever form the data folder's path takes, a clear failure when
// the folder lacks what a project needs, and its usage on request.
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <set>
#include <sstream>
#include <string>
#include <vector>

extern char** environ;

namespace {

std::string BinDir()
{
    const char* bin = std::getenv("MP_BIN_DIR");
    return bin ? bin : "../bin";
}

struct ToolRun {
    int status = -1;   // exit code, or -1 when it did not end normally
    std::string out, err;
};

// projmaker with the arguments, run in the folder cwd.
ToolRun Projmaker(const std::string& cwd, const std::vector<std::string>& args)
{
    static int serial = 0;
    const std::string tag = std::to_string(::getpid()) + "-" + std::to_string(++serial);
    const std::string outFile = std::filesystem::temp_directory_path() / ("projmaker-out-" + tag);
    const std::string errFile = std::filesystem::temp_directory_path() / ("projmaker-err-" + tag);
    const std::string program = std::filesystem::absolute(BinDir() + "/../tools/projmaker").string();
    std::vector<char*> argv{const_cast<char*>(program.c_str())};
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());
    posix_spawn_file_actions_addopen(&actions, 1, outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ToolRun run;
    pid_t pid = -1;
    if (::posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ) == 0) {
        int status = 0;
        if (::waitpid(pid, &status, 0) == pid && WIFEXITED(status)) run.status = WEXITSTATUS(status);
    }
    posix_spawn_file_actions_destroy(&actions);
    run.out = support::ReadFile(outFile);
    run.err = support::ReadFile(errFile);
    std::filesystem::remove(outFile);
    std::filesystem::remove(errFile);
    return run;
}

// The lines of the tool's output: the files it says it wrote.
std::set<std::string> Listed(const ToolRun& run)
{
    std::set<std::string> lines;
    std::istringstream in(run.out);
    for (std::string line; std::getline(in, line);) lines.insert(line);
    return lines;
}

// The files of a folder, by their full paths.
std::set<std::string> FilesIn(const std::filesystem::path& folder)
{
    std::set<std::string> files;
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(folder, ec)) files.insert(e.path().string());
    return files;
}

} // namespace

// "./Pylon" from the working folder and the absolute path of the same folder
// give the same files, the flash and password projects with the checksum
// their plug-ins give. An output folder that is not there yet is made, and
// the tool lists every file it wrote.
TEST(ProjMaker, ARelativeDataFolderGivesTheProjectsOfTheAbsoluteOne)
{
    support::TempDir work("mp_projmaker");
    const std::string pylon = std::filesystem::canonical(BinDir() + "/../Pylon").string();
    std::filesystem::create_directory_symlink(pylon, work / "Pylon");
    std::filesystem::create_directories(work / "absolute");
    const ToolRun relative = Projmaker(work.str(), {"--pylon", "./Pylon", "relative"});
    ASSERT_EQ(relative.status, 0) << relative.err;
    const ToolRun absolute = Projmaker(work.str(), {"--pylon", pylon, work / "absolute"});
    ASSERT_EQ(absolute.status, 0) << absolute.err;
    const std::string real = std::filesystem::canonical(work.path).string();
    EXPECT_EQ(Listed(relative), FilesIn(real + "/relative"));
    EXPECT_EQ(FilesIn(real + "/relative").size(), 9u);
    for (const char* name : {"flash.pyj", "password.pyj", "flash_template.pjt"}) {
        SCOPED_TRACE(name);
        const std::string made = support::ReadFile(work / "relative" + "/" + name);
        EXPECT_FALSE(made.empty());
        EXPECT_TRUE(made == support::ReadFile(work / "absolute" + "/" + name));
    }
    // The eMMC project names the image beside it by its full path, however
    // the output folder was given.
    for (const char* folder : {"relative", "absolute"}) {
        SCOPED_TRACE(folder);
        const std::string made = support::ReadFile(work / folder + "/emmc.pyj");
        EXPECT_NE(made.find(real + "/" + folder + "/demo.emimg"), std::string::npos);
    }
}

// A data folder with the chip database but without the chips' checksum
// plug-ins: no project or template without its checksum, each refusal
// naming the plug-in, and only what was written listed.
TEST(ProjMaker, AFolderWithoutThePluginsIsRefusedWithItsReason)
{
    support::TempDir work("mp_projmaker");
    const std::string pylon = std::filesystem::canonical(BinDir() + "/../Pylon").string();
    std::filesystem::create_directories(work / "Pylon/bin");
    std::filesystem::create_symlink(pylon + "/chipdata_ZT4700.dbs", work / "Pylon/chipdata_ZT4700.dbs");
    const ToolRun run = Projmaker(work.str(), {"--pylon", "Pylon", "out"});
    EXPECT_EQ(run.status, 1);
    const std::string real = std::filesystem::canonical(work.path).string();
    const struct {
        const char* file;
        const char* plugin;
    } refused[] = {{"flash.pyj", "spinor_zt.chk"},   {"password.pyj", "i2ceep_zt.chk"}, {"emmc.pyj", "emmc_zt.chk"},
                   {"snlegacy.pyj", "spinor_zt.chk"}, {"flash_template.pjt", "spinor_zt.chk"}};
    for (const auto& r : refused) {
        SCOPED_TRACE(r.file);
        const std::string path = real + "/out/" + r.file;
        EXPECT_NE(run.err.find(path + ": checksum plug-in " + real + "/Pylon/bin/" + r.plugin + " of chip "),
                  std::string::npos)
            << run.err;
        EXPECT_FALSE(std::filesystem::exists(path));
    }
    // The demo card and the firmware need no plug-in.
    EXPECT_EQ(Listed(run), FilesIn(real + "/out"));
    EXPECT_EQ(Listed(run).size(), 4u);
}

TEST(ProjMaker, HelpPrintsTheUsageAndMakesNothing)
{
    support::TempDir work("mp_projmaker");
    for (const char* option : {"-h", "--help"}) {
        SCOPED_TRACE(option);
        const ToolRun run = Projmaker(work.str(), {option});
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(run.out.rfind("usage: projmaker [--pylon <folder>]", 0), 0u) << run.out;
        EXPECT_TRUE(std::filesystem::is_empty(work.path));
    }
    const ToolRun bad = Projmaker(work.str(), {"--no-such-option"});
    EXPECT_EQ(bad.status, 2);
    EXPECT_NE(bad.err.find("usage: projmaker"), std::string::npos);
    EXPECT_TRUE(std::filesystem::is_empty(work.path));
}
