/*
 * Exercises a socket holder and its frame reader over real loopback TCP connections. Most tests
 * build a connected pair, write raw bytes at the listener's end and check what the holder returns.
 * Results follow one pattern: a positive count for data, 0 once the peer has closed and -1 for a
 * failure, with the reason kept as text. Those texts are compared literally, so rewording a
 * message breaks tests here.
 */
#include "common/CNetSocket.h"
#include "common/TcpLink.h"

#include "support/LoopbackListener.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <cstring>
#include <future>
#include <netinet/in.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

// A connected pair: the holder under test and the listener's end.
struct Pair {
    support::LoopbackListener lis;
    CNetSocket sock;
    int peer = -1;
    Pair()
    {
        EXPECT_TRUE(sock.Connect("127.0.0.1", lis.port));
        peer = lis.Accept();
    }
    // Tests that close the peer themselves set it to -1, because closing the same number twice
    // could hit an unrelated descriptor that has since reused it.
    ~Pair()
    {
        if (peer >= 0) ::close(peer);
    }
    void PeerSend(const std::vector<unsigned char>& b) { ASSERT_EQ(::send(peer, b.data(), b.size(), 0), ssize_t(b.size())); }
};

// Builds a frame of len + 5 bytes: four header bytes with the length last, the payload and one end
// byte. Frame(7) is 12 bytes long.
std::vector<unsigned char> Frame(unsigned char len)
{
    std::vector<unsigned char> f{'S', 'A', 0x21, len};
    for (int i = 0; i < len; ++i) f.push_back(static_cast<unsigned char>(i));
    f.push_back(0x5A);
    return f;
}

} // namespace

TEST(NetSocket, WithoutSocketEveryCallFailsWithParameterText)
{
    CNetSocket s;
    EXPECT_EQ(s.Send("x", 1), -1);
    EXPECT_EQ(s.GetLastErrorText(), "NET ParamterError m_sock=0xFFFFFFFF");
    unsigned char b[256];
    EXPECT_EQ(s.ReceivePack(b), -1);
    EXPECT_EQ(s.GetLastErrorText(), "NET ParamterError m_sock=0xFFFFFFFF,bytes=256");
    EXPECT_EQ(s.ReceiveByte(b), -1);
    EXPECT_FALSE(s.Bind("127.0.0.1", 0));
    // The first 25 characters end just before the error number, which is left out of the
    // comparison.
    EXPECT_EQ(s.GetLastErrorText().Left(25), "Bind Socket Fail, ErrCode");
}

TEST(NetSocket, ReceivePackSizesFramesByTheirFourthByte)
{
    struct Case { unsigned char len; bool byteByByte; };
    // Length 0 gives the smallest frame, 5 bytes, and 251 gives 256, which exactly fills the
    // receive buffer.
    for (Case c : {Case{0, false}, Case{0, true}, Case{7, true}, Case{251, false}, Case{251, true}}) {
        SCOPED_TRACE(int(c.len));
        Pair p;
        std::vector<unsigned char> f = Frame(c.len);
        std::vector<unsigned char> next = Frame(1);   // must stay for the next read
        if (c.byteByByte) {
            std::thread feeder([&] {
                for (unsigned char b : f) {
                    p.PeerSend({b});
                    // The pause makes the bytes tend to arrive apart, so ReceivePack has to
                    // assemble the frame from several reads.
                    std::this_thread::sleep_for(std::chrono::microseconds(200));
                }
                p.PeerSend(next);
            });
            unsigned char buf[256];
            int n = p.sock.ReceivePack(buf);
            // Join before the assertion: a failing ASSERT returns at once, and destroying a thread
            // that is still joinable ends the program.
            feeder.join();
            ASSERT_EQ(n, int(f.size()));
            EXPECT_EQ(std::vector<unsigned char>(buf, buf + n), f);
        } else {
            std::vector<unsigned char> both = f;
            // Both frames go out in one send, so a reader that takes more than its own frame would
            // swallow the start of the next.
            both.insert(both.end(), next.begin(), next.end());
            p.PeerSend(both);
            unsigned char buf[256];
            int n = p.sock.ReceivePack(buf);
            ASSERT_EQ(n, int(f.size()));
            EXPECT_EQ(std::vector<unsigned char>(buf, buf + n), f);
        }
        unsigned char buf[256];
        EXPECT_EQ(p.sock.ReceivePack(buf), int(next.size()));
    }
}

TEST(NetSocket, OversizedFrameIsRefused)
{
    Pair p;
    // A length byte of 252 means 252 + 5 = 257 bytes, one more than the buffer holds. Only five
    // bytes are sent and the peer stays open, so the refusal has to come from the header without
    // waiting for the rest.
    p.PeerSend({'S', 'A', 1, 252, 0});
    unsigned char buf[256];
    EXPECT_EQ(p.sock.ReceivePack(buf), -1);
    EXPECT_EQ(p.sock.GetLastErrorText(), "NET GetPack Error Size=257,but the buffer size Max is=256");
}

TEST(NetSocket, PeerClosingGivesZero)
{
    {
        Pair p;
        // The length byte 10 announces 15 bytes but only 6 arrive. The result is 0, not the
        // partial count.
        p.PeerSend({'S', 'A', 1, 10, 1, 2});   // a frame cut short
        ::close(p.peer);
        p.peer = -1;
        unsigned char buf[256];
        EXPECT_EQ(p.sock.ReceivePack(buf), 0);
        EXPECT_EQ(p.sock.GetLastErrorText(), "Receive Fail, Socket Close");
        EXPECT_TRUE(p.sock.IsOpen());   // the owner closes it
    }
    {
        Pair p;
        p.PeerSend({0x7E});
        ::close(p.peer);
        p.peer = -1;
        unsigned char b = 0;
        EXPECT_EQ(p.sock.ReceiveByte(&b), 1);
        EXPECT_EQ(b, 0x7E);
        EXPECT_EQ(p.sock.ReceiveByte(&b), 0);
    }
}

TEST(NetSocket, SendDeliversAllBytes)
{
    Pair p;
    std::vector<unsigned char> big(1 << 20);
    for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<unsigned char>(i * 7);
    // The reader has to run alongside Send: a megabyte may not fit in the socket buffers, and Send
    // would then wait for a peer that nobody reads.
    auto reader = std::async(std::launch::async, [&] {
        std::vector<unsigned char> got(big.size());
        size_t have = 0;
        while (have < got.size()) {
            ssize_t n = ::recv(p.peer, got.data() + have, got.size() - have, 0);
            if (n <= 0) break;
            have += size_t(n);
        }
        got.resize(have);
        return got;
    });
    EXPECT_EQ(p.sock.Send(big.data(), int(big.size())), int(big.size()));
    EXPECT_EQ(reader.get(), big);
    EXPECT_EQ(p.sock.Send(big.data(), 0), 0);
    EXPECT_EQ(p.sock.Send(big.data(), -4), 0);
}

TEST(NetSocket, BlockedReceiveDoesNotHoldUpSend)
{
    Pair p;
    // 99 means that the receiver has not stored a result yet.
    std::atomic<int> recvResult{99};
    std::thread receiver([&] {
        unsigned char buf[256];
        recvResult = p.sock.ReceivePack(buf);
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));   // the receiver now blocks
    // Send runs on another thread so that a lock shared with the blocked receive shows up as a
    // timeout.
    auto sent = std::async(std::launch::async, [&] { return p.sock.Send("beat", 4); });
    ASSERT_EQ(sent.wait_for(std::chrono::seconds(5)), std::future_status::ready);
    EXPECT_EQ(sent.get(), 4);
    char got[4] = {};
    ASSERT_EQ(::recv(p.peer, got, 4, MSG_WAITALL), 4);
    EXPECT_EQ(std::memcmp(got, "beat", 4), 0);
    EXPECT_EQ(recvResult.load(), 99);
    // Closing wakes the blocked receive.
    p.sock.Close();
    receiver.join();
    // Either 0 or -1 will do; what matters is that the receive returned without a frame.
    EXPECT_LE(recvResult.load(), 0);
    EXPECT_FALSE(p.sock.IsOpen());
}

TEST(NetSocket, TimeoutsAndRefusedConnections)
{
    {
        Pair p;
        ASSERT_TRUE(p.sock.SetRecvTimeout(100));
        unsigned char buf[256];
        auto t0 = std::chrono::steady_clock::now();
        EXPECT_EQ(p.sock.ReceivePack(buf), -1);
        EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(5));
        CString want;
        want.Format("Receive Fail, ErrCode=%d", EAGAIN);
        EXPECT_EQ(p.sock.GetLastErrorText(), want);
    }
    int closedPort;
    {
        support::LoopbackListener gone;
        // The listener is destroyed at the end of this block and only its port number is kept, so
        // the connects below find nobody listening.
        closedPort = gone.port;
    }
    CNetSocket s;
    EXPECT_FALSE(s.Connect("127.0.0.1", closedPort));
    CNetSocket s2;
    EXPECT_FALSE(s2.Connect("127.0.0.1", closedPort, 500));
    // Names are not resolved.
    support::LoopbackListener lis;
    CNetSocket s3;
    // The port does have a listener, so the host name is the only reason left for this to fail.
    EXPECT_FALSE(s3.Connect("localhost", lis.port));
    CNetSocket s4;
    EXPECT_TRUE(s4.Connect("127.0.0.1", lis.port, 500));
}

TEST(NetSocket, BindListenAcceptAndBusyPort)
{
    CNetSocket server;
    ASSERT_TRUE(server.Create());
    // Port 0 lets the system pick a free port, which GetLocalPort reads back for the client.
    ASSERT_TRUE(server.Bind("127.0.0.1", 0));
    ASSERT_TRUE(server.Listen());
    int port = server.GetLocalPort();
    ASSERT_GT(port, 0);

    TcpLink client("127.0.0.1", port);
    // This can succeed before Accept is called, since the system completes the handshake for a
    // listening socket.
    ASSERT_TRUE(client.Connect(1000));
    CNetSocket conn;
    ASSERT_TRUE(server.Accept(conn));
    EXPECT_EQ(client.m_socket.Send("\x01", 1), 1);
    unsigned char b = 0;
    EXPECT_EQ(conn.ReceiveByte(&b), 1);
    EXPECT_EQ(b, 1);

    CNetSocket other;
    ASSERT_TRUE(other.Create());
    // The server still holds the port, so the second bind has to fail with the system's
    // address-in-use code.
    EXPECT_FALSE(other.Bind("127.0.0.1", port));
    CString want;
    want.Format("Bind Socket Fail, ErrCode=%d", EADDRINUSE);
    EXPECT_EQ(other.GetLastErrorText(), want);
}
