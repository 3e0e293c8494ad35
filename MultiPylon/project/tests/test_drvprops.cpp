/*
 * Tests the voltage and time records of a chip driver and the output object that passes messages
 * and progress to the log. Both records take properties as text through SetProperty into fixed
 * entry positions, then travel as a versioned payload through Serial and SerialIn. A refused
 * property or payload must leave the record as it was. The positions are checked by index, so the
 * order of the entries matters to these tests.
 */
#include "project/CChipDrvTime.h"
#include "project/CChipDrvVoltage.h"
#include "project/CPorjIOutput.h"
#include "common/CSerial.h"
#include "support/OptTestUtil.h"
#include "common/ReturnCodes.h"

using namespace opttest;

// Multiplying a double by 100 and truncating would be off by one here: 1.14 becomes 113.99... and
// gives 113, where the text gives 114. Leading space, a plus sign, an exponent and trailing
// letters are accepted. The largest value is 42949672.95, which fills 32 bits exactly; one
// hundredth more is refused.
TEST(DrvVoltage, ValuesAreTruncatedToHundredthsFromTheText)
{
    struct Case {
        const char* text;
        int result;
        uint32_t value;
    } cases[] = {
        {"3.3", 0, 330},   {"3.309", 0, 330}, {"1.14", 0, 114},  {"2.01", 0, 201},       {"0.57", 0, 57},
        {"5", 0, 500},     {"1.8", 0, 180},   {" +2.5V", 0, 250}, {"0.331e1", 0, 331},   {"330e-2", 0, 330},
        {".5", 0, 50},     {"0", 0, 0},       {"42949672.95", 0, 4294967295u},
        {"-1", -3, 0},     {"-0.5", -3, 0},   {"abc", -3, 0},    {"", -3, 0},           {"42949672.96", -3, 0},
    };
    for (const auto& c : cases) {
        CChipDrvVoltage v;
        // The 7 appears in no row, so it shows whether a refused text touched the entry.
        v.m_entries[2].value = 7;
        EXPECT_EQ(v.SetProperty("VCCP", c.text), c.result) << c.text;
        EXPECT_EQ(v.m_entries[2].value, c.result == 0 ? c.value : 7u) << c.text;
    }
}

TEST(DrvVoltage, NamesMatchWithoutCase)
{
    LogCapture log;
    CChipDrvVoltage v;
    EXPECT_EQ(v.SetProperty("vccp", "1.8"), 0);
    EXPECT_EQ(v.m_entries[2].value, 180u);
    EXPECT_EQ(v.SetProperty("Vpp2", "12"), 0);
    EXPECT_EQ(v.m_entries[9].value, 1200u);
    EXPECT_EQ(v.SetProperty("VCC", "3.3"), rcode::project::kBadProperty);
    EXPECT_TRUE(log.Has("Property Name=VCC Not Support, Please Check First", LOG_ERROR));
    EXPECT_EQ(v.m_present, 0u);   // setting a property is not reading a payload
}

TEST(DrvTime, IntegerValuesAndEntryPositions)
{
    CChipDrvTime t;
    t.m_entries[0].value = 9;
    EXPECT_EQ(t.SetProperty("LockSecureTime", "250"), 0);
    EXPECT_EQ(t.m_entries[5].value, 250u);
    EXPECT_EQ(t.m_entries[0].value, 9u);   // ACCESSTIME untouched
    // Leading digits are enough and the rest is ignored, but a text that starts with no digit is
    // refused, as is a value beyond 32 bits.
    EXPECT_EQ(t.SetProperty("UNLOCKTIMEOUT", "12abc"), 0);
    EXPECT_EQ(t.m_entries[10].value, 12u);
    for (const char* bad : {"abc", "-5", "", "99999999999"}) {
        EXPECT_EQ(t.SetProperty("ERASETIME", bad), rcode::project::kBadProperty) << bad;
        EXPECT_EQ(t.m_entries[2].value, 0u) << bad;
    }
    EXPECT_EQ(t.SetProperty("TIME", "1"), rcode::project::kBadProperty);
}

TEST(DrvPayloads, RoundTripAndVersionCheck)
{
    CChipDrvVoltage v;
    v.SetProperty("VCCR", "3.3");
    // Fills all three words of an entry that no property has set, to show that the payload carries
    // whole entries and not just values.
    v.m_entries[4] = {1, 2, 3};
    CSerial s;
    ASSERT_EQ(v.Serial(s), 1);
    // The length fits 4 bytes of head and ten entries of 12 bytes; the time payload below has one
    // entry more, 4 + 11 * 12 = 136.
    ASSERT_EQ(s.GetLength(), 124u);
    EXPECT_EQ(s.GetData()[0], 1);
    CChipDrvVoltage v2;
    ASSERT_EQ(v2.SerialIn(s), 1);
    // Reading a payload is what sets this mark; v itself only had properties set.
    EXPECT_EQ(v2.m_present, 1u);
    EXPECT_EQ(v2.m_entries[0].value, 330u);
    EXPECT_EQ(v2.m_entries[4].word3, 3u);

    CChipDrvTime t;
    t.SetProperty("ACCESSTIME", "70");
    ASSERT_EQ(t.Serial(s), 1);
    ASSERT_EQ(s.GetLength(), 136u);
    // Taken before t2 reads s, so that whole bytes remain for the altered payloads below.
    CSerial copy(s);
    CChipDrvTime t2;
    ASSERT_EQ(t2.SerialIn(s), 1);
    EXPECT_EQ(t2.m_entries[0].value, 70u);

    // A DRVTIME payload of version 1 is refused and the old values stay.
    uint8_t one = 1;
    std::vector<uint8_t> bytes(copy.GetData(), copy.GetData() + copy.GetLength());
    // Byte 0 holds the version, so only that differs and the length still fits.
    bytes[0] = one;
    CSerial wrong(bytes.data(), uint32_t(bytes.size()));
    EXPECT_EQ(t2.SerialIn(wrong), 0);
    EXPECT_EQ(t2.m_entries[0].value, 70u);
    // Nor does a voltage reader take a time payload (version 2).
    CSerial timePayload(copy);
    EXPECT_EQ(v2.SerialIn(timePayload), 0);

    // A short payload throws and leaves the record as it was.
    CSerial shortOne(copy.GetData(), 40);
    // A new record is needed to see a partial read: the 40 bytes include ACCESSTIME, so its 70
    // would show up in entry 0 if entries were stored before the end was checked.
    CChipDrvTime t3;
    EXPECT_THROW(t3.SerialIn(shortOne), CQJException);
    EXPECT_EQ(t3.m_present, 0u);
    EXPECT_EQ(t3.m_entries[0].value, 0u);

    t2.Reset();
    EXPECT_EQ(t2.m_present, 0u);
    EXPECT_EQ(t2.m_entries[0].value, 0u);
}

TEST(PorjIOutput, SlotsLogLiterallyAndReportProgress)
{
    LogCapture log;
    CPorjIOutput out;
    IOutput& io = out;
    // The text must reach the log as it is. Used as a format string, %s and %n would read
    // arguments that were not passed.
    EXPECT_EQ(io.Info("100% %s %n"), 0);
    EXPECT_TRUE(log.Has("100% %s %n", LOG_NORMAL));
    EXPECT_EQ(io.Print(1, "warn"), 0);
    EXPECT_TRUE(log.Has("warn", LOG_WARNING));
    EXPECT_EQ(io.Error("bad"), 0);
    EXPECT_TRUE(log.Has("bad", LOG_ERROR));
    EXPECT_EQ(io.Reserved9(), 0);
    EXPECT_EQ(io.Reserved10(), 1);
    EXPECT_EQ(io.Reserved12(1, 2), 0);

    LogCapture progress;   // the sink from here on
    io.SetProgress(200);
    io.SetProgPos(50);
    // SetProgress only stores the total. The one report comes from SetProgPos and pairs position
    // with total, 50 of 200.
    ASSERT_EQ(progress.progress.size(), 1u);
    EXPECT_EQ(progress.progress[0], std::make_pair(50u, 200u));
}
