// The handler line against its physical bound, timed in one run:
//  - a QueryModuleReady exchange with the simulated handler over a
//    pseudo-terminal, against a raw write of the same request line and a
//    raw read of the same reply from the same handler (bound 2x);
//  - an open port that hears nothing costs its reader under 20 ms of CPU
//    in 2 s (no busy polling).
#include "common/CModBus.h"
#include "handlersim/HandlerSim.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fcntl.h>
#include <poll.h>
#include <string>
#include <sys/resource.h>
#include <thread>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kExchanges = 2000;
constexpr int kRounds = 5;

double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

double CpuSeconds()
{
    struct rusage u;
    getrusage(RUSAGE_SELF, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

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
    bool ok = true;
    handlersim::HandlerSim sim;
    if (!sim.Start()) return 1;
    sim.SetEnables({0xFF});
    sim.PlaceChips(0x0A, -1, 0xFF);

    const std::string request = handlersim::LineOf({0x01, 0x65, 0x0A});
    double raw = 1e9, framed = 1e9;
    for (int round = 0; round < kRounds; ++round) {
        {
            const int fd = open(sim.SlavePath().c_str(), O_RDWR | O_NOCTTY);
            const auto t0 = Clock::now();
            for (int i = 0; i < kExchanges; ++i) ok = RawExchange(fd, request) && ok;
            raw = std::min(raw, Seconds(Clock::now() - t0) / kExchanges);
            close(fd);
        }
        {
            CModBus bus;
            if (bus.OpenDevice(1, sim.SlavePath()) != 0) return 2;
            UartSettings s;
            s.timeout = 1000;
            bus.ApplySettings(s);
            uint8_t ready = 0;
            const auto t0 = Clock::now();
            for (int i = 0; i < kExchanges; ++i) ok = bus.QueryModuleReady(0x0A, &ready) == 0 && ok;
            framed = std::min(framed, Seconds(Clock::now() - t0) / kExchanges);
        }
    }
    const double ratio = framed / raw;
    std::printf("QueryModuleReady over a pty: %.1f us, raw write + read %.1f us: ratio %.2f (bound 2) %s\n",
                framed * 1e6, raw * 1e6, ratio, ratio <= 2.0 ? "OK" : "MISSED");
    ok = ok && ratio <= 2.0;

    {
        CModBus bus;
        if (bus.OpenDevice(1, sim.SlavePath()) != 0) return 3;
        const double before = CpuSeconds();
        std::this_thread::sleep_for(std::chrono::seconds(2));
        const double cpu = CpuSeconds() - before;
        std::printf("open silent port, 2 s: %.2f ms CPU (bound 20 ms) %s\n", cpu * 1e3, cpu < 0.020 ? "OK" : "MISSED");
        ok = ok && cpu < 0.020;
    }
    sim.Stop();
    return ok ? 0 : 4;
}
