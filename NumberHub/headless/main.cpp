// NumberHub without its window, for tests, benchmarks and a server run
// without a screen: the same core as the window, started from arguments.
//   NumberHubHeadless --db FILE --bin FILE --config FILE
//                     [--log-folder DIR] [--heartbeat-ms N] [--verbose]
// Prints "LISTENING <port>" once the server listens and runs until SIGTERM
// or SIGINT; exits 1 with the start message when the start fails.
#include "NumberHub/CNumberHubCore.h"

#include <csignal>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <unistd.h>

namespace {
volatile std::sig_atomic_t g_quit = 0;
void OnSignal(int) { g_quit = 1; }

class StderrLog : public ILog {
public:
    void log(int type, const char* fmt, ...) override
    {
        va_list ap;
        va_start(ap, fmt);
        std::fprintf(stderr, "[%d] ", type);
        std::vfprintf(stderr, fmt, ap);
        std::fputc('\n', stderr);
        va_end(ap);
    }
};
} // namespace

int main(int argc, char** argv)
{
    std::string db, bin, config, logFolder;
    int heartbeatMs = 0;
    bool verbose = false;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        auto next = [&]() -> std::string { return i + 1 < argc ? argv[++i] : std::string(); };
        if (a == "--db") db = next();
        else if (a == "--bin") bin = next();
        else if (a == "--config") config = next();
        else if (a == "--log-folder") logFolder = next();
        else if (a == "--heartbeat-ms") heartbeatMs = std::atoi(next().c_str());
        else if (a == "--verbose") verbose = true;
        else {
            std::fprintf(stderr, "unknown argument %s\n", a.c_str());
            return 2;
        }
    }
    std::signal(SIGTERM, OnSignal);
    std::signal(SIGINT, OnSignal);
    StderrLog window;
    CNumberHubCore core(verbose ? &window : nullptr);
    if (!logFolder.empty() && core.OpenLogFile(logFolder.c_str()) != 0)
        std::fprintf(stderr, "打开日志文件失败\n");
    if (heartbeatMs > 0) core.SetHeartbeatPeriod(std::chrono::milliseconds(heartbeatMs));
    if (core.OpenDatabase(db.c_str()) != 0) std::fprintf(stderr, "open db fail\n");
    core.SetDataFile(bin.c_str());
    CNumberHubCore::StartResult r = core.Start(config.c_str());
    if (r != CNumberHubCore::StartResult::Started) {
        std::fprintf(stderr, "%s\n", CNumberHubCore::StartMessage(r));
        return 1;
    }
    std::printf("LISTENING %d\n", core.Server().Port());
    std::fflush(stdout);
    while (!g_quit) ::pause();
    core.Stop();
    return 0;
}
