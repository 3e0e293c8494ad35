// handlersim: a simulated automatic handler on a pseudo-terminal for the
// demo run. Prints the device to give MultiPylon as its COM port (and
// links it as --link PATH), answers until stopped, then prints the bins.
//   handlersim [--version none|1.0|1.1|2.0] [--enables FF,FF,0F,00]
//              [--cycles N] [--chips 0xFF] [--link PATH]
//              [--mode line|kprotocal]
// In kprotocal mode the modules are 1.. (the first enable byte is module 1).
#include "HandlerSim.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>
#include <unistd.h>

namespace {
volatile std::sig_atomic_t g_stop = 0;
void OnSignal(int) { g_stop = 1; }
} // namespace

int main(int argc, char** argv)
{
    handlersim::HandlerSim sim;
    std::vector<uint8_t> enables{0xFF, 0xFF, 0x0F, 0x00};
    int cycles = -1;
    int chips = 0xFF;
    std::string link;
    bool kprotocal = false;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string key = argv[i], value = argv[i + 1];
        if (key == "--version") {
            sim.SetVersion(value == "none"  ? handlersim::Version::None
                           : value == "1.0" ? handlersim::Version::V10
                           : value == "2.0" ? handlersim::Version::V20
                                            : handlersim::Version::V11);
        } else if (key == "--enables") {
            enables.clear();
            std::stringstream in(value);
            std::string item;
            while (std::getline(in, item, ',')) enables.push_back(uint8_t(std::strtoul(item.c_str(), nullptr, 16)));
        } else if (key == "--cycles") {
            cycles = std::atoi(value.c_str());
        } else if (key == "--chips") {
            chips = int(std::strtoul(value.c_str(), nullptr, 0));
        } else if (key == "--mode") {
            kprotocal = value == "kprotocal";
        } else if (key == "--link") {
            link = value;
        } else {
            std::fprintf(stderr, "unknown option %s\n", key.c_str());
            return 2;
        }
    }
    sim.SetEnables(enables);
    for (size_t i = 0; i < enables.size(); ++i)
        if (enables[i]) sim.PlaceChips(uint8_t((kprotocal ? 1 : 0x0A) + i), cycles, uint8_t(chips));
    if (kprotocal) sim.SetMode(handlersim::Mode::KProtocal);
    if (!sim.Start()) {
        std::fprintf(stderr, "no pseudo-terminal\n");
        return 1;
    }
    if (!link.empty()) {
        unlink(link.c_str());
        if (symlink(sim.SlavePath().c_str(), link.c_str()) != 0) std::perror("symlink");
    }
    std::printf("%s\n", sim.SlavePath().c_str());
    std::fflush(stdout);
    std::signal(SIGINT, OnSignal);
    std::signal(SIGTERM, OnSignal);
    while (!g_stop) pause();
    sim.Stop();
    if (!link.empty()) unlink(link.c_str());
    for (const auto& [module, sockets] : sim.BinsByModule())
        for (const auto& [socket, bins] : sockets)
            std::printf("module %c socket %d pass %u fail %u\n", char(module + (kprotocal ? 64 : 55)), socket, bins.pass,
                        bins.fail);
    return 0;
}
