// Server mode's start and stop in this process: the ready semaphore, a run
// ended by the client, a stop that arrives before the adapter listens, and a
// port that cannot be had.
#include "RmtTestUtil.h"

#include "RmtServer/CIceServerApp.h"
#include "RmtServer/ServerMode.h"
#include "common/RemoteOutput.h"
#include "common/platform/MsgBoxHook.h"
#include "devlink/CDevMng.h"
#include "project/CProjInfo.h"
#include "support/MsgBoxRecorder.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <semaphore.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <thread>

using namespace rmttest;

namespace {

// A loopback TCP port held open (or just found free) by the test.
struct HeldPort {
    explicit HeldPort(bool keep)
    {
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
        if (!keep) {
            ::close(fd);
            fd = -1;
        }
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
        for (int i = 0; i < 1000 && SemValue(port.port) != 1; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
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
    Unlink(port.port);
    sem_t* s = ::sem_open(("/ConnectorCtl" + std::to_string(port.port)).c_str(), O_CREAT, 0644, 0);
    ASSERT_NE(s, SEM_FAILED);
    ::sem_close(s);
    ServerParam param;
    param.Port = port.port;
    ServerModePorts ports;
    ports.runLoop = [&] {
        for (int i = 0; i < 1000 && SemValue(port.port) != 1; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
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
        for (int i = 0; i < 1000 && boxes.Count() == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    };
    EXPECT_EQ(RunServerMode(&param, ports, app), 0);
    ASSERT_EQ(boxes.Count(), 1u);
    EXPECT_EQ(boxes.Texts()[0].rfind("Run Server Error:", 0), 0u) << boxes.Texts()[0];
    EXPECT_EQ(SemValue(busy.port), -1);   // never released
    Unlink(busy.port);
}
