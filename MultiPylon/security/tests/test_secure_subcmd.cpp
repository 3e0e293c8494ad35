// Request 164 as the programmer link hands it over: the payload frame, the
// readiness of the part a sub-command needs, the answer's size limits, the
// status of a failure and the NAND page encoding.
#include "SecTestUtil.h"

#include "common/ReturnCodes.h"

#include "support/TempDir.h"

#include <algorithm>
#include <numeric>

using namespace sectest;

// Each row goes through unload, optional start, send and check of return code, status and log
// line. Almost all the refusals here share status 1 with one another, so the return code is what
// tells a broken frame (-15), an unknown or unready sub-command (-26) and an oversized reply (-2)
// apart.
TEST_F(SecurityTest, RequestFrameAndReadinessTable)
{
    // Carries no data, so the rows built with it differ in the reply size alone.
    const auto chain = [](uint32_t size) { return Req164(SUBCMD_GET_CA_CERT_CHAIN, {}, size); };
    struct Case {
        const char* what;
        bool started;
        // The raw payload. The row with data length 0xFFFFFFF0 is 12 bytes long in all, so the
        // declared length has to be checked against what arrived.
        std::vector<uint8_t> param;
        int rc;
        uint8_t status;
        // Null skips the log check; it does not demand that nothing was logged. The unready rows
        // expect the Recv line, so a known sub-command is logged before its part is found not
        // ready.
        const char* line;   // logged, or null
    } cases[] = {
        // Sub-command and data length only: the reply size is missing.
        {"8 bytes", true, Bytes().u32(SUBCMD_GET_CA_CERT_CHAIN).u32(0).b, -15, 1, nullptr},
        {"empty", true, {}, -15, 1, nullptr},
        {"data length past the end", true, Bytes().u32(SUBCMD_GET_TBS_DATA).u32(0xFFFFFFF0).u32(64).b, -15, 1,
         nullptr},
        {"unknown between 0x10000019 and 0x10000020", true, Req164(0x1000001A, {}, 64), -26, 1, nullptr},
        {"unknown above 0x10000028", true, Req164(0x10000029, {}, 64), -26, 1, nullptr},
        {"kit not started", false, chain(64), -26, 1, "Recv SUBCMD_getCACertChain"},
        {"key release not started", true, Req164(0x10000014, {1}, 64), -26, 1, "Recv SUBCMD_getDefaultScpAuth"},
        {"chip key not ready", true, Req164(SUBCMD_GET_QUARV_KEY, {1}, 64), -26, 1, "Recv SUBCMD_getQuarvKey"},
        {"reply size above the link's cap", true, chain(0xFFFFFFFF), -2, 1, "Recv SUBCMD_getCACertChain"},
        {"served", true, chain(64), 0, 0, "Run HandlegetCACertChain, Rtn = 0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Without this a kit started by an earlier row would still be ready in the "kit not
        // started" row.
        solution.Unload();
        if (c.started) StartKit();
        logs.Clear();
        const Served s = Serve(link, c.param);
        EXPECT_EQ(s.rc, c.rc);
        EXPECT_EQ(s.status, c.status);
        if (c.rc != 0) {
            EXPECT_TRUE(s.data.empty());
        }
        if (c.line) {
            EXPECT_TRUE(logs.Has(c.line));
        }
    }
    // -21 and -27 have a status of their own; the other two codes tried here fall back to 1.
    EXPECT_EQ(SecureReplyStatus(-21), 12);
    EXPECT_EQ(SecureReplyStatus(-27), 13);
    EXPECT_EQ(SecureReplyStatus(-1), 1);
    EXPECT_EQ(SecureReplyStatus(-15), 1);
}

// With null ports the sub-command is still recognised and logged, and then refused with status 1.
TEST_F(SecurityTest, LinkWithoutSolutionRefusesEveryPart)
{
    link.SetPorts(nullptr);
    const Served s = Serve(link, Req164(SUBCMD_GET_TBS_DATA, TbsRequest({{1, {1}, {2}}}), 64));
    EXPECT_EQ(s.status, 1);
    EXPECT_TRUE(logs.Has("Recv SUBCMD_getTBSData"));
}

// The answer of getCACertChain is 10 bytes plus the chain's bytes: a chain
// of n bytes makes an answer of 10 + n.
TEST_F(SecurityTest, AnswerLimitsOf1024BytesAndTheReplySize)
{
    // Restarts the kit with a chain of exactly the given number of bytes. The fake is scripted
    // before StartKit because the chain is fetched during start-up.
    const auto chainOf = [&](size_t bytes) {
        // Two hex digits make one byte, and "AB" and "CD" add one byte each: for 10 bytes the
        // first item has 16 digits, 8 + 1 + 1. Values below 2 would wrap the unsigned subtraction.
        const std::string first(2 * (bytes - 2), '1');
        Kit<XpbFakeSetChainFn>("XpbFake_SetChain")(("[\"" + first + "\",\"AB\",\"CD\"]").c_str());
        solution.Unload();
        StartKit();
    };
    // Two limits apply independently: 1015 chain bytes make 1025, refused although the reply size
    // of 1100 has room.
    struct Case {
        size_t chainBytes;
        uint32_t replySize;
        uint8_t status;
    } cases[] = {
        {1014, 1024, 0},   // exactly 1024: sent
        {1015, 1100, 1},   // 1025: refused
        {10, 16, 1},       // answer 20 into 16
        {10, 20, 0},
        {10, 4096, 0},     // a larger reply carries zeros after the answer
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.chainBytes) + "/" + std::to_string(c.replySize));
        chainOf(c.chainBytes);
        const Served s = Serve(link, Req164(SUBCMD_GET_CA_CERT_CHAIN, {}, c.replySize));
        EXPECT_EQ(s.status, c.status);
        if (c.status == 0) {
            ASSERT_EQ(s.data.size(), c.replySize);
            // The leading 32-bit field counts what follows it: 10 + n less its own 4 bytes, so 16
            // for a chain of 10.
            EXPECT_EQ(Get32(s.data, 0), 6 + c.chainBytes);
            // For 10 chain bytes in 4096 this checks offsets 20 to 4095; when the answer fills the
            // reply the range is empty and passes.
            EXPECT_TRUE(std::all_of(s.data.begin() + long(10 + c.chainBytes), s.data.end(),
                                    [](uint8_t b) { return b == 0; }));
        } else {
            // An answer that does not fit is a failure of the handler, not a shortened reply.
            EXPECT_TRUE(logs.Has("Run HandlegetCACertChain, Rtn = -1"));
        }
    }
}

TEST_F(SecurityTest, NandPageEncoding)
{
    std::vector<uint8_t> page(2048);
    // The bytes count 0 to 255 and wrap, eight times over the page, so shifted or altered data
    // would show up in the comparison.
    std::iota(page.begin(), page.end(), uint8_t(0));
    // Needs no solution at all.
    Served s = Serve(link, Req164(SUBCMD_NAND_BCH_ENCODE, page, 2112));
    ASSERT_EQ(s.rc, 0);
    ASSERT_EQ(s.data.size(), 2112u);
    // The page comes back unchanged in front, leaving 2112 - 2048 = 64 bytes behind it. The size
    // check above must stop the test first, since this comparison reads 2048 bytes of the reply.
    EXPECT_TRUE(std::equal(page.begin(), page.end(), s.data.begin()));
    struct Case {
        uint32_t in, out;
    } wrong[] = {{100, 100}, {2048, 2048}, {2112, 2112}, {100, 2112}, {2048, 4096}};
    // Both sizes have to match: 2048 in with a wrong output size fails just as 2112 out with a
    // wrong input size does.
    for (const Case& c : wrong) {
        SCOPED_TRACE(std::to_string(c.in) + "/" + std::to_string(c.out));
        s = Serve(link, Req164(SUBCMD_NAND_BCH_ENCODE, std::vector<uint8_t>(c.in, 0x5A), c.out));
        EXPECT_EQ(s.rc, rcode::security::kNandSize);
        EXPECT_EQ(s.status, 1);
        EXPECT_TRUE(s.data.empty());
    }
    // No encoder in the program folder.
    support::TempDir app("mp_nand");
    // Comes last because the successful encoding above needs the encoder. The sizes sent next are
    // the right ones, so the missing encoder decides the return code.
    SetAppDir(app.str());
    s = Serve(link, Req164(SUBCMD_NAND_BCH_ENCODE, page, 2112));
    EXPECT_EQ(s.rc, rcode::security::kNandNoEncoder);
    EXPECT_EQ(s.status, 1);
    EXPECT_TRUE(s.data.empty());
}
