// The real program crashing on its window's thread: the crash record is
// written, the fatal message is on the standard error at once and, on a
// display, shown by the notice program beside the program (given the
// program's translation file when it runs in Chinese), and the program
// is gone within seconds (a box asked of the crashed window thread once held
// it for a minute).
#include "common/CrashDump.h"
#include "common/platform/WaitScale.h"
#include "support/ProgramFolderCopy.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <poll.h>
#include <spawn.h>
#include <string>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {
namespace fs = std::filesystem;
using namespace std::chrono;

// The program folder of a test: the program and its notice (hard links, so
// that their folder is this one), the shared data folder and settings that
// start no scan, in the language given.
bool MakeProgramFolder(const fs::path& dir, const std::string& language)
{
    const char* bin = std::getenv("MP_BIN_DIR");
    if (!bin) return false;
    std::error_code ec;
    for (const char* name : {"MultiPylon", kCrashNoticeName}) {
        fs::create_hard_link(fs::path(bin) / name, dir / name, ec);
        if (ec) fs::copy_file(fs::path(bin) / name, dir / name, ec);
        if (ec) return false;
    }
    if (!support::CopyProgramEntry(bin, dir.string(), "data")) return false;
    fs::create_symlink(fs::path(bin) / "DataPane.so", dir / "DataPane.so", ec);
    fs::create_directory(dir / "log", ec);
    fs::create_directory(dir / "buf", ec);
    std::ofstream(dir / "MultiCfg.ini") << "[DevScan]\nScanUSB=0\nScanNET=0\nAutoConnect=1\n[Buffer]\nBuffPath="
                                        << (dir / "buf").string() << "\n[Log]\nLogPath=" << (dir / "log").string()
                                        << "\n[Language]\nCurLang=" << language << "\n";
    return true;
}

// Runs a program with the environment given (the test's own, the named
// variables replaced); its standard output and error go to files.
pid_t Spawn(const std::vector<std::string>& args, const std::vector<std::string>& set, const std::string& out,
            const std::string& err)
{
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        bool replaced = false;
        for (const std::string& s : set) replaced |= std::strncmp(*e, s.c_str(), s.find('=') + 1) == 0;
        if (!replaced) env.push_back(*e);
    }
    for (const std::string& s : set)
        if (s.back() != '=') env.push_back(s);   // "NAME=" removes the variable
    std::vector<char*> argv, envp;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    for (std::string& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    pid_t pid = -1;
    if (::posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

bool HasProgram(const char* name)
{
    const std::string cmd = std::string("command -v ") + name + " >/dev/null 2>&1";
    return std::system(cmd.c_str()) == 0;
}

// What a command prints (the first line), run with DISPLAY set.
std::string Query(const std::string& display, const std::string& command)
{
    const std::string cmd = "DISPLAY=" + display + " " + command + " 2>/dev/null";
    std::string out;
    if (FILE* p = ::popen(cmd.c_str(), "r")) {
        char line[256];
        if (std::fgets(line, sizeof line, p)) out = line;
        ::pclose(p);
    }
    while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) out.pop_back();
    return out;
}

// A virtual X server of the test's own: Xvfb takes a free display and
// tells which.
class VirtualDisplay {
public:
    bool Start(const std::string& logPath)
    {
        int fds[2];
        if (::pipe(fds) != 0) return false;
        // Without -noreset the server resets when its last client goes (the
        // crashed program, a query): a client connecting meanwhile, such as
        // the notice, is refused ("could not connect to display").
        pid = Spawn({"Xvfb", "-displayfd", std::to_string(fds[1]), "-nolisten", "tcp", "-noreset", "-screen", "0",
                     "1280x800x24"},
                    {}, "/dev/null", logPath);
        ::close(fds[1]);
        std::string number;
        pollfd p{fds[0], POLLIN, 0};
        char c;
        while (pid > 0 && ::poll(&p, 1, 20000 * kWaitScale) > 0 && ::read(fds[0], &c, 1) == 1 && c != '\n')
            number += c;
        ::close(fds[0]);
        if (number.empty()) return false;
        name = ":" + number;
        return true;
    }
    ~VirtualDisplay()
    {
        if (pid > 0) {
            ::kill(pid, SIGTERM);
            ::waitpid(pid, nullptr, 0);
        }
    }
    pid_t pid = -1;
    std::string name;
};

std::string ReadText(const fs::path& path)
{
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool AnyRunLog(const fs::path& folder)
{
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(folder, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec))
        if (it->path().extension() == ".html") return true;
    return false;
}

// Waits for the process to end: its wait status, or -1 after ms.
int WaitEnd(pid_t pid, int ms)
{
    const auto until = steady_clock::now() + milliseconds(ms);
    while (steady_clock::now() < until) {
        int status = 0;
        if (::waitpid(pid, &status, WNOHANG) == pid) return status;
        std::this_thread::sleep_for(milliseconds(10));
    }
    return -1;
}

struct RunningProgram {
    ~RunningProgram()
    {
        if (pid > 0) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        }
    }
    pid_t pid = -1;
};
} // namespace

TEST(CrashProgram, ACrashOnTheWindowThreadShowsTheMessageAndEndsTheProgram)
{
    struct Case {
        const char* name;
        bool display;
        std::string language;
    } cases[] = {{"no display", false, "English"},
                 {"virtual display", true, "English"},
                 {"virtual display, Chinese", true, "Chinese"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        support::TempDir dir{"crashprog"};
        const fs::path folder(dir.path);
        ASSERT_TRUE(MakeProgramFolder(folder, c.language));
        VirtualDisplay display;
        std::vector<std::string> env = {"QT_QPA_PLATFORM=offscreen", "DISPLAY=", "WAYLAND_DISPLAY="};
        if (c.display) {
            if (!HasProgram("Xvfb") || !HasProgram("xdotool")) {
                ADD_FAILURE() << "Xvfb and xdotool are needed (./setup.sh installs them)";
                continue;
            }
            ASSERT_TRUE(display.Start((folder / "xvfb.log").string()));
            env = {"QT_QPA_PLATFORM=xcb", "DISPLAY=" + display.name, "WAYLAND_DISPLAY="};
        }
        RunningProgram program;
        program.pid = Spawn({(folder / "MultiPylon").string()}, env, (folder / "out.txt").string(),
                            (folder / "err.txt").string());
        ASSERT_GT(program.pid, 0);
        // The window is up: its log view has opened the run log (and, on the
        // display, the main window is mapped).
        const std::string pidText = std::to_string(program.pid);
        for (int waited = 0; waited < 30000 * kWaitScale; waited += 50) {
            if (AnyRunLog(folder / "log") &&
                (!c.display || !Query(display.name, "xdotool search --onlyvisible --pid " + pidText).empty()))
                break;
            std::this_thread::sleep_for(milliseconds(50));
        }
        ASSERT_TRUE(AnyRunLog(folder / "log")) << ReadText(folder / "err.txt");
        if (c.display) {
            ASSERT_FALSE(Query(display.name, "xdotool search --onlyvisible --pid " + pidText).empty())
                << "the main window is not on the display";
        }

        // A fault signal to the main thread, the window's.
        const auto crashed = steady_clock::now();
        ASSERT_EQ(::syscall(SYS_tgkill, program.pid, program.pid, SIGSEGV), 0);
        const int status = WaitEnd(program.pid, 5000 * kWaitScale);
        const long ms = long(duration_cast<milliseconds>(steady_clock::now() - crashed).count());
        ASSERT_NE(status, -1) << "the program still runs 5 s after its crash";
        program.pid = -1;
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 128 + SIGSEGV) << status;
        ::testing::Test::RecordProperty(c.display ? "EndedMsOnDisplay" : "EndedMsWithoutDisplay", int(ms));

        const std::string record = ReadText(folder / "CreateMiniDump.dmp");
        EXPECT_EQ(record.rfind("MultiPylon crash record\n", 0), 0u);
        EXPECT_NE(record.find("Signal: 11 (SIGSEGV)"), std::string::npos);
        EXPECT_NE(record.find("thread " + pidText + "\n"), std::string::npos) << "the window's thread crashed";
        EXPECT_NE(record.find("Memory map:\n"), std::string::npos);
        EXPECT_NE(ReadText(folder / "err.txt").find(std::string(kFatalCrashMessage) + "\n"), std::string::npos);

        if (c.display) {
            // The box of the notice program, on the display after the
            // program has gone: a window named as the program. A Qt program
            // starting on a busy machine is given the time the program's own
            // window is given above.
            std::string window;
            for (int waited = 0; waited < 30000 * kWaitScale && window.empty(); waited += 50) {
                window = Query(display.name, "xdotool search --onlyvisible --name '^MultiPylon$'");
                if (window.empty()) std::this_thread::sleep_for(milliseconds(50));
            }
            ASSERT_FALSE(window.empty())
                << "no message box on the display; notice running: "
                << (Query("", "pgrep -f '^" + (folder / kCrashNoticeName).string() + "'").empty() ? "no" : "yes")
                << "; standard error:\n"
                << ReadText(folder / "err.txt");
            const std::string owner = Query(display.name, "xdotool getwindowpid " + window);
            ASSERT_FALSE(owner.empty());
            const std::string cmdline = ReadText("/proc/" + owner + "/cmdline");
            std::string expected = (folder / kCrashNoticeName).string() + '\0' + kFatalCrashMessage + '\0' + "MultiPylon" + '\0';
            if (c.language == "Chinese") expected += (folder / "data/QJChinese.qm").string() + '\0';
            EXPECT_EQ(cmdline, expected);
            EXPECT_EQ(Query(display.name, "xdotool getwindowname " + window), "MultiPylon");
            ::kill(std::atoi(owner.c_str()), SIGTERM);
        }
    }
}
