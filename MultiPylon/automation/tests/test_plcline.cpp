// The PLC control on a serial line: its frames byte for byte, its answer
// parser, and the control against a PLC on a pseudo-terminal, whose
// failures each end one request cleanly and leave the line working, and
// whose late answers are discarded before the next request, never taken
// for its answer, in scripted and in random sequences of faults.
#include "automation/CActfxcpu1.h"
#include "automation/PlcFrame.h"
#include "common/ReturnCodes.h"
#include "common/platform/AppDir.h"
#include "common/platform/TimeUtil.h"
#include "common/platform/WaitScale.h"
#include "plcsim/PlcSerialPeer.h"
#include "support/LogCapture.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <optional>
#include <ostream>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

Bytes B(const std::string& s) { return Bytes(s.begin(), s.end()); }

// A time-out as the control's log lines give it.
std::string Within(int ms) { return " Within " + std::to_string(ms) + " ms"; }

// The control's time-out in these tests.
constexpr int kTimeoutMs = 300 * kWaitScale;
const std::string kWithin = Within(kTimeoutMs);
// How long a test waits for what must happen at once; reached only when it
// does not.
constexpr int kLastGuardMs = 20000 * kWaitScale;

// The line's clock for a PLC that answers in time: the line reads the time
// only once the PLC has dealt with everything that reached it, so a PLC
// held up by a busy machine is never given up for it. An answer the PLC
// holds back until the line sends again, or never gives, is late all the
// same.
CActfxcpu1::Clock InTimeClock(plcsim::PlcSerialPeer& plc)
{
    return [&plc] {
        plc.WaitIdle(kLastGuardMs);
        return GetTickCount64();
    };
}

const PlcFrame::DeviceKind& D()
{
    const PlcFrame::DeviceKind* kind = nullptr;
    int n = 0;
    EXPECT_TRUE(PlcFrame::ParseDevice("D0", &kind, &n));
    return *kind;
}

} // namespace

TEST(PlcFrame, RequestsByteForByte)
{
    // One register from D800: byte address 0x4000 + 2 * 800 = 0x4640, 2 bytes.
    EXPECT_EQ(PlcFrame::ReadRequest(D(), PlcFrame::Address(D(), 800), 2), B("\x02" "E00464002" "\x03" "D8"));
    // D810 = 1, D811 = 0x0F: address 0x4654, 4 bytes, each register low byte first.
    const uint8_t data[] = {0x01, 0x00, 0x0F, 0x00};
    EXPECT_EQ(PlcFrame::WriteRequest(D(), PlcFrame::Address(D(), 810), data, 4),
              B("\x02" "E1046540401000F00" "\x03" "77"));
}

TEST(PlcFrame, DeviceNamesOutsideTheTableAreRefused)
{
    const PlcFrame::DeviceKind* kind = nullptr;
    int n = -1;
    EXPECT_TRUE(PlcFrame::ParseDevice("D7999", &kind, &n));
    EXPECT_EQ(n, 7999);
    for (const char* bad : {"D8000", "D", "M800", "D-1", "D8x", "D0000000800", ""})
        EXPECT_FALSE(PlcFrame::ParseDevice(bad, &kind, &n)) << bad;
}

TEST(PlcFrame, ReadAnswers)
{
    struct Case {
        const char* what;
        std::string answer;
        uint32_t bytes;
        int result;
        Bytes data;
    } cases[] = {
        {"two registers", "\x02" "34120000" "\x03" "8D", 4, PlcFrame::kComplete, {0x34, 0x12, 0, 0}},
        {"lower-case digits", "\x02" "ff00" "\x03" "2F", 2, PlcFrame::kComplete, {0xFF, 0}},
        {"nothing yet", "", 2, PlcFrame::kIncomplete, {}},
        {"no ETX yet", "\x02" "FF", 2, PlcFrame::kIncomplete, {}},
        {"no checksum yet", "\x02" "FF00" "\x03" "E", 2, PlcFrame::kIncomplete, {}},
        {"NAK", "\x15", 2, PlcFrame::kRefused, {}},
        {"damaged checksum", "\x02" "FF00" "\x03" "00", 2, PlcFrame::kBadChecksum, {}},
        {"cut short", "\x02" "FF" "\x03" "8F", 2, PlcFrame::kMalformed, {}},
        {"longer than asked", "\x02" "FF0000" "\x03" "4F", 2, PlcFrame::kMalformed, {}},
        {"bytes behind it", "\x02" "FF00" "\x03" "EF" "\x06", 2, PlcFrame::kMalformed, {}},
        {"not hexadecimal", "\x02" "FG00" "\x03" "F0", 2, PlcFrame::kMalformed, {}},
        {"no ETX where it belongs", "\x02" "FF00FF00", 2, PlcFrame::kMalformed, {}},
        {"ACK to a read", "\x06", 2, PlcFrame::kMalformed, {}},
    };
    for (const Case& c : cases) {
        Bytes data{9};
        const Bytes a = B(c.answer);
        EXPECT_EQ(PlcFrame::ParseReadAnswer(a.data(), a.size(), c.bytes, data), c.result) << c.what;
        EXPECT_EQ(data, c.data) << c.what;
    }
    EXPECT_EQ(PlcFrame::ParseWriteAnswer(B("\x06").data(), 1), PlcFrame::kComplete);
    EXPECT_EQ(PlcFrame::ParseWriteAnswer(B("\x15").data(), 1), PlcFrame::kRefused);
    EXPECT_EQ(PlcFrame::ParseWriteAnswer(nullptr, 0), PlcFrame::kIncomplete);
    EXPECT_EQ(PlcFrame::ParseWriteAnswer(B("?").data(), 1), PlcFrame::kMalformed);
}

namespace {

struct PlcLine : ::testing::Test {
    void SetUp() override
    {
        ASSERT_TRUE(plc.Start());
        SetAppDir(dir.str());
        dir.File("data/ComPorts.ini", "[ComPorts]\nCOM7=" + plc.SlavePath() + "\nCOM8=" + dir.str() + "/none\n");
        control.SetActPortNumber(7);
        control.SetActTimeOut(kTimeoutMs);
        control.SetClock(InTimeClock(plc));
    }
    void TearDown() override
    {
        control.Close();
        plc.Stop();
    }
    support::TempDir dir{"mp_plcline"};
    plcsim::PlcSerialPeer plc;
    CActfxcpu1 control;
};

} // namespace

TEST_F(PlcLine, OpensWithAnEnquiryAndMovesRegistersInFramesThePlcTakes)
{
    ASSERT_EQ(control.Open(), 0);
    EXPECT_EQ(plc.Enquiries(), 1);
    EXPECT_EQ(control.Device(), plc.SlavePath());
    plc.SetD(800, 0xFF);
    plc.SetD(801, 0x1234);
    long v[2] = {-1, -1};
    ASSERT_EQ(control.ReadDeviceBlock("D800", 2, v), 0);
    EXPECT_EQ(v[0], 0xFF);
    EXPECT_EQ(v[1], 0x1234);
    // 40 registers: more than one frame carries.
    std::vector<long> many(40);
    for (size_t i = 0; i < many.size(); ++i) many[i] = long(i * 0x101 + 7);
    const int frames = plc.Frames();
    ASSERT_EQ(control.WriteDeviceBlock("D1000", 40, many.data()), 0);
    EXPECT_EQ(plc.Frames() - frames, 2);
    for (int i = 0; i < 40; ++i) EXPECT_EQ(plc.D(1000 + i), many[size_t(i)]) << i;
    std::vector<long> back(40, -1);
    ASSERT_EQ(control.ReadDeviceBlock("D1000", 40, back.data()), 0);
    EXPECT_EQ(back, many);
    // Registers outside the table never reach the line.
    EXPECT_EQ(control.ReadDeviceBlock("D7999", 2, v), rcode::automation::kPlcBadDevice);
    EXPECT_EQ(control.WriteDeviceBlock("X1", 1, v), rcode::automation::kPlcBadDevice);
}

// Whatever the PLC does to one request (refuses it, keeps silent, damages
// or cuts its answer, answers it late or twice, answers enquiries slowly,
// late, twice or with NAK, sends an answer again when none is owed), that
// request ends with its own result and every request after it gets its own
// answer: a write the PLC refuses is reported refused, and reads of the
// same size each get their own register.
TEST_F(PlcLine, EachFailureEndsItsRequestAndNoOtherRequestTakesItsAnswer)
{
    ASSERT_EQ(control.Open(), 0);
    using plcsim::Fault;
    using enum plcsim::Fault;
    namespace rc = rcode::automation;
    struct Case {
        Fault fault;          // the request's answer
        bool read;            // the request that meets it: D826 read, else D810 written
        int enquiryDelayMs;   // every enquiry answered this late (at the wait scale)
        Fault enquiry;        // how the request's confirming enquiry is answered
        bool againAfter;      // the PLC sends its answer again once the request is done
        char next;            // the next request: 'r' reads D300, 'w' writes D814, 0 none
        int result;
        std::string logged;   // at level 2 for a failure, level 1 else (by the end)
    } cases[] = {
        {Nak, true, 0, None, false, 0, rc::kPlcRefused, "PLC Read D826 x1: Refused (NAK)"},
        {Nak, false, 0, None, false, 0, rc::kPlcRefused, "PLC Write D810 x2: Refused (NAK)"},
        {Silence, true, 0, None, false, 0, rc::kPlcNoAnswer, "PLC Read D826 x1: No Answer" + kWithin},
        {Silence, false, 0, None, false, 0, rc::kPlcNoAnswer, "PLC Write D810 x2: No Answer" + kWithin},
        {BadChecksum, true, 0, None, false, 0, rc::kPlcBadChecksum, "PLC Read D826 x1: Answer Checksum Error"},
        {BadChecksum, false, 0, None, false, 0, rc::kPlcBadAnswer, "PLC Write D810 x2: Answer Not Understood: 3F"},
        {Short, true, 0, None, false, 0, rc::kPlcBadAnswer, "PLC Read D826 x1: Answer Not Understood"},
        {Short, false, 0, None, false, 0, rc::kPlcBadAnswer, "PLC Write D810 x2: Answer Not Understood"},
        {Late, true, 0, None, false, 0, rc::kPlcNoAnswer, "PLC Read D826 x1: No Answer Within"},
        {Late, false, 0, None, false, 0, rc::kPlcNoAnswer, "PLC Write D810 x2: No Answer Within"},
        {Twice, true, 0, None, false, 0, 0, "8 Stray Bytes Discarded After Read D826 x1: 02 30 33 30 30 03 43 36"},
        // A write's ACK and its copy are alike: the copy is discarded,
        // never taken for the enquiry's ACK.
        {Twice, false, 0, None, false, 0, 0, "1 Stray Bytes Discarded After Write D810 x2: 06"},
        // The late answer comes at once when the line is settled, the
        // enquiry's own ACK a good while after it.
        {Late, false, 120, None, false, 0, rc::kPlcNoAnswer, "PLC Write D810 x2: No Answer Within"},
        {Late, false, 150, None, false, 0, rc::kPlcNoAnswer, "PLC Write D810 x2: No Answer Within"},
        {Late, true, 150, None, false, 0, rc::kPlcNoAnswer, "PLC Read D826 x1: No Answer Within"},
        {None, true, 0, Twice, false, 0, 0, "1 Stray Bytes Discarded Before Write D812 x2: 06"},
        {None, false, 0, Twice, false, 0, 0, "1 Stray Bytes Discarded Before Write D812 x2: 06"},
        // The write's copy comes before its enquiry is sent; the enquiry's
        // NAK is its answer all the same, never the next request's.
        {Twice, false, 100, Nak, false, 'r', 0, "1 Stray Bytes Discarded After Write D810 x2: 06"},
        // The enquiry's ACK comes only with the next thing sent: the write
        // is given up owing that ACK, and the slow enquiry that settles the
        // line is answered after the ACK owed.
        {None, false, 100, Late, false, 0, rc::kPlcNoAnswer,
         "PLC Write D810 x2: The Answer Was Not Confirmed, No ACK To ENQ" + Within(4 * 100 * kWaitScale)},
        // Alike with a write next.
        {Twice, false, 100, Nak, false, 'w', 0, "1 Stray Bytes Discarded After Write D810 x2: 06"},
        // A data frame when none is owed never answers the next read.
        {None, true, 0, None, true, 'r', 0,
         "8 Stray Bytes Discarded Before Read D300 x1: 02 30 33 30 30 03 43 36"},
    };
    plc.SetD(800, 0x5A);
    plc.SetD(826, 3);
    plc.SetD(300, 0x1C);
    const long first[2] = {1, 0x0F};
    const long next[2] = {1, 0xF0};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.logged + ", enquiry fault " + std::to_string(int(c.enquiry)) + ", enquiries after " +
                     std::to_string(c.enquiryDelayMs) + " ms");
        // The PLC answers within the time-out, however slowly.
        const int delay = c.enquiryDelayMs * kWaitScale;
        control.SetActTimeOut(delay ? 4 * delay : kTimeoutMs);
        plc.SetEnquiryDelay(delay);
        plc.SetD(813, 0);
        plc.SetD(814, 0);
        support::LogCapture log;
        if (c.fault != Fault::None) plc.FailNext(c.fault);
        if (c.enquiry != Fault::None) plc.FailNextEnquiry(c.enquiry);
        long v = -1;
        EXPECT_EQ(c.read ? control.ReadDeviceBlock("D826", 1, &v) : control.WriteDeviceBlock("D810", 2, first),
                  c.result);
        if (c.read) {
            EXPECT_EQ(v, c.result ? -1 : 3) << "a failed read gives no value";
        }
        if (c.againAfter) plc.SendLastAnswerAgain();
        if (c.next == 'r') {
            v = -1;
            EXPECT_EQ(control.ReadDeviceBlock("D300", 1, &v), 0) << log.Text();
            EXPECT_EQ(v, 0x1C);
        } else if (c.next == 'w') {
            const long one = 0x77;
            EXPECT_EQ(control.WriteDeviceBlock("D814", 1, &one), 0) << log.Text();
            EXPECT_EQ(plc.D(814), 0x77);
        }
        // A write the PLC refuses is never reported done.
        plc.FailNextWrite(Fault::Nak);
        EXPECT_EQ(control.WriteDeviceBlock("D812", 2, next), rc::kPlcRefused) << log.Text();
        EXPECT_EQ(plc.D(813), 0);
        // Reads of the same size each get their own register.
        v = -1;
        EXPECT_EQ(control.ReadDeviceBlock("D800", 1, &v), 0) << log.Text();
        EXPECT_EQ(v, 0x5A);
        v = -1;
        EXPECT_EQ(control.ReadDeviceBlock("D826", 1, &v), 0) << log.Text();
        EXPECT_EQ(v, 3);
        // The line is settled: a request costs one enquiry again.
        const int enquiries = plc.Enquiries();
        EXPECT_EQ(control.WriteDeviceBlock("D812", 2, next), 0) << log.Text();
        EXPECT_EQ(plc.D(813), 0xF0);
        EXPECT_EQ(plc.Enquiries(), enquiries + 1);
        EXPECT_TRUE(log.Has(c.logged, c.result ? 2 : 1)) << log.Text();
        // Every answer that came when none was owed is in the log.
        const bool stray = c.fault == Fault::Late || c.fault == Fault::Twice || c.enquiry == Fault::Twice ||
                           c.enquiry == Fault::Late || c.againAfter;
        EXPECT_EQ(log.Count("Stray Bytes Discarded"), stray ? 1u : 0u) << log.Text();
        // What is owed and never comes (a silent request's answer) is given
        // up once the settling enquiry has answered, once; every other
        // answer owed comes.
        const bool lost = c.fault == Fault::Silence;
        EXPECT_EQ(log.Count("Owed Answers Never Came"), lost ? 1u : 0u) << log.Text();
        if (lost) {
            EXPECT_TRUE(log.Has("1 Owed Answers Never Came Before Write D812 x2", 1)) << log.Text();
        }
    }
    plc.SetEnquiryDelay(0);
}

TEST_F(PlcLine, ALateAnswerIsDiscardedAndNeverTakenForTheNextRequest)
{
    ASSERT_EQ(control.Open(), 0);
    // D826 and D800 are read with the same size: only the line's state
    // tells their answers apart. The late answer to the read of D826 is
    // STX "0300" ETX "C6", to a write ACK.
    plc.SetD(826, 3);
    plc.SetD(800, 0x5A);
    struct Case {
        bool lateRead;
        bool nextRead;
        const char* discarded;
    } cases[] = {
        {true, true, "8 Stray Bytes Discarded Before Read D800 x1: 02 30 33 30 30 03 43 36"},
        {true, false, "8 Stray Bytes Discarded Before Write D812 x2: 02 30 33 30 30 03 43 36"},
        {false, true, "1 Stray Bytes Discarded Before Read D800 x1: 06"},
        {false, false, "1 Stray Bytes Discarded Before Write D812 x2: 06"},
    };
    const long first[2] = {1, 0x0F};
    const long next[2] = {1, 0xF0};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.discarded);
        support::LogCapture log;
        plc.SetD(813, 0);
        plc.FailNext(plcsim::Fault::Late);
        long v = -1;
        EXPECT_EQ(c.lateRead ? control.ReadDeviceBlock("D826", 1, &v) : control.WriteDeviceBlock("D810", 2, first),
                  rcode::automation::kPlcNoAnswer);
        EXPECT_EQ(v, -1);
        EXPECT_EQ(log.Count("No Answer" + kWithin), 1u);
        // The answer comes as the next request starts.
        if (c.nextRead) {
            ASSERT_EQ(control.ReadDeviceBlock("D800", 1, &v), 0);
            EXPECT_EQ(v, 0x5A);
        } else {
            ASSERT_EQ(control.WriteDeviceBlock("D812", 2, next), 0);
            EXPECT_EQ(plc.D(813), 0xF0);
        }
        EXPECT_TRUE(log.Has(c.discarded, 1)) << log.Text();
        // The line is settled: the requests after it are served as always.
        ASSERT_EQ(control.WriteDeviceBlock("D812", 2, next), 0);
        v = -1;
        ASSERT_EQ(control.ReadDeviceBlock("D826", 1, &v), 0);
        EXPECT_EQ(v, 3);
        EXPECT_EQ(log.Count("Stray Bytes"), 1u);
        // A late write's ACK and the settling enquiry's, come together, may
        // be the write's ACK and a copy of it, the enquiry's still to come:
        // a read whose answer can be no other brings the line in step.
        const bool checked = !c.lateRead;
        EXPECT_EQ(log.Count("Which Request Each Reply Answered Is Not Known"), checked ? 1u : 0u) << log.Text();
        EXPECT_EQ(log.Count(), checked ? 3u : 2u) << log.Text();
    }
}

TEST_F(PlcLine, ALineThatDoesNotSettleSendsNoRequest)
{
    ASSERT_EQ(control.Open(), 0);
    plc.SetD(800, 0x5A);
    plc.FailNext(plcsim::Fault::Late);
    long v = -1;
    ASSERT_EQ(control.ReadDeviceBlock("D826", 1, &v), rcode::automation::kPlcNoAnswer);
    // The PLC gives its late answer but no ACK to the enquiry: the read of
    // D800 is not sent, and the line is settled again before the next one.
    support::LogCapture log;
    plc.SetEnquiryAnswer(false);
    const int frames = plc.Frames();
    EXPECT_EQ(control.ReadDeviceBlock("D800", 1, &v), rcode::automation::kPlcNoAnswer);
    EXPECT_EQ(v, -1);
    EXPECT_EQ(plc.Frames(), frames);
    EXPECT_TRUE(log.Has("PLC Read D800 x1: Not Sent, No ACK To ENQ" + kWithin, 2));
    EXPECT_TRUE(log.Has("8 Stray Bytes Discarded Before Read D800 x1: 02 30 30 30 30 03", 1));
    plc.SetEnquiryAnswer(true);
    const int enquiries = plc.Enquiries();
    ASSERT_EQ(control.ReadDeviceBlock("D800", 1, &v), 0);
    EXPECT_EQ(v, 0x5A);
    // The enquiry that settles the line, and the one that confirms the answer.
    EXPECT_EQ(plc.Enquiries(), enquiries + 2);
}

// A PLC that keeps sending what answers nothing (an old answer, again and
// again) holds the settling of the line two time-outs at most, by the
// line's own clock, which the test moves: the line waits on while old
// answers keep coming, until its clock has passed two time-outs since the
// settling enquiry, and then gives the request up unsent.
TEST_F(PlcLine, APlcThatKeepsSendingHoldsTheSettleTwoTimeOutsAtMost)
{
    ASSERT_EQ(control.Open(), 0);
    plc.SetD(826, 3);
    long v = -1;
    ASSERT_EQ(control.ReadDeviceBlock("D826", 1, &v), 0);
    // A read of another size unanswered: the answer to D826 can be no
    // answer to it.
    plc.FailNext(plcsim::Fault::Silence);
    long two[2] = {-1, -1};
    ASSERT_EQ(control.ReadDeviceBlock("D800", 2, two), rcode::automation::kPlcNoAnswer);
    // No ACK to enquiries; the line's time moves only as the test moves it.
    plc.SetEnquiryAnswer(false);
    const uint64_t start = GetTickCount64();
    std::atomic<uint64_t> clock{start}, lastRead{0};
    control.SetClock([&] {
        lastRead = clock.load();
        return lastRead.load();
    });
    support::LogCapture log;
    const int frames = plc.Frames(), enquiries = plc.Enquiries();
    std::atomic<bool> done{false};
    long result = 0;
    std::thread request([&] {
        result = control.ReadDeviceBlock("D800", 1, &v);
        done = true;
    });
    auto waitFor = [](const std::function<bool()>& what) {
        const auto guard = std::chrono::steady_clock::now() + std::chrono::milliseconds(kLastGuardMs);
        while (!what() && std::chrono::steady_clock::now() < guard)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return what();
    };
    // Once the settling enquiry is out, the answer to D826 every half
    // time-out, each read by the line before its clock moves on.
    EXPECT_TRUE(waitFor([&] { return plc.Enquiries() > enquiries; }));
    for (int half = 0; half < 4; ++half) {
        clock = start + uint64_t(half * kTimeoutMs / 2);
        plc.SendLastAnswerAgain();
        EXPECT_TRUE(waitFor([&] { return !plc.Unread() || done; }));
        EXPECT_FALSE(done) << "given up " << half << " half time-outs after the enquiry, " << log.Text();
    }
    // Two time-outs have passed: the request ends while the clock stands
    // there, with old answers still coming.
    clock = start + uint64_t(2 * kTimeoutMs);
    EXPECT_TRUE(waitFor([&] { return done.load(); })) << "still settling two time-outs after the enquiry";
    clock = start + uint64_t(100 * kTimeoutMs);
    request.join();
    EXPECT_EQ(result, rcode::automation::kPlcNoAnswer);
    EXPECT_EQ(lastRead, start + uint64_t(2 * kTimeoutMs)) << "the line gave up before two time-outs had passed";
    EXPECT_EQ(plc.Frames(), frames);
    EXPECT_TRUE(log.Has("PLC Read D800 x1: Not Sent, No ACK To ENQ" + kWithin, 2)) << log.Text();
    EXPECT_TRUE(log.Has("32 Stray Bytes Discarded Before Read D800 x1", 1)) << log.Text();
}

// A PLC silent through more requests than answers are kept owed: each
// request leaves its enquiry owed, the oldest are given up, and once the
// PLC answers again the line is brought back in step, and every answer
// that never came is counted.
TEST_F(PlcLine, APlcSilentThroughManyRequestsComesBackInStepWithEveryMissingAnswerCounted)
{
    control.SetActTimeOut(100 * kWaitScale);
    ASSERT_EQ(control.Open(), 0);
    plc.SetD(800, 0x5A);
    plc.FailNext(plcsim::Fault::Silence);
    long v = -1;
    ASSERT_EQ(control.ReadDeviceBlock("D800", 1, &v), rcode::automation::kPlcNoAnswer);
    plc.SetEnquiryAnswer(false);
    for (int i = 0; i < 20; ++i) ASSERT_EQ(control.ReadDeviceBlock("D800", 1, &v), rcode::automation::kPlcNoAnswer);
    EXPECT_EQ(v, -1);
    plc.SetEnquiryAnswer(true);
    support::LogCapture log;
    ASSERT_EQ(control.ReadDeviceBlock("D800", 1, &v), 0) << log.Text();
    EXPECT_EQ(v, 0x5A);
    // The read and the 20 enquiries after it.
    EXPECT_TRUE(log.Has("21 Owed Answers Never Came Before Read D800 x1", 1)) << log.Text();
}

// The line fails while a copy of the answer just taken may still come: the
// request ends at once, unconfirmed. The line's clock stands still from
// the PLC's answer until the PLC has hung up, so the copy may still come
// whenever the hang-up lands.
TEST_F(PlcLine, ALineThatFailsWhileACopyMayComeEndsTheRequest)
{
    ASSERT_EQ(control.Open(), 0);
    uint64_t held = 0;
    control.SetClock([&] {
        if (plc.Frames() == 0 || plc.HungUp()) return GetTickCount64();
        if (!held) held = GetTickCount64();
        return held;
    });
    support::LogCapture log;
    plc.FailNext(plcsim::Fault::HangUp);
    const long values[2] = {1, 0x0F};
    EXPECT_EQ(control.WriteDeviceBlock("D810", 2, values), rcode::automation::kPlcWriteFailed);
    EXPECT_EQ(plc.D(811), 0x0F);
    EXPECT_TRUE(log.Has("PLC Write D810 x2: The Enquiry Was Not Written To " + plc.SlavePath(), 2)) << log.Text();
    long v = -1;
    EXPECT_EQ(control.ReadDeviceBlock("D810", 1, &v), rcode::automation::kPlcWriteFailed);
    EXPECT_EQ(v, -1);
}

// A line that runs again only after its deadline has passed (a busy
// machine) takes the answer that came in time, to the request and to the
// enquiry that confirms it. Here the PLC answers at once, and whenever the
// line looks at its clock with an answer waiting, two time-outs have gone
// by.
TEST_F(PlcLine, ALineHeldUpPastItsDeadlineTakesTheAnswerThatCameInTime)
{
    ASSERT_EQ(control.Open(), 0);
    plc.SetD(800, 0x5A);
    int heldUp = 0;
    control.SetClock([&] {
        plc.WaitIdle(kLastGuardMs);
        if (plc.Unread()) ++heldUp;
        return GetTickCount64() + uint64_t(heldUp) * 2 * kTimeoutMs;
    });
    support::LogCapture log;
    long v = -1;
    EXPECT_EQ(control.ReadDeviceBlock("D800", 1, &v), 0) << log.Text();
    EXPECT_EQ(v, 0x5A);
    const long values[2] = {1, 0x0F};
    EXPECT_EQ(control.WriteDeviceBlock("D810", 2, values), 0) << log.Text();
    EXPECT_EQ(plc.D(811), 0x0F);
    // Each request and each enquiry found its answer only past its deadline.
    EXPECT_GE(heldUp, 4);
}

TEST_F(PlcLine, AMissingDeviceOrASilentPlcDoesNotOpen)
{
    support::LogCapture log;
    control.SetActPortNumber(8);
    EXPECT_EQ(control.Open(), rcode::automation::kPortOpenFailed);
    EXPECT_TRUE(log.Has(dir.str() + "/none", 2));
    EXPECT_FALSE(control.IsOpen());
    long v = 0;
    EXPECT_EQ(control.ReadDeviceBlock("D800", 1, &v), rcode::automation::kPlcNotOpen);

    // The line is there but the PLC does not answer the enquiry.
    control.SetActPortNumber(7);
    plc.SetEnquiryAnswer(false);
    EXPECT_EQ(control.Open(), rcode::automation::kPlcNoAnswer);
    EXPECT_TRUE(log.Has("PLC On " + plc.SlavePath() + " Did Not Answer ENQ" + kWithin, 2));
    EXPECT_FALSE(control.IsOpen());
    plc.SetEnquiryAnswer(true);
    EXPECT_EQ(control.Open(), 0);
}

namespace {

// A PLC of its own on a pseudo-terminal and the control for it.
struct OwnLine {
    plcsim::PlcSerialPeer plc;
    CActfxcpu1 control;
};

// Starts the line's PLC and names it COM<port> in the port table of dir,
// the table's only line; false when the PLC did not start.
bool StartOnPort(OwnLine& line, const support::TempDir& dir, int port)
{
    if (!line.plc.Start()) return false;
    dir.File("data/ComPorts.ini", "[ComPorts]\nCOM" + std::to_string(port) + "=" + line.plc.SlavePath() + "\n");
    line.control.SetActPortNumber(port);
    return true;
}

// What the PLC did with the frame of the request on reg: the last frame it
// handled that starts there.
std::optional<plcsim::HandledFrame> FrameOf(plcsim::PlcSerialPeer& plc, const char* command, int reg)
{
    const std::vector<plcsim::HandledFrame> handled = plc.Handled();
    for (auto it = handled.rbegin(); it != handled.rend(); ++it)
        if (it->command == command && it->reg == reg) return *it;
    return std::nullopt;
}

// What is wrong with result r of the request on count registers from reg
// (values as written, or as read), by what the PLC did with its frame; empty
// when the result is the request's own: done only when the PLC holds what
// was written or read and answered it so, refused only when the PLC refused
// that very frame (an applied write never is), and a failed read gives no
// values.
std::string Misjudged(plcsim::PlcSerialPeer& plc, bool write, int reg, int count, const long* values, long r)
{
    using enum plcsim::Fault;
    namespace rc = rcode::automation;
    const auto frame = FrameOf(plc, write ? "E10" : "E00", reg);
    const bool answeredWell = frame && !frame->refused && frame->fault != Silence && frame->fault != BadChecksum &&
                              frame->fault != Short;
    std::string wrong;
    if (r == 0) {
        for (int k = 0; k < count; ++k)
            if (plc.D(reg + k) != values[k])
                wrong += "  D" + std::to_string(reg + k) + " holds " + std::to_string(plc.D(reg + k)) +
                         ", the request " + (write ? "wrote " : "read ") + std::to_string(values[k]) + "\n";
        if (!answeredWell) wrong += "  reported done, but the PLC did not answer it so\n";
    } else if (r == rc::kPlcRefused) {
        if (!frame || !frame->refused)
            wrong += write && frame && frame->fault != Silence
                         ? "  reported refused, but the PLC applied it\n"
                         : "  reported refused, but the PLC did not refuse it\n";
    } else if (r != rc::kPlcNoAnswer && r != rc::kPlcBadChecksum && r != rc::kPlcBadAnswer &&
               r != rc::kPlcWriteFailed) {
        wrong += "  unexpected result\n";
    } else if (!write) {
        for (int k = 0; k < count; ++k)
            if (values[k] != -1) wrong += "  a failed read gave values\n";
    }
    return wrong;
}

} // namespace

// An answer the PLC owes an earlier request or enquiry, however it comes
// (copied, refused, slow, after a silence), never decides a later request:
// a write reported done is one the PLC carried out, a refusal is one the
// PLC gave that very request, and the refusal of what confirms an answer is
// an answer too, so it costs no wait.
TEST(PlcLineOwed, ALeftoverAnswerNeverDecidesALaterRequest)
{
    using enum plcsim::Fault;
    namespace rc = rcode::automation;
    struct Step {
        char request;                          // 'r' reads one register, 'w' writes a new value into it
        int reg;
        std::vector<plcsim::Fault> frames;     // answers to the next frames, this request's first
        std::vector<plcsim::Fault> enquiryFaults;  // answers to the next enquiries
        int result;
        int enquiries = -1;                    // the enquiries it costs, when that is the point
    };
    struct Case {
        const char* what;
        int enquiryDelayMs;
        std::vector<Step> steps;
    } cases[] = {
        // The copy of the write's ACK comes before its enquiry's NAK; the
        // read's answer comes only once the read was given up, on its own
        // ahead of the next enquiry's answer.
        {"a slow read, then an unanswered write", 50,
         {{'w', 810, {Twice}, {Nak}, 0},
          {'r', 826, {Late}, {}, rc::kPlcNoAnswer},
          {'w', 812, {Silence}, {}, rc::kPlcNoAnswer},
          {'r', 812, {}, {}, 0}}},
        {"a slow read, then an unanswered write, enquiries answered late", 300,
         {{'w', 810, {Twice}, {Nak}, 0},
          {'r', 826, {Late}, {}, rc::kPlcNoAnswer},
          {'w', 812, {Silence}, {}, rc::kPlcNoAnswer},
          {'r', 812, {}, {}, 0}}},
        {"an unanswered write after a refused enquiry", 100,
         {{'w', 810, {Twice}, {Nak}, 0}, {'w', 812, {Silence}, {}, rc::kPlcNoAnswer}, {'r', 812, {}, {}, 0}}},
        {"a damaged answer after a refused enquiry", 100,
         {{'w', 810, {Twice}, {Nak}, 0}, {'w', 812, {BadChecksum}, {}, rc::kPlcBadAnswer}, {'r', 300, {}, {}, 0}}},
        {"a refused write whose enquiry is refused", 0,
         {{'w', 810, {Nak}, {Nak}, rc::kPlcRefused}, {'r', 300, {}, {}, 0, 1}}},
        {"a refused write and a refused frame after it", 0,
         {{'w', 810, {Nak, Nak}, {}, rc::kPlcRefused},
          {'r', 300, {}, {}, rc::kPlcRefused, 1},
          {'r', 300, {}, {}, 0, 1}}},
    };
    support::TempDir dir("mp_plcowed");
    SetAppDir(dir.str());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        OwnLine line;
        ASSERT_TRUE(StartOnPort(line, dir, 9));
        plcsim::PlcSerialPeer& plc = line.plc;
        CActfxcpu1& control = line.control;
        const int delay = c.enquiryDelayMs * kWaitScale;
        const int timeout = std::max(kTimeoutMs, 4 * delay);
        control.SetActTimeOut(timeout);
        control.SetClock(InTimeClock(plc));
        ASSERT_EQ(control.Open(), 0);
        plc.SetEnquiryDelay(delay);
        for (int r : {300, 810, 812, 826}) plc.SetD(r, r);
        support::LogCapture log;
        long next = 0x4000;
        for (size_t i = 0; i < c.steps.size(); ++i) {
            const Step& s = c.steps[i];
            SCOPED_TRACE("step " + std::to_string(i + 1));
            for (plcsim::Fault f : s.frames) plc.FailNext(f);
            for (plcsim::Fault f : s.enquiryFaults) plc.FailNextEnquiry(f);
            const int enquiries = plc.Enquiries();
            const CString device("D" + std::to_string(s.reg));
            long value = s.request == 'w' ? ++next : -1;
            const long result = s.request == 'w' ? control.WriteDeviceBlock(device, 1, &value)
                                                 : control.ReadDeviceBlock(device, 1, &value);
            EXPECT_EQ(result, s.result) << log.Text();
            if (s.enquiries >= 0) {
                EXPECT_EQ(plc.Enquiries() - enquiries, s.enquiries) << log.Text();
            }
            // Whatever came, the result is the request's own.
            if (result == 0) {
                EXPECT_EQ(plc.D(s.reg), value) << "the PLC holds what was read or written";
            }
            if (result == rc::kPlcRefused) {
                const auto f = FrameOf(plc, s.request == 'w' ? "E10" : "E00", s.reg);
                ASSERT_TRUE(f.has_value());
                EXPECT_TRUE(f->refused) << "refused only for a NAK the PLC gave this request";
            }
        }
        control.Close();
    }
}

namespace {

// One row of requests against a PLC that answers later than the time-out:
// a late answer is held back until the line, having given up waiting for
// it, sends its next thing (Fault::Late, LateNak), so it is late however
// busy the machine is.
struct LateStep {
    char request;           // 'r' reads count registers from reg, 'w' writes new values into them
    int reg;
    int count;
    std::vector<plcsim::Fault> frames;      // answers to the request's own frames
    std::vector<plcsim::Fault> enquiries;   // answers to the next enquiries (None: ACK)
    int result;
    std::vector<plcsim::Fault> checks = {};  // answers to the next reads sent to check the line
};
struct LateRow {
    const char* name;
    std::vector<LateStep> steps;
};

const LateRow kLateRows[] = {
    // A write answered after its time-out, the enquiry that settles the
    // line after it answered late too: the one ACK that came may be
    // either's, so the next write is sent only once a read has brought the
    // line back in step, and its own silence or NAK decides it.
    {"LateWriteSettlingEnquiryLateNextWriteSilent",
     {{'w', 300, 1, {plcsim::Fault::Late}, {}, rcode::automation::kPlcNoAnswer},
      {'w', 301, 1, {plcsim::Fault::Silence}, {plcsim::Fault::Late}, rcode::automation::kPlcNoAnswer},
      {'r', 300, 2, {}, {}, 0}}},
    {"LateWriteSettlingEnquiryLateNextWriteRefused",
     {{'w', 300, 1, {plcsim::Fault::Late}, {}, rcode::automation::kPlcNoAnswer},
      {'w', 301, 1, {plcsim::Fault::Nak}, {plcsim::Fault::Late}, rcode::automation::kPlcRefused},
      {'r', 300, 2, {}, {}, 0}}},
    // The enquiry that settles the line never answered, the read that
    // checks it ignored: either may still answer, so the next check asks
    // for another size, and the line comes back in step.
    {"ACheckReadIgnoredTheNextAsksForAnotherSize",
     {{'w', 300, 1, {plcsim::Fault::Late}, {}, rcode::automation::kPlcNoAnswer},
      {'w', 301, 1, {}, {plcsim::Fault::Silence}, rcode::automation::kPlcNoAnswer, {plcsim::Fault::Silence}},
      {'w', 302, 1, {}, {}, 0}}},
    // The check read refused or answered damaged, the enquiry before it
    // silent: what came may be an earlier answer damaged on the line, so
    // the next write is not sent, and the write after it settles the line
    // again.
    {"ACheckReadRefusedProvesNothing",
     {{'w', 300, 1, {plcsim::Fault::Late}, {}, rcode::automation::kPlcNoAnswer},
      {'w', 301, 1, {}, {plcsim::Fault::Silence}, rcode::automation::kPlcNoAnswer, {plcsim::Fault::Nak}},
      {'w', 302, 1, {}, {}, 0}}},
    {"ACheckReadWithABadChecksumProvesNothing",
     {{'w', 300, 1, {plcsim::Fault::Late}, {}, rcode::automation::kPlcNoAnswer},
      {'w', 301, 1, {}, {plcsim::Fault::Silence}, rcode::automation::kPlcNoAnswer, {plcsim::Fault::BadChecksum}},
      {'w', 302, 1, {}, {}, 0}}},
    {"ACheckReadCutShortProvesNothing",
     {{'w', 300, 1, {plcsim::Fault::Late}, {}, rcode::automation::kPlcNoAnswer},
      {'w', 301, 1, {}, {plcsim::Fault::Silence}, rcode::automation::kPlcNoAnswer, {plcsim::Fault::Short}},
      {'w', 302, 1, {}, {}, 0}}},
    // The enquiry's NAK comes after the check read was sent, the check's
    // own frame only with what the line sends next: the NAK could be the
    // check's answer but is the enquiry's, so the write is not sent, and
    // the check's frame brings the line back in step for the next.
    {"TheEnquirysLateNakIsNotTakenForTheCheckReads",
     {{'w', 300, 1, {plcsim::Fault::Late}, {}, rcode::automation::kPlcNoAnswer},
      {'w', 301, 1, {}, {plcsim::Fault::LateNak}, rcode::automation::kPlcNoAnswer, {plcsim::Fault::Late}},
      {'w', 302, 1, {}, {}, 0}}},
    // The same later in a sequence: the next read finds what was written.
    {"LaterInASequence",
     {{'w', 300, 1, {}, {}, 0},
      {'w', 301, 1, {}, {}, 0},
      {'r', 300, 2, {}, {}, 0},
      {'w', 302, 1, {plcsim::Fault::Late}, {}, rcode::automation::kPlcNoAnswer},
      {'w', 303, 1, {plcsim::Fault::Silence}, {plcsim::Fault::Late}, rcode::automation::kPlcNoAnswer},
      {'r', 302, 2, {}, {}, 0}}},
    // Every enquiry answered late, the third (the one that settles the
    // line before the second write) NAK: that NAK is no write's; the second
    // write is applied, and its enquiry is late too.
    {"EveryEnquiryLateTheThirdRefused",
     {{'w', 300, 1, {}, {plcsim::Fault::Late, plcsim::Fault::LateNak}, rcode::automation::kPlcNoAnswer},
      {'w', 301, 1, {}, {plcsim::Fault::Late}, rcode::automation::kPlcNoAnswer}}},
    // Only the second and third enquiries late: the second write is done.
    {"Enquiries2And3LateTheThirdRefused",
     {{'w', 300, 1, {}, {plcsim::Fault::Late, plcsim::Fault::LateNak}, rcode::automation::kPlcNoAnswer},
      {'w', 301, 1, {}, {}, 0}}},
};

// A row shows as its name.
void PrintTo(const LateRow& row, std::ostream* os) { *os << row.name; }

struct PlcLateAnswer : ::testing::TestWithParam<LateRow> {};

} // namespace

// An answer that comes later than the time-out, to a write or to an
// enquiry, ACK or NAK, never decides a later request: the host cannot tell
// whose an ACK is, so a write is sent only on a line known to be in step,
// a write the PLC ignored or refused is never reported done, and a NAK is
// reported only when it can be nothing but the request's own. Once the
// faults are over the line works again.
TEST_P(PlcLateAnswer, NeverDecidesALaterRequest)
{
    const LateRow& row = GetParam();
    support::TempDir dir("mp_plclate");
    SetAppDir(dir.str());
    OwnLine line;
    ASSERT_TRUE(StartOnPort(line, dir, 9));
    plcsim::PlcSerialPeer& plc = line.plc;
    CActfxcpu1& control = line.control;
    control.SetActTimeOut(kTimeoutMs);
    control.SetClock(InTimeClock(plc));
    ASSERT_EQ(control.Open(), 0);
    for (int r = 300; r < 310; ++r) plc.SetD(r, r);
    support::LogCapture log;
    long fresh = 0x4000;
    for (size_t i = 0; i < row.steps.size(); ++i) {
        const LateStep& s = row.steps[i];
        SCOPED_TRACE("step " + std::to_string(i + 1));
        for (plcsim::Fault f : s.frames) s.request == 'w' ? plc.FailNextWrite(f) : plc.FailNext(f);
        for (plcsim::Fault f : s.checks) plc.FailNext(f);
        for (plcsim::Fault f : s.enquiries) plc.FailNextEnquiry(f);
        const CString device("D" + std::to_string(s.reg));
        long values[2] = {-1, -1};
        if (s.request == 'w')
            for (int k = 0; k < s.count; ++k) values[k] = ++fresh;
        const long r = s.request == 'w' ? control.WriteDeviceBlock(device, s.count, values)
                                        : control.ReadDeviceBlock(device, s.count, values);
        EXPECT_EQ(Misjudged(plc, s.request == 'w', s.reg, s.count, values, r), "") << log.Text();
        EXPECT_EQ(r, s.result) << log.Text();
    }
    // The PLC answers on time again: the line comes back in step.
    long values[2] = {-1, -1};
    const long r = control.ReadDeviceBlock("D300", 2, values);
    EXPECT_EQ(r, 0) << log.Text();
    EXPECT_EQ(Misjudged(plc, false, 300, 2, values, r), "") << log.Text();
}

INSTANTIATE_TEST_SUITE_P(PlcLineOwed, PlcLateAnswer, ::testing::ValuesIn(kLateRows),
                         [](const ::testing::TestParamInfo<LateRow>& info) { return std::string(info.param.name); });

namespace {

// Sequences of requests the sweep runs unless set (MP_PLC_SWEEP_COUNT), and
// how many at once (each on a line of its own; they spend their time
// waiting for their PLC).
constexpr int kSweepSequences = kWaitScale == 1 ? 300 : 240 / kWaitScale;
constexpr int kSweepLines = 24;
constexpr int kSweepRequests = 6;
// The sweep's PLC sends a copy of an answer this long after it.
constexpr int kSweepRepeatMs = 30;

const char* FaultName(plcsim::Fault f)
{
    static const char* const names[] = {"none", "NAK",   "silence", "bad checksum", "cut short",
                                        "late", "twice", "slow",    "hang-up",      "late NAK"};
    return names[int(f)];
}

uint64_t EnvNumber(const char* name, uint64_t fallback)
{
    const char* v = std::getenv(name);
    return v && *v ? std::strtoull(v, nullptr, 0) : fallback;
}

// Runs sequence n of the sweep of this seed on a line of its own (port
// COM<port> of the port table, which the lock guards): random requests
// against a PLC that gives 2 to 4 faults of any kind at random frames (a
// slow answer comes 1.1 to 2 time-outs late), refuses or ignores some
// enquiries, answers every enquiry 0 to 300 ms late and up to two random
// ones, ACK or NAK, 1.1 to 2 time-outs late. Then, the faults over and the
// PLC done with what it still owed, a write and a read must be done; one
// the line gives up as unanswered (its PLC later than the time-out on a
// loaded machine) is tried again. Returns what went wrong, with the whole
// sequence; empty when every request's result was its own.
std::string RunSweepSequence(uint64_t seed, int n, const support::TempDir& dir, int port, std::mutex& tableLock)
{
    using enum plcsim::Fault;
    std::mt19937_64 rng(seed + uint64_t(n) * 0x9E3779B97F4A7C15ull);
    auto pick = [&](int lo, int hi) { return int(std::uniform_int_distribution<int>(lo, hi)(rng)); };

    const int delay = pick(0, 300);
    const int timeout = (delay + 250) * kWaitScale;
    auto late = [&] { return timeout * pick(11, 20) / 10; };
    const int slow = late();
    std::vector<plcsim::Fault> frames(kSweepRequests, None);
    const plcsim::Fault frameKinds[] = {Nak, Silence, BadChecksum, Short, Late, Twice, Slow};
    for (int f = pick(2, 4); f > 0;) {
        plcsim::Fault& at = frames[size_t(pick(0, kSweepRequests - 1))];
        if (at == None) {
            at = frameKinds[pick(0, 6)];
            --f;
        }
    }
    // Each enquiry's answer, and how late it comes (0: as every enquiry).
    std::vector<std::pair<plcsim::Fault, int>> enquiries(size_t(2 * kSweepRequests), {None, 0});
    auto anEnquiry = [&]() -> std::pair<plcsim::Fault, int>& {
        return enquiries[size_t(pick(0, 2 * kSweepRequests - 1))];
    };
    for (int f = pick(0, 2); f > 0; --f) anEnquiry().first = pick(0, 1) ? Nak : Silence;
    for (int f = pick(0, 2); f > 0; --f) anEnquiry() = {pick(0, 1) ? Nak : None, late()};

    std::string story = "sequence " + std::to_string(n) + " of seed " + std::to_string(seed) + ": time-out " +
                        std::to_string(timeout) + " ms, enquiries answered after " + std::to_string(delay) +
                        " ms, slow answers after " + std::to_string(slow) + " ms, frames:";
    for (plcsim::Fault f : frames) story += std::string(" ") + FaultName(f);
    story += "; enquiries:";
    for (const auto& [f, ms] : enquiries)
        story += std::string(" ") + FaultName(f) + (ms ? " " + std::to_string(ms) + " ms" : "");
    story += "\n";

    OwnLine line;
    plcsim::PlcSerialPeer& plc = line.plc;
    CActfxcpu1& control = line.control;
    // Opening is not what the sweep looks at: the PLC, just started, answers
    // the opening enquiry whenever the machine lets it, within a last guard.
    const int lastGuardMs = 20 * timeout;
    control.SetActTimeOut(lastGuardMs);
    {
        std::lock_guard<std::mutex> l(tableLock);
        if (!StartOnPort(line, dir, port)) return story + "the PLC did not start";
        if (control.Open() != 0) return story + "the line did not open";
    }
    control.SetActTimeOut(timeout);
    plc.SetSlowAnswer(slow);
    plc.SetRepeatDelay(kSweepRepeatMs);
    plc.SetEnquiryDelay(delay);
    // Every register holds a value of its own, and every write writes a new one.
    for (int r = 100; r < 100 + 4 * (kSweepRequests + 1); ++r) plc.SetD(r, 0x1000 + r);
    for (plcsim::Fault f : frames) plc.FailNext(f);
    for (const auto& [f, ms] : enquiries) plc.FailNextEnquiry(f, 1, ms);

    std::string wrong;
    long fresh = 0x5000;
    auto request = [&](bool write, int reg, int count) {
        const CString device("D" + std::to_string(reg));
        long values[2] = {-1, -1};
        if (write)
            for (int k = 0; k < count; ++k) values[k] = ++fresh;
        const long r = write ? control.WriteDeviceBlock(device, count, values)
                             : control.ReadDeviceBlock(device, count, values);
        const std::string done = std::string(write ? "  write D" : "  read D") + std::to_string(reg) + " x" +
                                 std::to_string(count) + ": " + std::to_string(r) + "\n";
        story += done;
        // What is wrong follows the request it is wrong about.
        const std::string misjudged = Misjudged(plc, write, reg, count, values, r);
        if (!misjudged.empty()) wrong += done + misjudged;
        return r;
    };
    for (int i = 0; i < kSweepRequests; ++i) request(pick(0, 1) == 1, 100 + 4 * i, pick(1, 2));
    // The faults played out: once the PLC has sent what it still owed, the
    // line comes back in step. Whether the PLC then answers within the
    // time-out is up to the machine's load, so only the line's own verdict
    // that it did not (a request given up unanswered or unsent) has the
    // request tried again; the deadline is a last guard.
    plc.ClearFaults();
    if (!plc.WaitIdle(lastGuardMs)) return story + "  the PLC did not finish what it owed\n";
    auto recover = [&](bool write, int reg) {
        const auto guard = std::chrono::steady_clock::now() + std::chrono::milliseconds(lastGuardMs);
        long r = request(write, reg, 2);
        while (r == rcode::automation::kPlcNoAnswer && std::chrono::steady_clock::now() < guard)
            r = request(write, reg, 2);
        if (r != 0) wrong += "  the line did not recover\n";
    };
    const int reg = 100 + 4 * kSweepRequests;
    recover(true, reg);
    recover(false, reg);
    control.Close();
    return wrong.empty() ? std::string() : story + wrong;
}

} // namespace

// Random sequences of requests against a PLC that misbehaves in every way
// it may, in any order, answering frames and enquiries later than the
// time-out too: no request gets data that is not its own, no write is
// reported done that the PLC did not carry out, a refusal is reported only
// for a NAK the PLC gave that request (never for a write it applied), and
// once the faults are over the line comes back in step. The seed is
// printed; MP_PLC_SWEEP_SEED replays a sweep, MP_PLC_SWEEP_COUNT sets how
// many sequences it runs, and MP_PLC_SWEEP_SEQUENCE runs one sequence of it
// alone, with its log.
TEST(PlcLineOwed, RandomFaultSequencesNeverGiveARequestAnotherOnesAnswer)
{
    const uint64_t seed = EnvNumber("MP_PLC_SWEEP_SEED", 20261216);
    const int count = int(EnvNumber("MP_PLC_SWEEP_COUNT", kSweepSequences));
    const int only = int(EnvNumber("MP_PLC_SWEEP_SEQUENCE", uint64_t(-1)));
    std::printf("PLC sweep: seed %llu, %d sequences\n", static_cast<unsigned long long>(seed),
                only >= 0 ? 1 : count);
    RecordProperty("seed", std::to_string(seed));
    support::TempDir dir("mp_plcsweep");
    SetAppDir(dir.str());
    support::LogCapture log;
    std::mutex tableLock;
    std::vector<std::string> failures(size_t(std::max(count, 0)));
    if (only >= 0) {
        const std::string wrong = RunSweepSequence(seed, only, dir, 1, tableLock);
        EXPECT_EQ(wrong, "") << log.Text();
        return;
    }
    std::atomic<int> next{0};
    std::vector<std::thread> lines;
    for (int w = 0; w < kSweepLines; ++w)
        lines.emplace_back([&, w] {
            for (int n; (n = next++) < count;)
                failures[size_t(n)] = RunSweepSequence(seed, n, dir, w + 1, tableLock);
        });
    for (std::thread& t : lines) t.join();
    for (const std::string& f : failures)
        if (!f.empty()) ADD_FAILURE() << f;
}
