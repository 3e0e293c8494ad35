// The TCP transport against raw loopback peers.
#include "devlink/CDevNet.h"
#include "common/platform/LeBytes.h"
#include "support/DevTestUtil.h"

#include <algorithm>
#include <arpa/inet.h>
#include <functional>
#include <gtest/gtest.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {
// A listening socket on 127.0.0.1 at a free port.
struct RawPeer {
    RawPeer()
    {
        fd = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
        listen(fd, 1);
        socklen_t len = sizeof a;
        getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
        port = ntohs(a.sin_port);
    }
    ~RawPeer()
    {
        if (conn >= 0) close(conn);
        close(fd);
    }
    int Accept() { return conn = accept(fd, nullptr, nullptr); }
    int fd = -1, conn = -1;
    uint16_t port = 0;
};

std::vector<uint8_t> Package(uint16_t payload)
{
    std::vector<uint8_t> p(size_t(payload) + 23, 0);
    p[0] = 'Z';
    p[1] = 'T';
    p[4] = uint8_t(p.size());
    p[5] = uint8_t(p.size() >> 8);
    return p;
}
// The link connected to the peer, and the peer's end accepted.
bool Connected(RawPeer& peer, SITEINFO& site, CDevNet& link)
{
    site.strIP = "127.0.0.1";
    site.wNetPort = peer.port;
    return link.Connect(&site) == 1 && peer.Accept() >= 0;
}
} // namespace

TEST(DevNet, PackageArrivingByteByByteIsReadWhole)
{
    RawPeer peer;
    SITEINFO site;
    CDevNet link;
    ASSERT_TRUE(Connected(peer, site, link));
    EXPECT_EQ(link.IsConnected(), 1);
    EXPECT_EQ(link.IsNetLink(), 1);
    auto pkg = Package(40);
    std::thread writer([&] {
        for (uint8_t b : pkg) {
            send(peer.conn, &b, 1, 0);
            usleep(200);
        }
    });
    std::vector<uint8_t> buf(65536);
    uint32_t count = 0;
    EXPECT_EQ(link.RawRead(buf.data(), uint32_t(buf.size()), &count), 1);
    EXPECT_EQ(count, pkg.size());
    writer.join();
}

// Packages that arrive together are read one at a time, each whole and
// nothing of the next one with it, whatever their lengths; what is left
// when the next command goes out is dropped and counted.
TEST(DevNet, PackagesArrivingTogetherAreReadOneByOne)
{
    RawPeer peer;
    SITEINFO site;
    CDevNet link;
    ASSERT_TRUE(Connected(peer, site, link));
    std::vector<std::vector<uint8_t>> pkgs = {Package(10), Package(30000), Package(0), Package(5000), Package(20)};
    std::vector<uint8_t> all;
    for (size_t i = 0; i < pkgs.size(); ++i) {
        for (size_t k = 6; k < pkgs[i].size(); ++k) pkgs[i][k] = uint8_t(i * 31 + k);
        all.insert(all.end(), pkgs[i].begin(), pkgs[i].end());
    }
    ASSERT_EQ(send(peer.conn, all.data(), all.size(), 0), ssize_t(all.size()));
    std::vector<uint8_t> buf(65536);
    for (size_t i = 0; i + 1 < pkgs.size(); ++i) {
        uint32_t count = 0;
        ASSERT_EQ(link.RawRead(buf.data(), uint32_t(buf.size()), &count), 1) << i;
        ASSERT_EQ(std::vector<uint8_t>(buf.begin(), buf.begin() + count), pkgs[i]) << i;
    }
    EXPECT_EQ(link.DrainInput(), uint32_t(pkgs.back().size()));
    EXPECT_EQ(link.DrainInput(), 0u);
    // The stream goes on where the next package starts.
    const auto next = Package(3);
    ASSERT_EQ(send(peer.conn, next.data(), next.size(), 0), ssize_t(next.size()));
    uint32_t count = 0;
    ASSERT_EQ(link.RawRead(buf.data(), uint32_t(buf.size()), &count), 1);
    EXPECT_EQ(std::vector<uint8_t>(buf.begin(), buf.begin() + count), next);
}

// A read that fails leaves the stream at an unknown place: the link is
// closed and says it is no longer connected, whatever the failure was.
TEST(DevNet, AFailedReadClosesTheLinkAndSaysWhy)
{
    struct Case {
        const char* what;
        std::function<void(RawPeer&, CDevNet&)> peer;
        const char* logged;
    } cases[] = {
        {"package longer than the read asks for",
         [](RawPeer& p, CDevNet&) {
             auto pkg = Package(100);
             send(p.conn, pkg.data(), pkg.size(), 0);  // 123 bytes
         },
         "NET GetPack Error Size=123,but the buffer size Max is=87"},
        {"peer gone",
         [](RawPeer& p, CDevNet&) {
             close(p.conn);
             p.conn = -1;
         },
         "NET recvFunc Error Ret=0"},
        {"nothing within the receive time-out",
         [](RawPeer&, CDevNet& link) {
             link.SetExchangeTimeout(200);  // the link's 10 s, shortened for the test
             // Each look at the clock finds it 50 ms on: the deadline comes
             // on the link's own looks, however late the thread runs.
             link.SetClock([now = uint64_t(0)]() mutable { return now += 50; });
             link.m_dwCurCmd = 16;
         },
         "NET recvFunc Timeout: Cmd=16 received nothing in 0."},
    };
    for (const Case& c : cases) {
        LogCapture logs;
        CLogMsg::SetSink(&logs);
        RawPeer peer;
        SITEINFO site;
        site.strIP = "127.0.0.1";
        site.wNetPort = peer.port;
        CDevNet link;
        ASSERT_EQ(link.Connect(&site), 1);
        ASSERT_GE(peer.Accept(), 0);
        c.peer(peer, link);
        uint8_t buf[87];
        uint32_t count = 0;
        EXPECT_EQ(link.RawRead(buf, sizeof buf, &count), 0) << c.what;
        EXPECT_TRUE(logs.Has(c.logged)) << c.what;
        EXPECT_EQ(link.IsConnected(), 0) << c.what;
        EXPECT_EQ(link.GetSocket(), -1) << c.what;
        CLogMsg::SetSink(nullptr);
    }
}

TEST(DevNet, AReadWithoutRoomIsRefused)
{
    LogCapture logs;
    CLogMsg::SetSink(&logs);
    CDevNet link;
    uint8_t buf[8];
    uint32_t count = 0;
    EXPECT_EQ(link.RawRead(buf, 5, &count), 0);
    EXPECT_TRUE(logs.Has("NET ParamterError"));
    CLogMsg::SetSink(nullptr);
}

TEST(DevNet, RefusedConnectLogsBothTexts)
{
    LogCapture logs;
    uint16_t port;
    {
        RawPeer gone;  // a port that was free a moment ago and has no listener now
        port = gone.port;
    }
    SITEINFO site;
    site.strSN = "SN-REFUSED";
    site.strIP = "127.0.0.1";
    site.wNetPort = port;
    CDevNet link;
    EXPECT_EQ(link.Connect(&site), 0);
    EXPECT_EQ(link.IsConnected(), 0);
    EXPECT_EQ(link.GetSite(), nullptr);
    EXPECT_TRUE(logs.Has("Cannot connect to Programmer SN-REFUSED via Net!"));
    EXPECT_TRUE(logs.Has("Connect Net:127.0.0.1 Failed"));
}

TEST(DevNet, LocalHostRecordHoldsNameAndAddress)
{
    uint8_t rec[kLocalHostInfoSize];
    std::memset(rec, 0xEE, sizeof rec);
    EXPECT_EQ(GetLocalHostInfo(rec), 1);
    char name[256] = {};
    gethostname(name, sizeof name - 1);
    if (std::strlen(name) < 64) {
        EXPECT_STREQ(reinterpret_cast<char*>(rec), name);
    }
    EXPECT_EQ(rec[63], 0);
    EXPECT_EQ(rec[95], 0);
    const char* ip = reinterpret_cast<const char*>(rec + 64);
    if (*ip) {
        in_addr a{};
        EXPECT_EQ(inet_pton(AF_INET, ip, &a), 1) << ip;
    }
}

// The host record names the host's end of the programmer's connection, not
// what the computer's name resolves to. The child process gives itself a
// network of its own where the connection's address (10.77.0.1) differs
// from anything the name can resolve to.
TEST(DevNet, HostRecordCarriesTheConnectionsLocalAddress)
{
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        if (unshare(CLONE_NEWNET) != 0) _exit(77);
        int ctl = socket(AF_INET, SOCK_DGRAM, 0);
        ifreq up{};
        std::strcpy(up.ifr_name, "lo");
        if (ioctl(ctl, SIOCGIFFLAGS, &up) != 0) _exit(77);
        up.ifr_flags |= IFF_UP;
        ifreq alias{};
        std::strcpy(alias.ifr_name, "lo:1");
        auto* in = reinterpret_cast<sockaddr_in*>(&alias.ifr_addr);
        in->sin_family = AF_INET;
        inet_pton(AF_INET, "10.77.0.1", &in->sin_addr);
        if (ioctl(ctl, SIOCSIFFLAGS, &up) != 0 || ioctl(ctl, SIOCSIFADDR, &alias) != 0) _exit(77);
        close(ctl);

        int listener = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        inet_pton(AF_INET, "10.77.0.1", &a.sin_addr);
        socklen_t len = sizeof a;
        if (bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(listener, 1) != 0 ||
            getsockname(listener, reinterpret_cast<sockaddr*>(&a), &len) != 0)
            _exit(2);
        SITEINFO site;
        site.strIP = "10.77.0.1";
        site.wNetPort = ntohs(a.sin_port);
        CDevNet link;
        if (link.Connect(&site) != 1) _exit(3);
        uint8_t rec[kLocalHostInfoSize];
        GetLocalHostInfo(rec, link.LocalAddress());
        _exit(std::strcmp(reinterpret_cast<const char*>(rec + 64), "10.77.0.1") == 0 ? 0 : 4);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status)) << "child ended by signal " << WTERMSIG(status);
    if (WEXITSTATUS(status) == 77) GTEST_SKIP() << "no network namespace here";
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST(DevNet, ScatteredWritesFrameEveryPackageAndCountOnlyWholeOnes)
{
    LogCapture logs;
    CLogMsg::SetSink(&logs);
    RawPeer peer;
    int small = 64 << 10;
    setsockopt(peer.fd, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    SITEINFO site;
    site.strSN = "SN-SG";
    site.strIP = "127.0.0.1";
    site.wNetPort = peer.port;
    CDevNet link;
    ASSERT_EQ(link.Connect(&site), 1);
    ASSERT_GE(peer.Accept(), 0);
    // 16 MiB, far more than the socket buffers hold: the peer reads the
    // first 20 packages, checks each, and goes away in the middle.
    constexpr uint32_t kPayload = 65512;
    std::vector<uint8_t> msg(256 * kPayload - 7);
    for (size_t i = 0; i < msg.size(); ++i) msg[i] = uint8_t(i * 13 + (i >> 16));
    const uint32_t count = uint32_t((msg.size() + kPayload - 1) / kPayload);
    link.SetSequence(65530);  // wraps among the packages read
    std::thread reader([&] {
        std::vector<uint8_t> p(kPayload + 23);
        for (uint32_t k = 0; k < 20; ++k) {
            ASSERT_EQ(recv(peer.conn, p.data(), p.size(), MSG_WAITALL), ssize_t(p.size())) << k;
            EXPECT_EQ(p[0], 'Z');
            EXPECT_EQ(p[1], 'T');
            EXPECT_EQ(Get16(p.data() + 2), uint16_t(65530 + k)) << k;
            EXPECT_EQ(Get16(p.data() + 4), kPayload + 23);
            EXPECT_EQ(p[6], 1);
            EXPECT_EQ(Get32(p.data() + 7), uint32_t(msg.size()));
            EXPECT_EQ(Get32(p.data() + 11), count);
            EXPECT_EQ(Get32(p.data() + 15), k);
            EXPECT_EQ(Get16(p.data() + 19), kPayload);
            EXPECT_TRUE(std::equal(p.begin() + 21, p.end() - 2, msg.begin() + long(k * kPayload))) << k;
            EXPECT_EQ(Get16(p.data() + p.size() - 2), 0x55AA);
        }
        linger now{1, 0};  // reset at once, with bytes still unread
        setsockopt(peer.conn, SOL_SOCKET, SO_LINGER, &now, sizeof now);
        close(peer.conn);
        peer.conn = -1;
    });
    const int64_t done = link.WriteData(msg.data(), uint32_t(msg.size()));
    reader.join();
    EXPECT_GE(done, int64_t(20) * kPayload);
    EXPECT_LT(done, int64_t(msg.size()));
    EXPECT_EQ(done % kPayload, 0);
    // Numbered: the whole packages and the one that failed, none behind it.
    EXPECT_EQ(link.GetSequence(), uint16_t(65530 + done / kPayload + 1));
    EXPECT_EQ(link.m_bDetached, 1);
    EXPECT_TRUE(logs.Has("DevSN=SN-SG Write Package Error, CmdSend="));
    EXPECT_TRUE(logs.Has("DevSN=SN-SG will be detached"));
    CLogMsg::SetSink(nullptr);
}
