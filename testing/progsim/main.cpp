// progsim: simulated programmers on loopback addresses, one site per address,
// until interrupted.
#include "ProgSim.h"
#include "SimCardImage.h"
#include "SimFamily.h"
#include "SimNetProg.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace {
// "S:K:CODE[:OP[:COUNT]]", numbers in any base strtol reads.
bool ParseFailure(const char* text, size_t& site, progsim::SimFailure& f)
{
    // Site, socket, code, operation and count, in the order of the text. The last two may be left
    // out and then stay 0 for every operation and -1 for every time: "2:3:0x10" gives 2, 3, 16, 0,
    // -1.
    long v[5] = {0, 0, 0, 0, -1};
    int n = 0;
    const char* p = text;
    while (n < 5) {
        char* end = nullptr;
        v[n++] = std::strtol(p, &end, 0);
        // Refuses an empty field, as in "1::5", where strtol finds no digits.
        if (end == p) return false;
        if (*end == 0) break;
        if (*end != ':') return false;
        p = end + 1;
    }
    // Site and socket count from 1, and the code must be 1 to 0xFFFF. The number of sites is not
    // known here, so main passes over entries beyond the last one.
    if (n < 3 || v[0] < 1 || v[1] < 1 || v[1] > 8 || v[2] <= 0 || v[2] > 0xFFFF || v[3] < 0 || v[4] < -1) return false;
    site = size_t(v[0] - 1);
    // The struct takes the operation before the code, the reverse of the text, and its socket
    // counts from 0.
    f = progsim::SimFailure{int(v[1] - 1), uint32_t(v[3]), uint16_t(v[2]), int(v[4])};
    return true;
}

// "S:drop" or "S:freeze", S from 1.
bool ParseLinkLoss(const char* text, size_t& site, progsim::LinkLoss& how)
{
    char* end = nullptr;
    const long n = std::strtol(text, &end, 10);
    // The number must be followed by the colon directly: "2:drop" passes and gives site 1, counted
    // from 0.
    if (end == text || n < 1 || *end != ':') return false;
    site = size_t(n - 1);
    if (std::strcmp(end + 1, "drop") == 0) how = progsim::LinkLoss::Drop;
    else if (std::strcmp(end + 1, "freeze") == 0) how = progsim::LinkLoss::Freeze;
    else return false;
    return true;
}

// The defaults quoted here are plain text, so a change to a default elsewhere has to be repeated
// by hand. The text goes to standard error, for --help too.
void Usage()
{
    std::fprintf(stderr,
                 "usage: progsim [--sites N] [--address FIRST] [--model TEXT] [--sockets N] [--port P]\n"
                 "               [--chip-size BYTES] [--udp-port P] [--board NAME|none]\n"
                 "               [--realistic-times] [--master-card IMAGE]\n"
                 "  --sites N        number of sites (default 1)\n"
                 "  --address FIRST  loopback address of the first site; the others follow (default 127.0.0.2)\n"
                 "  --model TEXT     programmer model the sites report (default ZT4700)\n"
                 "  --sockets N      chip sockets per site, 1 to 8 (default 8)\n"
                 "  --port P         TCP port of every site (default 61808; 0 picks a free one)\n"
                 "  --chip-size B    chip memory per socket in bytes, whatever the project (default: the\n"
                 "                   chip of the project the host downloads, 65536 bytes before one)\n"
                 "  --udp-port P     UDP port of the discovery answers (default 61809; 0 picks a free one,\n"
                 "                   -1 answers no discovery)\n"
                 "  --board NAME     the bottom board the sites report (\"none\": no board fitted)\n"
                 "  --realistic-times\n"
                 "                   operations take as long as on a real programmer, by chip size and\n"
                 "                   operation, at most 3 s an operation (default: as fast as the host can go)\n"
                 "  --master-card IMAGE\n"
                 "                   every site's master card holds what the eMMC image IMAGE (.emimg) was\n"
                 "                   made from: the segments of the files it lists, read from them\n"
                 "  --netprog        run the network programmer instead (named-message protocol; default\n"
                 "                   address 127.0.0.1, port 61866)\n"
                 "  --fail S:K:CODE[:OP[:COUNT]]\n"
                 "                   site S, socket K (both from 1) fails with CODE, in operation OP only\n"
                 "                   (default every operation), COUNT times (default every time)\n"
                 "  --lose-link S:drop|freeze\n"
                 "                   site S (from 1) loses its link in its first operation, once the chips\n"
                 "                   are written and before their results: drop closes it, as when the\n"
                 "                   programmer is killed; freeze leaves it silent until the host gives up\n"
                 "  --sn-journal FILE\n"
                 "                   every site appends \"<site SN> <socket 1-8> <index> <bytes>\" to FILE for\n"
                 "                   each serial number it writes into a chip (bytes: the data of its groups in\n"
                 "                   hexadecimal, joined by \"+\")\n");
}
} // namespace

int main(int argc, char** argv)
{
    progsim::SimConfig cfg;
    // A programmer knows its chip from the project it is given.
    cfg.chipFromProject = true;
    std::string board, masterCard;
    // The two "given" flags tell an option on the command line from a default in cfg, because the
    // network programmer has its own default address and port.
    bool netprog = false, portGiven = false, addressGiven = false, realistic = false;
    // Collected while parsing and applied later, since no site exists until the simulator has
    // started.
    std::vector<std::pair<size_t, progsim::SimFailure>> failures;
    std::vector<std::pair<size_t, progsim::LinkLoss>> losses;
    std::string journal;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        const char* v = i + 1 < argc ? argv[i + 1] : nullptr;
        // Reads the option's value and steps i past it only on success. On a missing, malformed or
        // out-of-range value it returns false, so the chain below falls through to its last
        // branch: "--sites 300" matches nothing else, prints the usage and exits with 2.
        auto number = [&](long lo, long hi, long& out) {
            if (!v) return false;
            char* end = nullptr;
            long n = std::strtol(v, &end, 0);
            if (!end || *end || n < lo || n > hi) return false;
            out = n;
            ++i;
            return true;
        };
        long n = 0;
        if (a == "--sites" && number(1, 250, n)) cfg.sites = int(n);
        else if (a == "--sockets" && number(1, 8, n)) cfg.sockets = int(n);
        else if (a == "--port" && number(0, 65535, n)) { cfg.port = uint16_t(n); portGiven = true; }
        else if (a == "--netprog") netprog = true;
        else if (a == "--realistic-times") realistic = true;
        else if (a == "--chip-size" && number(1, 1L << 30, n)) {
            // A size given by hand holds for every project, so taking the chip from the project is
            // switched off.
            cfg.chipSize = uint32_t(n);
            cfg.chipFromProject = false;
        }
        else if (a == "--udp-port" && number(-1, 65535, n)) cfg.udpPort = int(n);
        else if (a == "--address" && v) { cfg.firstAddress = v; addressGiven = true; ++i; }
        else if (a == "--model" && v) { cfg.model = v; ++i; }
        else if (a == "--board" && v) { board = v; ++i; }
        else if (a == "--master-card" && v) { masterCard = v; ++i; }
        else if (a == "--fail" && v) {
            size_t site = 0;
            progsim::SimFailure f;
            if (!ParseFailure(v, site, f)) {
                Usage();
                return 2;
            }
            failures.emplace_back(site, f);
            ++i;
        }
        else if (a == "--lose-link" && v) {
            size_t site = 0;
            progsim::LinkLoss how = progsim::LinkLoss::Drop;
            if (!ParseLinkLoss(v, site, how)) {
                Usage();
                return 2;
            }
            losses.emplace_back(site, how);
            ++i;
        }
        else if (a == "--sn-journal" && v) { journal = v; ++i; }
        else {
            Usage();
            return a == "--help" || a == "-h" ? 0 : 2;
        }
    }

    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    // Blocked before any site or programmer starts, because new threads inherit the mask. The
    // signals then stay pending until sigwait below takes them; unblocked, their default action
    // would end the process before Stop could run.
    pthread_sigmask(SIG_BLOCK, &set, nullptr);

    std::string error;
    if (netprog) {
        // This mode returns before the simulator is set up, so the options for master card, board,
        // link loss, serial number journal and realistic times have no effect in it. Of the
        // failures, those for site 1 apply, as there is a single programmer.
        progsim::NetProg prog(cfg);
        for (const auto& [site, f] : failures)
            if (site == 0) prog.Engine().FailOperation(f);
        const std::string address = addressGiven ? cfg.firstAddress : "127.0.0.1";
        if (!prog.Start(address, portGiven ? cfg.port : 61866, &error)) {
            std::fprintf(stderr, "progsim: %s\n", error.c_str());
            return 1;
        }
        std::printf("progsim: network programmer %s (%s, %d sockets) on %s:%u\n", prog.Engine().SerialNumber().c_str(),
                    prog.Engine().Model().c_str(), prog.Engine().Sockets(), address.c_str(), unsigned(prog.Port()));
        // Output to a pipe or file is held in a buffer, and the process now sleeps until a signal.
        // Without the flush, a script waiting for this line would not see it.
        std::fflush(stdout);
        int sig = 0;
        sigwait(&set, &sig);
        prog.Stop();
        return 0;
    }

    // The image is read before any site listens: a bad one ends the start.
    progsim::SimCardImage image;
    if (!masterCard.empty() && !image.Open(masterCard, &error)) {
        std::fprintf(stderr, "progsim: --master-card %s\n", error.c_str());
        return 1;
    }
    progsim::Simulator sim;
    if (!sim.Start(cfg, &error)) {
        std::fprintf(stderr, "progsim: %s\n", error.c_str());
        return 1;
    }
    // The image is opened once and written to the card of each site in turn. With no image given,
    // the first test ends the loop at once.
    for (size_t i = 0; !masterCard.empty() && i < sim.SiteCount(); ++i)
        if (!image.WriteTo(sim.Site(i).EmmcCard(), &error)) {
            std::fprintf(stderr, "progsim: --master-card %s\n", error.c_str());
            sim.Stop();
            return 1;
        }
    // A failure for a site that was not started is passed over: with two sites, "--fail 5:1:1"
    // changes nothing.
    for (const auto& [site, f] : failures)
        if (site < sim.SiteCount()) sim.Site(site).FailOperation(f);
    for (const auto& [site, how] : losses)
        if (site < sim.SiteCount()) sim.Site(site).LoseLinkBeforeResults(how);
    // All sites get the same journal file; if one cannot open it, the whole simulator is stopped.
    for (size_t i = 0; !journal.empty() && i < sim.SiteCount(); ++i)
        if (!sim.Site(i).SetSNJournal(journal)) {
            std::fprintf(stderr, "progsim: --sn-journal %s cannot be opened\n", journal.c_str());
            sim.Stop();
            return 1;
        }
    for (size_t i = 0; i < sim.SiteCount(); ++i) {
        auto& s = sim.Site(i);
        s.SetRealisticTimes(realistic);
        if (!board.empty()) {
            // Played only when --board was given. "none" reports state 0 with an empty name, any
            // other text state 1 with that name, and adding i gives each site a board uid of its
            // own.
            progsim::FamilyScript script;
            script.boardState = board == "none" ? 0 : 1;
            script.boardName = board == "none" ? "" : board;
            script.boardUid = 0x5A00000000ull + i;
            progsim::PlayFamily(s, script);
        }
        // The port comes from the site, not from cfg, since --port 0 leaves the choice to the
        // start.
        std::printf("progsim: site %s (%s, %s, %d sockets) on %s:%u\n", s.SerialNumber().c_str(), s.Alias().c_str(),
                    s.Model().c_str(), s.Sockets(), s.Address().c_str(), unsigned(s.Port()));
    }
    // A port of 0 here means that no discovery is running, so the line is left out.
    if (sim.UdpPort()) std::printf("progsim: discovery on UDP port %u\n", unsigned(sim.UdpPort()));
    std::fflush(stdout);
    int sig = 0;
    sigwait(&set, &sig);
    sim.Stop();
    return 0;
}
