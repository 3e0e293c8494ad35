// The handler line protocol against the simulated handler on a
// pseudo-terminal: request lines, reply faults, timeouts and the port.
#include "HandlerFixture.h"

#include "common/HexLine.h"
#include "common/ModbusCrc16.h"
#include "common/platform/SerialPort.h"
#include "common/platform/WaitScale.h"
#include "support/WaitUntil.h"
#include "support/LogCapture.h"
#include "support/TempDir.h"

#include <atomic>
#include <chrono>
#include <fcntl.h>
#include <functional>
#include <mutex>
#include <string>
#include <termios.h>
#include <thread>
#include <unistd.h>
#include <vector>

using handlersim::Fault;
using handlersim::FaultSpec;

TEST(HandlerCoding, CrcAndLinesFollowTheModbusOrder)
{
    const uint8_t request[] = {0x01, 0x64};
    EXPECT_EQ(ModbusCrc16(request, 2), 0x01CB);   // CRC low byte 0x01 first on the line
    EXPECT_EQ(HexEncodeLine(request, 2), "0164\r");
    std::vector<uint8_t> frame;
    const std::string mixed = "0aFf7\r";
    ASSERT_TRUE(HexDecodeLine(reinterpret_cast<const uint8_t*>(mixed.data()), mixed.size(), frame));
    EXPECT_EQ(frame, (std::vector<uint8_t>{0x0A, 0xFF}));   // the lone digit is dropped
    for (const std::string bad : {"01G4\r", "0164"}) {
        EXPECT_FALSE(HexDecodeLine(reinterpret_cast<const uint8_t*>(bad.data()), bad.size(), frame)) << bad;
    }
}

TEST_F(HandlerBusFixture, SixRequestLinesAreByteExactAndAnswered)
{
    sim.SetVersion(handlersim::Version::V20);
    struct Case {
        std::function<int()> call;
        const char* line;
    };
    uint8_t version[2] = {9, 9}, ready = 9, status = 9, buffer[32] = {0};
    int size = sizeof buffer;
    const Case cases[] = {
        {[&] { return bus.GetHandlerLinkVersion(version); }, "01634009"},
        {[&] { return bus.QueryModuleEn(buffer, &size); }, "016401CB"},
        {[&] { return bus.QueryModuleReady(0x0C, &ready); }, "01650C0B55"},
        {[&] { return bus.SetModuleReady(0x0C, 0x0F); }, "01660C0FA4C3"},
        {[&] { return bus.SetModuleInitReady(); }, "016741CA"},
        {[&] { return bus.QueryModuleReadyExt(0x0A, &ready, &status); }, "01680A8FC7"},
    };
    for (const auto& c : cases) {
        sim.ClearRecord();
        EXPECT_EQ(c.call(), 0) << c.line;
        EXPECT_EQ(sim.ReceivedLines(), std::vector<std::string>{c.line});
    }
    EXPECT_EQ(version[1], 2);
    EXPECT_EQ(version[0], 0);
    EXPECT_EQ(size, 4);
    EXPECT_EQ(std::vector<uint8_t>(buffer, buffer + 4), (std::vector<uint8_t>{0xFF, 0xFF, 0x0F, 0x00}));
    EXPECT_EQ(ready, 1);
    EXPECT_EQ(status, 0xFF);
}

TEST_F(HandlerBusFixture, ReplyFaultsGiveTheirResultAfterTheirAttempts)
{
    struct Case {
        Fault fault;
        int count;         // faulty replies in a row
        int result;
        int attempts;
        const char* logged;
    };
    const Case cases[] = {
        {Fault::BadCrc, 1, 0, 2, "checksum error"},
        {Fault::BadCrc, 2, -7, 2, "checksum error"},
        {Fault::ErrorReply, 2, -11, 2, "QueryModuleReady : Sever do command failed, Errcode=0x03"},
        {Fault::Silence, 2, -8, 2, "Wait Uart Response TimeOut"},
        {Fault::TooLong, 2, -7, 2, "Get uart package larget than 64 Bytes"},
        {Fault::NonHex, 2, -10, 2, "QueryModuleReady : Uart Package Error, Errcode=-10"},
        {Fault::WrongEcho, 2, -11, 2, "Query module[0x0A] but return 0x0B"},
        {Fault::ShortReply, 2, -7, 2, "QueryModuleReady : Uart Package Error, Errcode=-7"},
        {Fault::TwoLines, 1, 0, 1, ""},
        {Fault::SplitLine, 1, 0, 1, ""},
    };
    for (const auto& c : cases) {
        support::LogCapture log;
        sim.ClearRecord();
        for (int i = 0; i < c.count; ++i) sim.AddFault({c.fault, 0x65});
        // Silence is waited out briefly: nothing comes, however long the wait.
        settings.timeout = c.fault == Fault::Silence ? 200 : kAnswerMs;
        ASSERT_EQ(bus.ApplySettings(settings), 0);
        uint8_t ready = 7;
        EXPECT_EQ(bus.QueryModuleReady(0x0A, &ready), c.result) << int(c.fault);
        EXPECT_EQ(sim.Requests(0x65), c.attempts) << int(c.fault);
        if (c.result == 0) {
            EXPECT_EQ(ready, 1) << int(c.fault);
        }
        if (*c.logged) {
            EXPECT_TRUE(log.Has(c.logged)) << int(c.fault) << log.Text();
        }
        if (c.attempts == 2) {
            EXPECT_TRUE(log.Has("QueryModuleReady : Try again, Cnt=1", 1)) << int(c.fault);
        }
        // Whatever was left on the line does not answer the next request.
        settings.timeout = kAnswerMs;
        ASSERT_EQ(bus.ApplySettings(settings), 0);
        uint8_t buffer[32];
        int size = 32;
        EXPECT_EQ(bus.QueryModuleEn(buffer, &size), 0) << int(c.fault);
        EXPECT_EQ(size, 4);
    }
}

namespace {
// A request the handler answers late, and the reply it sends then (without
// its CRC): the enable query, and the bin result the handler must take.
struct LateReplyCase {
    const char* name;
    uint8_t fn;
    std::vector<uint8_t> lateReply;
    std::function<int(CModBus&)> request;
};

std::vector<LateReplyCase> LateReplyCases()
{
    return {
        {"QueryModuleEn", 0x64, {0x01, 0x64, 0x04, 0xFF, 0xFF, 0x0F, 0x00},
         [](CModBus& b) {
             uint8_t buffer[32];
             int size = 32;
             return b.QueryModuleEn(buffer, &size);
         }},
        {"SetModuleReady", 0x66, {0x01, 0x66, 0x0A}, [](CModBus& b) { return b.SetModuleReady(0x0A, 0xFF); }},
    };
}
} // namespace

// A reply that comes after its request gave up never answers the next
// request: the handler holds the enable query's reply back and sends it
// just ahead of the next request's own, so it is late by the line's order
// of events however long either waiting thread is held.
TEST_F(HandlerBusFixture, LateReplyNeverAnswersTheNextRequest)
{
    settings.retries = 0;
    settings.timeout = 100;
    ASSERT_EQ(bus.ApplySettings(settings), 0);
    sim.AddFault({Fault::HeldToNext, 0x64});
    uint8_t buffer[32];
    int size = 32;
    EXPECT_EQ(bus.QueryModuleEn(buffer, &size), -8);
    EXPECT_TRUE(sim.SentLines().empty());
    settings.timeout = kAnswerMs;
    ASSERT_EQ(bus.ApplySettings(settings), 0);
    support::LogCapture log;
    uint8_t ready = 0;
    EXPECT_EQ(bus.QueryModuleReady(0x0A, &ready), 0);
    EXPECT_EQ(ready, 1);
    // The late reply came while this request waited, and was passed over.
    EXPECT_TRUE(log.Has("QueryModuleReady : Sever function code error, FuncCode=0x64")) << log.Text();
}

// A reply that reached the port after its request gave up, but that the
// reader hands on only after the next request could have gone out (a busy
// machine holds the reader), answers no request: the next one, which the
// handler never answers, still times out, and a result the handler never
// took is not taken as acknowledged. The reader is held on a line ahead of
// the late reply until the handler has the next request, or for a while.
TEST_F(HandlerBusFixture, ALateReplyTheReaderHandsOnLateAnswersNoRequest)
{
    struct Holder {
        handlersim::HandlerSim* sim;
        std::atomic<uint8_t> fn{0};
        std::atomic<bool> armed{false}, holding{false};
        bool On(UartPackage*)
        {
            if (!armed.exchange(false)) return true;
            holding = true;
            const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(300);
            while (sim->Requests(fn) < 2 && std::chrono::steady_clock::now() < until)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            holding = false;
            return true;
        }
    } holder{&sim};
    // The reader calls the holder: it stops before the holder goes.
    struct ClosedFirst {
        CModBus& bus;
        ~ClosedFirst() { bus.Close(); }
    } closedFirst{bus};
    // After the bus's own listener: the line ahead of the late reply has been
    // handled, the late reply waits behind it. Listed while no reader runs.
    bus.Close();
    AddDelegate(bus.m_recvListeners, MakeDelegate(&holder, &Holder::On));
    ASSERT_EQ(bus.OpenDevice(1, sim.SlavePath()), 0);
    settings.retries = 0;
    ASSERT_EQ(bus.ApplySettings(settings), 0);

    for (const LateReplyCase& c : LateReplyCases()) {
        SCOPED_TRACE(c.name);
        sim.ClearRecord();
        // The handler answers neither request in time.
        sim.AddFault({Fault::Silence, c.fn});
        sim.AddFault({Fault::Silence, c.fn});
        settings.timeout = 100;
        ASSERT_EQ(bus.ApplySettings(settings), 0);
        EXPECT_EQ(c.request(bus), -8);

        // The reply comes after all, behind a line the reader is held on.
        holder.fn = c.fn;
        holder.armed = true;
        const std::string lines = handlersim::LineOf({0x01, uint8_t(c.fn ^ 0x10), 0x00}) + handlersim::LineOf(c.lateReply);
        sim.SendRaw(std::vector<uint8_t>(lines.begin(), lines.end()));
        ASSERT_TRUE(support::WaitUntil([&] { return holder.holding.load(); }));

        settings.timeout = 500;
        ASSERT_EQ(bus.ApplySettings(settings), 0);
        EXPECT_EQ(c.request(bus), -8);
        EXPECT_EQ(sim.Requests(c.fn), 2);
        ASSERT_TRUE(support::WaitUntil([&] { return !holder.holding.load(); }));
    }
}

// A late reply cut in two by the next request (its first half on the line
// before the request is written, the rest after the handler has it) is no
// reply to that request: the next one, which the handler never answers,
// still times out, and a result the handler never took is not taken as
// acknowledged.
TEST_F(HandlerBusFixture, ALateReplyCutByTheNextRequestAnswersNoRequest)
{
    settings.retries = 0;
    for (const LateReplyCase& c : LateReplyCases()) {
        SCOPED_TRACE(c.name);
        sim.ClearRecord();
        sim.AddFault({Fault::Silence, c.fn});
        sim.AddFault({Fault::Silence, c.fn});
        settings.timeout = 100;
        ASSERT_EQ(bus.ApplySettings(settings), 0);
        EXPECT_EQ(c.request(bus), -8);

        const std::string late = handlersim::LineOf(c.lateReply);
        const size_t half = late.size() / 2;
        sim.SendRaw(std::vector<uint8_t>(late.begin(), late.begin() + long(half)));
        // The first half taken by the reader, waiting for the rest of its line.
        ASSERT_TRUE(support::WaitUntil([&] { return bus.LineBegun() && !bus.InputPending(); }));
        std::thread rest([&] {
            support::WaitUntil([&] { return sim.Requests(c.fn) == 2; });
            sim.SendRaw(std::vector<uint8_t>(late.begin() + long(half), late.end()));
        });
        settings.timeout = 500;
        ASSERT_EQ(bus.ApplySettings(settings), 0);
        EXPECT_EQ(c.request(bus), -8);
        rest.join();
        EXPECT_EQ(sim.Requests(c.fn), 2);
    }
}

// A reply the handler sent in time counts when the reader gets to it only
// after the deadline, as on a busy machine: the reader is held on the line
// ahead of the reply until the deadline has surely passed.
TEST_F(HandlerBusFixture, AReplyThatCameInTimeCountsWhenTheReaderIsLate)
{
    struct Holder {
        int holdMs;
        std::atomic<int> held{0};
        bool On(UartPackage*)
        {
            if (held++ == 0) std::this_thread::sleep_for(std::chrono::milliseconds(holdMs));
            return true;
        }
    } holder{4 * 50};
    // After the bus's own listener: the line ahead of the reply has been
    // handled, the reply waits behind it. Listed while no reader runs.
    bus.Close();
    AddDelegate(bus.m_recvListeners, MakeDelegate(&holder, &Holder::On));
    ASSERT_EQ(bus.OpenDevice(1, sim.SlavePath()), 0);
    settings.retries = 0;
    settings.timeout = 50;
    ASSERT_EQ(bus.ApplySettings(settings), 0);
    sim.AddFault({Fault::StrayFirst, 0x65});
    support::LogCapture log;
    uint8_t ready = 0;
    EXPECT_EQ(bus.QueryModuleReady(0x0A, &ready), 0);
    EXPECT_EQ(ready, 1);
    EXPECT_EQ(sim.Requests(0x65), 1);
    EXPECT_FALSE(log.Has("Wait Uart Response TimeOut"));
    bus.Close();   // the holder goes before the bus
}

TEST_F(HandlerBusFixture, TimeoutZeroWaitsWithoutLimit)
{
    settings.timeout = 0;
    ASSERT_EQ(bus.ApplySettings(settings), 0);
    EXPECT_EQ(bus.ReplyWaitMs(10), INFINITE);
    sim.AddFault({Fault::Late, 0x67, 400});
    EXPECT_EQ(bus.SetModuleInitReady(), 0);
    EXPECT_EQ(sim.Requests(0x67), 1);
}

TEST(HandlerWait, ShortTimeoutsWaitTheWireTime)
{
    CModBus bus;
    UartSettings s;
    struct Case {
        int32_t timeout;
        uint32_t baud;
        uint32_t wait;
    };
    // 9 request characters and a 129-character reply line, 11 bits each.
    const Case cases[] = {{1, 115200, 34}, {50, 115200, 50}, {1, 9600, 20 + 159}, {0, 115200, INFINITE}};
    for (const auto& c : cases) {
        s.timeout = c.timeout;
        s.baud = c.baud;
        bus.ApplySettings(s);   // not open: the record is kept all the same
        EXPECT_EQ(bus.ReplyWaitMs(9), c.wait) << c.timeout << " " << c.baud;
    }
}

TEST_F(HandlerBusFixture, SilentHandlerIsVersionOneZeroAfterOneTimeout)
{
    sim.SetVersion(handlersim::Version::None);
    settings.timeout = 50;
    ASSERT_EQ(bus.ApplySettings(settings), 0);
    support::LogCapture log;
    uint8_t version[2] = {7, 7};
    EXPECT_EQ(bus.GetHandlerLinkVersion(version), 0);
    EXPECT_EQ(version[1], 1);
    EXPECT_EQ(version[0], 0);
    EXPECT_EQ(sim.Requests(0x63), 1);
    EXPECT_TRUE(log.Has("Not Support HandlerLink Version, Set Version As V1.0", 1));
}

TEST_F(HandlerBusFixture, MoreEnablesThanTheBufferHoldsFailAfterEveryAttempt)
{
    sim.SetEnables(std::vector<uint8_t>(33, 0xFF));
    support::LogCapture log;
    uint8_t buffer[32];
    int size = 32;
    EXPECT_EQ(bus.QueryModuleEn(buffer, &size), -1);
    EXPECT_EQ(sim.Requests(0x64), 2);
    EXPECT_TRUE(log.Has("QueryModuleEn : Need more buffer, Size=33", 2));
}

TEST_F(HandlerBusFixture, EveryLineOfOneReadIsDeliveredAndAnOverlongLineDropped)
{
    struct Sink {
        std::mutex mx;
        std::vector<std::string> lines;
        bool On(UartPackage* p)
        {
            std::lock_guard<std::mutex> l(mx);
            lines.emplace_back(p->bytes.begin(), p->bytes.end());
            return true;
        }
        size_t Count()
        {
            std::lock_guard<std::mutex> l(mx);
            return lines.size();
        }
    } sink;
    CUartOpt port;
    AddDelegate(port.m_recvListeners, MakeDelegate(&sink, &Sink::On));
    bus.Close();
    int master = posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master, 0);
    grantpt(master);
    unlockpt(master);
    ASSERT_EQ(port.OpenDevice(1, ptsname(master)), 0);
    support::LogCapture log;
    const std::string text = "AB\rCD\rEF";
    ASSERT_EQ(write(master, text.data(), text.size()), ssize_t(text.size()));
    const std::string rest = "01\r" + std::string(1100, '1');
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ASSERT_EQ(write(master, rest.data(), rest.size()), ssize_t(rest.size()));
    // Read and handed on: three lines, and the long one dropped.
    EXPECT_TRUE(support::WaitUntil([&] { return sink.Count() >= 3 && log.Has("without CR, dropped", 2); }));
    port.Close();
    close(master);
    EXPECT_EQ(sink.lines, (std::vector<std::string>{"AB\r", "CD\r", "EF01\r"}));
    EXPECT_TRUE(log.Has("without CR, dropped", 2));
}

TEST_F(HandlerBusFixture, PortIsRawAndExclusiveAndReadsBackItsSettings)
{
    // 115200 8O1, no handshake, as the link always runs. A pseudo-terminal
    // keeps everything but the character size and the parity switch, so
    // those are checked on the record the port is programmed with.
    struct termios tio;
    ASSERT_EQ(tcgetattr(bus.Port().Fd(), &tio), 0);
    EXPECT_TRUE(bus.Port().IsPseudoTerminal());
    EXPECT_EQ(cfgetospeed(&tio), speed_t(B115200));
    EXPECT_EQ(tio.c_cflag & (PARODD | CMSPAR), tcflag_t(PARODD));
    EXPECT_EQ(tio.c_cflag & (CSTOPB | CRTSCTS), tcflag_t(0));
    EXPECT_EQ(tio.c_lflag & (ICANON | ECHO), tcflag_t(0));
    EXPECT_EQ(tio.c_iflag & (IXON | IXOFF), tcflag_t(0));
    struct termios built = tio;
    SerialLineParams line;   // 115200 8O1
    ASSERT_TRUE(CSerialPort::BuildTermios(line, built));
    EXPECT_EQ(built.c_cflag & (CSIZE | PARENB | PARODD | CMSPAR | CSTOPB), tcflag_t(CS8 | PARENB | PARODD));

    CSerialPort second;
    EXPECT_EQ(second.Open(sim.SlavePath()), CSerialPort::kOpenFailed);

    struct Case {
        uint16_t handshake, parity, stopBits, dataBits;
        uint32_t baud;
        int result;
    };
    const Case cases[] = {
        {1, 2, 2, 7, 9600, 0}, {5, 0, 0, 8, 57600, 0}, {2, 1, 0, 8, 115200, -4}, {4, 1, 0, 8, 115200, -4},
        {0, 1, 1, 8, 115200, -4}, {0, 9, 0, 8, 115200, -4}, {0, 1, 0, 9, 115200, -4}, {0, 1, 0, 8, 12345, -4},
    };
    for (const auto& c : cases) {
        UartSettings s = settings;
        s.handshake = c.handshake;
        s.parity = c.parity;
        s.stopBits = c.stopBits;
        s.dataBits = c.dataBits;
        s.baud = c.baud;
        EXPECT_EQ(bus.ApplySettings(s), c.result) << c.handshake << "/" << c.parity << "/" << c.baud;
        if (c.result != 0) continue;
        ASSERT_EQ(tcgetattr(bus.Port().Fd(), &tio), 0);
        EXPECT_EQ((tio.c_cflag & CRTSCTS) != 0, c.handshake == 1);
        EXPECT_EQ((tio.c_iflag & (IXON | IXOFF)) == (IXON | IXOFF), c.handshake == 5);
        EXPECT_EQ((tio.c_cflag & CSTOPB) != 0, c.stopBits == 2);
        EXPECT_EQ((tio.c_cflag & PARODD) != 0, c.parity == 1);
    }
}

TEST(HandlerPort, PortNumbersNameTheirDevice)
{
    support::TempDir dir("ports");
    const std::string table = dir.File("ComPorts.ini", "[ComPorts]\nCOM2=/dev/pts/77\nCOM3=ttyUSB0\n");
    EXPECT_EQ(CSerialPort::DeviceOfPort(1, table), "/dev/ttyS0");
    EXPECT_EQ(CSerialPort::DeviceOfPort(2, table), "/dev/pts/77");
    EXPECT_EQ(CSerialPort::DeviceOfPort(3, table), "/dev/ttyUSB0");
    EXPECT_EQ(CSerialPort::DeviceOfPort(10, table), "/dev/ttyS9");
    CUartOpt port;
    port.SetPortTable(dir / "missing.ini");
    support::LogCapture log;
    EXPECT_EQ(port.Open(0), -2);
    EXPECT_TRUE(log.Has("COM Error: Open com failure:", 2));
    EXPECT_EQ(port.Write(reinterpret_cast<const uint8_t*>("x"), 1), -1);
    EXPECT_EQ(port.Close(), 0);
}

TEST_F(HandlerBusFixture, CloseEndsARequestThatWaitsWithoutLimit)
{
    settings.timeout = 0;   // without limit: only the close ends it
    settings.retries = 0;
    ASSERT_EQ(bus.ApplySettings(settings), 0);
    sim.AddFault({Fault::Silence, 0x67});
    int result = 0;
    std::thread req([&] { result = bus.SetModuleInitReady(); });
    while (sim.Requests(0x67) == 0) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    const auto start = std::chrono::steady_clock::now();
    bus.Close();
    req.join();
    EXPECT_EQ(result, -9);
    EXPECT_FALSE(bus.IsPortOpen());
    // Only the close ends it: left to itself the request would wait for ever.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
}
