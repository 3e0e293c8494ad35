// HostLink.so loaded by a plain C MES program, against the scripted
// stand-in server and against the real program in server mode with
// simulated programmers.
#include "FakeControl.h"

#include "common/platform/WaitScale.h"
#include "progsim/ProgSim.h"
#include "projmaker/DemoProjects.h"
#include "support/FreePorts.h"
#include "support/ProgramFolderCopy.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <climits>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>

using namespace hltest;
namespace fs = std::filesystem;

namespace {

// The fallback is relative to the working directory, so without MP_BIN_DIR the tests must be run
// from a folder next to bin.
std::string BinDir()
{
    const char* bin = std::getenv("MP_BIN_DIR");
    return bin ? bin : "../bin";
}

// Two digits for each byte without separators, the form in which the server's script takes its
// data. The buffer has room for both digits and the terminator.
std::string Hex(const std::vector<uint8_t>& b)
{
    std::string out;
    char t[3];
    for (uint8_t v : b) {
        std::snprintf(t, sizeof t, "%02X", v);
        out += t;
    }
    return out;
}

// Escaped as the MES program prints texts.
std::string Esc(const std::string& text)
{
    std::string out;
    // The MES program prints one result per line, so a line break inside a text has to be escaped
    // or Run would split it. Backslashes are doubled to keep them apart from the escapes.
    for (char c : text) {
        if (c == '\n')
            out += "\\n";
        else if (c == '\r')
            out += "\\r";
        else if (c == '\\')
            out += "\\\\";
        else
            out += c;
    }
    return out;
}

// Sets a variable for one scope, so that programs started meanwhile inherit it. The end of the
// scope removes the variable; a value it had before is not put back.
class EnvVar {
public:
    EnvVar(const char* name, const std::string& value) : m_name(name) { ::setenv(name, value.c_str(), 1); }
    ~EnvVar() { ::unsetenv(m_name); }

private:
    // Only the pointer is kept, so the name must outlive the object, as a string literal does.
    const char* m_name;
};

bool Place(const fs::path& from, const fs::path& to)
{
    std::error_code ec;
    // A hard link saves copying large files, and a copy is the way out where linking fails, as
    // between file systems. A symbolic link would not do for the server: /proc would show the
    // link's target, and ServerAlive could not recognise the program.
    fs::create_hard_link(from, to, ec);
    if (ec) fs::copy_file(from, to, fs::copy_options::overwrite_existing, ec);
    if (ec) return false;
    fs::permissions(to, fs::perms::owner_all, fs::perm_options::add, ec);
    return true;
}

// The program folder as installed: the server program, HostLink.so and the
// connector library side by side, mes/HostLink.ini and the error texts.
class MesFolder {
public:
    bool Make(const fs::path& server, const std::string& hostLinkIni, bool realProgram, const std::string& multiCfg)
    {
        const fs::path dir = folder.path;
        const fs::path bin = fs::absolute(BinDir());
        if (!Place(server, dir / "MultiPylon") || !Place(bin / "HostLink.so", dir / "HostLink.so") ||
            !Place(bin / "ConnectorCtl.so", dir / "ConnectorCtl.so"))
            return false;
        std::error_code ec;
        fs::create_directories(dir / "data", ec);
        fs::create_directories(dir / "log", ec);
        fs::create_directories(dir / "reg", ec);
        // The real program also needs its data folder, DataPane.so and a buffer folder. With the
        // fake server these are left out.
        if (realProgram) {
            if (!support::CopyProgramEntry(bin.string(), dir.string(), "data")) return false;
            fs::create_symlink(bin / "DataPane.so", dir / "DataPane.so", ec);
            fs::create_directory(dir / "buf", ec);
        }
        // The caller's text comes first and two sections are added behind it, so it must end with
        // a line break. The buffer and log paths point into the temporary folder, which keeps test
        // runs apart.
        std::ofstream(dir / "MultiCfg.ini") << multiCfg << "[Buffer]\nBuffPath=" << (dir / "buf").string()
                                            << "\n[Log]\nLogPath=" << (dir / "log").string() << "\n";
        folder.File("mes/HostLink.ini", hostLinkIni);
        // Written after the data folder was copied, so that this short table replaces any copied
        // one. The temporary stream closes the file at the end of the statement, before a program
        // can read it.
        std::ofstream(dir / "data" / "ErrCodeMsg.ini") << "[ErrMsgMap]\n0x0001=Verify Failed\n";
        return true;
    }
    std::string Path(const std::string& name) const { return folder / name; }

    // The steps run by the C program; its lines.
    std::vector<std::string> Run(const std::vector<std::string>& steps)
    {
        // The variables reach the MES program, and the server it starts, by inheritance. They must
        // stay set until pclose returns, which they do as locals of this function. The port is
        // chosen anew for each run.
        EnvVar port("MP_HOSTLINK_PORT", std::to_string(support::FreePortRun()));
        EnvVar reg("MP_COM_REGISTRY", Path("reg"));
        EnvVar qpa("QT_QPA_PLATFORM", "offscreen");
        std::string cmd = fs::current_path().string() + "/hostlink_mesprog '" + Path("HostLink.so") + "'";
        // Each step is put in single quotes for the shell, so a step must not contain one itself.
        for (const std::string& s : steps) cmd += " '" + s + "'";
        // Error output goes to a file of its own, so it cannot get between the result lines; a
        // test can add it to a failure message.
        cmd += " 2>" + Path("stderr.txt");
        std::vector<std::string> lines;
        FILE* p = ::popen(cmd.c_str(), "r");
        if (!p) return lines;
        std::string line;
        int c;
        // The character is held in an int, because EOF would not be distinct from a byte in a
        // char. A last line without a line break is not added.
        while ((c = std::fgetc(p)) != EOF) {
            if (c == '\n') {
                lines.push_back(line);
                line.clear();
            } else {
                line += char(c);
            }
        }
        // pclose waits for the program to end and returns its wait status, not the plain exit
        // code; 0 still means a normal end with code 0. If popen failed, exitCode keeps the value
        // it had.
        exitCode = ::pclose(p);
        return lines;
    }
    // Whether a program started from this folder still runs.
    bool ServerAlive() const
    {
        // The links in /proc hold resolved paths, so the temporary folder's path is resolved too
        // before the two are compared.
        const std::string own = fs::weakly_canonical(folder / "MultiPylon").string();
        for (const auto& e : fs::directory_iterator("/proc")) {
            char exe[PATH_MAX];
            // readlink adds no terminator, so the text is built from the returned length. Entries
            // that are no process, or whose link may not be read, give -1 and are passed over.
            const ssize_t n = ::readlink((e.path() / "exe").c_str(), exe, sizeof exe - 1);
            if (n > 0 && std::string(exe, size_t(n)) == own) return true;
        }
        return false;
    }

    support::TempDir folder{"hlmes"};
    int exitCode = -1;
};

// Gives the first line with this start, or an empty text. The callers end the start with a space,
// so that "RET start " does not also match the line of startproject.
std::string Find(const std::vector<std::string>& lines, const std::string& start)
{
    for (const std::string& l : lines)
        if (l.rfind(start, 0) == 0) return l;
    return {};
}
size_t CountPrefix(const std::vector<std::string>& lines, const std::string& start)
{
    size_t n = 0;
    for (const std::string& l : lines) n += l.rfind(start, 0) == 0;
    return n;
}
std::string Joined(const std::vector<std::string>& lines)
{
    std::string all;
    for (const std::string& l : lines) all += l + "\n";
    return all;
}

const std::vector<uint8_t> kOneSite = Cat({S("DEV0001"), S("ZT4100"), S("Site01")});

// Runs the MES program against a scripted server that is put in place under the server's usual
// name. The script is found through an environment variable, which the server inherits from the
// test by way of the MES program.
class HostLinkFakeServer : public ::testing::Test {
protected:
    bool Prepare(const std::string& script)
    {
        const std::string path = mes.folder.File("script.txt", script);
        scriptVar = std::make_unique<EnvVar>("FAKE_PYLON_SCRIPT", path);
        return mes.Make(fs::current_path() / "FakePylonServer", "[Config]\n", false, "[OCX]\nPrintLogEn=0\n");
    }
    MesFolder mes;
    // A pointer, because the value is known only once Prepare has written the script. It is
    // declared after mes, so the variable is removed before the folder.
    std::unique_ptr<EnvVar> scriptVar;
};

TEST_F(HostLinkFakeServer, YieldChangeOfNoSocketAndLookedUpCode)
{
    // A callback line names the command that sets it off, then the event and its data. Here
    // param=a=b triggers both events, and the error codes are listed before the job result that
    // needs them.
    ASSERT_TRUE(Prepare("reply SiteScanAndConnect 1 " + Hex(kOneSite) + "\n" +
                        "callback SetProjectParamter DoCustom " +
                        Hex(Custom("DEV0001", 0x20000402, Cat({U32(0x20F0), U32(0x8001)}))) + "\n" +
                        "callback SetProjectParamter SetJobResult " +
                        Hex(Cat({S("DEV0001"), S("Program"), U32(2), U32(0xF)})) + "\n"));
    // The handler is set again after the start, since the start clears the one set before it.
    auto lines = mes.Run({"handler", "start", "handler", "param=a=b", "stop"});
    const std::string all = Joined(lines);
    EXPECT_EQ(Find(lines, "RET start "), "RET start 1 ") << all;
    EXPECT_EQ(Find(lines, "RET param=a=b "), "RET param=a=b 1 ") << all;
    const std::string yc = Find(lines, "MSG YieldChange ");
    // Both sockets failed in this job, but the empty one stays out of the totals, so Fail and
    // Total are 1. Total is matched with the line break behind it because it is the last member
    // and has no comma.
    for (const char* part : {"\"CurFail\" : 2,", "\"Fail\" : 1,", "\"Total\" : 1\n", "\"ErrMsg\" : \"No Socket\"",
                             "\"ErrMsg\" : \"Verify Failed\"", "\"ErrCode\" : \"0x8001\""})
        EXPECT_NE(yc.find(Esc(part)), std::string::npos) << part << "\n" << all;
    EXPECT_EQ(Find(lines, "RET stop "), "RET stop 1 ");
    EXPECT_FALSE(mes.ServerAlive());
}

TEST_F(HostLinkFakeServer, StatusQueueBuffersAndRefusedCallbacks)
{
    const std::vector<uint8_t> info =
        Cat({S("ABCD"), S("C"), S("A"), S("M"), S("T"), S("P"), S("Q"), S("F"), U32(1), U32(1), U32(1)});
    ASSERT_TRUE(Prepare("reply SiteScanAndConnect 1 " + Hex(kOneSite) + "\n" +   //
                        "reply GetProjectInfoExt 0 " + Hex(info) + "\n" +
                        "callback SetProjectParamter SetJobResult " +
                        Hex(Cat({S("DEV0001"), S("Program"), U32(1), U32(2)})) + "\n" +
                        "callback SetProjectParamter DoCustom " +
                        Hex(Custom("DEV0001", 0x20000400, StatusData({"First"}))) + "\n" +
                        "callback SetProjectParamter DoCustom " +
                        Hex(Custom("DEV0001", 0x20000400, StatusData({"Second"}))) + "\n" +
                        "callback SetProjectParamter setJOBresultEXT_json 00\n" +
                        "callback CreateProject DoCustom " +
                        Hex(Custom("NOSUCH", 0x20000400, StatusData({"Lost"}))) + "\n"));
    const std::string status = "[{\"Total:1;Pass:1;Fail:0\"}{\"SiteSN\":\"DEV0001\",\"SlotNum\":\"1\","
                               "{\"index\":\"0\",\"status\":\"Second\"}}]";
    // The first size has room for the terminator and the second is one byte short, so only the
    // first may succeed.
    const std::string exact = std::to_string(status.size() + 1), less = std::to_string(status.size());
    // The checksum comes before param, so that the project's socket count of 1 is known when the
    // status events arrive. No handler step is run, so no MSG line may appear.
    auto lines = mes.Run({"start", "checksum", "param=a=b", "status=4096", "status=" + exact, "status=" + less,
                          "create", "stop"});
    const std::string all = Joined(lines);
    EXPECT_EQ(Find(lines, "RET checksum "), "RET checksum 1 ABCD") << all;
    EXPECT_EQ(Find(lines, "RET param=a=b "), "RET param=a=b 1 ") << all;
    EXPECT_EQ(Find(lines, "RET status=4096 "), "RET status=4096 1 " + Esc(status)) << all;
    EXPECT_EQ(Find(lines, "RET status=" + exact + " "), "RET status=" + exact + " 1 " + Esc(status)) << all;
    EXPECT_EQ(Find(lines, "RET status=" + less + " "), "RET status=" + less + " 0 ") << all;
    // The unknown site's status is refused, and with it the command.
    EXPECT_EQ(Find(lines, "RET create "), "RET create 0 ") << all;
    EXPECT_EQ(CountPrefix(lines, "MSG "), 0u) << all;
}

TEST_F(HostLinkFakeServer, KilledServerEndsTheWait)
{
    // The server answers the scan but exits after LoadProject without sending a result, so the
    // load has to end with 0 instead of waiting on.
    ASSERT_TRUE(Prepare("reply SiteScanAndConnect 1 " + Hex(kOneSite) + "\nexitafter LoadProject 300\n"));
    const auto t0 = std::chrono::steady_clock::now();
    auto lines = mes.Run({"start", "load=/nowhere/p.pyj", "check", "stop"});
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(20 * kWaitScale));
    const std::string all = Joined(lines);
    EXPECT_EQ(Find(lines, "RET start "), "RET start 1 ") << all;
    EXPECT_EQ(Find(lines, "RET load=/nowhere/p.pyj "), "RET load=/nowhere/p.pyj 0 ") << all;
    EXPECT_EQ(Find(lines, "RET stop "), "RET stop 1 ") << all;
    // Losing the server must not bring down the MES program that loaded HostLink.so: it still runs
    // its remaining steps and ends normally.
    EXPECT_EQ(mes.exitCode, 0);
}

TEST(HostLinkEndToEnd, ServerModeWithTwoSimulatedSites)
{
    progsim::SimConfig cfg;
    cfg.sites = 2;
    cfg.firstAddress = "127.0.0.2";
    // Port 0 lets the system choose a free one. Both sites share it on different addresses,
    // because the scan setting below has room for a single site port.
    cfg.port = 0;
    cfg.sharePort = true;
    cfg.udpPort = 0;
    cfg.chipSize = 0x20000;
    cfg.chunkSize = 0x8000;
    progsim::Simulator sim;
    std::string error;
    ASSERT_TRUE(sim.Start(cfg, &error)) << error;

    MesFolder mes;
    // The program reads its chip database folder from the same settings.
    const std::string pylon = fs::weakly_canonical(fs::path(BinDir()) / ".." / "Pylon").string();
    ASSERT_TRUE(mes.Make(fs::path(BinDir()) / "MultiPylon", "[Config]\nVerboseEn=0\nPylonPath=" + pylon + "\n", true,
                         "[DevScan]\nScanUSB=0\nScanNET=1\nNetBroadcastAddr=127.255.255.255\n"
                         "[OCX]\nWindowEn=0\nPrintLogEn=0\n"));
    DemoProjectSpec spec;
    DemoSpecByName("flash", spec);
    CString perr;
    const std::string project = mes.Path("flash.pyj");
    ASSERT_EQ(MakeProject(project.c_str(), spec, CString(BinDir() + "/../Pylon"), perr), 0) << perr.GetString();

    // The chosen ports are known only after the simulator has started, and the variable has to be
    // set before Run so that the server inherits it.
    EnvVar scan("MP_SIM_NETSCAN", std::to_string(sim.UdpPort()) + ":" + std::to_string(sim.Site(0).Port()));
    // The order matters: the load comes before the calls that ask about the project. The 0 in
    // result=0 turns the size check off.
    auto lines = mes.Run({"start", "handler", "load=" + project, "status=8192", "statusjson=8192",
                          "proginfojson=65536", "report=4194304", "checksum", "projinfo=65536", "checksumext=4096",
                          "result=0", "stop"});
    const std::string all = Joined(lines);
    EXPECT_EQ(Find(lines, "RET start "), "RET start 1 ") << all;
    EXPECT_EQ(Find(lines, "RET load="), "RET load=" + project + " 1 ") << all << support::ReadFile(mes.Path("stderr.txt"));
    // Only the start of the line is compared, up to the first serial number. The totals are 0
    // because no job has been run.
    EXPECT_EQ(Find(lines, "RET status=8192 ").rfind("RET status=8192 1 [{\"Total:0;Pass:0;Fail:0\"}{\"SiteSN\":\"PSIM0001\"", 0), 0u)
        << all;
    const std::string sj = Find(lines, "RET statusjson=8192 1 ");
    EXPECT_NE(sj.find("\"SiteSN\" : \"PSIM0002\""), std::string::npos) << all;
    const std::string pj = Find(lines, "RET proginfojson=65536 1 ");
    EXPECT_NE(pj.find("\"SlotInfo\""), std::string::npos) << all;
    EXPECT_NE(pj.find("\"SiteSN\" : \"PSIM0001\""), std::string::npos) << all;
    EXPECT_EQ(Find(lines, "RET report=4194304 ").rfind("RET report=4194304 1 needed=", 0), 0u) << all;
    EXPECT_EQ(Find(lines, "RET checksum ").rfind("RET checksum 1 ", 0), 0u) << all;
    EXPECT_EQ(Find(lines, "RET projinfo=65536 ").rfind("RET projinfo=65536 1 ", 0), 0u) << all;
    EXPECT_EQ(Find(lines, "RET checksumext=4096 ").rfind("RET checksumext=4096 1 ", 0), 0u) << all;
    EXPECT_EQ(Find(lines, "RET result=0 "), "RET result=0 1 OK") << all;
    EXPECT_EQ(Find(lines, "RET stop "), "RET stop 1 ") << all;
    EXPECT_FALSE(mes.ServerAlive());
}

// Production in programmer mode: the sites' status words decide, a socket
// that keeps failing is taken out on its programmer, and the stop returns
// once the worker has ended.
TEST(HostLinkEndToEnd, ProductionFromTheProgrammersStatus)
{
    progsim::SimConfig cfg;
    cfg.sites = 2;
    cfg.firstAddress = "127.0.0.2";
    cfg.port = 0;
    cfg.sharePort = true;
    cfg.udpPort = 0;
    cfg.chipSize = 0x20000;
    cfg.chunkSize = 0x8000;
    progsim::Simulator sim;
    std::string error;
    ASSERT_TRUE(sim.Start(cfg, &error)) << error;
    // Site 1 reports its chips removed for ever; site 2 has them ready and
    // its second socket fails every job.
    sim.Site(0).SetChipStatusWords({0x10000});
    sim.Site(1).SetChipStatusWords({0x100000});
    // Sockets count from 0 here but from 1 in the log, so this is the one reported as SKT[2].
    sim.Site(1).FailSocket(1);

    MesFolder mes;
    const std::string pylon = fs::weakly_canonical(fs::path(BinDir()) / ".." / "Pylon").string();
    ASSERT_TRUE(mes.Make(fs::path(BinDir()) / "MultiPylon",
                         "[Config]\nVerboseEn=0\nStopWhenFailCnt=3\nIntervalQuery=20\nPylonPath=" + pylon + "\n", true,
                         "[DevScan]\nScanUSB=0\nScanNET=1\nNetBroadcastAddr=127.255.255.255\n"
                         "[OCX]\nWindowEn=0\nPrintLogEn=0\n"));
    DemoProjectSpec spec;
    DemoSpecByName("flash", spec);
    spec.optionFlags = 0x4;   // the project's insertion mode: the programmers report the chips
    CString perr;
    const std::string project = mes.Path("flash.pyj");
    ASSERT_EQ(MakeProject(project.c_str(), spec, CString(BinDir() + "/../Pylon"), perr), 0) << perr.GetString();

    EnvVar scan("MP_SIM_NETSCAN", std::to_string(sim.UdpPort()) + ":" + std::to_string(sim.Site(0).Port()));
    // startproject returns while production goes on, so the sleep is the time in which the jobs
    // run. It must be long enough for at least three failures and a fourth pass.
    auto lines = mes.Run({"start", "load=" + project, "startproject", "sleep=6000", "stopproject", "stop"});
    const std::string all = Joined(lines);
    EXPECT_EQ(Find(lines, "RET start "), "RET start 1 ") << all;
    EXPECT_EQ(Find(lines, "RET startproject "), "RET startproject 1 ") << all;
    EXPECT_EQ(Find(lines, "RET stopproject "), "RET stopproject 1 ") << all;
    std::string log;
    for (const auto& e : fs::directory_iterator(mes.Path("log")))
        if (e.path().filename().string().rfind("meslog_", 0) == 0) log += support::ReadFile(e.path());
    const auto idle = sim.Site(0).Tally();
    // The first site's chips are never ready, so not a single job may have been started there.
    for (const auto& t : idle) EXPECT_EQ(t.pass + t.fail, 0u) << log;
    const auto busy = sim.Site(1).Tally();
    // Exactly 3, the limit in the ini file: a fourth failure would mean that the socket was still
    // in use on the programmer after it was taken out.
    EXPECT_EQ(busy[1].fail, 3u) << log;
    // More than 3 passes show that the site went on working with its first socket after the second
    // was taken out.
    EXPECT_GT(busy[0].pass, 3u) << log;
    EXPECT_NE(log.find("SKT[2] StopWhenFailCnt Reached"), std::string::npos) << log;
    EXPECT_NE(log.find("Automatic is Disable, Using Programmer for Insertion Check"), std::string::npos) << log;
    EXPECT_NE(log.find("Customer Stop Project, Quit"), std::string::npos) << log;
    EXPECT_NE(log.find("=====Project Task Worker Stop Running========"), std::string::npos) << log;
    EXPECT_FALSE(mes.ServerAlive());
}

} // namespace
