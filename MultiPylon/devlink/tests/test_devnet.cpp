// The TCP transport against raw loopback peers.
#include "devlink/CDevNet.h"
#include "support/DevTestUtil.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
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
} // namespace

TEST(DevNet, PackageArrivingByteByByteIsReadWhole)
{
    RawPeer peer;
    SITEINFO site;
    site.strIP = "127.0.0.1";
    site.wNetPort = peer.port;
    CDevNet link;
    ASSERT_EQ(link.Connect(&site), 1);
    EXPECT_EQ(link.IsConnected(), 1);
    EXPECT_EQ(link.IsNetLink(), 1);
    ASSERT_GE(peer.Accept(), 0);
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

TEST(DevNet, PackageLargerThanTheBufferFailsTheRead)
{
    LogCapture logs;
    CLogMsg::SetSink(&logs);
    RawPeer peer;
    SITEINFO site;
    site.strIP = "127.0.0.1";
    site.wNetPort = peer.port;
    CDevNet link;
    ASSERT_EQ(link.Connect(&site), 1);
    ASSERT_GE(peer.Accept(), 0);
    auto pkg = Package(100);
    send(peer.conn, pkg.data(), 6, 0);  // the header says 123 bytes
    uint8_t buf[87];
    uint32_t count = 0;
    EXPECT_EQ(link.RawRead(buf, sizeof buf, &count), 0);
    EXPECT_TRUE(logs.Has("NET GetPack Error Size=123,but the buffer size Max is=87"));
    EXPECT_EQ(link.RawRead(buf, 5, &count), 0);
    EXPECT_TRUE(logs.Has("NET ParamterError"));

    // The peer going away fails the read, closes the socket and clears the
    // connected flag.
    close(peer.conn);
    peer.conn = -1;
    EXPECT_EQ(link.RawRead(buf, sizeof buf, &count), 0);
    EXPECT_TRUE(logs.Has("NET recvFunc Error Ret=0"));
    EXPECT_EQ(link.IsConnected(), 0);
    EXPECT_EQ(link.GetSocket(), -1);
    CLogMsg::SetSink(nullptr);
}

TEST(DevNet, RefusedConnectLogsBothTexts)
{
    LogCapture logs;
    CLogMsg::SetSink(&logs);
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
    CLogMsg::SetSink(nullptr);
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
