// A serial-number production run killed with SIGKILL at random points and
// started again from its SNC file: the run is the program sncrash (the real
// site job flow in a process of its own) against simulated programmers in
// this process, whose journal records every number written into a chip.
// No number may reach two chips, and the only numbers missing at the end
// are those that were out (taken, not yet reported back) when a kill hit.
#include "support/DemoProjectFolder.h"
#include "support/ProgramFolderCopy.h"
#include "support/SNJournal.h"
#include "support/TempDir.h"

#include "progsim/ProgSim.h"
#include "serial/CMultiChipSN.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <poll.h>
#include <random>
#include <set>
#include <spawn.h>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

// The driver as a child process whose standard output comes through a pipe.
class Driver {
public:
    explicit Driver(const std::vector<std::string>& args)
    {
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC) != 0) return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
        std::vector<char*> argv;
        for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        if (posix_spawn(&m_pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) m_pid = -1;
        posix_spawn_file_actions_destroy(&actions);
        ::close(fds[1]);
        m_out = fds[0];
    }
    ~Driver()
    {
        if (m_pid > 0) {
            ::kill(m_pid, SIGKILL);
            Wait(10000);
        }
        if (m_out >= 0) ::close(m_out);
    }
    bool Started() const { return m_pid > 0; }
    // Whether the driver printed the line within the time.
    bool WaitLine(const std::string& line, int ms)
    {
        const auto until = Clock::now() + std::chrono::milliseconds(ms);
        for (;;) {
            std::istringstream lines(m_text);
            for (std::string l; std::getline(lines, l);)
                if (l == line) return true;
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now()).count();
            if (left <= 0) return false;
            pollfd p{m_out, POLLIN, 0};
            if (::poll(&p, 1, int(left)) <= 0) continue;
            char buf[256];
            const ssize_t n = ::read(m_out, buf, sizeof buf);
            if (n <= 0) return false;
            m_text.append(buf, size_t(n));
        }
    }
    // The exit code, 128 + signal, or -1 when it is still running after the time.
    int Wait(int ms)
    {
        const auto until = Clock::now() + std::chrono::milliseconds(ms);
        while (m_pid > 0) {
            int status = 0;
            const pid_t r = ::waitpid(m_pid, &status, WNOHANG);
            if (r == m_pid) {
                m_pid = -1;
                m_status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
                break;
            }
            if (r < 0 && errno != EINTR) return -1;
            if (Clock::now() >= until) return -1;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return m_status;
    }
    void Kill()
    {
        if (m_pid > 0) ::kill(m_pid, SIGKILL);
    }

private:
    pid_t m_pid = -1;
    int m_out = -1;
    int m_status = -1;
    std::string m_text;
};

std::multiset<uint32_t> ReadJournal(const std::string& path)
{
    std::multiset<uint32_t> out;
    for (const support::SNJournalLine& l : support::ReadSNJournal(path)) out.insert(l.index);
    return out;
}

// The break point on the disk: program index and queue.
bool ReadBreakPoint(const std::string& snc, uint32_t& programIndex, std::vector<uint32_t>& queue)
{
    CMultiChipSN reread;
    reread.SetAskOnReuse(false);
    if (reread.LoadSNCFile(CString(snc.c_str())) != 1) return false;
    programIndex = reread.GetProgramIndex();
    queue = reread.ReuseQueue();
    return true;
}

TEST(SerialCrashRestart, KilledRunsResumeWithoutWritingANumberTwice)
{
    constexpr uint32_t kTotal = 480;
    constexpr int kSites = 2, kKills = 5;
    DemoProjectFolder project("sncrash");
    ASSERT_TRUE(project.Ok());
    const char* bin = std::getenv("MP_BIN_DIR");
    ASSERT_TRUE(bin);
    ASSERT_TRUE(support::CopyProgramEntry(bin, project.path, "sngen"));
    support::TempDir dir("sncrash_run");
    const std::string snc = dir.str() + "/run.snc", journal = dir.str() + "/journal.txt";
    const std::string driver =
        std::filesystem::read_symlink("/proc/self/exe").parent_path().string() + "/sncrash";
    ASSERT_TRUE(std::filesystem::exists(driver)) << driver;

    {
        Driver create({driver, "--dir", project.path, "--snc", snc, "--create", std::to_string(kTotal)});
        ASSERT_TRUE(create.Started());
        ASSERT_EQ(create.Wait(20000), 0);
    }

    progsim::Simulator sim;
    progsim::SimConfig cfg;
    cfg.sites = kSites;
    cfg.port = 0;
    cfg.udpPort = -1;
    cfg.chipSize = 0x1000;
    cfg.chunkSize = 0x1000;
    std::string error;
    ASSERT_TRUE(sim.Start(cfg, &error)) << error;
    std::vector<std::string> run = {driver, "--dir", project.path, "--snc", snc};
    for (int s = 0; s < kSites; ++s) {
        auto& site = sim.Site(size_t(s));
        ASSERT_TRUE(site.SetSNJournal(journal));
        for (const std::string& a : {std::string("--site"), site.SerialNumber(), site.Alias(), site.Address(),
                                     std::to_string(site.Port())})
            run.push_back(a);
    }

    std::mt19937 rng(20261214);
    // Some chips fail at random in every run, so the queue is in play.
    auto scriptFailures = [&] {
        for (int s = 0; s < kSites; ++s) {
            sim.Site(size_t(s)).ClearFailures();
            for (int k = 0; k < 8; ++k)
                if (rng() % 4 == 0) sim.Site(size_t(s)).FailOperation(progsim::SimFailure{k, 66, 0x2074, int(1 + rng() % 2)});
        }
    };

    std::set<uint32_t> lost;   // out at some kill and in no chip then
    int kills = 0;
    for (int k = 0; k < kKills; ++k) {
        scriptFailures();
        Driver d(run);
        ASSERT_TRUE(d.Started());
        ASSERT_TRUE(d.WaitLine("ready", 30000)) << "kill " << k;
        // The kill falls after a random number of chips written, not after a
        // time: how long a job takes depends on the machine's load.
        const size_t target = ReadJournal(journal).size() + 1 + rng() % 48;
        const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (ReadJournal(journal).size() < target && std::chrono::steady_clock::now() < giveUp)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        d.Kill();
        const int status = d.Wait(10000);
        if (status == 0) break;   // it ran to the end before the kill
        ASSERT_EQ(status, 128 + SIGKILL);
        ++kills;
        uint32_t p = 0;
        std::vector<uint32_t> queue;
        ASSERT_TRUE(ReadBreakPoint(snc, p, queue)) << "kill " << k;
        const auto written = ReadJournal(journal);
        const std::set<uint32_t> queued(queue.begin(), queue.end());
        int fresh = 0;
        for (uint32_t i = 1; i < p; ++i)
            if (!queued.count(i) && !written.count(i) && lost.insert(i).second) ++fresh;
        // At most one job's numbers per site were out.
        EXPECT_LE(fresh, 8 * kSites) << "kill " << k;
    }
    EXPECT_GE(kills, 2);

    scriptFailures();
    Driver last(run);
    ASSERT_TRUE(last.Started());
    ASSERT_TRUE(last.WaitLine("done " + std::to_string(kTotal + 1), 60000));
    ASSERT_EQ(last.Wait(10000), 0);

    uint32_t p = 0;
    std::vector<uint32_t> queue;
    ASSERT_TRUE(ReadBreakPoint(snc, p, queue));
    EXPECT_EQ(p, kTotal + 1);
    EXPECT_TRUE(queue.empty());
    const auto written = ReadJournal(journal);
    const std::set<uint32_t> unique(written.begin(), written.end());
    EXPECT_EQ(unique.size(), written.size()) << "a number was written twice";
    const auto onTwoChips = support::NumbersOnTwoChips(support::ReadSNJournal(journal));
    EXPECT_TRUE(onTwoChips.empty()) << ::testing::PrintToString(onTwoChips);
    for (uint32_t i : unique) EXPECT_TRUE(i >= 1 && i <= kTotal) << i;
    for (uint32_t i = 1; i <= kTotal; ++i)
        EXPECT_TRUE(unique.count(i) || lost.count(i)) << "number " << i << " is missing but was not out at a kill";
    EXPECT_GE(unique.size(), kTotal - lost.size());
    sim.Stop();
}

} // namespace
