// The PLC control on a serial line: its frames byte for byte, its answer
// parser, and the control against a PLC on a pseudo-terminal, whose
// failures each end one request cleanly and leave the line working, and
// whose late answers are discarded before the next request, never taken
// for its answer.
#include "automation/CActfxcpu1.h"
#include "automation/PlcFrame.h"
#include "common/ReturnCodes.h"
#include "common/platform/AppDir.h"
#include "common/platform/WaitScale.h"
#include "plcsim/PlcSerialPeer.h"
#include "support/LogCapture.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using Bytes = std::vector<uint8_t>;

Bytes B(const std::string& s) { return Bytes(s.begin(), s.end()); }

// A time-out as the control's log lines give it.
std::string Within(int ms) { return " Within " + std::to_string(ms) + " ms"; }

// The control's time-out in these tests.
constexpr int kTimeoutMs = 300 * kWaitScale;
const std::string kWithin = Within(kTimeoutMs);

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
        // A write's ACK and its copy are alike: the one left over is the
        // enquiry's, found before the next request.
        {Twice, false, 0, None, false, 0, 0, "1 Stray Bytes Discarded Before Write D812 x2: 06"},
        // The late answer comes at once when the line is settled, the
        // enquiry's own ACK a good while after it.
        {Late, false, 120, None, false, 0, rc::kPlcNoAnswer, "PLC Write D810 x2: No Answer Within"},
        {Late, false, 150, None, false, 0, rc::kPlcNoAnswer, "PLC Write D810 x2: No Answer Within"},
        {Late, true, 150, None, false, 0, rc::kPlcNoAnswer, "PLC Read D826 x1: No Answer Within"},
        {None, true, 0, Twice, false, 0, 0, "1 Stray Bytes Discarded Before Write D812 x2: 06"},
        {None, false, 0, Twice, false, 0, 0, "1 Stray Bytes Discarded Before Write D812 x2: 06"},
        // The write's copy is taken for the enquiry's ACK; the enquiry's NAK
        // comes after the read of D300 was sent, ahead of its answer.
        {Twice, false, 100, Nak, false, 'r', 0, "1 Stray Bytes Discarded Before Read D300 x1: 15"},
        // The enquiry's ACK comes only with the next thing sent: the write
        // is given up owing that ACK and perhaps its own answer, and the
        // slow enquiry that settles the line is answered after the ACK owed.
        {None, false, 100, Late, false, 0, rc::kPlcNoAnswer,
         "PLC Write D810 x2: The Answer Was Not Confirmed, No ACK To ENQ" + Within(4 * 100 * kWaitScale)},
        // Alike with a write next: the enquiry's NAK comes ahead of the
        // write's ACK, which is told apart by reading the register back.
        {Twice, false, 100, Nak, false, 'w', 0, "1 Stray Bytes Discarded Before Write D814 x1: 15"},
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
        plc.FailNext(Fault::Nak);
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
        // What is owed and never comes (a silent request's answer, a write's
        // own answer when the ACK taken for it may have been another's) is
        // given up a whole time-out after the settling enquiry's ACK, once;
        // every other answer owed pays its part.
        const bool lost = c.fault == Fault::Silence || c.enquiry == Fault::Late;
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
        EXPECT_EQ(log.Count(), 2u) << log.Text();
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
