// The real program in server mode: started the way the connector starts it,
// waited for on its semaphore, driven over Ice against simulated programmers
// and ended with SIGTERM.
#include "RmtTestUtil.h"

#include "common/platform/WaitScale.h"
#include "common/CSerial.h"
#include "common/ReturnCodes.h"
#include "common/platform/AppDir.h"
#include "common/platform/IniFile.h"
#include "devlink/CDevMng.h"
#include "devlink/CPylonDev.h"
#include "progsim/ProgSim.h"
#include "project/CProjInfo.h"
#include "projmaker/DemoImage.h"
#include "projmaker/DemoProjects.h"
#include "serial/CMultiChipSN.h"
#include "serial/SerialPorts.h"
#include "site/SitePorts.h"
#include "support/DemoSimProcess.h"
#include "support/FreePorts.h"
#include "support/LogCapture.h"
#include "support/MsgBoxRecorder.h"
#include "support/ProgramFolderCopy.h"
#include "support/SNJournal.h"
#include "support/TempDir.h"

#include <Ice/Ice.h>
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <netinet/in.h>
#include <semaphore.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <thread>

extern char** environ;

using namespace rmttest;
namespace fs = std::filesystem;

namespace {

// Writes a demo project as `path`, its chip files taken from the program's
// Pylon folder: "" when written, else why not.
std::string WriteDemoProject(const DemoProjectSpec& spec, const std::string& path)
{
    const char* bin = std::getenv("MP_BIN_DIR");
    CString error;
    if (MakeProject(path.c_str(), spec, CString(std::string(bin ? bin : "../bin") + "/../Pylon"), error) == 0) return "";
    return error.GetString();
}


// The program folder of a test: the program itself (a hard link, so that
// its folder is this one), a copy of the data folder and settings of its own.
bool MakeProgramFolder(const fs::path& dir, const std::string& settings)
{
    const char* bin = std::getenv("MP_BIN_DIR");
    if (!bin) return false;
    std::error_code ec;
    fs::create_hard_link(fs::path(bin) / "MultiPylon", dir / "MultiPylon", ec);
    if (ec) fs::copy_file(fs::path(bin) / "MultiPylon", dir / "MultiPylon", ec);
    if (ec) return false;
    if (!support::CopyProgramEntry(bin, dir.string(), "data")) return false;
    fs::create_symlink(fs::path(bin) / "DataPane.so", dir / "DataPane.so", ec);
    fs::create_directory_symlink(fs::path(bin) / "sngen", dir / "sngen", ec);
    fs::create_directory(dir / "log", ec);
    fs::create_directory(dir / "buf", ec);
    std::ofstream(dir / "MultiCfg.ini") << settings;
    return true;
}

class ServerProcess {
public:
    ~ServerProcess()
    {
        if (pid > 0) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        }
    }
    bool Start(const fs::path& program, const std::vector<std::string>& args, const std::string& scan)
    {
        // Offscreen, unless a picture of the program's windows is wanted
        // (testing/screenshot_server.sh: then the display is a virtual one).
        const bool shown = std::getenv("MP_SHOT_SERVER") != nullptr;
        std::vector<std::string> env;
        for (char** e = environ; *e; ++e)
            if (std::strncmp(*e, "MP_SIM_NETSCAN=", 15) != 0 &&
                (shown || std::strncmp(*e, "QT_QPA_PLATFORM=", 16) != 0))
                env.push_back(*e);
        env.push_back("MP_SIM_NETSCAN=" + scan);
        if (!shown) env.push_back("QT_QPA_PLATFORM=offscreen");
        std::vector<char*> argv{const_cast<char*>(program.c_str())};
        for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        std::vector<char*> envp;
        for (auto& e : env) envp.push_back(e.data());
        envp.push_back(nullptr);
        // Standard error to a file of the test's, when it wants to read it.
        posix_spawn_file_actions_t actions;
        ::posix_spawn_file_actions_init(&actions);
        if (!errPath.empty())
            ::posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const bool started =
            ::posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data()) == 0;
        ::posix_spawn_file_actions_destroy(&actions);
        return started;
    }
    // The exit status, or -1 when the process is still running after ms.
    int Wait(int ms)
    {
        for (int waited = 0; waited < ms; waited += 10) {
            int status = 0;
            if (::waitpid(pid, &status, WNOHANG) == pid) {
                pid = -1;
                return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return -1;
    }
    pid_t pid = -1;
    std::string errPath;   // none: the test's own standard error
};

bool WaitSemaphore(sem_t* sem, int ms)
{
    timespec ts{};
    ::clock_gettime(CLOCK_REALTIME, &ts);
    ts.tv_sec += ms / 1000;
    ts.tv_nsec += long(ms % 1000) * 1000000L;
    if (ts.tv_nsec >= 1000000000L) {
        ts.tv_sec++;
        ts.tv_nsec -= 1000000000L;
    }
    while (::sem_timedwait(sem, &ts) != 0)
        if (errno != EINTR) return false;
    return true;
}

// Starts the program of the folder in server mode and waits for its
// semaphore; the port it listens on, or 0.
int StartServer(ServerProcess& server, const fs::path& folder, const std::string& demo, int charCode,
                const std::string& scan)
{
    const int port = support::FreePortRun(1);
    const std::string semName = "/ConnectorCtl" + std::to_string(port);
    ::sem_unlink(semName.c_str());
    sem_t* sem = ::sem_open(semName.c_str(), O_CREAT, 0644, 0);
    if (sem == SEM_FAILED) return 0;
    const bool started =
        server.Start(folder / "MultiPylon",
                     {"/Server", "Port=" + std::to_string(port), demo, "CharCode=" + std::to_string(charCode)}, scan);
    const bool ready = started && WaitSemaphore(sem, 30000 * kWaitScale);
    ::sem_close(sem);
    ::sem_unlink(semName.c_str());
    return ready ? port : 0;
}

// The program in server mode on a folder of its own, simulated sites around
// it and a client connected with its callback set up.
class ServerRun {
public:
    ~ServerRun()
    {
        if (communicator) communicator->destroy();
    }
    // sites simulated programmers of two sockets; the server's client texts
    // in character set cs.
    void Start(int sites, int cs, uint32_t chipSize = 0x1000)
    {
        m_cs = cs;
        progsim::SimConfig cfg;
        cfg.sites = sites;
        cfg.firstAddress = "127.0.0.2";
        cfg.port = 0;
        cfg.sharePort = true;
        cfg.udpPort = 0;
        cfg.sockets = 2;
        cfg.chipSize = chipSize;
        cfg.chunkSize = std::min<uint32_t>(chipSize, 0x8000);
        std::string error;
        ASSERT_TRUE(sim.Start(cfg, &error)) << error;
    }
    // The program started, with its main window shown or not, scanning the
    // simulator of Start or the one scan names ("<udp port>:<tcp port>").
    void Launch(int windowEn = 0, std::string scan = "")
    {
        if (scan.empty()) scan = std::to_string(sim.UdpPort()) + ":" + std::to_string(sim.Site(0).Port());
        const fs::path folder(dir.path);
        ASSERT_TRUE(MakeProgramFolder(folder, "[Log]\nLogPath=" + (folder / "log").string() + "\n"
                                              "[Buffer]\nBuffPath=" + buffPath.value_or((folder / "buf").string()) +
                                              "\n[DevScan]\nScanUSB=0\nScanNET=1\nNetBroadcastAddr=127.255.255.255\n"
                                              "[OCX]\nWindowEn=" + std::to_string(windowEn) + "\n"));
        m_scan = scan;
        ASSERT_NO_FATAL_FAILURE(Relaunch());
    }
    // The program of the folder Launch made started (again, once it ended)
    // and a client connected to it with its callback set up.
    void Relaunch()
    {
        const int port = StartServer(server, Folder(), "Demo=0", m_cs, m_scan);
        ASSERT_GT(port, 0) << "the server did not signal its semaphore";

        if (communicator) communicator->destroy();
        recorder->Clear();
        communicator = MakeCommunicator();
        auto adapterIce = communicator->createObjectAdapterWithEndpoints("MultiPylonClientAdapter", "tcp -h 127.0.0.1 -p 0");
        auto clientPrx = Ice::uncheckedCast<RemotePylon::ClientPrx>(
            adapterIce->add(recorder, Ice::stringToIdentity("MultiPylonClient")));
        adapterIce->activate();
        serverPrx = Ice::uncheckedCast<RemotePylon::ServerPrx>(
            communicator->stringToProxy("MultiPylonServer:tcp -h 127.0.0.1 -p " + std::to_string(port)));
        ASSERT_EQ(serverPrx->SetupCallback(clientPrx), 0);
    }
    RemotePylon::CmdResult Do(const std::string& name, const std::vector<uint8_t>& req = {})
    {
        return serverPrx->ServerDoCmd(name, Request(req));
    }
    std::vector<uint8_t> S(const std::string& t) const { return Str(m_cs, t); }
    // The client's character set, for a run whose sites are not of Start.
    void SetCharSet(int cs) { m_cs = cs; }
    // An Output line of the client containing the text (within ms).
    bool Told(const std::string& text, int ms = 0)
    {
        for (int waited = 0;; waited += 20) {
            for (const std::string& line : recorder->OutputTexts(m_cs))
                if (line.find(text) != std::string::npos) return true;
            if (waited >= ms) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }
    // The program of another run's folder started beside that run's, with
    // its scan and character set: two programs on one program folder.
    void LaunchBeside(const ServerRun& other)
    {
        m_folder = other.Folder();
        m_scan = other.m_scan;
        m_cs = other.m_cs;
        ASSERT_NO_FATAL_FAILURE(Relaunch());
    }
    fs::path Folder() const { return m_folder.empty() ? fs::path(dir.path) : m_folder; }
    // SIGTERM, and the program's exit status.
    int Stop()
    {
        communicator->destroy();
        communicator = nullptr;
        return Terminate(20000);
    }
    // SIGTERM with the clients still there, and the program's exit status
    // (-1 when it still runs after ms).
    int Terminate(int ms)
    {
        if (::kill(server.pid, SIGTERM) != 0) return -1;
        return server.Wait(ms);
    }
    // A client of its own, beside the test's: a proxy of the same server
    // in the communicator given.
    std::shared_ptr<RemotePylon::ServerPrx> OtherClient(const Ice::CommunicatorPtr& other) const
    {
        return Ice::uncheckedCast<RemotePylon::ServerPrx>(other->stringToProxy(communicator->proxyToString(serverPrx)));
    }

    progsim::Simulator sim;
    support::TempDir dir{"rmtserver"};
    // The settings' buffer folder, when not the program folder's "buf".
    std::optional<std::string> buffPath;
    ServerProcess server;
    Ice::CommunicatorPtr communicator;
    std::shared_ptr<RecordingClient> recorder = std::make_shared<RecordingClient>();
    std::shared_ptr<RemotePylon::ServerPrx> serverPrx;

private:
    int m_cs = 0;
    std::string m_scan;
    fs::path m_folder;   // another run's, for a program beside it
};

} // namespace

TEST(ServerEndToEnd, HeadlessServerAgainstSimulatedSites)
{
    ServerRun run;
    ASSERT_NO_FATAL_FAILURE(run.Start(2, 2));
    progsim::SimAdapter adapter;
    adapter.serial = 0x42;
    adapter.current = 9;
    adapter.limit = 100;
    run.sim.Site(0).SetAdapter(0, adapter);
    adapter.serial = 0x1234;
    adapter.current = 0;
    adapter.limit = 100000;
    run.sim.Site(0).SetAdapter(1, adapter);
    ASSERT_NO_FATAL_FAILURE(run.Launch());
    auto Do = [&](const std::string& name, const std::vector<uint8_t>& req = {}) { return run.Do(name, req); };
    auto S = [&](const std::string& t) { return run.S(t); };
    auto& recorder = run.recorder;

    auto r = Do("GetVersion");
    EXPECT_EQ(r.retCode, 0);
    EXPECT_EQ(r.data, (std::vector<uint8_t>{0x24, 0, 0, 0}));

    r = Do("SiteScanAndConnect");
    EXPECT_EQ(r.retCode, 2);
    EXPECT_EQ(r.data, Cat({S("PSIM0001"), S("ZT4700"), S("Sim01"), S("PSIM0002"), S("ZT4700"), S("Sim02")}));

    EXPECT_EQ(Do("GetAdapterEn", S("PSIM0001")).data, U32(0xFF));
    EXPECT_EQ(Do("SetAdapterEn", Cat({S("PSIM0001"), U32(0x02)})).retCode, 0);
    EXPECT_EQ(Do("GetAdapterEn", S("PSIM0001")).data, U32(0x02));
    EXPECT_EQ(Do("SetSN", Cat({S("PSIM0001"), {1, 2}})).retCode, -38);
    EXPECT_EQ(Do("EnableSN", Cat({S("PSIM0001"), U32(1)})).retCode, 0);
    EXPECT_EQ(Do("SetSN", Cat({S("PSIM0001"), std::vector<uint8_t>(64, 0x31)})).retCode, 0);
    r = Do("QueryStatus", S("PSIM0002"));
    EXPECT_EQ(r.retCode, 0);
    EXPECT_EQ(r.dataSize, 4);
    r = Do("GetErrCode", S("PSIM0002"));
    EXPECT_EQ(r.retCode, 0);
    EXPECT_EQ(r.data.size(), 4u + 4u * r.data[0]);
    r = Do("GetSktCounter", S("PSIM0001"));
    EXPECT_EQ(r.retCode, 0);
    EXPECT_EQ(r.data, Cat({U32(2), U32(9), U32(100), U32(0), U32(100000)}));
    r = Do("GetSktInfoExt", S("PSIM0001"));
    EXPECT_EQ(r.retCode, 0);
    const std::string json =
        "{\n   \"AdapterCnt\" : 2,\n   \"SktInfo\" : [\n      {\n         \"CurrentCnt\" : 9,\n"
        "         \"FailCnt\" : 0,\n         \"ID\" : \"0000000000000042\",\n         \"Index\" : 1,\n"
        "         \"LimitedCnt\" : 100\n      },\n      {\n         \"CurrentCnt\" : 0,\n         \"FailCnt\" : 0,\n"
        "         \"ID\" : \"0000000000001234\",\n         \"Index\" : 2,\n         \"LimitedCnt\" : 100000\n      }\n"
        "   ]\n}\n";
    EXPECT_EQ(std::string(r.data.begin(), r.data.end()), json + '\0');

    recorder->Clear();
    r = Do("queryStatus");
    EXPECT_EQ(r.retCode, -1);
    // The Output line (UTF-16 here): level 2, "ALL", the text.
    const auto outputs = recorder->Named("Output");
    ASSERT_FALSE(outputs.empty());
    EXPECT_EQ(outputs.back().data, Cat({{2}, S("ALL"), S("Server Not Support Command=\"queryStatus\" yet")}));

    EXPECT_EQ(Do("SiteDisconnect", Cat({{2}, S("PSIM0001"), S("PSIM0002")})).retCode, 0);
    EXPECT_EQ(Do("GetAdapterEn", S("PSIM0001")).retCode, -38);
    EXPECT_EQ(run.Stop(), 0);
}

// The sites a client names, in its order: the first alias not found ends the
// walk with -38 and no data, and what was connected before it stays.
TEST(ServerEndToEnd, SitesConnectedByAlias)
{
    ServerRun run;
    ASSERT_NO_FATAL_FAILURE(run.Start(2, 1));
    ASSERT_NO_FATAL_FAILURE(run.Launch());
    auto r = run.Do("SiteScanAndConnect", run.S("Sim01"));
    EXPECT_EQ(r.retCode, 1);
    EXPECT_EQ(r.data, Cat({run.S("PSIM0001"), run.S("ZT4700"), run.S("Sim01")}));

    run.recorder->Clear();
    r = run.Do("SiteScanAndConnect", Cat({run.S("Sim02"), run.S("absent")}));
    EXPECT_EQ(r.retCode, -38);
    EXPECT_EQ(r.dataSize, 0);
    EXPECT_TRUE(r.data.empty());
    EXPECT_TRUE(run.Told("Can't find the site=absent, please check the site is connected"));
    EXPECT_TRUE(run.Told("SiteAlias=Sim02 are connected automatically"));
    // Sim02 stays: both sites answer as connected.
    EXPECT_EQ(run.Do("GetAdapterEn", run.S("PSIM0002")).retCode, 0);

    run.recorder->Clear();
    r = run.Do("SiteScanAndConnect", run.S("absent"));
    EXPECT_EQ(r.retCode, -38);
    EXPECT_TRUE(run.Told("No sites are connected automatically, please check whether the device is connected"));
    r = run.Do("SiteScanAndConnect", Cat({run.S("Sim01"), run.S("Sim02")}));
    EXPECT_EQ(r.retCode, 2);
    EXPECT_EQ(run.Stop(), 0);
}

// With the main window shown, a remote job reaches the site panels of its
// operation window: they say its start, result and end and count it.
TEST(ServerEndToEnd, RemoteJobsShowOnTheSitePanels)
{
    ServerRun run;
    ASSERT_NO_FATAL_FAILURE(run.Start(2, 0, 0x20000));
    run.sim.Site(1).FailSocket(1, 0x2074);
    ASSERT_NO_FATAL_FAILURE(run.Launch(1));
    DemoProjectSpec spec;
    DemoSpecByName("flash", spec);
    const std::string project = run.dir.str() + "/flash.pyj";
    ASSERT_EQ(WriteDemoProject(spec, project), "");

    EXPECT_EQ(run.Do("SiteScanAndConnect").retCode, 2);
    EXPECT_EQ(run.Do("LoadProject", run.S(project)).retCode, 0);
    ASSERT_TRUE(run.recorder->WaitFor("SetLoadResult", 60000));
    ASSERT_EQ(run.Do("InitSiteEnv").retCode, 0);
    ASSERT_TRUE(run.recorder->WaitFor("SetInitResult", 60000));
    for (const char* sn : {"PSIM0001", "PSIM0002"})
        EXPECT_EQ(run.Do("DoJob", Cat({run.S(sn), run.S("Program")})).retCode, 0);
    for (int i = 0; i < 3000 && run.recorder->Named("SetJobResultExt_Json").size() < 2; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ASSERT_EQ(run.recorder->Named("SetJobResultExt_Json").size(), 2u);
    for (const char* line : {"[Site:Sim01]Start Program", "[Site:Sim01]Program pass", "[Site:Sim01]End Program",
                             "[Site:Sim01] PassCnt:    2, FailCnt:    0", "[Site:Sim02]Start Program",
                             "[Site:Sim02]End Program", "[Site:Sim02] PassCnt:    1, FailCnt:    1"})
        EXPECT_TRUE(run.Told(line, 10000)) << line;
    if (const char* shot = std::getenv("MP_SHOT_SERVER")) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1500));
        const std::string command = "import -window root '" + std::string(shot) + "'";
        EXPECT_EQ(std::system(command.c_str()), 0);
    }
    EXPECT_EQ(run.Stop(), 0);
}

// What a remote job reported of one site: SetJobResultExt's site, command,
// socket count, the job's result bits (two per socket: 2 passed, 3 failed),
// and the site's pass and fail counts.
struct JobResult {
    std::string site, command;
    uint32_t sockets = 0, bits = 0, pass = 0, fail = 0;
};

std::vector<JobResult> JobResults(RecordingClient& client)
{
    std::vector<JobResult> out;
    for (const Call& c : client.Named("SetJobResultExt")) {
        CSerial in(c.data.data(), uint32_t(c.data.size()));
        in.SetCharSet(1);
        CString site, command;
        JobResult r;
        in >> site >> command >> r.sockets >> r.bits >> r.pass >> r.fail;
        r.site = site.str();
        r.command = command.str();
        out.push_back(r);
    }
    return out;
}

// Downloads the loaded project to every site of the demo simulator.
void InitEverySite(ServerRun& run)
{
    run.recorder->Clear();
    ASSERT_EQ(run.Do("InitSiteEnv").retCode, 0);
    ASSERT_TRUE(run.recorder->WaitFor("SetInitResult", 120000 * kWaitScale));
    const std::vector<uint8_t> init = run.recorder->Named("SetInitResult").front().data;
    ASSERT_FALSE(init.empty());
    EXPECT_EQ(init[0], support::DemoSimProcess::kSites);
    // Every site: its serial number and 0 (downloaded).
    EXPECT_EQ(std::count(init.begin(), init.end(), 0xFF), 0);
}

// Loads the project on every connected site and downloads it to them.
void LoadAndInit(ServerRun& run, const std::string& project)
{
    run.recorder->Clear();
    ASSERT_EQ(run.Do("LoadProject", run.S(project)).retCode, 0);
    ASSERT_TRUE(run.recorder->WaitFor("SetLoadResult", 60000 * kWaitScale));
    EXPECT_EQ(run.recorder->Named("SetLoadResult").front().data, Cat({run.S("ALL"), U32(0)}));
    EXPECT_FALSE(run.Told("Buffer Information Can't Find"));
    ASSERT_NO_FATAL_FAILURE(InitEverySite(run));
}

// Starts the job on every site of the demo simulator; what each reported.
std::vector<JobResult> RunOnEverySite(ServerRun& run, const char* op)
{
    run.recorder->Clear();
    for (int i = 1; i <= support::DemoSimProcess::kSites; ++i) {
        const std::string sn = "PSIM000" + std::to_string(i);
        EXPECT_EQ(run.Do("DoJob", Cat({run.S(sn), run.S(op)})).retCode, 0) << sn;
    }
    for (int waited = 0; waited < 300000 * kWaitScale && JobResults(*run.recorder).size() < 4; waited += 20)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    return JobResults(*run.recorder);
}

// The demo as a new user meets it: the simulated programmer started as
// ./run.sh starts it, the demo flash project as the Project button offers
// it, Program then Verify on every socket of the four sites. Each site knows
// its 16 MiB flash from the project, and the jobs take a programmer's time
// with their progress climbing. The flash project last goes onto the chips
// the serial-number project wrote: its Program's sequence erases them.
TEST(ServerEndToEnd, DemoProjectsPassOnEverySocketOfTheDemoSimulator)
{
    support::DemoSimProcess demo;
    ASSERT_TRUE(demo.Start()) << "progsim did not start";
    ServerRun run;
    run.SetCharSet(1);
    ASSERT_NO_FATAL_FAILURE(run.Launch(0, demo.Scan()));
    ASSERT_EQ(run.Do("SiteScanAndConnect").retCode, support::DemoSimProcess::kSites);
    for (const char* name : {"flash", "snlegacy", "flash"}) {
        SCOPED_TRACE(name);
        DemoProjectSpec spec;
        ASSERT_TRUE(DemoSpecByName(name, spec));
        const std::string project = run.dir.str() + "/" + name + ".pyj";
        ASSERT_EQ(WriteDemoProject(spec, project), "");
        ASSERT_NO_FATAL_FAILURE(LoadAndInit(run, project));

        for (const char* op : {"Program", "Verify"}) {
            SCOPED_TRACE(op);
            const auto start = std::chrono::steady_clock::now();
            const std::vector<JobResult> results = RunOnEverySite(run, op);
            const auto took = std::chrono::steady_clock::now() - start;
            ASSERT_EQ(results.size(), 4u);
            for (const JobResult& r : results) {
                EXPECT_EQ(r.command, op) << r.site;
                EXPECT_EQ(r.sockets, 8u) << r.site;
                EXPECT_EQ(r.pass, 8u) << r.site;
                EXPECT_EQ(r.fail, 0u) << r.site;
            }
            // A flash job takes a programmer's time (at least the paced
            // time of a Verify of 16 MiB: about a second) ...
            EXPECT_GE(took, std::chrono::milliseconds(900));
            // ... and each site's progress passes through values between
            // its start and its end.
            std::map<std::string, int> between;
            std::set<uint32_t> totals;
            for (const Call& c : run.recorder->Named("SetProgress")) {
                CSerial in(c.data.data(), uint32_t(c.data.size()));
                in.SetCharSet(1);
                CString site;
                uint32_t current = 0, total = 0;
                in >> site >> current >> total;
                totals.insert(total);
                if (current > 0 && current < total) ++between[site.str()];
            }
            // The whole 16 MiB chip, in steps.
            EXPECT_EQ(totals, std::set<uint32_t>{16u << 20});
            EXPECT_EQ(between.size(), 4u);
            for (const auto& [site, count] : between) EXPECT_GE(count, 10) << site;
            // The project with a serial-number record gives each chip a
            // number of its own when programmed, from the generator its
            // record was turned into; Verify takes none.
            std::set<std::string> numbers;
            for (const std::string& line : run.recorder->OutputTexts(1)) {
                const size_t at = line.find("SN Index=");
                if (at != std::string::npos && line.find(" is fetched", at) != std::string::npos)
                    numbers.insert(line.substr(at, line.find(" is fetched", at) - at));
            }
            const bool numbered = std::string(name) == "snlegacy" && std::string(op) == "Program";
            EXPECT_EQ(numbers.size(), numbered ? 32u : 0u);
        }
        // Eight sockets of a 16 MiB chip on four sites are not held whole:
        // the simulator keeps what the chips hold. A sanitizer's runtime
        // holds freed memory back and keeps shadow memory of its own, so
        // the bound is a plain build's.
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
        EXPECT_LT(demo.ResidentKiB(), 128 * 1024);
#endif
    }
    EXPECT_EQ(run.Stop(), 0);
    EXPECT_EQ(demo.Stop(), 0);
}

// The first sites of the demo simulator run op; every socket of each
// passes.
void PassesOnEverySocket(ServerRun& run, const char* op, int sites = support::DemoSimProcess::kSites)
{
    SCOPED_TRACE(op);
    run.recorder->Clear();
    for (int i = 1; i <= sites; ++i) {
        const std::string sn = "PSIM000" + std::to_string(i);
        EXPECT_EQ(run.Do("DoJob", Cat({run.S(sn), run.S(op)})).retCode, 0) << sn;
    }
    for (int waited = 0; waited < 300000 * kWaitScale && JobResults(*run.recorder).size() < size_t(sites);
         waited += 20)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    const std::vector<JobResult> results = JobResults(*run.recorder);
    ASSERT_EQ(results.size(), size_t(sites));
    for (const JobResult& r : results) {
        EXPECT_EQ(r.command, op) << r.site;
        EXPECT_EQ(r.sockets, 8u) << r.site;
        EXPECT_EQ(r.pass, 8u) << r.site;
        EXPECT_EQ(r.fail, 0u) << r.site;
    }
}

// A creation job of the server: its request, then the result it reported
// with SetCreateProjResult ("ALL", result); 1 when none came.
int RunCreation(ServerRun& run, const char* command, const std::vector<uint8_t>& request)
{
    run.recorder->Clear();
    const int accepted = run.Do(command, request).retCode;
    if (accepted != 0) return accepted;
    if (!run.recorder->WaitFor("SetCreateProjResult", 120000 * kWaitScale)) return 1;
    const std::vector<uint8_t> data = run.recorder->Named("SetCreateProjResult").front().data;
    CSerial in(data.data(), uint32_t(data.size()));
    in.SetCharSet(1);
    CString all;
    uint32_t result = 1;
    in >> all >> result;
    EXPECT_EQ(all, "ALL");
    return int32_t(result);
}

// The program's folder of a creation test, as the build ships it: the
// shipped libraries, the data folder, the host-link settings with the
// programmer model devType (the shipped one when empty) and a data file
// of 4 KiB for the projects (its path).
std::string ShippedCreationFolder(ServerRun& run, const std::string& bin, std::string devType)
{
    const fs::path folder(run.dir.path);
    if (devType.empty()) devType = IniGetString(CString(bin + "/mes/HostLink.ini"), "Config", "DevType").str();
    EXPECT_FALSE(devType.empty()) << "the build ships no demo host-link settings";
    fs::create_directories(folder / "mes");
    std::ofstream(folder / "mes/HostLink.ini")
        << "[Config]\nDevType=" << devType << "\nPylonPath=" << bin << "/../Pylon\n";
    std::error_code ec;
    for (const char* lib : {"FormatDeck.so", "DrvShared.so", "MmcBuilder.so"})
        fs::create_symlink(fs::path(bin) / lib, folder / lib, ec);
    const std::string data = (folder / "data.bin").string();
    std::string bytes(4096, '\0');
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = char(i * 7 + 3);
    std::ofstream(data, std::ios::binary) << bytes;
    return data;
}

// Loads the project and downloads it to the sites connected (count).
void LoadCreated(ServerRun& run, const std::string& project, int sites)
{
    run.recorder->Clear();
    ASSERT_EQ(run.Do("LoadProject", run.S(project)).retCode, 0);
    ASSERT_TRUE(run.recorder->WaitFor("SetLoadResult", 60000 * kWaitScale));
    EXPECT_EQ(run.recorder->Named("SetLoadResult").front().data, Cat({run.S("ALL"), U32(0)}));
    ASSERT_EQ(run.Do("InitSiteEnv").retCode, 0);
    ASSERT_TRUE(run.recorder->WaitFor("SetInitResult", 120000 * kWaitScale));
    const std::vector<uint8_t> init = run.recorder->Named("SetInitResult").front().data;
    ASSERT_FALSE(init.empty());
    EXPECT_EQ(init[0], sites);
    EXPECT_EQ(std::count(init.begin(), init.end(), 0xFF), 0);
}

// Projects made remotely as a client makes them, from what the build ships
// (the demo chip databases, the chips' programmer files, driver data and
// checksum plug-ins, the programmer model of the demo host-link settings):
// one for each flash, EEPROM and MCU demo chip of the simulator's family,
// and one from a template of the flash chip. Each loads and passes Program
// and Verify on every socket of the simulator as ./run.sh starts it.
TEST(ServerEndToEnd, RemotelyCreatedDemoProjectsPassOnEverySocketOfTheDemoSimulator)
{
    const char* binEnv = std::getenv("MP_BIN_DIR");
    ASSERT_NE(binEnv, nullptr);
    const std::string bin = binEnv;
    const std::string pylon = bin + "/../Pylon";
    support::DemoSimProcess demo;
    ASSERT_TRUE(demo.Start()) << "progsim did not start";
    ServerRun run;
    run.SetCharSet(1);
    const std::string data = ShippedCreationFolder(run, bin, "");
    const fs::path folder(run.dir.path);
    const std::string flashTemplate = (folder / "flash.pjt").string();
    {
        DemoTemplateSpec spec;
        DemoSpecByName("flash", spec.project);
        std::ifstream plugin(pylon + "/bin/spinor_zt.chk", std::ios::binary);
        spec.checksumPlugin.assign(std::istreambuf_iterator<char>(plugin), {});
        CString error;
        ASSERT_EQ(MakeTemplate(flashTemplate.c_str(), spec, CString(pylon), error), 0) << error.GetString();
    }
    auto project = [&](const char* name) { return (folder / (std::string(name) + ".pyj")).string(); };
    auto create = [&](const char* name, const char* chip, const std::string& target) {
        return Cat({run.S(project(name)), run.S(chip), run.S(target), U32(1), U32(3)});
    };
    ASSERT_NO_FATAL_FAILURE(run.Launch(0, demo.Scan()));
    ASSERT_EQ(run.Do("SiteScanAndConnect").retCode, support::DemoSimProcess::kSites);
    const std::string templateParam = R"({"TemplatePath":")" + flashTemplate +
                                      R"(","ImportFile":[{"File":[{"Property":"FilePath","Value":")" + data +
                                      R"("},{"Property":"FileFormat","Value":"Binary"}]}]})";
    const struct {
        const char* name;
        const char* command;
        std::vector<uint8_t> request;
    } creations[] = {
        {"flash", "CreateProject", create("flash", "{W25Q128JVSIQ}{ADP-8X-SOP8-208}", data)},
        {"eeprom", "CreateProject", create("eeprom", "{AT24C02C}{ADP-8X-SOP8-150}", "")},
        {"mcu", "CreateProject", create("mcu", "{STM32F103C8T6}{ADP-8X-LQFP48}", data)},
        {"template", "CreateProjectByTemplate", Cat({run.S(project("template")), run.S(templateParam)})},
    };
    for (const auto& c : creations) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(RunCreation(run, c.command, c.request), 0);
        ASSERT_NO_FATAL_FAILURE(LoadCreated(run, project(c.name), support::DemoSimProcess::kSites));
        for (const char* op : {"Program", "Verify"}) ASSERT_NO_FATAL_FAILURE(PassesOnEverySocket(run, op));
    }
    EXPECT_EQ(run.Stop(), 0);
    EXPECT_EQ(demo.Stop(), 0);
}

// The eMMC demo chip made remotely on the eMMC programmers of the demo
// ("./run.sh --emmc", its four sites connected, the host-link model set to
// theirs, the eMMC settings ./run.sh writes): the site they name makes the
// master card from the data file, the project made from it goes down to
// every site, and passes Program and Verify on every socket of the site that
// holds its card.
TEST(ServerEndToEnd, ARemotelyCreatedEmmcProjectPassesOnTheSiteThatMadeItsCard)
{
    const char* binEnv = std::getenv("MP_BIN_DIR");
    ASSERT_NE(binEnv, nullptr);
    DemoProjectSpec emmc;
    ASSERT_TRUE(DemoSpecByName("emmc", emmc));
    ServerRun run;
    std::string why;
    const std::string card = WriteDemoCard(run.dir.str(), why);
    ASSERT_FALSE(card.empty()) << why;
    support::DemoSimProcess demo;
    ASSERT_TRUE(demo.Start({"--model", emmc.model.str(), "--master-card", card})) << "progsim did not start";
    run.SetCharSet(1);
    const std::string data = ShippedCreationFolder(run, binEnv, emmc.model.str());
    fs::create_directories(run.dir.path / "data");
    fs::copy_file(MP_DEMO_SETTINGS "/data/eMMCCfg.ini", run.dir.path / "data/eMMCCfg.ini");
    const std::string project = run.dir.str() + "/emmc.pyj";
    ASSERT_NO_FATAL_FAILURE(run.Launch(0, demo.Scan()));
    ASSERT_EQ(run.Do("SiteScanAndConnect").retCode, support::DemoSimProcess::kSites);
    ASSERT_EQ(RunCreation(run, "CreateProject",
                          Cat({run.S(project), run.S("{KLMAG1JETD-B041}{ADP-8X-BGA153-eMMC}"), run.S(data), U32(1),
                               U32(3)})),
              0);
    ASSERT_NO_FATAL_FAILURE(LoadCreated(run, project, support::DemoSimProcess::kSites));
    for (const char* op : {"Program", "Verify"}) ASSERT_NO_FATAL_FAILURE(PassesOnEverySocket(run, op, 1));
    EXPECT_EQ(run.Stop(), 0);
    EXPECT_EQ(demo.Stop(), 0);
}

// The eMMC demo on eMMC programmers: the simulator started as
// "./run.sh --emmc" starts it, four sites of the gang-C model (the one that
// is sent a project's eMMC options) whose master card holds what the demo
// card's image was made from, and the demo eMMC project. Its files go onto
// the cards of all 32 sockets: Program then Verify pass, Blank Check finds
// the cards written, Erase empties them, and a card that no longer holds
// what was written fails Verify alone.
TEST(ServerEndToEnd, EmmcDemoWritesTheCardsOfEveryEmmcProgrammer)
{
    ServerRun run;
    DemoProjectSpec spec;
    ASSERT_TRUE(DemoSpecByName("emmc", spec));
    const std::string project = run.dir.str() + "/emmc.pyj";
    ASSERT_EQ(WriteDemoProject(spec, project), "");
    support::DemoSimProcess demo;
    ASSERT_TRUE(demo.Start({"--model", spec.model.str(), "--master-card", run.dir.str() + "/demo.emimg"}))
        << "progsim did not start";
    run.SetCharSet(1);
    ASSERT_NO_FATAL_FAILURE(run.Launch(0, demo.Scan()));
    ASSERT_EQ(run.Do("SiteScanAndConnect").retCode, support::DemoSimProcess::kSites);
    ASSERT_NO_FATAL_FAILURE(LoadAndInit(run, project));

    const struct Step {
        const char* op;
        uint32_t pass;       // sockets of each site that pass
        const char* alter;   // the site whose socket 3 loses a byte before the step
    } steps[] = {
        {"Program", 8, nullptr},   {"Verify", 8, nullptr}, {"BlankCheck", 0, nullptr}, {"Erase", 8, nullptr},
        {"BlankCheck", 8, nullptr}, {"Program", 8, nullptr}, {"Verify", 7, "PSIM0002"},
    };
    // A site's counts of an operation add up over its jobs.
    std::map<std::string, std::pair<uint32_t, uint32_t>> counts;   // site and operation: pass, fail
    for (const Step& step : steps) {
        SCOPED_TRACE(step.op);
        if (step.alter) {
            // The byte at 2 MiB + 7 of USER: system.img's eighth byte.
            std::vector<uint8_t> where = {2, 0};
            for (int i = 0; i < 8; ++i) where.push_back(uint8_t(((2ull << 20) + 7) >> (8 * i)));
            EXPECT_EQ(run.Do("DoCustom", Cat({run.S(step.alter), U32(progsim::SimSite::kTagAlterCard),
                                              U32(uint32_t(where.size())), where}))
                          .retCode,
                      0);
        }
        const std::vector<JobResult> results = RunOnEverySite(run, step.op);
        ASSERT_EQ(results.size(), 4u);
        for (const JobResult& r : results) {
            // Only the site whose card was altered has a failing socket.
            const uint32_t pass = step.alter && r.site != step.alter ? 8 : step.pass;
            auto& [passed, failed] = counts[r.site + step.op];
            passed += pass;
            failed += 8 - pass;
            EXPECT_EQ(r.sockets, 8u) << r.site;
            EXPECT_EQ(r.pass, passed) << r.site;
            EXPECT_EQ(r.fail, failed) << r.site;
        }
    }
    EXPECT_EQ(run.Stop(), 0);
    EXPECT_EQ(demo.Stop(), 0);
}

// Seconds since start.
double SecondsSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

constexpr double kExchangeSeconds = kExchangeTimeoutMs / 1000.0;
// One exchange time-out and what the server and Ice add around it, well
// below a second time-out: a wait that took two would pass a bound of two
// (its first time-out may have begun before the test's clock). The margin
// grows with the build's wait scale, as the program starts and ends
// several times slower under a sanitizer, yet stays under the second.
constexpr double kOneTimeOutAtMost = std::min(1.0 + 0.5 * kWaitScale, 1.8) * kExchangeSeconds;

// A programmer that trickles its answers, a byte every 2 s, holds a remote
// command for one exchange time-out, not for the whole answer: the command
// fails then; another client's command, served after it, is answered
// within that time too; and SIGTERM ends the program within about one
// time-out, though a second trickling programmer is still to be released.
TEST(ServerEndToEnd, ATricklingProgrammerHoldsTheServerForOneTimeOutAtMost)
{
    ServerRun run;
    ASSERT_NO_FATAL_FAILURE(run.Start(2, 1));
    ASSERT_NO_FATAL_FAILURE(run.Launch());
    ASSERT_EQ(run.Do("SiteScanAndConnect").retCode, 2);
    for (size_t i = 0; i < 2; ++i) run.sim.Site(i).SetTrickle(2000);
    run.sim.Site(0).ClearRecords();

    const auto start = std::chrono::steady_clock::now();
    RemotePylon::CmdResult query{};
    double queryEnded = 0;
    query.retCode = 1;
    std::thread first([&] {
        try {
            query = run.Do("QueryStatus", run.S("PSIM0001"));
        } catch (const Ice::Exception&) {
            // left at 1: the check below fails
        }
        queryEnded = SecondsSince(start);
    });
    const bool asked = run.sim.Site(0).WaitCommands(1, 10000);
    Ice::CommunicatorPtr other = MakeCommunicator();
    RemotePylon::CmdResult version{};
    version.retCode = 1;
    try {
        version = run.OtherClient(other)->ServerDoCmd("GetVersion", Request({}));
    } catch (const Ice::Exception& e) {
        ADD_FAILURE() << e.what();
    }
    const double versionAnswered = SecondsSince(start);
    other->destroy();
    first.join();
    EXPECT_TRUE(asked);
    EXPECT_EQ(query.retCode, -38);
    EXPECT_LT(queryEnded, kOneTimeOutAtMost);
    EXPECT_EQ(version.retCode, 0);
    EXPECT_LT(versionAnswered, kOneTimeOutAtMost);

    const auto stopping = std::chrono::steady_clock::now();
    EXPECT_EQ(run.Terminate(60000), 0);
    const double stopped = SecondsSince(stopping);
    EXPECT_LT(stopped, kOneTimeOutAtMost);
    ::testing::Test::RecordProperty("QueryStatusEndedMs", int(queryEnded * 1000));
    ::testing::Test::RecordProperty("GetVersionAnsweredMs", int(versionAnswered * 1000));
    ::testing::Test::RecordProperty("SigtermEndedMs", int(stopped * 1000));
}

// The end of the program is bounded as a whole: with several programmers
// that never answer and a command waiting for a trickling one, SIGTERM ends
// the program within about one exchange time-out, not one per programmer.
TEST(ServerEndToEnd, SigtermWithBrokenProgrammersEndsWithinOneTimeOut)
{
    ServerRun run;
    ASSERT_NO_FATAL_FAILURE(run.Start(5, 1));
    ASSERT_NO_FATAL_FAILURE(run.Launch());
    ASSERT_EQ(run.Do("SiteScanAndConnect").retCode, 5);
    run.sim.Site(0).SetTrickle(2000);
    for (size_t i = 1; i < 5; ++i) run.sim.Site(i).SetSilent(true);
    run.sim.Site(0).ClearRecords();

    Ice::CommunicatorPtr other = MakeCommunicator();
    const auto prx = run.OtherClient(other);
    std::thread waiting([prx] {
        try {
            prx->ServerDoCmd("QueryStatus", Request(Str(1, "PSIM0001")));
        } catch (const Ice::Exception&) {
            // the program may end before it answers
        }
    });
    const bool asked = run.sim.Site(0).WaitCommands(1, 10000);
    const auto stopping = std::chrono::steady_clock::now();
    const int status = run.Terminate(60000);
    const double stopped = SecondsSince(stopping);
    waiting.join();
    other->destroy();
    EXPECT_TRUE(asked);
    EXPECT_EQ(status, 0);
    // One time-out and a margin: an end that waited for the running command
    // before the releases began would take two.
    EXPECT_LT(stopped, kOneTimeOutAtMost);
    ::testing::Test::RecordProperty("SigtermEndedMs", int(stopped * 1000));
}

// Without a window, what the operator would read in a box goes to standard
// error: settings that stopped at an empty buffer folder, named at start (in
// the run log too), and a buffer folder that takes no file, named with the
// system's reason when a project load fails on it.
TEST(ServerEndToEnd, SettingsAndBufferFolderProblemsAreSaidOnStandardError)
{
    // Tests run as root, where permission bits refuse no file: sysfs takes no
    // file whoever asks (EACCES, or EROFS where it is mounted read-only).
    const std::string sysfs = "/sys/kernel";
    std::string sysfsReason;
    if (int fd = ::open((sysfs + "/pylon-probe").c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600); fd >= 0) {
        ::close(fd);
        ::unlink((sysfs + "/pylon-probe").c_str());
    } else {
        sysfsReason = std::strerror(errno);
    }
    ASSERT_FALSE(sysfsReason.empty()) << sysfs << " takes files here";
    auto readAll = [](const fs::path& path) {
        std::ifstream in(path);
        return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    };

    {
        SCOPED_TRACE("empty buffer folder");
        ServerRun run;
        ASSERT_NO_FATAL_FAILURE(run.Start(1, 0));
        run.buffPath = "";
        run.server.errPath = run.dir.str() + "/stderr.txt";
        ASSERT_NO_FATAL_FAILURE(run.Launch());
        const std::string note = "[Buffer] BuffPath is empty in " + fs::canonical(run.dir.path).string() +
                                 "/MultiCfg.ini, so the settings after it were not read and have their defaults; "
                                 "set it under Settings > Log & Buffer";
        EXPECT_NE(readAll(run.server.errPath).find(note + "\n"), std::string::npos) << readAll(run.server.errPath);
        // The run log writes its spaces as "&nbsp".
        std::string runLogs;
        for (const auto& e : fs::recursive_directory_iterator(run.dir.path / "log"))
            if (e.path().extension() == ".html") runLogs += readAll(e.path());
        for (size_t at; (at = runLogs.find("&nbsp")) != std::string::npos;) runLogs.replace(at, 5, " ");
        EXPECT_NE(runLogs.find(note.substr(0, note.find('>'))), std::string::npos) << runLogs;
        EXPECT_EQ(run.Stop(), 0);
    }
    {
        SCOPED_TRACE("buffer folder that takes no file");
        ServerRun run;
        ASSERT_NO_FATAL_FAILURE(run.Start(1, 0, 0x20000));
        run.buffPath = sysfs;
        run.server.errPath = run.dir.str() + "/stderr.txt";
        ASSERT_NO_FATAL_FAILURE(run.Launch());
        DemoProjectSpec spec;
        DemoSpecByName("flash", spec);
        const std::string project = run.dir.str() + "/flash.pyj";
        ASSERT_EQ(WriteDemoProject(spec, project), "");
        ASSERT_EQ(run.Do("LoadProject", run.S(project)).retCode, 0);
        ASSERT_TRUE(run.recorder->WaitFor("SetLoadResult", 60000));
        EXPECT_EQ(run.recorder->Named("SetLoadResult")[0].data, Cat({run.S("ALL"), U32(uint32_t(rcode::kFailed))}));
        EXPECT_NE(readAll(run.server.errPath)
                      .find("[MultiPylon] Can't create files in the buffer folder " + sysfs + " (" + sysfsReason +
                            "), choose another one under Settings > Log & Buffer\n"),
                  std::string::npos)
            << readAll(run.server.errPath);
        EXPECT_EQ(run.Stop(), 0);
    }
}

TEST(ServerEndToEnd, AStartLineWithoutPortEndsTheProgram)
{
    support::TempDir dir{"rmtserver"};
    const fs::path folder(dir.path);
    ASSERT_TRUE(MakeProgramFolder(folder, "[Log]\nLogPath=" + (folder / "log").string() + "\n"));
    for (const char* port : {"Port=", "Port=abc"}) {
        ServerProcess server;
        ASSERT_TRUE(server.Start(folder / "MultiPylon", {"/Server", port, "Demo=0", "CharCode=1"}, "0:0"));
        EXPECT_EQ(server.Wait(20000), 1) << port;
    }
}


// Started by hand, with no client to make the ready semaphore, the program
// makes it, and removes it when SIGTERM ends the program.
TEST(ServerEndToEnd, AServerStartedByHandRemovesItsSemaphoreOnSigterm)
{
    support::TempDir dir{"rmtserver"};
    const fs::path folder(dir.path);
    ASSERT_TRUE(MakeProgramFolder(folder, "[DevScan]\nScanUSB=0\nScanNET=0\n[Log]\nLogPath=" +
                                              (folder / "log").string() + "\n[OCX]\nWindowEn=0\n"));
    const int port = support::FreePortRun(1);
    const std::string semName = "/ConnectorCtl" + std::to_string(port);
    ::sem_unlink(semName.c_str());
    // The semaphore's value, or -1 while there is none.
    auto value = [&] {
        sem_t* sem = ::sem_open(semName.c_str(), 0);
        if (sem == SEM_FAILED) return -1;
        int v = -1;
        ::sem_getvalue(sem, &v);
        ::sem_close(sem);
        return v;
    };
    ServerProcess server;
    ASSERT_TRUE(server.Start(folder / "MultiPylon", {"/Server", "Port=" + std::to_string(port), "Demo=0", "CharCode=0"},
                             "0:0"));
    for (int waited = 0; waited < 30000 * kWaitScale && value() != 1; waited += 20)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ASSERT_EQ(value(), 1) << "the server did not signal its semaphore";
    ASSERT_EQ(::kill(server.pid, SIGTERM), 0);
    EXPECT_EQ(server.Wait(20000 * kWaitScale), 0);
    EXPECT_EQ(value(), -1) << semName << " was left behind";
    ::sem_unlink(semName.c_str());
}

// An alias without its terminating zero once made the demo server loop for
// ever on the request, filling its log and ignoring SIGTERM.
TEST(ServerEndToEnd, DemoServerRefusesAnAliasCutShortAndEndsOnSigterm)
{
    support::TempDir dir{"rmtserver"};
    const fs::path folder(dir.path);
    ASSERT_TRUE(MakeProgramFolder(folder, "[DevScan]\nScanUSB=0\nScanNET=0\n[Log]\nLogPath=" + (folder / "log").string() +
                                              "\n[OCX]\nWindowEn=0\n"));
    ServerProcess server;
    const int port = StartServer(server, folder, "Demo=1", 0, "0:0");
    ASSERT_GT(port, 0) << "the server did not signal its semaphore";
    {
        auto communicator = MakeCommunicator();
        auto serverPrx = Ice::uncheckedCast<RemotePylon::ServerPrx>(
            communicator->stringToProxy("MultiPylonServer:tcp -h 127.0.0.1 -p " + std::to_string(port)));
        serverPrx = serverPrx->ice_invocationTimeout(10000 * kWaitScale);
        const std::vector<uint8_t> cut{'S', 'i', 't', 'e', '0', '1'};
        EXPECT_EQ(serverPrx->ServerDoCmd("SiteScanAndConnect", Request(cut)).retCode, -3);
        // The server still answers a whole request.
        const auto whole = serverPrx->ServerDoCmd("SiteScanAndConnect", Request(Str(0, "Site01")));
        EXPECT_EQ(whole.retCode, 1);
        communicator->destroy();
    }
    ASSERT_EQ(::kill(server.pid, SIGTERM), 0);
    EXPECT_EQ(server.Wait(20000), 0);
}

// One SNC file has one program giving out its numbers. Two programs started
// from one program folder load the project with an old serial-number record,
// whose progress both would take from the folder's tmp/: the one loading
// while the other holds the file is refused, the file named (the window
// program in a box and its log, the server to its client), and once the
// holder ends, by kill -9 or SIGTERM, the other loads and goes on from the
// holder's break point. The test itself is the window program, beside the
// real program in server mode.
TEST(ServerEndToEnd, TwoProgramsOfOneFolderNeverGiveOutNumbersFromOneSNCFile)
{
    support::DemoSimProcess demo;
    ASSERT_TRUE(demo.Start()) << "progsim did not start";
    ServerRun run;
    run.SetCharSet(1);
    ASSERT_NO_FATAL_FAILURE(run.Launch(0, demo.Scan()));
    const std::string folder = fs::canonical(run.dir.path).string();
    fs::create_directory(folder + "/tmp");
    DemoProjectSpec spec;
    ASSERT_TRUE(DemoSpecByName("snlegacy", spec));
    const std::string project = folder + "/snlegacy.pyj";
    ASSERT_EQ(WriteDemoProject(spec, project), "");

    // This program: the project of this process, in the same folder.
    const std::string appDir = AppDir();
    SetAppDir(folder);
    InstallSitePorts(GDevMng(), GProjInfo());
    support::MsgBoxRecorder boxes;
    support::LogCapture log;
    struct Restore {
        std::string dir;
        ~Restore()
        {
            GProjInfo().Reset();
            SetAppDir(dir);
        }
    } restore{appDir};
    std::string snc;
    auto inUse = [&] {
        return "SNC File " + snc +
               " is used by another program, which gives out its serial numbers; it can be used here once that "
               "program lets it go";
    };
    // This program's load: refused while the server holds the file, named in
    // a box and the log, or loaded with its program index.
    auto refusedHere = [&] {
        const size_t shown = boxes.Count();
        log.Clear();
        EXPECT_EQ(GProjInfo().LoadProjectFile(project.c_str()), rcode::projread::kRefused);
        const std::vector<std::string> texts = boxes.Texts();
        ASSERT_EQ(texts.size(), shown + 1);
        EXPECT_EQ(texts.back(), inUse());
        EXPECT_TRUE(log.Has(inUse()));
    };
    auto loadedHere = [&]() -> uint32_t {
        EXPECT_EQ(GProjInfo().LoadProjectFile(project.c_str()), 0);
        CMultiChipSN* sn = ProjectSNHost(GProjInfo());
        return sn ? sn->GetProgramIndex() : 0;
    };
    // The server's load, and its Program on the eight sockets of a site.
    auto loadByServer = [&] {
        run.recorder->Clear();
        EXPECT_EQ(run.Do("LoadProject", run.S(project)).retCode, 0);
        EXPECT_TRUE(run.recorder->WaitFor("SetLoadResult", 60000 * kWaitScale));
        return run.recorder->Named("SetLoadResult").front().data == Cat({run.S("ALL"), U32(0)});
    };
    auto programByServer = [&] {
        ASSERT_EQ(run.Do("SiteScanAndConnect").retCode, support::DemoSimProcess::kSites);
        ASSERT_EQ(run.Do("InitSiteEnv").retCode, 0);
        ASSERT_TRUE(run.recorder->WaitFor("SetInitResult", 120000 * kWaitScale));
        run.recorder->Clear();
        ASSERT_EQ(run.Do("DoJob", Cat({run.S("PSIM0001"), run.S("Program")})).retCode, 0);
        ASSERT_TRUE(run.recorder->WaitFor("SetJobResultExt", 120000 * kWaitScale));
        const std::vector<JobResult> results = JobResults(*run.recorder);
        ASSERT_EQ(results.size(), 1u);
        EXPECT_EQ(results[0].pass, 8u);
    };

    // The server holds the file and takes numbers 1 to 8; this program is
    // refused until the server is killed, then goes on from number 9.
    ASSERT_TRUE(loadByServer());
    ASSERT_NO_FATAL_FAILURE(programByServer());
    for (const auto& e : fs::directory_iterator(folder + "/tmp"))
        if (e.path().string().size() > 11 && e.path().string().substr(e.path().string().size() - 11) == "_SNAuto.snc")
            snc = e.path().string();
    ASSERT_FALSE(snc.empty());
    ASSERT_NO_FATAL_FAILURE(refusedHere());
    ASSERT_EQ(::kill(run.server.pid, SIGKILL), 0);
    EXPECT_EQ(run.server.Wait(20000 * kWaitScale), 128 + SIGKILL);
    EXPECT_EQ(loadedHere(), 9u);

    // This program holds it: the server's load is refused and its client
    // told why.
    ASSERT_NO_FATAL_FAILURE(run.Relaunch());
    EXPECT_FALSE(loadByServer());
    EXPECT_TRUE(run.Told(inUse(), 5000 * kWaitScale));
    // Let go here, the server takes numbers 9 to 16, and ends on SIGTERM.
    GProjInfo().Reset();
    ASSERT_TRUE(loadByServer());
    EXPECT_TRUE(run.Told("SNC File " + snc + " was made from this SN config, programming goes on from its break point",
                         5000 * kWaitScale));
    ASSERT_NO_FATAL_FAILURE(programByServer());
    ASSERT_NO_FATAL_FAILURE(refusedHere());
    EXPECT_EQ(run.Stop(), 0);
    EXPECT_EQ(loadedHere(), 17u);
    EXPECT_EQ(demo.Stop(), 0);
}

// Two server programs on one program folder beside one simulated
// programmer process, and the serial-number demo project in that folder.
struct TwoProgramsOnOneFolder {
    support::DemoSimProcess demo;
    ServerRun a, b;
    std::string folder, project;

    void Start()
    {
        ASSERT_TRUE(demo.Start()) << "progsim did not start";
        a.SetCharSet(1);
        ASSERT_NO_FATAL_FAILURE(a.Launch(0, demo.Scan()));
        ASSERT_NO_FATAL_FAILURE(b.LaunchBeside(a));
        folder = fs::canonical(a.dir.path).string();
        DemoProjectSpec spec;
        ASSERT_TRUE(DemoSpecByName("snlegacy", spec));
        project = folder + "/snlegacy.pyj";
        ASSERT_EQ(WriteDemoProject(spec, project), "");
    }
    void StartLoad(ServerRun& run)
    {
        run.recorder->Clear();
        EXPECT_EQ(run.Do("LoadProject", run.S(project)).retCode, 0);
    }
    // The load's result as SetLoadResult gave it: 0 loaded.
    int LoadResult(ServerRun& run)
    {
        if (!run.recorder->WaitFor("SetLoadResult", 60000 * kWaitScale)) return 1;
        return run.recorder->Named("SetLoadResult").front().data == Cat({run.S("ALL"), U32(0)}) ? 0 : -1;
    }
    void SetUpAndProgram(ServerRun& run)
    {
        ASSERT_EQ(run.Do("SiteScanAndConnect").retCode, support::DemoSimProcess::kSites);
        ASSERT_NO_FATAL_FAILURE(InitEverySite(run));
        ASSERT_NO_FATAL_FAILURE(PassesOnEverySocket(run, "Program"));
    }
};

// Two programs on one program folder each keep their chip files (the
// application, FPGA and driver files a load extracts) in a folder of their
// own under tmp. The one that holds the project programs on while the
// other's load of it is refused (its serial numbers are the first one's):
// the refused load removes nothing of the first one's, whose next set-up and
// lot pass on every site. Two programs loading at the same instant: the one
// whose load passes programs every socket. The folder of a program that
// ended cleanly is gone; the one a killed program left is removed by the
// next program that makes its own.
TEST(ServerEndToEnd, TwoProgramsOfOneFolderKeepTheirOwnChipFiles)
{
    TwoProgramsOnOneFolder two;
    ASSERT_NO_FATAL_FAILURE(two.Start());
    ServerRun &a = two.a, &b = two.b;
    const std::string& folder = two.folder;
    auto startLoad = [&](ServerRun& run) { two.StartLoad(run); };
    auto loadResult = [&](ServerRun& run) { return two.LoadResult(run); };
    auto setUpAndProgram = [&](ServerRun& run) { two.SetUpAndProgram(run); };
    // The programs' own folders under tmp, and every chip file in them.
    auto ownFolders = [&] {
        std::set<std::string> found;
        for (const auto& e : fs::directory_iterator(folder + "/tmp"))
            if (e.is_directory() && e.path().filename().string().rfind("chipfiles-", 0) == 0)
                found.insert(e.path().string());
        return found;
    };
    auto chipFiles = [&] {
        std::map<std::string, std::string> files;
        for (const std::string& own : ownFolders())
            for (const auto& e : fs::directory_iterator(own))
                if (e.path().filename() != ".lock") files[e.path().string()] = support::ReadFile(e.path().string());
        return files;
    };

    startLoad(a);
    ASSERT_EQ(loadResult(a), 0);
    const std::set<std::string> aFolder = ownFolders();
    const std::map<std::string, std::string> aFiles = chipFiles();
    ASSERT_EQ(aFolder.size(), 1u);
    ASSERT_GE(aFiles.size(), 3u);   // burn.app, the FPGA file and the driver
    EXPECT_TRUE(aFiles.count(*aFolder.begin() + "/burn.app"));
    startLoad(b);
    EXPECT_NE(loadResult(b), 0);
    EXPECT_TRUE(b.Told(" is used by another program", 5000 * kWaitScale));
    EXPECT_EQ(chipFiles(), aFiles);
    ASSERT_NO_FATAL_FAILURE(setUpAndProgram(a));

    // A killed leaves its folder; B ends cleanly and removes its own.
    ASSERT_EQ(::kill(a.server.pid, SIGKILL), 0);
    EXPECT_EQ(a.server.Wait(20000 * kWaitScale), 128 + SIGKILL);
    EXPECT_EQ(b.Stop(), 0);
    EXPECT_EQ(ownFolders(), aFolder);

    ASSERT_NO_FATAL_FAILURE(a.Relaunch());
    ASSERT_NO_FATAL_FAILURE(b.Relaunch());
    startLoad(a);
    startLoad(b);
    const int aLoaded = loadResult(a), bLoaded = loadResult(b);
    ASSERT_NE(aLoaded == 0, bLoaded == 0) << "exactly one of two loads at the same instant holds the project";
    ServerRun& winner = aLoaded == 0 ? a : b;
    ASSERT_NO_FATAL_FAILURE(setUpAndProgram(winner));
    EXPECT_EQ(ownFolders().count(*aFolder.begin()), 0u);
    EXPECT_EQ(a.Stop(), 0);
    EXPECT_EQ(b.Stop(), 0);
    EXPECT_TRUE(ownFolders().empty());
    EXPECT_EQ(two.demo.Stop(), 0);
}

// The program that holds a project keeps it when it loads it again at the
// instant another program on the same folder loads it: its own load hands
// the hold of the project's SNC file over rather than letting the file go
// and taking it again, so round after round its load passes and the other's
// is refused, its client told why.
TEST(ServerEndToEnd, TheHolderOfAProjectKeepsItWhenAnotherProgramLoadsItAtTheSameInstant)
{
    TwoProgramsOnOneFolder two;
    ASSERT_NO_FATAL_FAILURE(two.Start());
    ServerRun &a = two.a, &b = two.b;
    auto startLoad = [&](ServerRun& run) { two.StartLoad(run); };
    auto loadResult = [&](ServerRun& run) { return two.LoadResult(run); };

    startLoad(a);
    ASSERT_EQ(loadResult(a), 0);
    for (int round = 1; round <= 20; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        std::thread other([&] { startLoad(b); });
        startLoad(a);
        other.join();
        EXPECT_EQ(loadResult(a), 0);
        EXPECT_EQ(loadResult(b), -1);
        EXPECT_TRUE(b.Told(" is used by another program", 5000 * kWaitScale));
        if (::testing::Test::HasFailure()) break;
    }
    // Still the holder: its lot passes on every socket.
    ASSERT_NO_FATAL_FAILURE(two.SetUpAndProgram(a));
    EXPECT_EQ(a.Stop(), 0);
    EXPECT_EQ(b.Stop(), 0);
    EXPECT_EQ(two.demo.Stop(), 0);
}

// ---- The numbers on chips, whatever SNC file a client's strategy names

namespace {

constexpr const char* kGoesOn = "The SN of index %u to %u are on chips already, programming goes on from index %u";

// One step of a production line that a client drives.
struct LineStep {
    enum Kind { kLoad, kLot, kCopyRecordFile, kStrategy, kKillAndRestart };
    Kind kind;
    // kCopyRecordFile: the copy's name in the program folder; kStrategy:
    // SetSNStrategy's JSON, "$DIR" standing for the program folder.
    std::string arg;
    // What the step must tell the client: it goes on beyond the numbers of
    // indexes from to to on chips, from index next (0: it says no such thing).
    uint32_t from = 0, to = 0, next = 0;

    LineStep GoesOn(uint32_t first, uint32_t last, uint32_t goesOnFrom) const
    {
        LineStep step = *this;
        step.from = first;
        step.to = last;
        step.next = goesOnFrom;
        return step;
    }
};

// LoadProject of the demo project with the old serial-number record, and the
// sites set up with it.
LineStep Load() { return {LineStep::kLoad, ""}; }
// Program on every socket of every site of the demo simulator.
LineStep Lot() { return {LineStep::kLot, ""}; }
// A copy of the SNC file that keeps the project's record's progress, as it
// is now.
LineStep CopyRecordFile(std::string name) { return {LineStep::kCopyRecordFile, std::move(name)}; }
LineStep Strategy(std::string json) { return {LineStep::kStrategy, std::move(json)}; }
// kill -9 of the server, which is started again, its sites connected.
LineStep KillAndRestart() { return {LineStep::kKillAndRestart, ""}; }

struct LineRow {
    const char* name;
    std::vector<LineStep> steps;
};
void PrintTo(const LineRow& row, std::ostream* os) { *os << row.name; }

// 32 chips a lot (four sites of eight sockets), numbered from the record's
// index 1. Whatever file or index a step names, lot n of a row takes indexes
// 32n-31 to 32n: where a step goes on beyond numbers on chips, it goes on
// from the index after the last lot's.
const LineRow kLineRows[] = {
    {"CurrentCopyOfTheRecordFile",
     {Load(), Lot(), CopyRecordFile("copy.snc"), Strategy(R"({"SNCPath":"$DIR/copy.snc"})"), Lot(),
      Load().GoesOn(33, 64, 65), Lot()}},
    {"StaleCopyOfTheRecordFile",
     {Load(), CopyRecordFile("stale.snc"), Lot(), Strategy(R"({"SNCPath":"$DIR/stale.snc"})").GoesOn(1, 32, 33),
      Lot()}},
    {"ReInitBelowWhatWasGivenOut",
     {Load(), Lot(), CopyRecordFile("copy.snc"),
      Strategy(R"({"SNCPath":"$DIR/copy.snc","ReInitIndex":1,"StartIndex":1,"TotalNum":1000,"ProgramIndex":1})")
          .GoesOn(1, 32, 33),
      Lot()}},
    {"StaleCopyThenKillAndRestart",
     {Load(), CopyRecordFile("stale.snc"), Lot(), Strategy(R"({"SNCPath":"$DIR/stale.snc"})").GoesOn(1, 32, 33),
      Lot(), KillAndRestart(), Load().GoesOn(33, 64, 65), Lot()}},
};

} // namespace

// The server against the demo simulator, whose journal holds the bytes of
// every number it puts on a chip, driven through a row's steps: whatever SNC
// file or index the client's strategy names, across reloads and a kill -9,
// no number goes on two chips, and where a step goes on beyond the numbers on
// chips it tells the client from where, which is where the next lot starts.
class NumbersOnChipsOverRemote : public ::testing::TestWithParam<LineRow> {
protected:
    void SetUp() override
    {
        folder = fs::canonical(run.dir.path).string();
        journal = folder + "/journal.txt";
        ASSERT_TRUE(demo.Start({"--sn-journal", journal})) << "progsim did not start";
        run.SetCharSet(1);
        ASSERT_NO_FATAL_FAILURE(run.Launch(0, demo.Scan()));
        ASSERT_EQ(run.Do("SiteScanAndConnect").retCode, support::DemoSimProcess::kSites);
        DemoProjectSpec spec;
        ASSERT_TRUE(DemoSpecByName("snlegacy", spec));
        project = folder + "/snlegacy.pyj";
        ASSERT_EQ(WriteDemoProject(spec, project), "");
    }

    // The lines the client was told since its recorder was last cleared,
    // saying that numbering goes on beyond numbers on chips, added to told.
    void Harvest()
    {
        for (const std::string& line : run.recorder->OutputTexts(1)) {
            const size_t at = line.find("The SN of index ");
            if (at != std::string::npos && line.find("programming goes on from index", at) != std::string::npos)
                told.push_back(line.substr(at, line.find_first_of("\r\n", at) - at));
        }
    }

    void LoadProject()
    {
        run.recorder->Clear();
        ASSERT_EQ(run.Do("LoadProject", run.S(project)).retCode, 0);
        ASSERT_TRUE(run.recorder->WaitFor("SetLoadResult", 60000 * kWaitScale));
        ASSERT_EQ(run.recorder->Named("SetLoadResult").front().data, Cat({run.S("ALL"), U32(0)}));
        Harvest();
        ASSERT_NO_FATAL_FAILURE(InitEverySite(run));
        Harvest();
    }
    // The lot's chips are in the journal, the first of them at the index
    // the step before said numbering goes on from.
    void ProgramLot(uint32_t goesOnFrom)
    {
        // The site's pass count adds up lot after lot: each socket's result
        // bits say what this lot did.
        const std::vector<JobResult> results = RunOnEverySite(run, "Program");
        ASSERT_EQ(results.size(), size_t(support::DemoSimProcess::kSites));
        for (const JobResult& r : results) {
            EXPECT_EQ(r.sockets, 8u) << r.site;
            EXPECT_EQ(r.bits, 0xAAAAu) << r.site << ": every socket passed";
        }
        Harvest();
        const std::vector<support::SNJournalLine> lines = support::ReadSNJournal(journal);
        EXPECT_EQ(lines.size(), chips + 32);
        uint32_t lowest = UINT32_MAX;
        for (size_t i = chips; i < lines.size(); ++i) lowest = std::min(lowest, lines[i].index);
        if (goesOnFrom) {
            EXPECT_EQ(lowest, goesOnFrom);
        }
        chips = lines.size();
    }
    void CopyTheRecordFile(const std::string& name)
    {
        std::string record;
        for (const auto& e : fs::directory_iterator(folder + "/tmp")) {
            const std::string file = e.path().filename().string();
            if (file.size() > 11 && file.compare(file.size() - 11, 11, "_SNAuto.snc") == 0) record = e.path().string();
        }
        ASSERT_FALSE(record.empty()) << "no SNC file of the record in " << folder << "/tmp";
        fs::copy_file(record, folder + "/" + name);
    }
    void SetStrategy(std::string json)
    {
        for (size_t at; (at = json.find("$DIR")) != std::string::npos;) json.replace(at, 4, folder);
        run.recorder->Clear();
        EXPECT_EQ(run.Do("SetSNStrategy", run.S(json)).retCode, 0);
        Harvest();
    }
    void KillAndRestartServer()
    {
        ASSERT_EQ(::kill(run.server.pid, SIGKILL), 0);
        ASSERT_EQ(run.server.Wait(20000 * kWaitScale), 128 + SIGKILL);
        ASSERT_NO_FATAL_FAILURE(run.Relaunch());
        ASSERT_EQ(run.Do("SiteScanAndConnect").retCode, support::DemoSimProcess::kSites);
    }

    support::DemoSimProcess demo;
    ServerRun run;
    std::string folder, project, journal;
    std::vector<std::string> told;   // of the step in progress
    size_t chips = 0;                // journal lines so far
};

TEST_P(NumbersOnChipsOverRemote, NoNumberGoesOnTwoChips)
{
    uint32_t goesOnFrom = 0;   // told by the last step before a lot
    int number = 0;
    for (const LineStep& step : GetParam().steps) {
        SCOPED_TRACE("step " + std::to_string(++number));
        told.clear();
        switch (step.kind) {
        case LineStep::kLoad: ASSERT_NO_FATAL_FAILURE(LoadProject()); break;
        case LineStep::kLot: ASSERT_NO_FATAL_FAILURE(ProgramLot(goesOnFrom)); break;
        case LineStep::kCopyRecordFile: ASSERT_NO_FATAL_FAILURE(CopyTheRecordFile(step.arg)); break;
        case LineStep::kStrategy: ASSERT_NO_FATAL_FAILURE(SetStrategy(step.arg)); break;
        case LineStep::kKillAndRestart: ASSERT_NO_FATAL_FAILURE(KillAndRestartServer()); break;
        }
        std::vector<std::string> expected;
        if (step.next) {
            char line[160];
            std::snprintf(line, sizeof line, kGoesOn, step.from, step.to, step.next);
            expected.push_back(line);
        }
        EXPECT_EQ(told, expected);
        if (step.kind == LineStep::kLot) goesOnFrom = 0;
        if (step.next) goesOnFrom = step.next;
    }
    const std::vector<support::SNJournalLine> lines = support::ReadSNJournal(journal);
    const auto twice = support::NumbersOnTwoChips(lines);
    std::string shown;
    for (const auto& [bytes, where] : twice) {
        shown += "\n  " + bytes + ":";
        for (const std::string& chip : where) shown += " [" + chip + "]";
    }
    EXPECT_TRUE(twice.empty()) << twice.size() << " numbers on two chips:" << shown;
    EXPECT_EQ(run.Stop(), 0);
    EXPECT_EQ(demo.Stop(), 0);
}

INSTANTIATE_TEST_SUITE_P(ServerEndToEnd, NumbersOnChipsOverRemote, ::testing::ValuesIn(kLineRows),
                         [](const ::testing::TestParamInfo<LineRow>& info) { return std::string(info.param.name); });
