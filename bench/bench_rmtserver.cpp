// A remote command's round trip through the real server (servant,
// dispatcher, command table, GetVersion) against a bare Ice two-way call
// that returns the same CmdResult from a trivial servant, both over
// loopback TCP from a separate client communicator in the same run. The
// bound: at most 1.5 times the bare call. Wall-clock time: the caller of a
// round trip mostly waits.
#include "BenchRatio.h"
#include "RmtServer/CIceServerApp.h"
#include "RmtServer/CRmtServer.h"
#include "devlink/CDevMng.h"
#include "project/CProjInfo.h"

#include <Ice/Ice.h>
#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>

namespace {

class TrivialServer : public RemotePylon::Server {
public:
    RemotePylon::CmdResult ServerDoCmd(std::string, RemotePylon::CmdResult, const Ice::Current&) override
    {
        return {0, 4, {0x24, 0, 0, 0}};
    }
    int SetupCallback(std::shared_ptr<RemotePylon::ClientPrx>, const Ice::Current&) override { return 0; }
};

Ice::CommunicatorPtr Make()
{
    Ice::InitializationData init;
    init.properties = Ice::createProperties();
    init.properties->setProperty("Ice.MessageSizeMax", "65536");
    return Ice::initialize(init);
}

struct Rig {
    Rig()
    {
        server = Make();
        client = Make();
        auto adapter = server->createObjectAdapterWithEndpoints("MultiPylonServerAdapter", "tcp -h 127.0.0.1 -p 0");
        auto real = adapter->add(std::make_shared<CRmtServer>(app), Ice::stringToIdentity("MultiPylonServer"));
        auto bare = adapter->add(std::make_shared<TrivialServer>(), Ice::stringToIdentity("Trivial"));
        adapter->activate();
        realPrx = Ice::uncheckedCast<RemotePylon::ServerPrx>(client->stringToProxy(real->ice_toString()));
        barePrx = Ice::uncheckedCast<RemotePylon::ServerPrx>(client->stringToProxy(bare->ice_toString()));
    }
    ~Rig()
    {
        client->destroy();
        server->destroy();
    }
    CDevMng devices;
    CIceServerApp app{devices, GProjInfo()};
    Ice::CommunicatorPtr server, client;
    std::shared_ptr<RemotePylon::ServerPrx> realPrx, barePrx;
};

Rig& TheRig()
{
    static Rig rig;
    return rig;
}

void Call(benchmark::State& state, const std::shared_ptr<RemotePylon::ServerPrx>& prx)
{
    const RemotePylon::CmdResult request{0, 0, {}};
    prx->ice_ping();
    for (auto _ : state) {
        auto r = prx->ServerDoCmd("GetVersion", request);
        if (r.dataSize != 4) state.SkipWithError("bad answer");
        benchmark::DoNotOptimize(r);
    }
}

void BM_ServerGetVersion(benchmark::State& state) { Call(state, TheRig().realPrx); }
void BM_BareIceCall(benchmark::State& state) { Call(state, TheRig().barePrx); }
// Many short repetitions in random turns: on a busy machine a round trip's
// wall time swings with the scheduler, and the median of fifteen rounds a
// side rests on more than a few rounds it disturbed.
BENCHMARK(BM_BareIceCall)->UseRealTime()->Repetitions(15)->MinTime(0.1);
BENCHMARK(BM_ServerGetVersion)->UseRealTime()->Repetitions(15)->MinTime(0.1);

} // namespace

int main(int argc, char** argv)
{
    bench::Watchdog watchdog("bench_rmtserver", 600);
    RatioReporter reporter;
    bench::RunBenchmarks(argc, argv, &reporter);
    // Wall time: most of either call is spent waiting on the loopback.
    reporter.PrintRatio("GetVersion round trip vs bare Ice call", "BM_ServerGetVersion", "BM_BareIceCall", 1.5, true);
    return bench::ExitCode();
}
