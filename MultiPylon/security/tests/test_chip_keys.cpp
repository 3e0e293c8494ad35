// Security-chip keys through the chip-key bridge and the SDK stand-in (one
// key per item, in slot order, and the burn reports after a job), and the
// signing request through the RSASign stand-in, which needs no solution.
#include "SecTestUtil.h"

#include "common/ReturnCodes.h"
#include "support/TempDir.h"

#include <openssl/sha.h>

#include <algorithm>
#include <filesystem>

using namespace sectest;

namespace {

// The batch number is the token hashed into the keys. The first test expects its masked form,
// first and last character with 13 stars between, so a change here changes that text too.
const char* kBatch = "LOT-SECRET-4711";

struct KeyItem {
    uint8_t tag;
    std::vector<uint8_t> random, uid;
};
// One item is a tag byte, a 32-bit length with the random, then a 16-bit length with the unique
// ID. Tag 0x52 with random 04 and ID A1 A2 takes 1 + 4 + 1 + 2 + 2 = 10 bytes.
std::vector<uint8_t> KeyRequest(const std::vector<KeyItem>& items)
{
    Bytes b;
    b.u8(uint32_t(items.size()));
    for (const auto& i : items)
        b.u8(i.tag).u32(uint32_t(i.random.size())).raw(i.random).u16(uint32_t(i.uid.size())).raw(i.uid);
    return b.b;
}

// The SDK stand-in's key: SHA-256 of token, unique ID and random, 16 bytes.
std::vector<uint8_t> FakeKey(const std::string& token, const std::vector<uint8_t>& uid,
                             const std::vector<uint8_t>& random)
{
    // The hash input has no separators and puts the unique ID before the random, the reverse of
    // their order in the request.
    std::vector<uint8_t> in(token.begin(), token.end());
    in.insert(in.end(), uid.begin(), uid.end());
    in.insert(in.end(), random.begin(), random.end());
    uint8_t d[SHA256_DIGEST_LENGTH];
    SHA256(in.data(), in.size(), d);
    // Half of the 32-byte digest is kept, which gives the key length of 16 expected in the
    // answers.
    return std::vector<uint8_t>(d, d + 16);
}

class ChipKeyTest : public SecurityTest {
protected:
    void SetUp() override
    {
        SecurityTest::SetUp();
        // A fatal assertion in the base SetUp returns from that function alone, so this one has to
        // stop by itself.
        if (HasFatalFailure()) return;
        // dlopen gives the same loaded object for the same file, so what is scripted through this
        // handle acts on the SDK the solution uses.
        sdk = dlopen((BinDir() + "/SecuritySolution/CUS_SP_02/VRNSdk.so").c_str(), RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(sdk, nullptr) << dlerror();
        // Stock, refusals and reports live in the library, not in the fixture, so they are reset
        // before the solution starts.
        Sdk<VrnFakeResetFn>("VRNFake_Reset")();
        // The asker has to be in place before Init, which fails without a usable batch number.
        solution.ChipKey().SetBatchNoAsker([](CString& no) {
            no = kBatch;
            return true;
        });
        ASSERT_EQ(solution.Init("QUARVEN_MET"), 1);
        // Drops the lines of the start-up, so a test sees those of its own requests.
        logs.Clear();
    }
    void TearDown() override
    {
        SecurityTest::TearDown();
        // The handle is null when SetUp stopped early.
        if (sdk) dlclose(sdk);
    }
    // The cast checks nothing: Fn has to match the signature of the named export.
    template <class Fn> Fn Sdk(const char* name) { return reinterpret_cast<Fn>(dlsym(sdk, name)); }
    std::string Reports()
    {
        // Zeroed, so the text is empty when nothing was reported.
        char text[4096] = {};
        Sdk<VrnFakeReportsFn>("VRNFake_Reports")(text, sizeof text);
        return text;
    }
    void* sdk = nullptr;
};

// Upper case, high half first: 0x0A becomes "0A". The searches in log and report text depend on
// this case.
std::string Hex(const std::vector<uint8_t>& b)
{
    static const char* k = "0123456789ABCDEF";
    std::string s;
    for (uint8_t x : b) {
        s.push_back(k[x >> 4]);
        s.push_back(k[x & 15]);
    }
    return s;
}

} // namespace

TEST_F(ChipKeyTest, OneKeyPerItemInSlotOrderAndTheirBurnReports)
{
    // The lengths differ so that a mixed-up field shows in the key. The third item has no unique
    // ID, which is accepted; an empty random is not, as the next test shows.
    const std::vector<KeyItem> items = {{0x51, {1, 2, 3}, {0xA0}}, {0x52, {4}, {0xA1, 0xA2}}, {0x53, {5, 6}, {}}};
    const Served s = Serve(link, Req164(SUBCMD_GET_QUARV_KEY, KeyRequest(items), 128));
    ASSERT_EQ(s.rc, 0);
    ASSERT_EQ(s.status, 0);
    ASSERT_EQ(s.data.size(), 128u);
    Bytes expected;
    // The length leaves out its own four bytes: a count byte plus three items of tag 1, status 2,
    // key length 4 and key 16 make 70. The block is 74 bytes, so 54 zero bytes fill up the 128.
    expected.u32(1 + 3 * (7 + 16)).u8(3);
    for (const auto& i : items) expected.u8(i.tag).u16(0).u32(16).raw(FakeKey(kBatch, i.uid, i.random));
    EXPECT_TRUE(std::equal(expected.b.begin(), expected.b.end(), s.data.begin()));
    EXPECT_TRUE(std::all_of(s.data.begin() + long(expected.b.size()), s.data.end(), [](uint8_t b) { return b == 0; }));
    // The stock is logged before a key is taken from it: 1000 for the first item, 998 for the
    // third.
    EXPECT_TRUE(logs.Has("KeyCount: there were 1000 pcs remaining", LOG_WARNING));
    EXPECT_TRUE(logs.Has("KeyCount: there were 998 pcs remaining", LOG_WARNING));
    // The token is masked in the log; the keys never reach it.
    EXPECT_TRUE(logs.Has("run GetSyncChipEncryptKey end, InPutToken=L*************1, UniqueIDLen =2, RandomVLen=1, "
                         "FunctionRtn =0,  Random=04"));
    EXPECT_EQ(logs.Text().find(kBatch), std::string::npos);
    for (const auto& i : items) EXPECT_EQ(logs.Text().find(Hex(FakeKey(kBatch, i.uid, i.random))), std::string::npos);

    // Sockets report under their index as the slot: slot 1 failed.
    EXPECT_EQ(solution.ReportKeyBurnResult("SEC-SITE-1", 0, 0), 0);
    EXPECT_EQ(solution.ReportKeyBurnResult("SEC-SITE-1", 1, 1), 0);
    // A report line is token, key in hex and burn result. The right key per line shows that the
    // keys were kept by slot after the answer went out.
    EXPECT_EQ(Reports(), std::string(kBatch) + " " + Hex(FakeKey(kBatch, items[0].uid, items[0].random)) + " 0\n" +
                             kBatch + " " + Hex(FakeKey(kBatch, items[1].uid, items[1].random)) + " 1\n");
    // A slot that got no key has nothing to report.
    EXPECT_EQ(solution.ReportKeyBurnResult("SEC-SITE-1", 3, 1), -7);
}

TEST_F(ChipKeyTest, StopsAnswerAnAllZeroBlock)
{
    const std::vector<uint8_t> two = KeyRequest({{1, {1}, {0xA0}}, {2, {2}, {0xA1}}});
    struct Case {
        const char* what;
        // Runs after the reset and before the request, to set up the failure in the SDK.
        std::function<void()> script;
        std::vector<uint8_t> request;
        uint32_t replySize;
        // Null where the case checks no log line.
        const char* line;
    } cases[] = {
        {"no key left", [&] { Sdk<VrnFakeSetStockFn>("VRNFake_SetStock")(0); }, two, 64,
         "there is no key left, please check"},
        {"empty random", [] {}, KeyRequest({{1, {}, {0xA0}}}), 64, "String to hex transfer failed, please check"},
        {"second item refused", [&] { Sdk<VrnFakeRefuseCallFn>("VRNFake_RefuseCall")(2); }, two, 64,
         "run GetSyncChipEncryptKey failed, nErrCode =3005"},
        {"key beyond the 1024-byte buffer",
         [&] { Sdk<VrnFakeSetKeyLengthFn>("VRNFake_SetKeyLength")(1025); }, two, 64, "nErrCode ="},
        {"answer beyond 1024 bytes", [&] { Sdk<VrnFakeSetKeyLengthFn>("VRNFake_SetKeyLength")(1017); }, two, 2048,
         "there is more than 1024 byte, please check it out"},
        {"answer beyond the reply size", [] {}, two, 40, nullptr},
    };
    // These stops still answer with rc 0, status 0 and a reply of full size; the zero length at
    // its start is what tells the programmer that no key came. With the second item refused, the
    // first key is held back too. A 1017-byte key fits the key buffer, but one item already makes
    // 4 + 1 + 7 + 1017 = 1029 bytes. Two ordinary keys need 4 + 1 + 2 * 23 = 51 bytes, more than
    // 40.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Without the reset, an empty stock or a changed key length would carry over into the next
        // case.
        Sdk<VrnFakeResetFn>("VRNFake_Reset")();
        c.script();
        logs.Clear();
        const Served s = Serve(link, Req164(SUBCMD_GET_QUARV_KEY, c.request, c.replySize));
        EXPECT_EQ(s.rc, 0);
        EXPECT_EQ(s.status, 0);
        ASSERT_EQ(s.data.size(), c.replySize);
        EXPECT_TRUE(std::all_of(s.data.begin(), s.data.end(), [](uint8_t b) { return b == 0; }));
        if (c.line) {
            EXPECT_TRUE(logs.Has(c.line, LOG_ERROR)) << logs.Text();
        }
    }
    // Reply size 0: its line and no data; an item count of 0 fails the
    // request; so does an empty site serial number, with its line.
    logs.Clear();
    Served s = Serve(link, Req164(SUBCMD_GET_QUARV_KEY, two, 0));
    EXPECT_EQ(s.status, 0);
    EXPECT_TRUE(s.data.empty());
    EXPECT_TRUE(logs.Has("RespDataSize is less than zero", LOG_ERROR));
    // The braces make a payload of one byte, the item count 0.
    s = Serve(link, Req164(SUBCMD_GET_QUARV_KEY, {0}, 64));
    EXPECT_EQ(s.status, 1);
    EXPECT_TRUE(s.data.empty());
    // Comes last because the serial number stays empty for later requests.
    site.strSN = "";
    s = Serve(link, Req164(SUBCMD_GET_QUARV_KEY, two, 64));
    EXPECT_TRUE(s.data.empty());
    EXPECT_TRUE(logs.Has("get DevSN failed", LOG_ERROR));
}

TEST_F(ChipKeyTest, AnEmptyBatchNumberNeverStartsTheSolution)
{
    solution.ChipKey().SetBatchNoAsker([](CString& no) {
        no = "";
        return true;
    });
    // SetUp has already started the solution with a good batch number, so this also shows that a
    // failed second start does not leave the first one ready.
    EXPECT_EQ(solution.Init("QUARVEN_MET"), 0);
    EXPECT_FALSE(solution.ChipKey().Ready());
    const Served s = Serve(link, Req164(SUBCMD_GET_QUARV_KEY, KeyRequest({{1, {1}, {2}}}), 64));
    // Unlike the stops above, a solution that is not started gives status 1 and no zero block.
    EXPECT_EQ(s.status, 1);
    EXPECT_TRUE(s.data.empty());
}

TEST_F(SecurityTest, SigningRequestWithOrWithoutASolution)
{
    // No solution started: the request is served all the same.
    const std::vector<uint8_t> data = {0x10, 0x20, 0x30};
    Served s = Serve(link, Req164(SUBCMD_GET_RSA_DATA, data, 8));
    ASSERT_EQ(s.rc, 0);
    // The library hands the data back, and zeros fill it up to the reply size of 8.
    EXPECT_EQ(s.data, (std::vector<uint8_t>{0x10, 0x20, 0x30, 0, 0, 0, 0, 0}));
    struct Case {
        const char* what;
        std::vector<uint8_t> data;
        uint32_t replySize;
        // The code after FAIL is read as a signed byte: uint8_t(-21) is 235 and comes back as -21.
        // The status is a mapping of rc, not rc itself: 5 gives 1, -21 gives 12.
        int rc;
        uint8_t status;
    } cases[] = {
        {"library fails with 5", {'F', 'A', 'I', 'L', 5}, 16, 5, 1},
        {"library fails with -21", {'F', 'A', 'I', 'L', uint8_t(-21)}, 16, -21, 12},
        {"reply size 0", data, 0, 0, 0},
        {"more data than the reply", data, 2, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        s = Serve(link, Req164(SUBCMD_GET_RSA_DATA, c.data, c.replySize));
        EXPECT_EQ(s.rc, c.rc);
        EXPECT_EQ(s.status, c.status);
        // A failed call carries no data, whatever reply size was asked for.
        EXPECT_EQ(s.data.size(), c.rc == 0 ? c.replySize : 0u);
    }
    EXPECT_EQ(logs.Count(), 0u);
    // No library, or one without the export: a failure, not an empty
    // success.
    support::TempDir app("mp_rsa");
    // The new folder is empty, so the library cannot be found.
    SetAppDir(app.str());
    s = Serve(link, Req164(SUBCMD_GET_RSA_DATA, data, 8));
    EXPECT_EQ(s.rc, rcode::security::kSignerMissing);
    EXPECT_EQ(s.status, 1);
    EXPECT_TRUE(s.data.empty());
    std::filesystem::create_directories(app.path / "thirdparty");
    // A real library under the expected name: it can be loaded but lacks the signing export.
    std::filesystem::copy_file(BinDir() + "/thirdparty/nand_encode.so", app.path / "thirdparty" / "RSASign.so");
    s = Serve(link, Req164(SUBCMD_GET_RSA_DATA, data, 8));
    EXPECT_EQ(s.status, 1);
    EXPECT_TRUE(s.data.empty());
    // A library placed while the program runs is used from the next request.
    std::filesystem::remove(app.path / "thirdparty" / "RSASign.so");
    // copy_file throws when the target exists, so the wrong library had to be removed first.
    std::filesystem::copy_file(BinDir() + "/thirdparty/RSASign.so", app.path / "thirdparty" / "RSASign.so");
    // The reply size equals the data length, so there is no padding and the vectors compare
    // directly.
    s = Serve(link, Req164(SUBCMD_GET_RSA_DATA, data, 3));
    EXPECT_EQ(s.data, data);
}
