// The handler line against its physical bound, timed in one run:
//  - a QueryModuleReady exchange with the simulated handler over a
//    pseudo-terminal, against a raw write of the same request line and a
//    raw read of the same reply from the same handler (bound 2x);
//  - an open port that hears nothing costs its reader under 20 ms of CPU
//    in 2 s (no busy polling).
#include "BenchRatio.h"
#include "common/CModBus.h"
#include "handlersim/HandlerSim.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fcntl.h>
#include <poll.h>
#include <string>
#include <thread>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kExchanges = 2000;
constexpr int kRounds = 5;   // of each measurement
// A round's exchanges on each side go in this many blocks, taken in turns
// (raw, line, raw, ...): a change in the machine's other load falls on both
// sides of the round's ratio alike.
constexpr int kBlocks = 10;

double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

// One raw round: the request line out, the reply line back.
bool RawExchange(int fd, const std::string& request)
{
    if (write(fd, request.data(), request.size()) != ssize_t(request.size())) return false;
    char buffer[256];
    for (;;) {
        struct pollfd p = {fd, POLLIN, 0};
        if (poll(&p, 1, 1000) <= 0) return false;
        const ssize_t n = read(fd, buffer, sizeof buffer);
        if (n <= 0) return false;
        if (std::find(buffer, buffer + n, '\r') != buffer + n) return true;
    }
}

} // namespace

int main()
{
    bench::Watchdog watchdog("bench_handlerline", 600);
    bool ok = true;
    handlersim::HandlerSim sim;
    if (!sim.Start()) return 1;
    sim.SetEnables({0xFF});
    sim.PlaceChips(0x0A, -1, 0xFF);

    const std::string request = handlersim::LineOf({0x01, 0x65, 0x0A});
    bench::Rounds rounds;
    for (int round = 0; round < kRounds; ++round) {
        double raw = 0, line = 0;
        for (int block = 0; block < kBlocks; ++block) {
            {
                // Not open beside the line's port: its reader would take the replies.
                const int fd = open(sim.SlavePath().c_str(), O_RDWR | O_NOCTTY);
                const auto t0 = Clock::now();
                for (int i = 0; i < kExchanges / kBlocks; ++i) ok = RawExchange(fd, request) && ok;
                raw += Seconds(Clock::now() - t0);
                close(fd);
            }
            CModBus bus;
            if (bus.OpenDevice(1, sim.SlavePath()) != 0) return 2;
            UartSettings s;
            s.timeout = 1000;
            bus.ApplySettings(s);
            uint8_t ready = 0;
            const auto t0 = Clock::now();
            for (int i = 0; i < kExchanges / kBlocks; ++i) ok = bus.QueryModuleReady(0x0A, &ready) == 0 && ok;
            line += Seconds(Clock::now() - t0);
        }
        rounds.Add(line / kExchanges, raw / kExchanges);
    }
    rounds.Judge("QueryModuleReady over a pty vs raw write + read, per exchange", 2.0);

    {
        CModBus bus;
        if (bus.OpenDevice(1, sim.SlavePath()) != 0) return 3;
        std::vector<double> cpu;
        for (int round = 0; round < kRounds; ++round) {
            const double before = bench::CpuSeconds();
            std::this_thread::sleep_for(std::chrono::seconds(2));
            cpu.push_back(bench::CpuSeconds() - before);
        }
        bench::JudgeAtMost("open silent port, CPU in 2 s", cpu, 0.020, 1e3, "ms");
    }
    sim.Stop();
    if (!ok) {
        std::printf("an exchange failed: FAILED\n");
        return 4;
    }
    return bench::ExitCode();
}
