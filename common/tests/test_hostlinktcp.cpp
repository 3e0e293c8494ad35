#include "common/HostLinkTcp.h"
#include "common/PackMsg.h"

#include "support/LoopbackListener.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <mutex>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using Bytes = std::vector<unsigned char>;

Bytes Frame(unsigned char cmd, const Bytes& data, int sumDelta = 0)
{
    Bytes f;
    f.reserve(data.size() + 5);
    f.push_back('S');
    f.push_back('A');
    f.push_back(cmd);
    f.push_back(static_cast<unsigned char>(data.size()));
    for (unsigned char b : data) f.push_back(b);
    unsigned sum = 0;
    for (unsigned char b : f) sum += b;
    f.push_back(static_cast<unsigned char>(sum + unsigned(sumDelta)));
    return f;
}

// A raw loopback client or listener with a receive timeout.
int RawConnect(int port)
{
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(uint16_t(port));
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    EXPECT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa), 0);
    timeval tv{5, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    return fd;
}

// Everything the peer sends until it closes (or 5 s pass).
Bytes ReadAll(int fd)
{
    Bytes out;
    unsigned char b[512];
    ssize_t n;
    while ((n = ::recv(fd, b, sizeof b, 0)) > 0) out.insert(out.end(), b, b + n);
    return out;
}


// The owner side: records the frames its handlers get and acknowledges
// each with a fixed code.
struct Owner {
    HostLinkTcp* link = nullptr;
    std::mutex mx;
    std::vector<Bytes> handled;
    std::vector<Bytes> seen;
    bool OnCommand(PackMsg* msg)
    {
        {
            std::lock_guard<std::mutex> l(mx);
            handled.push_back(Bytes{msg->m_command});
            handled.back().insert(handled.back().end(), msg->m_data, msg->m_data + msg->m_length);
        }
        link->SendAck(link->GetAccepted(), *msg, 0);
        return true;
    }
    bool OnFrame(PackMsg* msg)
    {
        std::lock_guard<std::mutex> l(mx);
        seen.push_back(Bytes{msg->m_command, msg->m_length});
        return true;
    }
    size_t Handled()
    {
        std::lock_guard<std::mutex> l(mx);
        return handled.size();
    }
};

struct ServerFixture : ::testing::Test {
    HostLinkTcp link;
    Owner owner;
    int port = 0;
    void SetUp() override
    {
        owner.link = &link;
        link.m_local.m_port = 0;
        for (CDelegateList* l : {&link.m_onSiteEnable, &link.m_onChipsReady, &link.m_onStatusQuery})
            AddDelegate(*l, MakeDelegate(&owner, &Owner::OnCommand));
        AddDelegate(link.m_onFrame, MakeDelegate(&owner, &Owner::OnFrame));
        ASSERT_EQ(link.Start(), 0) << link.GetLastErrorText().GetString();
        EXPECT_EQ(link.IsStarted(), 1);
        port = link.GetServerPort();
        ASSERT_GT(port, 0);
    }
    Bytes Exchange(const Bytes& sent)
    {
        int fd = RawConnect(port);
        EXPECT_EQ(::send(fd, sent.data(), sent.size(), 0), ssize_t(sent.size()));
        Bytes got = ReadAll(fd);
        ::close(fd);
        return got;
    }
};

} // namespace

TEST(PackMsgTest, WritesAndReadsFramesInWireOrder)
{
    struct Case {
        unsigned char cmd;
        Bytes data;
    } cases[] = {{0x63, {}}, {0x67, {2, 0xF0}}, {0x70, Bytes(255, 0xAB)}};
    for (const Case& c : cases) {
        PackMsg out;
        ASSERT_EQ(out.Build(c.cmd, uint8_t(c.data.size()), c.data.data()), 0);
        CSerial stream;
        ASSERT_EQ(out.SerialIn(stream), 0);
        const Bytes expected = Frame(c.cmd, c.data);
        ASSERT_EQ(Bytes(stream.GetData(), stream.GetData() + stream.GetLength()), expected);

        PackMsg in;
        ASSERT_EQ(in.SerialOut(stream), 0);
        EXPECT_EQ(in.m_command, c.cmd);
        ASSERT_EQ(in.m_length, c.data.size());
        EXPECT_EQ(Bytes(in.m_data, in.m_data + in.m_length), c.data);
        EXPECT_EQ(stream.GetLength(), 0u);
    }
}

TEST(PackMsgTest, RefusesWrongSumAndShortFramesButNotForeignTags)
{
    PackMsg msg;
    Bytes bad = Frame(0xE6, {1, 3}, 1);
    CSerial s1(bad.data(), uint32_t(bad.size()));
    EXPECT_EQ(msg.SerialOut(s1), -1);
    EXPECT_EQ(msg.m_data, nullptr);

    Bytes shortFrame = Frame(0xE6, {1, 3});
    shortFrame.pop_back();
    CSerial s2(shortFrame.data(), uint32_t(shortFrame.size()));
    EXPECT_EQ(msg.SerialOut(s2), -1);

    Bytes foreign = Frame(0xE8, {4});
    foreign[0] = 'X';
    foreign.back() = static_cast<unsigned char>(foreign.back() + 'X' - 'S');
    CSerial s3(foreign.data(), uint32_t(foreign.size()));
    EXPECT_EQ(msg.SerialOut(s3), 0);
    EXPECT_EQ(msg.m_tag[0], 'X');

    EXPECT_EQ(msg.Build(0x70, 3, nullptr), -1);
}

TEST_F(ServerFixture, AnswersFramesAsTheCommandTableSays)
{
    struct Case {
        const char* what;
        Bytes sent;
        Bytes answer;       // empty: closed without an answer
        size_t handlerCalls;
    } cases[] = {
        {"chip notice", Frame(0xE6, {1, 0x0F}), Frame(0xE6, {0}), 1},
        {"wrong sum", Frame(0xE6, {1, 0x0F}, 1), Frame(0xE6, {1}), 0},
        {"unknown command", Frame(0x55, {}), Frame(0x55, {2}), 0},
        {"empty status query", Frame(0xE8, {}), Frame(0xE8, {0}), 1},
    };
    size_t calls = 0;
    for (const Case& c : cases) {
        EXPECT_EQ(Exchange(c.sent), c.answer) << c.what;
        calls += c.handlerCalls;
        EXPECT_EQ(owner.Handled(), calls) << c.what;
    }
}

TEST_F(ServerFixture, ReadsOneFrameOfAtMost256BytesPerConnection)
{
    // 252 data bytes make 257: not read, closed without an answer.
    Bytes big = Frame(0xE4, Bytes(252, 1));
    EXPECT_TRUE(Exchange(big).empty());
    // Two frames in one write: the first is answered, the second ignored.
    Bytes two = Frame(0xE6, {1, 3});
    Bytes second = Frame(0xE6, {2, 3});
    two.insert(two.end(), second.begin(), second.end());
    EXPECT_EQ(Exchange(two), Frame(0xE6, {0}));
    ASSERT_EQ(owner.Handled(), 1u);
    EXPECT_EQ(owner.handled[0], (Bytes{0xE6, 1, 3}));
    // Observers saw the frame received and the acknowledgement sent.
    std::lock_guard<std::mutex> l(owner.mx);
    EXPECT_EQ(owner.seen, (std::vector<Bytes>{{0xE6, 2}, {0xE6, 1}}));
}

TEST_F(ServerFixture, SilentConnectionIsDroppedAndTheNextIsServed)
{
    int silent = RawConnect(port);
    const auto t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(Exchange(Frame(0xE6, {1, 1})), Frame(0xE6, {0}));
    const auto waited = std::chrono::steady_clock::now() - t0;
    EXPECT_GE(waited, std::chrono::milliseconds(HostLinkTcp::kSocketTimeoutMs - 100));
    EXPECT_TRUE(ReadAll(silent).empty());
    ::close(silent);
    EXPECT_EQ(link.Stop(), 0);
    EXPECT_EQ(link.IsStarted(), 0);
}

TEST(HostLinkTcpTest, StartFailsWhenTheListenerPortIsTaken)
{
    support::LoopbackListener taken;
    HostLinkTcp link;
    link.m_local.m_port = taken.port;
    EXPECT_EQ(link.Start(), -1);
    EXPECT_EQ(link.IsStarted(), 0);
    EXPECT_EQ(link.GetLastErrorText(), CString("[HostLinkTcp]Listen Failed: 98"));
}

TEST(HostLinkTcpTest, ConnectGivesUpAfterThreeTries)
{
    int port;
    {
        support::LoopbackListener gone;
        port = gone.port;
    }
    HostLinkTcp link;
    link.m_autoApp.m_port = port;
    const auto t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(link.Connect(), -1);
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0);
    EXPECT_GE(ms.count(), 550);
    EXPECT_EQ(link.GetLastErrorText(), CString("[HostLinkTcp]Connect AutoApp Fail, ErrNo=111"));
}

// The client exchange against a scripted application: the frame sent, and
// what GetAck makes of each answer.
TEST(HostLinkTcpTest, ClientExchangeReadsTheAcknowledgement)
{
    struct Case {
        const char* what;
        Bytes answer;
        bool closeOnly;
        int result;
        uint8_t code;
        const char* error;
    } cases[] = {
        {"accepted", Frame(0x63, {0}), false, 1, 0, nullptr},
        {"refused", Frame(0x63, {1}), false, 1, 1, nullptr},
        {"two-byte ack", Frame(0x63, {0, 0}), false, 1, 1, nullptr},
        {"bad sum", Frame(0x63, {0}, 3), false, -1, 0xEE, "[HostLinkTcp]Receive PackMsg Fail, PackMsg Format Error"},
        {"closed", {}, true, 0, 0xEE, "[HostLinkTcp]Receive PackMsg Fail, AutoApp Closed"},
    };
    support::LoopbackListener app;
    for (const Case& c : cases) {
        HostLinkTcp link;
        link.m_autoApp.m_port = app.port;
        Bytes got;
        std::thread peer([&] {
            int fd = ::accept(app.fd, nullptr, nullptr);
            unsigned char b[64];
            ssize_t n = ::recv(fd, b, sizeof b, 0);
            if (n > 0) got.assign(b, b + n);
            if (!c.closeOnly) ::send(fd, c.answer.data(), c.answer.size(), 0);
            ::close(fd);
        });
        ASSERT_EQ(link.Connect(), 0) << c.what;
        ASSERT_EQ(link.SendPack(0x63, 3, "\x01\x02\x03"), 0) << c.what;
        uint8_t code = 0xEE;
        EXPECT_EQ(link.GetAck(&code), c.result) << c.what;
        EXPECT_EQ(code, c.code) << c.what;
        if (c.error) {
            EXPECT_EQ(link.GetLastErrorText(), CString(c.error)) << c.what;
        }
        link.CloseClient();
        peer.join();
        EXPECT_EQ(got, Frame(0x63, {1, 2, 3})) << c.what;
    }
}
