// Server mode's start and stop in this process: the ready semaphore, a run
// ended by the client, a stop that arrives before the adapter listens, a
// port that cannot be had, and SIGTERM while a programmer holds a command.
#include "RmtTestUtil.h"

#include "RmtServer/CIceServerApp.h"
#include "RmtServer/ServerMode.h"
#include "common/RemoteOutput.h"
#include "common/ReturnCodes.h"
#include "common/platform/WaitScale.h"
#include "common/platform/MsgBoxHook.h"
#include "devlink/CDevMng.h"
#include "project/CProjInfo.h"
#include "support/DevMngTestUtil.h"
#include "support/FreePorts.h"
#include "support/MsgBoxRecorder.h"
#include "support/WaitUntil.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <csignal>
#include <fcntl.h>
#include <netinet/in.h>
#include <semaphore.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

using namespace rmttest;

namespace {

// A loopback TCP port held open (or just found free) by the test.
struct HeldPort {
    explicit HeldPort(bool keep)
    {
        if (!keep) {
            port = support::FreePortRun(1);
            return;
        }
        fd = ::socket(AF_INET, SOCK_STREAM, 0);
        int on = 1;
        ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
        ::listen(fd, 1);
        socklen_t len = sizeof a;
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
        port = ntohs(a.sin_port);
    }
    ~HeldPort()
    {
        if (fd >= 0) ::close(fd);
    }
    int fd = -1;
    int port = 0;
};

int SemValue(int port)
{
    const std::string name = "/ConnectorCtl" + std::to_string(port);
    sem_t* s = ::sem_open(name.c_str(), 0);
    if (s == SEM_FAILED) return -1;
    int v = -1;
    ::sem_getvalue(s, &v);
    ::sem_close(s);
    return v;
}

void Unlink(int port) { ::sem_unlink(("/ConnectorCtl" + std::to_string(port)).c_str()); }

class ServerRun : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Window shown: no run log of its own is opened by the test.
        app.m_windowEn = 1;
    }
    void TearDown() override { Unlink(port.port); }

    HeldPort port{false};
    CDevMng devices;
    CIceServerApp app{devices, GProjInfo()};
    support::MsgBoxRecorder boxes;
};

} // namespace

namespace {

// A client that takes every callback and answers none of them until the
// test lets it go (or a minute has passed).
class HungClient : public RemotePylon::Client {
public:
    RemotePylon::CmdResult ClientDoCmd(std::string name, RemotePylon::CmdResult, const Ice::Current&) override
    {
        std::unique_lock<std::mutex> l(m_mx);
        m_names.push_back(name);
        m_cv.wait_for(l, std::chrono::minutes(1), [this] { return m_released; });
        return {0, 0, {}};
    }
    void Release()
    {
        std::lock_guard<std::mutex> l(m_mx);
        m_released = true;
        m_cv.notify_all();
    }
    std::vector<std::string> Names()
    {
        std::lock_guard<std::mutex> l(m_mx);
        return m_names;
    }

private:
    std::mutex m_mx;
    std::condition_variable m_cv;
    std::vector<std::string> m_names;
    bool m_released = false;
};

} // namespace

TEST_F(ServerRun, ReadySemaphore)
{
    // Not there yet: created and released to 1, so a later opener finds it signalled.
    Unlink(port.port);
    EXPECT_EQ(ReleaseReadySemaphore(port.port), 0);
    EXPECT_EQ(SemValue(port.port), 1);
    // Already signalled: it stays at 1.
    EXPECT_EQ(ReleaseReadySemaphore(port.port), 0);
    EXPECT_EQ(SemValue(port.port), 1);
    // Created by the client first (count 0): one release.
    Unlink(port.port);
    sem_t* s = ::sem_open(("/ConnectorCtl" + std::to_string(port.port)).c_str(), O_CREAT, 0644, 0);
    ASSERT_NE(s, SEM_FAILED);
    ::sem_close(s);
    EXPECT_EQ(ReleaseReadySemaphore(port.port), 0);
    EXPECT_EQ(SemValue(port.port), 1);
}

TEST_F(ServerRun, RunUntilTheClientEndsIt)
{
    Unlink(port.port);
    ServerParam param;
    param.Port = port.port;
    param.CharCode = 1;
    std::vector<uint8_t> version;
    int serverModeSeen = -1;
    ServerModePorts ports;
    std::atomic<bool> quit{false};
    ports.quitLoop = [&] { quit = true; };
    ports.runLoop = [&] {
        support::WaitUntil([&] { return SemValue(port.port) == 1; });
        serverModeSeen = GetServerMode();
        auto c = MakeCommunicator();
        auto prx = Ice::uncheckedCast<RemotePylon::ServerPrx>(
            c->stringToProxy("MultiPylonServer:tcp -h 127.0.0.1 -p " + std::to_string(port.port)));
        version = prx->ServerDoCmd("GetVersion", {0, 0, {}}).data;
        c->destroy();
    };
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(RunServerMode(&param, ports, app), 0);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(60));
    EXPECT_EQ(serverModeSeen, 1);
    EXPECT_EQ(version, (std::vector<uint8_t>{0x24, 0, 0, 0}));
    EXPECT_EQ(app.m_nCharCode.load(), 1);
    EXPECT_EQ(GetServerMode(), 0);
    EXPECT_EQ(GetRemoteOutput(), nullptr);
    EXPECT_EQ(boxes.Count(), 0u);
    // Nobody had made the semaphore: the server made it and removed it at its end.
    EXPECT_EQ(SemValue(port.port), -1);
}

// The client makes the semaphore before it starts the program and removes it
// after its wait: the server's end leaves it to the client.
TEST_F(ServerRun, ASemaphoreTheClientMadeIsLeftToTheClient)
{
    // The one this process made before, for a server of its own, is gone:
    // the client's new one is no concern of this run.
    Unlink(port.port);
    ASSERT_EQ(ReleaseReadySemaphore(port.port), 0);
    Unlink(port.port);
    sem_t* s = ::sem_open(("/ConnectorCtl" + std::to_string(port.port)).c_str(), O_CREAT, 0644, 0);
    ASSERT_NE(s, SEM_FAILED);
    ::sem_close(s);
    ServerParam param;
    param.Port = port.port;
    ServerModePorts ports;
    ports.runLoop = [&] {
        support::WaitUntil([&] { return SemValue(port.port) == 1; });
    };
    EXPECT_EQ(RunServerMode(&param, ports, app), 0);
    EXPECT_EQ(SemValue(port.port), 1);
}

TEST_F(ServerRun, AStopBeforeTheAdapterListensDoesNotHang)
{
    ServerParam param;
    param.Port = port.port;
    ServerModePorts ports;
    ports.runLoop = [] {};   // the quit came at once
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(RunServerMode(&param, ports, app), 0);
    // A server that missed the quit would wait for ever.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(60));
    EXPECT_EQ(GetServerMode(), 0);
}

TEST_F(ServerRun, APortInUseStopsTheServerAndTheProgramStillEnds)
{
    HeldPort busy(true);
    ServerParam param;
    param.Port = busy.port;
    ServerModePorts ports;
    ports.runLoop = [&] {
        support::WaitUntil([&] { return boxes.Count() != 0; });
    };
    EXPECT_EQ(RunServerMode(&param, ports, app), 0);
    ASSERT_EQ(boxes.Count(), 1u);
    EXPECT_EQ(boxes.Texts()[0].rfind("Run Server Error:", 0), 0u) << boxes.Texts()[0];
    EXPECT_EQ(SemValue(busy.port), -1);   // never released
    Unlink(busy.port);
}

namespace {

// The server in this process over simulated programmers whose query
// command (16) is never answered: each only repeats a progress request
// without its parameter, which the host refuses, every 0.3 time-outs.
class HeldCommandServer : public DevMngTest {
protected:
    using Clock = std::chrono::steady_clock;

    void Configure(progsim::SimConfig& cfg) override
    {
        cfg.sites = 2;
        cfg.sockets = 2;
    }
    void SetUp() override
    {
        DevMngTest::SetUp();
        if (HasFatalFailure()) return;
        mng->m_cfg.ScanUSB = 0;
        mng->m_cfg.ScanNET = 1;
        app = std::make_unique<CIceServerApp>(*mng, GProjInfo());
        app->m_windowEn = 1;   // no run log of the test's own
        for (size_t i = 0; i < sim.SiteCount(); ++i)
            sim.Site(i).SetHandler(16, [ms = timeoutMs](progsim::Exchange& ex) {
                for (int n = 0; n < 40; ++n) {
                    std::this_thread::sleep_for(std::chrono::milliseconds(ms * 3 / 10));
                    ex.Request(153, {});
                }
                ex.Answer(0, {}, {0, 1, 0, 0});
            });
    }
    void TearDown() override
    {
        if (second.joinable()) second.join();
        if (first) first->destroy();
        app.reset();
        DevMngTest::TearDown();
        Unlink(port.port);
    }
    double TimeOuts(Clock::duration d) const { return std::chrono::duration<double>(d).count() * 1000.0 / timeoutMs; }
    // QueryStatus of a site through the first client; the result stays 1
    // when the call failed.
    void Query(const std::string& sn, int* result)
    {
        try {
            const std::vector<uint8_t> req = Str(1, sn);
            *result = prx->ServerDoCmd("QueryStatus", {0, int(req.size()), req}).retCode;
        } catch (const Ice::Exception&) {
            // the server may end before it answers
        }
    }
    // What the client does while the server runs, up to the moment of
    // SIGTERM: the sites connected, a query held on the first while another
    // client registers, then a query held on the second.
    void Drive()
    {
        support::WaitUntil([&] { return SemValue(port.port) == 1; });
        first = MakeCommunicator();
        prx = Ice::uncheckedCast<RemotePylon::ServerPrx>(
            first->stringToProxy("MultiPylonServer:tcp -h 127.0.0.1 -p " + std::to_string(port.port)));
        // The command's own scan may end before a simulator slow to answer
        // on a busy machine is heard: every programmer is listed first.
        ASSERT_TRUE(ScanAll());
        ASSERT_EQ(prx->ServerDoCmd("SiteScanAndConnect", {0, 0, {}}).retCode, 2);
        for (const SiteRef& site : mng->SnapshotSites(DEVLIST_CONNECTED))
            site->Link()->SetExchangeTimeout(uint32_t(timeoutMs));

        sim.Site(0).ClearRecords();
        std::thread held([this] { Query("PSIM0001", &firstQuery); });
        const bool asked = sim.Site(0).WaitCommands(1, 10000 * kWaitScale);
        const Clock::time_point askedAt = Clock::now();
        Ice::CommunicatorPtr other = MakeCommunicator();
        try {
            auto adapter = other->createObjectAdapterWithEndpoints("MultiPylonClientAdapter", "tcp -h 127.0.0.1 -p 0");
            auto client = Ice::uncheckedCast<RemotePylon::ClientPrx>(
                adapter->add(std::make_shared<RecordingClient>(), Ice::stringToIdentity("MultiPylonClient")));
            adapter->activate();
            auto otherPrx = Ice::uncheckedCast<RemotePylon::ServerPrx>(other->stringToProxy(prx->ice_toString()));
            if (otherPrx->SetupCallback(client) == 0) setupWaited = TimeOuts(Clock::now() - askedAt);
        } catch (const Ice::Exception& e) {
            ADD_FAILURE() << e.what();
        }
        other->destroy();
        held.join();
        ASSERT_TRUE(asked);

        // The release at the end asks for the counters before it lets a
        // programmer go.
        mng->DeferAdapterCounterReport();
        mng->GetAdapterCounterReport();
        sim.Site(1).ClearRecords();
        second = std::thread([this] { Query("PSIM0002", &secondQuery); });
        ASSERT_TRUE(sim.Site(1).WaitCommands(1, 10000 * kWaitScale));
        std::this_thread::sleep_for(std::chrono::milliseconds(timeoutMs * 3 / 10));
    }

    const int timeoutMs = 1000 * kWaitScale;
    HeldPort port{false};
    std::unique_ptr<CIceServerApp> app;
    Ice::CommunicatorPtr first;
    std::shared_ptr<RemotePylon::ServerPrx> prx;
    std::thread second;
    int firstQuery = 1, secondQuery = 1;
    double setupWaited = -1;
};

} // namespace

// Another client's call waits for the one dispatch thread, which the held
// query keeps for one time-out, not for as long as the programmer goes on.
// SIGTERM ends the server within one time-out too: the sites' release asks
// each programmer for its adapter counters first (as the main window's
// close does when the report is kept), and that waits for the held command.
TEST_F(HeldCommandServer, OtherClientsAndSigtermWaitOneTimeOutAtMost)
{
    ServerParam param;
    param.Port = port.port;
    param.CharCode = 1;
    ServerModePorts ports;
    std::atomic<bool> quit{false};
    ports.quitLoop = [&] { quit = true; };
    Clock::time_point terminated{};
    ports.runLoop = [&] {
        Drive();
        // Whatever came of it, the run ends with SIGTERM.
        terminated = Clock::now();
        ::kill(::getpid(), SIGTERM);
        support::WaitUntil([&] { return bool(quit); });
    };
    EXPECT_EQ(RunServerMode(&param, ports, *app), 0);
    const double stopped = TimeOuts(Clock::now() - terminated);
    EXPECT_TRUE(quit);
    EXPECT_EQ(firstQuery, -38);
    EXPECT_GE(setupWaited, 0.0);
    EXPECT_LT(setupWaited, 1.2);
    EXPECT_LT(stopped, 1.2);
    EXPECT_EQ(GetServerMode(), 0);
    second.join();
    EXPECT_NE(secondQuery, 0);   // the held query never passed
}

// A client registers and then hangs in its callbacks. The limit a client is
// given when it registers (30 s unless one is set; the test sets a shorter
// one before any client is there) ends the callback of a command, so the
// server's one dispatch thread answers that command and takes the next.
TEST_F(ServerRun, AHungClientHoldsTheDispatchThreadOnlyForTheCallbackLimit)
{
    using Clock = std::chrono::steady_clock;
    const int limitMs = 1000 * kWaitScale;
    app.SetCallbackTimeout(limitMs);
    Unlink(port.port);
    ServerParam param;
    param.Port = port.port;
    ServerModePorts ports;
    auto hung = std::make_shared<HungClient>();
    int unknownResult = 0;
    Clock::duration held{};
    std::vector<uint8_t> version;
    ports.runLoop = [&] {
        support::WaitUntil([&] { return SemValue(port.port) == 1; });
        auto c = MakeCommunicator();
        try {
            auto adapter = c->createObjectAdapterWithEndpoints("MultiPylonClientAdapter", "tcp -h 127.0.0.1 -p 0");
            auto client = Ice::uncheckedCast<RemotePylon::ClientPrx>(
                adapter->add(hung, Ice::stringToIdentity("MultiPylonClient")));
            adapter->activate();
            // A server that waits for the client without limit fails the
            // test here instead of hanging it.
            auto prx = Ice::uncheckedCast<RemotePylon::ServerPrx>(
                c->stringToProxy("MultiPylonServer:tcp -h 127.0.0.1 -p " + std::to_string(port.port))
                    ->ice_invocationTimeout(3 * limitMs));
            EXPECT_EQ(prx->SetupCallback(client), 0);
            const Clock::time_point start = Clock::now();
            // An unknown command answers after its one Output callback.
            unknownResult = prx->ServerDoCmd("NoSuchCommand", {0, 0, {}}).retCode;
            held = Clock::now() - start;
            version = prx->ServerDoCmd("GetVersion", {0, 0, {}}).data;
        } catch (const Ice::Exception& e) {
            ADD_FAILURE() << e.what();
        }
        hung->Release();
        c->destroy();
    };
    EXPECT_EQ(RunServerMode(&param, ports, app), 0);
    EXPECT_EQ(hung->Names(), std::vector<std::string>{"Output"});
    EXPECT_EQ(unknownResult, rcode::rmt::kUnknownCommand);
    EXPECT_GE(held, std::chrono::milliseconds(limitMs));
    EXPECT_LT(held, std::chrono::milliseconds(limitMs * 12 / 10));
    EXPECT_EQ(version, (std::vector<uint8_t>{0x24, 0, 0, 0}));
}
