// Key release: the mother-card, chip-list and PIN check at start-up, the
// per-chip requests of the family (one handler over its rows), spec data
// and product data with its serial-number advance. The key-issue library is
// replaced by scripted entry points; the library itself against the stub
// server is covered end to end.
#include "SecTestUtil.h"

#include "common/CQJException.h"
#include "common/ReturnCodes.h"
#include "stubs/KeyServerStub.h"
#include "support/TempDir.h"

#include <algorithm>
#include <filesystem>
#include <functional>
#include <set>
#include <thread>

using namespace sectest;

namespace {

using Fields = std::vector<std::string>;

// The scripted key-issue server behind the entry points.
struct Script {
    // Result of the parent-card call; 0 is success.
    int parentRc = 0;
    std::string card, releaseId;
    int pinRc = 0;
    // The PINs that reached verifyPIN, so a test can show that none went out.
    std::vector<std::string> pins;
    // (export fields) -> (result, answer text)
    std::function<std::pair<int, std::string>(const Fields&)> answer;
    // The fields of the per-chip calls, in call order.
    std::vector<Fields> calls;
};
// Global because the entry points are plain function pointers with no argument through which a
// fixture could be passed. SetUp replaces it for a new test.
Script g;

// Common end of the four per-chip entry points below: records the fields, then asks the test's
// answer function for result and text.
int Answer(const Fields& f, char* out)
{
    g.calls.push_back(f);
    // With no answer function set, the call succeeds with "AB". A null answer in a case table
    // therefore means an export that works.
    auto [rc, text] = g.answer ? g.answer(f) : std::make_pair(0, std::string("AB"));
    // The buffer is written on success alone, terminator included; on failure the caller's buffer
    // stays as it was.
    if (rc == 0) std::memcpy(out, text.c_str(), text.size() + 1);
    return rc;
}
// Fills both texts even when the result is a failure, so the start-up test can show that the
// release id of a failed call is not taken over.
int Parent(char* card, char* id)
{
    std::memcpy(card, g.card.c_str(), g.card.size() + 1);
    std::memcpy(id, g.releaseId.c_str(), g.releaseId.size() + 1);
    return g.parentRc;
}
int Pin(const char* pin)
{
    // Recorded before the result is given, so a refused PIN counts as sent.
    g.pins.push_back(pin);
    return g.pinRc;
}
// One function per number of fields, because the exports differ in signature; the last argument is
// the answer buffer.
int Chip(const char* a, char* out) { return Answer({a}, out); }
int Two(const char* a, const char* b, char* out) { return Answer({a, b}, out); }
int Three(const char* a, const char* b, const char* c, char* out) { return Answer({a, b, c}, out); }
int Four(const char* a, const char* b, const char* c, const char* d, char* out) { return Answer({a, b, c, d}, out); }

const char* kChip = "SEC-CHIP-A";
const char* kPin = "PIN-SECRET-8080";
// The chip stands in lower case under the host list and in upper case under the ribbon list, so a
// host card passes only if the comparison ignores case.
const std::string kList = R"({"HostSE_list":["other","sec-chip-a"],"RibbonSE_list":["SEC-CHIP-A"]})";

// Family request: count, then per item tag and the fields (u16 length, bytes).
std::vector<uint8_t> FamilyRequest(const std::vector<std::pair<uint8_t, std::vector<std::vector<uint8_t>>>>& items)
{
    Bytes b;
    b.u8(uint32_t(items.size()));
    for (const auto& [tag, fields] : items) {
        b.u8(tag);
        // The number of fields is not sent; the handler has to know it from the request code. Tag
        // 0x21 with the field 10 AB gives 21, a length of 2 and the two bytes.
        for (const auto& f : fields) b.u16(uint32_t(f.size())).raw(f);
    }
    return b.b;
}

// Puts scripted functions in the places of the library's exports and of the PIN dialog, so the
// handlers run without library or server. Tests steer them through g, pin and pinGiven.
class KeyReleaseTest : public SecurityTest {
protected:
    void SetUp() override
    {
        SecurityTest::SetUp();
        if (HasFatalFailure()) return;
        // The chip list is looked up below the application folder, so that folder has to be the
        // temporary one before a start-up check runs.
        SetAppDir(app.str());
        g = Script();
        g.card = CKeyIssueClient::kHostCard;
        g.releaseId = "A1B2C3";
        WriteList(kList);
        CKeyIssueClient& k = solution.KeyIssue();
        k.getParentCardInfo = &Parent;
        k.verifyPIN = &Pin;
        // Which of the functions fits is fixed by the number of fields the export takes, the same
        // numbers as in the row table of the second test.
        k.getDefaultScpAuth = &Three;
        k.getUpdateScpKey = &Chip;
        k.getDiversifyScpAuth = &Three;
        k.getRootExternalAuthKey = &Chip;
        k.getRootInternalAuthKey = &Chip;
        k.getRootTransferKey = &Chip;
        k.getSubExternalAuthKey = &Chip;
        k.getSubInternalAuthKey = &Chip;
        k.getSubTransferKey = &Chip;
        k.getEncryptFileData = &Four;
        k.getDecryptFileData = &Two;
        k.getMacData = &Three;
        // The lambda reads pin and pinGiven when it is called, so a test can change them after
        // SetUp.
        k.SetPinAsker([this](PinAnswer& a) {
            a = pin;
            return pinGiven;
        });
    }
    void WriteList(const std::string& text) { app.File("SecuritySolution/CUS_01/KEYISSUEAPI.json", text); }
    // Passes the start-up with this serial number and validity.
    void Release(const char* serial = "0099", const char* validity = "20240131")
    {
        // Set before the check, which gets PIN, serial number and validity from the asker.
        pin = {kPin, serial, validity};
        ASSERT_EQ(solution.KeyIssue().VerifyParentCard(kChip), 0);
        // Forgets what the start-up itself called and logged, so tests can count from zero.
        g.calls.clear();
        logs.Clear();
    }
    Served Call(const std::function<int(CMDMSG*)>& handler)
    {
        // Zeroed, so a handler that leaves early yields length 0 and nothing is copied.
        CMDMSG reply{};
        Served out;
        try {
            out.rc = handler(&reply);
        } catch (const CQJException&) {
            // A payload that cannot be read to its end may surface as an exception; it is turned
            // into a code here so the tables can compare it like a returned one.
            out.rc = rcode::security::kShortPayload;
        }
        // The data is copied out before FreeCmdMsg gives up the reply's buffer.
        if (reply.dwDataLen) out.data.assign(reply.pData, reply.pData + reply.dwDataLen);
        FreeCmdMsg(&reply);
        return out;
    }
    Served Family(uint32_t code, const std::vector<uint8_t>& data, uint32_t replySize = 256)
    {
        return Call([&](CMDMSG* r) {
            return solution.HandleKeyRelease(code, data.data(), uint32_t(data.size()), replySize, r);
        });
    }

    // A member, so the folder outlives the test body and TearDown.
    support::TempDir app{"mp_keyrel"};
    PinAnswer pin{kPin, "0099", "20240131"};
    // False plays a user who leaves the PIN dialog without an answer.
    bool pinGiven = true;
};

} // namespace

TEST_F(KeyReleaseTest, ParentCardListAndPinTable)
{
    // The client's own card names are used, since the card name decides which of the two lists is
    // searched.
    const std::string host = CKeyIssueClient::kHostCard, ribbon = CKeyIssueClient::kRibbonCard;
    const std::string notInList = std::string("发卡母卡类型里没有这种芯片，当前的芯片是") + kChip +
                                  "，Server返回的发卡母卡类型是";
    struct Case {
        const char* what;
        std::string card;
        const char* list;   // null: the default list; "-": no file
        int parentRc, pinRc;
        bool given;
        int rc;
        std::string line;
        // Whether the PIN must have reached the server: true for a refused PIN, false when an
        // earlier step already failed.
        bool pinAsked;
    } cases[] = {
        {"host card, chip in another case", host, nullptr, 0, 0, true, 0, "", true},
        {"ribbon card", ribbon, nullptr, 0, 0, true, 0, "", true},
        {"card name in another case", "主端se发卡母卡", nullptr, 0, 0, true, 0, "", true},
        {"empty card name, list not read", "", "-", 0, 0, true, -1, "cardName is not matched", false},
        {"other card", "Card X", nullptr, 0, 0, true, -1, "cardName is not matched", false},
        {"server failed", host, nullptr, -5, 0, true, -1, "run getParentCardInfo failed", false},
        {"chip only under the other kind", host, R"({"HostSE_list":[],"RibbonSE_list":["SEC-CHIP-A"]})", 0, 0, true,
         -1, notInList + host, false},
        {"numbers, objects and empty texts never match", ribbon,
         R"({"RibbonSE_list":[7,{"SEC-CHIP-A":1},["SEC-CHIP-A"],"", "SEC-CHIP"]})", 0, 0, true, -1,
         notInList + ribbon, false},
        {"no file", host, "-", 0, 0, true, -1, "/SecuritySolution/CUS_01/KEYISSUEAPI.json  File Is Not Exist", false},
        {"empty file", host, "", 0, 0, true, -1, "the size  of file is 0", false},
        {"not JSON", host, "{\"HostSE_list\":[", 0, 0, true, -1, "parse json format failed", false},
        {"member missing", host, R"({"RibbonSE_list":["SEC-CHIP-A"]})", 0, 0, true, -1, "json里没有此字段名", false},
        {"member not an array", host, R"({"HostSE_list":"SEC-CHIP-A"})", 0, 0, true, -1, "json里不是数组", false},
        {"left with Esc: no PIN goes out", host, nullptr, 0, 0, false, -1, "Not Started", false},
        {"PIN refused", host, nullptr, 0, -6, true, -1, "run verifyPIN failed", true},
    };
    // The rows follow the order of the checks: server result, card name, chip list, PIN. That is
    // why the case with an unmatched card can do without a list file, and why no PIN goes out when
    // the list does not hold the chip.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Removed first, so the "-" cases find no file left by the case before.
        std::filesystem::remove(app / "SecuritySolution/CUS_01/KEYISSUEAPI.json");
        if (!c.list)
            WriteList(kList);
        else if (std::string(c.list) != "-")
            WriteList(c.list);
        // The script has to be complete before VerifyParentCard, which runs through card, list and
        // PIN in one call.
        g.card = c.card;
        g.parentRc = c.parentRc;
        g.pinRc = c.pinRc;
        g.pins.clear();
        pinGiven = c.given;
        logs.Clear();
        EXPECT_EQ(solution.KeyIssue().VerifyParentCard(kChip), c.rc);
        // The client is ready exactly when the check returned 0.
        EXPECT_EQ(solution.KeyIssue().Ready(), c.rc == 0);
        if (!c.line.empty()) {
            EXPECT_TRUE(logs.Has(c.line, LOG_ERROR)) << logs.Text();
        }
        EXPECT_EQ(g.pins.size(), c.pinAsked ? 1u : 0u);
        if (c.pinAsked) {
            EXPECT_EQ(g.pins[0], kPin);
        }
        // The release id stays once the server gave it; serial number and
        // validity only on success.
        EXPECT_EQ(solution.KeyIssue().ReleaseId(), CString(c.parentRc == 0 ? "A1B2C3" : ""));
        EXPECT_EQ(solution.KeyIssue().SerialNumber(), CString(c.rc == 0 ? "0099" : ""));
        // Checked for the refused PIN as well, where an error line is logged.
        EXPECT_EQ(logs.Text().find(kPin), std::string::npos);
        // The next case begins with a released client, so a success cannot be carried over; the
        // two entry points the check uses are then set again.
        solution.KeyIssue().Release();
        solution.KeyIssue().getParentCardInfo = &Parent;
        solution.KeyIssue().verifyPIN = &Pin;
    }
}

TEST_F(KeyReleaseTest, EveryRowCallsItsExportWithItsFieldsInOrder)
{
    Release();
    // Mixed case on purpose: the answer has to be decoded to 0A 1B either way.
    g.answer = [](const Fields&) { return std::make_pair(0, std::string("0a1B")); };
    struct Row {
        uint32_t code;
        // Has to agree with the signature of the function set for that export in SetUp.
        int fields;
    } rows[] = {{0x10000014, 3}, {0x10000015, 1}, {0x10000016, 3}, {0x10000017, 1}, {0x10000018, 1}, {0x10000019, 1},
                {0x10000020, 1}, {0x10000021, 1}, {0x10000022, 1}, {0x10000023, 4}, {0x10000024, 2}, {0x10000025, 3}};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.code);
        // Per row, because the checks below look at the count and at the first call.
        g.calls.clear();
        std::vector<std::vector<uint8_t>> fields;
        // The first byte differs by position, so swapped fields would show: the third field is 30
        // AB. The literal 0xab also fixes that the export gets upper-case text, "AB".
        for (int f = 0; f < r.fields; ++f) fields.push_back({uint8_t(0x10 * (f + 1)), 0xab});
        // Two chips; the bytes after the last item are ignored.
        std::vector<uint8_t> data = FamilyRequest({{0x21, fields}, {0x22, fields}});
        data.push_back(0xEE);
        const Served s = Family(r.code, data, 64);
        ASSERT_EQ(s.rc, 0);
        // One export call per chip, not one for the request as a whole.
        ASSERT_EQ(g.calls.size(), 2u);
        Fields expected;
        // 10 * (f + 1) in decimal has the same digits as the byte 0x10 * (f + 1) in hex: for f =
        // 1, 20 and 0x20.
        for (int f = 0; f < r.fields; ++f) expected.push_back((f == 0 ? "10" : std::to_string(10 * (f + 1))) + "AB");
        EXPECT_EQ(g.calls[0], expected);
        // An item is tag 1, status 2, length 2 and two data bytes, so 7. With the count byte that
        // makes a length of 15 and a block of 19 bytes. The data length has 16 bits here, against
        // 32 in the chip-key answer.
        const std::vector<uint8_t> block = Bytes().u32(1 + 2 * 7).u8(2).u8(0x21).u16(0).u16(2).u8(0x0A).u8(0x1B)
                                               .u8(0x22).u16(0).u16(2).u8(0x0A).u8(0x1B).b;
        ASSERT_EQ(s.data.size(), 64u);
        EXPECT_TRUE(std::equal(block.begin(), block.end(), s.data.begin()));
        EXPECT_TRUE(std::all_of(s.data.begin() + long(block.size()), s.data.end(), [](uint8_t b) { return b == 0; }));
    }
    // Not a row of the family.
    EXPECT_EQ(Family(0x1000001A, FamilyRequest({{1, {{1}}}})).rc, -1);
}

TEST_F(KeyReleaseTest, FamilyFailureTable)
{
    Release();
    const std::vector<uint8_t> one = {0x01};
    struct Case {
        const char* what;
        uint32_t code;
        std::vector<uint8_t> data;
        // Null leaves the export succeeding, for cases that must fail on the request data alone.
        std::function<std::pair<int, std::string>(const Fields&)> answer;
        // -15 for a payload that cannot be read, -1 for failures the handler reports itself.
        int rc;
        std::string line;         // besides the final line
        // Text of a field or answer that must stay out of the log. The bytes 5E C2 become the text
        // "5EC2", of which the line may show just the length, "(4 characters)".
        const char* hidden;       // must not be logged
    } cases[] = {
        {"item count 0", 0x10000017, {0}, nullptr, -15, "", nullptr},
        {"data ends inside an item", 0x10000017, Bytes().u8(1).u8(7).u16(4).u8(1).b, nullptr, -15, "", nullptr},
        {"first field of length 0", 0x10000014, FamilyRequest({{1, {{}, one, one}}}), nullptr, -1,
         "ChipID Convert hex to string failed", nullptr},
        {"later field of length 0", 0x10000014, FamilyRequest({{1, {one, one, {}}}}), nullptr, -1,
         "Hex Convert  to string failed", nullptr},
        {"single field of length 0", 0x10000019, FamilyRequest({{1, {{}}}}), nullptr, -1,
         "Hex convert  to string failed", nullptr},
        {"export failed, fields shown", 0x10000014, FamilyRequest({{1, {one, {0x02}, {0x03}}}}),
         [](const Fields&) { return std::make_pair(-5, std::string()); }, -1,
         "Run getDefaultScpAuth Failed, ChipId=01, HostRandom=02, InitOutData=03, FunctionReturnValue = -5", nullptr},
        {"-7 of another export fails", 0x10000016, FamilyRequest({{1, {one, one, one}}}),
         [](const Fields&) { return std::make_pair(-7, std::string()); }, -1, "Run getDiversifyScpAuth Failed",
         nullptr},
        {"encrypt failed: lengths, not the plain text", 0x10000023,
         FamilyRequest({{1, {one, {0x5E, 0xC2}, {0x77}, {0x50}}}}),
         [](const Fields&) { return std::make_pair(-15, std::string()); }, -1,
         "Run getEncryptFileData Failed, ChipId=01, plainText=(4 characters), Random=(2 characters), prefix =50, "
         "FunctionReturnValue = -15",
         "5EC2"},
        {"decrypt failed", 0x10000024, FamilyRequest({{1, {one, {0x5E, 0xC2}}}}),
         [](const Fields&) { return std::make_pair(-16, std::string()); }, -1,
         "Run getDecryptFileData Failed, ChipId=01,  cipherText=(4 characters), FunctionReturnValue = -16", "5EC2"},
        {"mac failed", 0x10000025, FamilyRequest({{1, {one, {0x5E, 0xC2}, {0x77, 0x66}}}}),
         [](const Fields&) { return std::make_pair(-17, std::string()); }, -1,
         "Run getMacData Failed, ChipId=01, plainText=(4 characters), Random=(4 characters), FunctionReturnValue = -17",
         "5EC2"},
        {"empty answer", 0x10000015, FamilyRequest({{1, {one}}}),
         [](const Fields&) { return std::make_pair(0, std::string()); }, -1, "Get updateScpKeyData Failed", nullptr},
        {"odd-length answer", 0x10000017, FamilyRequest({{1, {one}}}),
         [](const Fields&) { return std::make_pair(0, std::string("ABC")); }, -1,
         "the size  of rootExternalAuthKeyData is not correct, please check it out", nullptr},
        {"non-hex answer: only its length", 0x10000025, FamilyRequest({{1, {one, one, one}}}),
         [](const Fields&) { return std::make_pair(0, std::string("5EC2XZ")); }, -1,
         "Illegal char is found, string = 6, please check it out", "5EC2XZ"},
        {"second of two chips fails: nothing sent", 0x10000020, FamilyRequest({{1, {one}}, {2, {{0x02}}}}),
         [](const Fields& f) { return std::make_pair(f[0] == "02" ? -12 : 0, std::string("AA")); }, -1,
         "Run GetSubExternalAuthKey Failed", nullptr},
    };
    // Closing line per request code, spacing as logged. The lookup uses at(), which throws for an
    // unknown code, so a case with a new code needs an entry here.
    const std::map<uint32_t, const char*> finals = {{0x10000014, "run HandleGetDefaultScpAuth  failed"},
                                                    {0x10000015, "run HandleGetUpdateScpKey  failed"},
                                                    {0x10000016, "run HandleGetDiversifyScpAuth  failed"},
                                                    {0x10000017, "run HandleGetRootExternalAuthKey  failed"},
                                                    {0x10000019, "run HandleGetRootTransferKey  failed"},
                                                    {0x10000020, "run HandleGetSubExternalAuthKey  failed"},
                                                    {0x10000023, "run HandleGetEncryptFileData  failed"},
                                                    {0x10000024, "run HandleGetDecryptFileData  failed"},
                                                    {0x10000025, "run HandleGetMacData  failed"}};
    // The client stays ready through the whole table, which shows that a failed request does not
    // undo the start-up.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        g.answer = c.answer;
        logs.Clear();
        const Served s = Family(c.code, c.data);
        EXPECT_EQ(s.rc, c.rc);
        // Also holds where the first of two chips was answered: there is no partial reply.
        EXPECT_TRUE(s.data.empty());
        if (!c.line.empty()) {
            EXPECT_TRUE(logs.Has(c.line, LOG_ERROR)) << logs.Text();
        }
        // A byte-stream failure has no final line of the handler.
        EXPECT_EQ(logs.Has(finals.at(c.code), LOG_ERROR), c.rc == -1) << logs.Text();
        if (c.hidden) {
            EXPECT_EQ(logs.Text().find(c.hidden), std::string::npos);
        }
    }
    // Not ready, no data or no reply size: the final line only.
    solution.KeyIssue().Release();
    logs.Clear();
    EXPECT_EQ(Family(0x10000017, FamilyRequest({{1, {one}}})).rc, -1);
    // A count of 1 excludes a more detailed line in front of the closing one.
    EXPECT_EQ(logs.Count(), 1u);
    EXPECT_TRUE(logs.Has("run HandleGetRootExternalAuthKey  failed"));
}

TEST_F(KeyReleaseTest, StatusItemsAndTheAnswerLimits)
{
    Release();
    const std::vector<uint8_t> one = {0x01};
    // getDefaultScpAuth -7 for the second of three chips: a status item.
    g.answer = [](const Fields& f) {
        // The first field arrives as hex text, so the chip is picked by "02", not by the byte.
        if (f[0] == "02") return std::make_pair(-7, std::string());
        return std::make_pair(0, f[0] == "01" ? std::string("a1b2") : std::string("C3"));
    };
    // The result -7 does not end the request: the third chip is still asked and answered. The
    // failure table has the counterpart, where -7 from getDiversifyScpAuth fails the request.
    Served s = Family(0x10000014, FamilyRequest({{0x31, {{0x01}, one, one}}, {0x32, {{0x02}, one, one}},
                                                 {0x33, {{0x03}, one, one}}}),
                      40);
    ASSERT_EQ(s.rc, 0);
    // A status item is just tag and status, without length or data, so 3 bytes. The sum is 1 + 7 +
    // 3 + 6 = 17, and the block is 21 of the 40 bytes. The status is 7, without the sign of the
    // export's result.
    std::vector<uint8_t> block = Bytes().u32(1 + (5 + 2) + 3 + (5 + 1)).u8(3).u8(0x31).u16(0).u16(2).u8(0xA1).u8(0xB2)
                                     .u8(0x32).u16(7).u8(0x33).u16(0).u16(1).u8(0xC3).b;
    EXPECT_TRUE(std::equal(block.begin(), block.end(), s.data.begin()));

    // One item with an answer of n bytes makes a block of 10 + n bytes.
    struct Case {
        // The cases sit on both sides of two limits. 1014 gives a block of exactly 1024 and
        // passes, 1015 gives 1025 and fails although the reply has room. 10 gives 20 bytes, which
        // fail in a reply of 19 and pass in one of 20.
        size_t answerBytes;
        uint32_t replySize;
        int rc;
        // Tells the two failures apart, as both return -1: the 1024-byte limit logs this line, a
        // reply that is too small does not.
        bool capLine;
    } cases[] = {{1014, 1024, 0, false}, {1015, 2048, -1, true}, {10, 19, -1, false}, {10, 20, 0, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.answerBytes) + "/" + std::to_string(c.replySize));
        // Two characters make one byte, so n answer bytes need 2 * n times 'e' and decode to 0xEE.
        g.answer = [&](const Fields&) { return std::make_pair(0, std::string(2 * c.answerBytes, 'e')); };
        logs.Clear();
        s = Family(0x10000018, FamilyRequest({{1, {one}}}), c.replySize);
        EXPECT_EQ(s.rc, c.rc);
        EXPECT_EQ(logs.Has("there is more than 1024 byte, please check it out"), c.capLine);
        if (c.rc == 0) {
            ASSERT_EQ(s.data.size(), c.replySize);
            // Count 1, tag 1, status 2 and data length 2 come before the answer, hence 6 + n; the
            // four bytes of the length itself are not counted.
            EXPECT_EQ(Get32(s.data, 0), 6 + c.answerBytes);
            // Offset 8 is length 4, count 1, tag 1 and status 2; the answer itself begins at 10.
            EXPECT_EQ(Get16(s.data, 8), c.answerBytes);
            EXPECT_EQ(s.data[10], 0xEE);
        }
    }
}

TEST_F(KeyReleaseTest, SpecData)
{
    struct Case {
        const char* releaseId;
        int rc;
        const char* line;
    } cases[] = {
        {"A1b2C3", 0, nullptr},
        {"A1B", -1, "the size of releaseid is not correct, len= 3"},
        {"", -1, "the size of releaseid is not correct, len= 0"},
        {"A1ZZ", -1, "Illegal char is found, string = 4, please check it out"},
    };
    // A malformed release id does not stop the start-up, since Release asserts success for these
    // cases too; it is refused when the data is requested. "A1ZZ" has an even length, so it gets
    // past the size check and fails on its characters.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.releaseId);
        // Set before Release, because the start-up check is what fetches the id from the script.
        g.releaseId = c.releaseId;
        Release();
        const Served s = Call([&](CMDMSG* r) { return solution.HandleGetSpecData(64, r); });
        EXPECT_EQ(s.rc, c.rc);
        if (c.line) {
            EXPECT_TRUE(logs.Has(c.line, LOG_ERROR));
            EXPECT_TRUE(logs.Has("run HandleGetSpecData  failed", LOG_ERROR));
            continue;
        }
        ASSERT_EQ(s.data.size(), 64u);
        // The 18 is two 16-bit lengths and 14 characters of time stamp; the 3 is the decoded id.
        // With the leading length the block takes 25 bytes.
        EXPECT_EQ(Get32(s.data, 0), 3u + 18);
        EXPECT_EQ(Get16(s.data, 4), 3);
        EXPECT_EQ(std::vector<uint8_t>(s.data.begin() + 6, s.data.begin() + 9), (std::vector<uint8_t>{0xA1, 0xB2, 0xC3}));
        EXPECT_EQ(Get16(s.data, 9), 14);
        const std::string stamp(s.data.begin() + 11, s.data.begin() + 25);
        // The time changes from run to run, so just its form is checked: 14 digits starting with
        // "20".
        EXPECT_TRUE(std::all_of(stamp.begin(), stamp.end(), ::isdigit)) << stamp;
        EXPECT_EQ(stamp.substr(0, 2), "20");
        // The first byte after the block: padding starts right behind the stamp.
        EXPECT_EQ(s.data[25], 0);
    }
    // A block longer than the reply size.
    g.releaseId = "A1B2C3";
    Release();
    // The three-byte id makes a block of 25 bytes, five more than the reply allows.
    EXPECT_EQ(Call([&](CMDMSG* r) { return solution.HandleGetSpecData(20, r); }).rc, -1);
}

TEST_F(KeyReleaseTest, ProductDataHandsOutAndAdvances)
{
    const auto product = [&](uint32_t size = 60) {
        return Call([&](CMDMSG* r) { return solution.HandleGetProductData(size, r); });
    };
    // Reads a fixed-width field up to its first zero byte. A text that fills the field has no
    // zero, and then the full n characters are returned.
    const auto field = [](const Served& s, size_t at, size_t n) {
        std::string t(s.data.begin() + long(at), s.data.begin() + long(at + n));
        return t.substr(0, t.find('\0'));
    };
    struct Case {
        const char* serial;
        const char* validity;
        // What is sent is the stored text itself, leading zeros and blanks included, cut to the
        // width of the field. The number is read from the text for the advance alone.
        const char* sentSerial;   // the first 32 bytes
        const char* nextSerial;
        const char* sentValidity;
        const char* nextValidity;
    } cases[] = {
        {"0099", "20240131", "0099", "100", "20240131", "20240132"},
        {"ABC", "x", "ABC", "1", "x", "1"},
        {"  -5", "+7", "  -5", "-4", "+7", "8"},
        {"7XXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXX", "123456789", "7XXXXXXXXXXXXXXXXXXXXXXXXXXXXXXX", "8", "12345678",
         "123456790"},
        {"2147483646", "0", "2147483646", "2147483647", "0", "1"},
    };
    // "0099" goes out unchanged and is followed by "100", so the leading zeros are gone after the
    // first advance. "ABC" has no number, counts as 0 and is followed by "1". The validity
    // "123456789" is sent as its first eight characters but advances from the full text, to
    // "123456790".
    for (const Case& c : cases) {
        SCOPED_TRACE(c.serial);
        Release(c.serial, c.validity);
        const Served s = product();
        ASSERT_EQ(s.rc, 0);
        ASSERT_EQ(s.data.size(), 60u);
        // 32 bytes of serial number and two fields of 8 make 48; with the length in front the
        // block is 52 bytes.
        EXPECT_EQ(Get32(s.data, 0), 48u);
        EXPECT_EQ(field(s, 4, 32), c.sentSerial);
        // Eight characters without a zero byte; their value is left open.
        EXPECT_EQ(field(s, 36, 8).size(), 8u);
        EXPECT_EQ(field(s, 44, 8), c.sentValidity);
        EXPECT_TRUE(std::all_of(s.data.begin() + 52, s.data.end(), [](uint8_t b) { return b == 0; }));
        EXPECT_EQ(solution.KeyIssue().SerialNumber(), CString(c.nextSerial));
        EXPECT_EQ(solution.KeyIssue().Validity(), CString(c.nextValidity));
    }
    // Past the top of the range: refused; so is a reply under 52 bytes and
    // an empty serial number. None of them advances.
    Release("2147483647", "1");
    // 2147483647 has no successor in 32 bits, so the request fails and does not wrap round to a
    // negative number.
    EXPECT_EQ(product().rc, -1);
    EXPECT_EQ(solution.KeyIssue().SerialNumber(), CString("2147483647"));
    // 33 digits are far beyond the range. The number is refused, not cut to 32 characters as the
    // long text in the table was.
    Release("123456789012345678901234567890123", "1");
    EXPECT_EQ(product().rc, -1);
    EXPECT_TRUE(logs.Has("run HandleGetProductData  failed"));
    // The serial number could advance here, but the validity cannot, and that alone refuses the
    // request.
    Release("5", "2147483647");
    EXPECT_EQ(product().rc, -1);
    Release("5", "6");
    // One byte short of 4 + 48. The next two checks show that the refused request left "5" in
    // place and that 52 bytes are enough.
    EXPECT_EQ(product(51).rc, -1);
    EXPECT_EQ(solution.KeyIssue().SerialNumber(), CString("5"));
    EXPECT_EQ(product(52).rc, 0);
    EXPECT_EQ(solution.KeyIssue().SerialNumber(), CString("6"));
    // NextProductNumber would turn an empty text into "1", so the refusal has to come from the
    // handler's own size check.
    Release("", "6");
    EXPECT_EQ(product().rc, -1);
    EXPECT_TRUE(logs.Has("the size of SN is not correct, len= 0"));
}

// Handing out a number and advancing it have to be one step under concurrency; if two threads
// could read before either advanced, both would send the same serial number.
TEST_F(KeyReleaseTest, ParallelProductRequestsNeverShareASerialNumber)
{
    Release("1000", "1");
    // 16 * 500 = 8000 requests, enough for the threads to overlap while staying well inside the
    // number range.
    constexpr int kThreads = 16, kEach = 500;
    // One list per thread, created before the threads start, so they need no lock of their own.
    std::vector<std::vector<std::string>> seen(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < kEach; ++i) {
                CMDMSG reply{};
                // Failed requests are not recorded and so show up as a total that is too small.
                // The serial number starts behind the 4-byte length; being short, it is followed
                // by zero bytes and can be read as a C string.
                if (solution.HandleGetProductData(52, &reply) == 0)
                    seen[size_t(t)].emplace_back(reinterpret_cast<const char*>(reply.pData) + 4);
                FreeCmdMsg(&reply);
            }
        });
    // The lists may be read only after the join.
    for (auto& t : threads) t.join();
    std::set<std::string> distinct;
    size_t total = 0;
    for (const auto& list : seen) {
        total += list.size();
        distinct.insert(list.begin(), list.end());
    }
    EXPECT_EQ(total, size_t(kThreads * kEach));
    // A set drops duplicates, so a number handed out twice makes it smaller than the total.
    EXPECT_EQ(distinct.size(), size_t(kThreads * kEach));
    // The start 1000 plus 8000 advances gives 9000, and the validity goes from 1 to 8001. A lost
    // update would end lower.
    EXPECT_EQ(solution.KeyIssue().SerialNumber(), CString(std::to_string(1000 + kThreads * kEach).c_str()));
    EXPECT_EQ(solution.KeyIssue().Validity(), CString(std::to_string(1 + kThreads * kEach).c_str()));
}

TEST(ProductNumber, AdvanceTable)
{
    struct Case {
        const char* text;
        // Leading blanks are skipped and reading stops at the first character that is not a digit:
        // " 12x" gives 12, then 13. In "- 5" the sign is not followed by a digit, so it counts as
        // 0 and gives "1". 2147483647 can be read but not advanced; -2147483648 can do both.
        const char* next;   // null: out of range
    } cases[] = {{"0099", "100"}, {"ABC", "1"}, {"", "1"}, {" 12x", "13"}, {"-1", "0"}, {"-2147483648", "-2147483647"},
                 {"2147483647", nullptr}, {"99999999999", nullptr}, {"-2147483649", nullptr}, {"- 5", "1"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        CString next = "untouched";
        // The return value tells whether there is a next number; a text without digits is no
        // failure.
        EXPECT_EQ(NextProductNumber(c.text, next), c.next != nullptr);
        if (c.next) {
            EXPECT_EQ(next, CString(c.next));
        }
    }
}

// The key-issue library itself against the stub server, through the
// security request: the start-up binds and checks, and the answers the
// server gives in lower case, of odd length or with a character that is not
// hexadecimal reach the programmer as the handler makes them.
TEST_F(SecurityTest, KeyReleaseThroughTheLibraryAndTheRequest)
{
    // Started first, because its port goes into the library's settings file below.
    stubs::KeyServerStub server;
    ASSERT_TRUE(server.Start());
    support::TempDir app("mp_keylib");
    const std::string folder = app.str() + "/SecuritySolution/CUS_01";
    std::filesystem::create_directories(folder);
    std::filesystem::copy_file(BinDir() + "/SecuritySolution/CUS_01/KEYISSUEAPI.so", folder + "/KEYISSUEAPI.so");
    app.File("SecuritySolution/CUS_01/KeyIssueApi.ini",
             "[KeyIssueServer]\nAddress=127.0.0.1\nPort=" + std::to_string(server.Port()) + "\n");
    // Holds the ribbon list alone, so the start-up works only with the ribbon card scripted below.
    app.File("SecuritySolution/CUS_01/KEYISSUEAPI.json", R"({"RibbonSE_list":["SEC-CHIP-A"]})");
    // Library, settings and chip list are in place before the folder is made the application
    // folder and Init looks there.
    SetAppDir(app.str());
    server.ScriptParentCard(CKeyIssueClient::kRibbonCard, "0A0B");
    server.ScriptPinResult("1");
    // Has to be set before Init, which checks this chip against the list.
    solution.SetChipName(kChip);
    solution.KeyIssue().SetPinAsker([](PinAnswer& a) {
        a = {kPin, "7", "8"};
        return true;
    });
    // A refused PIN: not started; the request is not served.
    EXPECT_EQ(solution.Init("Mirvak"), 0);
    EXPECT_TRUE(logs.Has("run verifyPIN failed", LOG_ERROR));
    const std::vector<uint8_t> chip = FamilyRequest({{1, {{0xC1}}}});
    EXPECT_EQ(Serve(link, Req164(0x10000017, chip, 32)).status, 1);
    server.ScriptPinResult("0");
    // The same object can be started again after a refused PIN.
    ASSERT_EQ(solution.Init("mirvak"), 1);

    struct Case {
        const char* answer;
        uint8_t status;
        std::vector<uint8_t> bytes;
    } cases[] = {
        {"0a1b", 0, {0x0A, 0x1B}},
        {"0A1", 1, {}},
        {"0AG1", 1, {}},
        {"", 1, {}},   // the library's own code for an empty member
    };
    // Per-chip failures turn into status 1 in the reply. They leave the solution running, since
    // the later request for getDefaultScpAuth is still served.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.answer);
        server.ScriptAnswer("getRootExternalAuthKey", c.answer);
        const Served s = Serve(link, Req164(0x10000017, chip, 32));
        EXPECT_EQ(s.status, c.status);
        if (c.status == 0) {
            // Count 1, item header 5 and two bytes of answer make a length of 8 and a block of 12
            // in the 32-byte reply.
            const std::vector<uint8_t> block = Bytes().u32(1 + 5 + 2).u8(1).u8(1).u16(0).u16(2).raw(c.bytes).b;
            EXPECT_TRUE(std::equal(block.begin(), block.end(), s.data.begin()));
        }
    }
    // getDefaultScpAuth without data for a chip: a status item.
    server.ScriptAnswer("getDefaultScpAuth", "", "\"chipId\":\"C1\"");
    const Served s = Serve(link, Req164(0x10000014, FamilyRequest({{4, {{0xC1}, {1}, {2}}}}), 16));
    EXPECT_EQ(s.status, 0);
    // Count 1 and a status item of 3 bytes: tag 4 and status 7, as the scripted export gave with
    // -7.
    const std::vector<uint8_t> block = Bytes().u32(1 + 3).u8(1).u8(4).u16(7).b;
    EXPECT_TRUE(std::equal(block.begin(), block.end(), s.data.begin()));
    EXPECT_EQ(logs.Text().find(kPin), std::string::npos);
    // Unload comes before the server stops and before the temporary folder goes at the end of the
    // scope, so the solution is done with both by then.
    solution.Unload();
    server.Stop();
}
