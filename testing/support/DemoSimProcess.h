// The simulated programmer program (build/bin/progsim) started with the
// options ./run.sh gives it, on ports of the test's own: four sites of eight
// sockets, operations at a real programmer's pace (and the options a test
// adds). Ended with SIGTERM when the test is done.
#pragma once

#include "FreePorts.h"
#include "common/platform/WaitScale.h"

#include <arpa/inet.h>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <netinet/in.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace support {

class DemoSimProcess {
public:
    static constexpr int kSites = 4;
    static constexpr const char* kFirstAddress = "127.0.0.2";

    DemoSimProcess() = default;
    ~DemoSimProcess() { Stop(); }
    DemoSimProcess(const DemoSimProcess&) = delete;
    DemoSimProcess& operator=(const DemoSimProcess&) = delete;

    // Starts it (with extraArgs after the options ./run.sh gives) and waits
    // until every site listens; false when it cannot be had (no program
    // folder, or no free ports after a few tries).
    bool Start(const std::vector<std::string>& extraArgs = {})
    {
        extra = extraArgs;
        for (int attempt = 0; attempt < 5; ++attempt) {
            tcpPort = FreePortRun(1, SOCK_STREAM);
            udpPort = FreePortRun(1, SOCK_DGRAM);
            if (tcpPort == 0 || udpPort == 0) continue;
            if (Launch()) return true;
            if (pid == -2) return false;
        }
        return false;
    }

    // A new program on the ports of the last one (ended by then), as the
    // operator restarts the programmers: the sites answer where they did.
    bool StartAgain() { return tcpPort != 0 && udpPort != 0 && Launch(); }

    // SIGKILL: the programmers vanish at once, their connections dropped.
    void Kill()
    {
        if (pid <= 0) return;
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
        pid = -1;
    }

    // SIGTERM and its exit status (-1 when it was not running or did not end).
    int Stop()
    {
        if (pid <= 0) return -1;
        ::kill(pid, SIGTERM);
        int status = 0;
        for (int waited = 0; waited < 20000 * kWaitScale; waited += 10) {
            if (::waitpid(pid, &status, WNOHANG) == pid) {
                pid = -1;
                return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
        pid = -1;
        return -1;
    }

    // "<udp port>:<tcp port>", as MP_SIM_NETSCAN takes it.
    std::string Scan() const { return std::to_string(udpPort) + ":" + std::to_string(tcpPort); }

    // The program's resident memory in KiB, 0 when it cannot be read.
    long ResidentKiB() const
    {
        std::FILE* f = std::fopen(("/proc/" + std::to_string(pid) + "/status").c_str(), "r");
        if (!f) return 0;
        char line[256];
        long kib = 0;
        while (std::fgets(line, sizeof line, f))
            if (std::sscanf(line, "VmRSS: %ld kB", &kib) == 1) break;
        std::fclose(f);
        return kib;
    }

    pid_t pid = -1;
    int tcpPort = 0;
    int udpPort = 0;

private:
    std::vector<std::string> extra;   // options after ./run.sh's, kept for StartAgain

    // Starts the program on tcpPort and udpPort and waits until every site
    // listens; pid -2 when there is no program to start.
    bool Launch()
    {
        const char* bin = std::getenv("MP_BIN_DIR");
        if (!bin) {
            pid = -2;
            return false;
        }
        const std::string program = std::string(bin) + "/progsim";
        std::vector<std::string> args = {program,  "--sites",      std::to_string(kSites), "--realistic-times",
                                         "--port", std::to_string(tcpPort), "--udp-port",
                                         std::to_string(udpPort)};
        args.insert(args.end(), extra.begin(), extra.end());
        std::vector<char*> argv;
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        if (::posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv.data(), environ) != 0) {
            pid = -2;
            return false;
        }
        if (AllListening(10000 * kWaitScale)) return true;
        Stop();
        return false;
    }

    // Every site takes a connection (it serves the next one once this one
    // closes); false when the program ended (a port taken) or time ran out.
    bool AllListening(int ms)
    {
        in_addr first{};
        ::inet_pton(AF_INET, kFirstAddress, &first);
        for (int waited = 0; waited < ms; waited += 20) {
            int status = 0;
            if (::waitpid(pid, &status, WNOHANG) == pid) {
                pid = -1;
                return false;
            }
            int up = 0;
            for (int i = 0; i < kSites; ++i) {
                const int s = ::socket(AF_INET, SOCK_STREAM, 0);
                sockaddr_in a{};
                a.sin_family = AF_INET;
                a.sin_port = htons(uint16_t(tcpPort));
                a.sin_addr.s_addr = htonl(ntohl(first.s_addr) + uint32_t(i));
                if (::connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) ++up;
                ::close(s);
            }
            if (up == kSites) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return false;
    }
};

} // namespace support
