// A 16 MiB GetReportJson through the connector control (forwarding, the
// response copied out of the Ice layer and handed over as a byte array)
// against a bare Ice two-way call returning the same bytes from the same
// servant, in the same run, both over loopback TCP. The bound: at most 1.3
// times the bare call. Wall-clock time: the caller mostly waits.
#include "BenchRatio.h"
#include "ConnectorCtl/CConnectorCtlApp.h"
#include "ConnectorCtl/CConnectorCtlCtrl.h"
#include "support/FreePorts.h"

#include <Ice/Ice.h>
#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <map>

namespace {

constexpr size_t kReportBytes = 16u << 20;

class ReportServer : public RemotePylon::Server {
public:
    ReportServer() : m_report(kReportBytes, '{')
    {
        m_report.back() = 0;
    }
    RemotePylon::CmdResult ServerDoCmd(std::string, RemotePylon::CmdResult, const Ice::Current&) override
    {
        return {0, int(m_report.size()), m_report};
    }
    int SetupCallback(std::shared_ptr<RemotePylon::ClientPrx>, const Ice::Current&) override { return 0; }

private:
    std::vector<uint8_t> m_report;
};

struct Rig {
    Rig()
    {
        Ice::InitializationData init;
        init.properties = Ice::createProperties();
        init.properties->setProperty("Ice.MessageSizeMax", "65536");
        server = Ice::initialize(init);
        client = Ice::initialize(init);
        port = support::FreePortRun(1);
        auto adapter = server->createObjectAdapterWithEndpoints("MultiPylonServerAdapter",
                                                                "tcp -h 127.0.0.1 -p " + std::to_string(port));
        adapter->add(std::make_shared<ReportServer>(), Ice::stringToIdentity("MultiPylonServer"));
        adapter->activate();
        bare = Ice::uncheckedCast<RemotePylon::ServerPrx>(
            client->stringToProxy("MultiPylonServer:tcp -h 127.0.0.1 -p " + std::to_string(port)));
        ctl = new CConnectorCtlCtrl(ConnectorModule());
        ok = ctl->Link().CreateIceClient(uint32_t(port)) == 0;
    }
    ~Rig()
    {
        ctl->Release();
        client->destroy();
        server->destroy();
    }
    Ice::CommunicatorPtr server, client;
    int port = 0;
    std::shared_ptr<RemotePylon::ServerPrx> bare;
    CConnectorCtlCtrl* ctl = nullptr;
    bool ok = false;
};

Rig& TheRig()
{
    static Rig rig;
    return rig;
}

void BM_BareIceCall(benchmark::State& state)
{
    Rig& rig = TheRig();
    const RemotePylon::CmdResult request{0, 0, {}};
    for (auto _ : state) {
        auto r = rig.bare->ServerDoCmd("GetReportJson", request);
        if (r.data.size() != kReportBytes) state.SkipWithError("bad answer");
        benchmark::DoNotOptimize(r);
    }
}

void BM_ConnectorGetReportJson(benchmark::State& state)
{
    Rig& rig = TheRig();
    if (!rig.ok) state.SkipWithError("the connector did not connect");
    for (auto _ : state) {
        connector::QjVariant resp;
        const long rc = rig.ctl->ServerDoCmd("GetReportJson", connector::QjVariant(), &resp);
        if (rc != 0 || resp.bytes.size() != kReportBytes) state.SkipWithError("bad answer");
        benchmark::DoNotOptimize(resp);
    }
}
BENCHMARK(BM_BareIceCall)->UseRealTime()->Repetitions(5)->MinTime(0.5);
BENCHMARK(BM_ConnectorGetReportJson)->UseRealTime()->Repetitions(5)->MinTime(0.5);

} // namespace

int main(int argc, char** argv)
{
    bench::Watchdog watchdog("bench_connector", 600);
    RatioReporter reporter;
    bench::RunBenchmarks(argc, argv, &reporter);
    // Wall time: most of either call is spent waiting on the loopback.
    reporter.PrintRatio("16 MiB GetReportJson through the connector vs bare Ice call",
                                        "BM_ConnectorGetReportJson", "BM_BareIceCall", 1.3, true);
    return bench::ExitCode();
}
