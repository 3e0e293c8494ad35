// Command message byte form and the package layer, over an in-memory
// transport.
#include "devlink/CPylonDev.h"
#include "common/CSerial.h"
#include "support/DevTestUtil.h"
#include "common/ReturnCodes.h"

#include <gtest/gtest.h>

#include <deque>

namespace {

// A link whose transport is two queues of packages.
class MemLink : public CPylonDev {
public:
    // Keeps the site because the link takes the USB flag and the serial number for its log lines
    // from it. Like the raw calls below, it returns 1 for success.
    int Connect(SITEINFO* site) override
    {
        m_pSite = site;
        m_bConnected = 1;
        return 1;
    }
    int Disconnect() override { return 1; }
    int IsNetLink() override { return 0; }
    // Hands out one queued package per call and notes the size asked for, even when the read then
    // fails, so that tests can check how the link sizes its reads.
    int RawRead(uint8_t* buffer, uint32_t size, uint32_t* count) override
    {
        readSizes.push_back(size);
        if (incoming.empty()) return 0;
        auto p = incoming.front();
        incoming.pop_front();
        // The package has already left the queue, so one that is too big for the buffer is lost
        // and the read counts as failed.
        if (p.size() > size) return 0;
        std::memcpy(buffer, p.data(), p.size());
        *count = uint32_t(p.size());
        return 1;
    }
    // Counts each attempt but keeps only the bytes of writes that did not fail. A failed write
    // returns 0 and leaves the count unset; a short one returns 1 and reports one byte less than
    // it was given.
    int RawWrite(const uint8_t* bytes, uint32_t length, uint32_t* count) override
    {
        ++writes;
        if (failWrite) return 0;
        written.emplace_back(bytes, bytes + length);
        *count = shortWrite ? length - 1 : length;
        return 1;
    }

    std::deque<std::vector<uint8_t>> incoming;
    std::vector<std::vector<uint8_t>> written;
    std::vector<uint32_t> readSizes;
    int writes = 0;
    bool failWrite = false;
    bool shortWrite = false;
};

// Builds a package of 21 header bytes, the payload and a 2-byte trailer, numbers low byte first.
// The payload length field is a separate argument so that it can contradict the bytes really
// carried.
std::vector<uint8_t> Package(const std::vector<uint8_t>& payload, uint32_t msgLen, uint16_t payloadField,
                             uint8_t type = 1, uint16_t trailer = 0x55AA, const char* sig = "ZT", uint32_t index = 0,
                             uint16_t sequence = 1)
{
    std::vector<uint8_t> p(21 + payload.size() + 2);
    p[0] = uint8_t(sig[0]);
    p[1] = uint8_t(sig[1]);
    p[2] = uint8_t(sequence);
    p[3] = uint8_t(sequence >> 8);
    // The total is the true size, 26 for a payload of 3. The field has 16 bits, so 65512 payload
    // bytes are the most it can describe: 65512 + 23 = 65535.
    p[4] = uint8_t(p.size());
    p[5] = uint8_t(p.size() >> 8);
    p[6] = type;
    for (int i = 0; i < 4; ++i) p[7 + i] = uint8_t(msgLen >> (8 * i));
    p[11] = 9;   // the count is not checked
    for (int i = 0; i < 4; ++i) p[15 + i] = uint8_t(index >> (8 * i));
    p[19] = uint8_t(payloadField);
    p[20] = uint8_t(payloadField >> 8);
    std::copy(payload.begin(), payload.end(), p.begin() + 21);
    p[p.size() - 2] = uint8_t(trailer);
    p[p.size() - 1] = uint8_t(trailer >> 8);
    return p;
}

std::vector<uint8_t> Bytes(const CSerial& s) { return std::vector<uint8_t>(s.GetData(), s.GetData() + s.GetLength()); }

} // namespace

TEST(CmdMsg, EmptyHostMessageIs18BytesWithReplyLength6)
{
    MemLink link;
    CMDMSG m{};
    m.dwCmd = 16;
    ASSERT_EQ(link.SendCmdMsg(&m), 0);
    ASSERT_EQ(link.written.size(), 1u);
    // SendCmdMsg writes the computed reply length back into the message. It covers the status (1),
    // the return length (1) and the data length (4), which makes 6 even when both blocks are
    // empty.
    EXPECT_EQ(m.dwReplyLen, 6u);
    const auto& p = link.written[0];
    // Command, parameter length and reply length take 12 bytes and the empty reply part 6; the
    // package adds 21 in front and 2 behind.
    ASSERT_EQ(p.size(), 18u + 23u);
    std::vector<uint8_t> body(p.begin() + 21, p.end() - 2);
    EXPECT_EQ(body, (std::vector<uint8_t>{16, 0, 0, 0, 0, 0, 0, 0, 6, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
}

TEST(CmdMsg, ZeroReplyLengthEndsTheMessageEvenWithBytesBehind)
{
    CSerial s;
    // Command 7 with two parameter bytes, then a reply length of 0 and two stray bytes. Parsing
    // stops at the zero, so the strays are neither read as status and return length nor treated as
    // an error.
    s << uint32_t(7) << uint32_t(2) << uint8_t(1) << uint8_t(2) << uint32_t(0) << uint8_t(9) << uint8_t(9);
    CMDMSG m{};
    ASSERT_EQ(UnSerialCmdMsg(s, nullptr, &m), 0);
    EXPECT_EQ(m.dwCmd, 7u);
    EXPECT_EQ(m.dwParamLen, 2u);
    EXPECT_EQ(m.pParam[1], 2);
    EXPECT_EQ(m.byStatus, 0);
    EXPECT_EQ(m.pRet, nullptr);
    EXPECT_EQ(m.pData, nullptr);
    FreeCmdMsg(&m);
}

TEST(CmdMsg, RoundTripKeepsEveryBlock)
{
    uint8_t param[3] = {1, 2, 3}, ret[2] = {4, 5}, data[5] = {6, 7, 8, 9, 10};
    // The reply length is 2 return bytes + 5 data bytes + 6 = 13, which makes the whole message 12
    // + 3 + 13 = 28 bytes. The blocks lie on the stack, so this message must not go to FreeCmdMsg.
    CMDMSG m{3, 3, param, 2 + 5 + 6, 0x7F, 2, ret, 5, data, 0};
    CSerial s;
    SerialCmdMsg(&m, s);
    EXPECT_EQ(s.GetLength(), CmdMsgByteSize(&m));
    CMDMSG back{};
    ASSERT_EQ(UnSerialCmdMsg(s, nullptr, &back), 0);
    EXPECT_EQ(back.byStatus, 0x7F);
    EXPECT_EQ(std::vector<uint8_t>(back.pRet, back.pRet + 2), std::vector<uint8_t>(ret, ret + 2));
    EXPECT_EQ(std::vector<uint8_t>(back.pData, back.pData + 5), std::vector<uint8_t>(data, data + 5));
    CMDRESULT r{};
    // A caller that does not want the result may pass null and still gets 0.
    EXPECT_EQ(CopyCmdResult(&back, nullptr), 0);
    ASSERT_EQ(CopyCmdResult(&back, &r), 0);
    EXPECT_EQ(r.dwDataLen, 5u);
    EXPECT_EQ(r.pData[4], 10);
    // The result and the message are released separately, so each has to own its data block.
    FreeCmdResult(&r);
    FreeCmdMsg(&back);
    EXPECT_EQ(back.pData, nullptr);
}

TEST(CmdMsg, LengthsBeyondTheBytesReceivedFailWithoutAllocating)
{
    LogCapture logs;
    struct Case {
        const char* what;
        CSerial bytes;
    };
    std::vector<Case> cases;
    {
        CSerial s;  // parameter length of 4 GiB - 1 behind 4 bytes
        // The last four bytes are all that is left behind the parameter length, far fewer than it
        // claims.
        s << uint32_t(1) << uint32_t(0xFFFFFFFF) << uint32_t(0);
        cases.push_back({"Param", std::move(s)});
    }
    {
        CSerial s;  // data length of 1 MiB with 3 bytes
        s << uint32_t(0) << uint32_t(0) << uint32_t(10) << uint8_t(0) << uint8_t(0) << uint32_t(0x100000) << uint8_t(1)
          << uint8_t(2) << uint8_t(3);
        cases.push_back({"Data", std::move(s)});
    }
    {
        CSerial s;  // return length 200 with nothing behind
        s << uint32_t(0) << uint32_t(0) << uint32_t(10) << uint8_t(0) << uint8_t(200);
        cases.push_back({"Return", std::move(s)});
    }
    {
        CSerial s;  // cut inside the reply length
        // Only one of the four bytes of the reply length is there.
        s << uint32_t(0) << uint32_t(0) << uint8_t(6);
        cases.push_back({"", std::move(s)});
    }
    CLogMsg logger;
    for (auto& c : cases) {
        CMDMSG m{};
        EXPECT_EQ(UnSerialCmdMsg(c.bytes, &logger, &m), rcode::link::kSerialFailed) << c.what;
        EXPECT_EQ(m.pParam, nullptr);
        EXPECT_EQ(m.pData, nullptr);
        // The first case carries command 1, yet the field reads 0: a failed parse leaves the
        // message as empty as it was, with nothing to free.
        EXPECT_EQ(m.dwCmd, 0u);
    }
    EXPECT_TRUE(logs.Has("UnSerialCmdMsg Error: Data Length=1048576, but only 3 bytes left"));
}

TEST(PackageLayer, ReaderChecksOnlyLengthAndSignature)
{
    MemLink link;
    uint8_t out[64];
    uint32_t msgLen = 0;
    // A result of 0 or more would be the number of payload bytes copied. -1 stands for a malformed
    // package, -2 for a buffer that is too small and -3 for a package without payload. The count
    // is held down by the message length (5 bytes, length 2: 2) and by the bytes present (field
    // 60000, 3 bytes: 3).
    struct Case {
        std::vector<uint8_t> pkg;
        int expect;
        uint32_t size;
    } cases[] = {
        {Package({1, 2, 3}, 3, 3, 5), 3, 64},                 // odd type: accepted
        {Package({1, 2, 3}, 3, 3, 1, 0x1234), 3, 64},         // odd trailer: accepted
        {Package({1, 2, 3, 4, 5}, 2, 5), 2, 64},              // payload beyond the message length
        {Package({1, 2, 3}, 100, 60000), 3, 64},              // payload field beyond the package
        {Package({1, 2, 3}, 3, 3, 1, 0x55AA, "ZX"), -1, 64},  // signature
        {Package({1, 2, 3}, 3, 3), -2, 2},                    // caller's buffer too small
        {Package({}, 0, 0), -3, 64},                          // nothing in it
    };
    for (auto& c : cases) {
        EXPECT_EQ(link.ParserPackage(out, c.size, c.pkg.data(), uint32_t(c.pkg.size()), &msgLen), c.expect);
    }
    auto p = Package({1, 2, 3}, 3, 3);
    // The package says 26 bytes and the caller 25. msgLen reads 3 even after this refusal, so only
    // the result tells whether the package was taken.
    EXPECT_EQ(link.ParserPackage(out, 64, p.data(), uint32_t(p.size()) - 1, &msgLen), -1);  // length differs
    EXPECT_EQ(msgLen, 3u);
    EXPECT_EQ(link.ParserPackage(out, 64, p.data(), 10, &msgLen), -1);                       // shorter than a header
    EXPECT_EQ(link.ParserPackage(nullptr, 64, p.data(), uint32_t(p.size()), &msgLen), -1);
}

TEST(PackageLayer, WriterRefusesOversizeAndDetachesOnFailedWrites)
{
    MemLink link;
    LogCapture logs;
    SITEINFO site;
    site.strSN = "SN77";
    link.Connect(&site);
    std::vector<uint8_t> big(70000);
    ZTPackage pkg{};
    // 65535 payload bytes and 23 bytes of framing give 65558, more than the 16-bit total can hold.
    // The package is refused before the transport is touched, as the write count of 0 shows.
    pkg.payloadLength = 0xFFFF;
    pkg.payload = big.data();
    EXPECT_EQ(link.WritePackage(&pkg), rcode::link::kPackageTooLarge);
    EXPECT_EQ(link.WriteData(nullptr, 5), -1);
    EXPECT_EQ(link.writes, 0);

    // Ten bytes of data need 33 on the wire. The transport reports 32, which is treated as a
    // failure although the write itself returned success.
    link.shortWrite = true;
    EXPECT_EQ(link.WriteData(big.data(), 10), -1);
    EXPECT_TRUE(logs.Has("DevSN=SN77 Write Package Error NeedWrite=33, ActualWrite=32"));
    EXPECT_EQ(link.m_bDetached, 1);
    CMDMSG m{};
    // Once detached, the link refuses to send without calling the transport, so the count stays at
    // 1.
    EXPECT_EQ(link.SendCmdMsg(&m), -1);
    EXPECT_EQ(link.writes, 1);

    // A second link is needed because the first is detached and would not get as far as the write.
    MemLink second;
    second.Connect(&site);
    second.failWrite = true;
    // The log line takes its command number from the start of the data, here 66 with the low byte
    // first.
    uint8_t cmd[8] = {66, 0, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(second.WriteData(cmd, 8), -1);
    EXPECT_TRUE(logs.Has("DevSN=SN77 Write Package Error, CmdSend=66, Data is show as followed"));
    EXPECT_TRUE(logs.Has("DevSN=SN77 will be detached"));
}

TEST(PackageLayer, LaterPackageFailureReportsTheBytesAlreadyWritten)
{
    class FailSecond : public MemLink {
    public:
        int RawWrite(const uint8_t* b, uint32_t n, uint32_t* c) override
        {
            // One earlier write means that the first package went through, so this one fails. The
            // attempt is counted here because the base method, which normally does so, is not
            // called.
            if (writes == 1) {
                ++writes;
                return 0;
            }
            return MemLink::RawWrite(b, n, c);
        }
    } link;
    std::vector<uint8_t> msg(65512 + 100, 1);
    // The result counts message bytes without the 23 bytes of framing. A failure in the very first
    // package gives -1 instead.
    EXPECT_EQ(link.WriteData(msg.data(), uint32_t(msg.size())), 65512);
}

TEST(PackageLayer, UsbSiteReadsFirstPackageWith64BytesThenWhatIsMissing)
{
    // 200,000 bytes: the first package may carry 64 payload bytes on a USB
    // site, every later read asks for all that is missing.
    MemLink link;
    SITEINFO site;
    site.dwLinkFlags = 1;
    link.Connect(&site);
    std::vector<uint8_t> data(200000 - 18);
    // The pattern repeats after 256 bytes, and 65512 is not a multiple of that, so swapped full
    // packages would show up in the comparison.
    for (size_t i = 0; i < data.size(); ++i) data[i] = uint8_t(i * 7);
    CMDMSG m{0, 0, nullptr, 0, 0, 0, nullptr, uint32_t(data.size()), data.data(), 0};
    m.dwReplyLen = uint32_t(data.size()) + 6;
    CSerial s;
    SerialCmdMsg(&m, s);
    auto body = Bytes(s);
    ASSERT_EQ(body.size(), 200000u);
    size_t at = 0;
    uint32_t index = 0;
    // The last part is 200000 - 64 - 3 * 65512 = 3400 bytes.
    for (size_t n : {size_t(64), size_t(65512), size_t(65512), size_t(65512), size_t(200000 - 64 - 3 * 65512)}) {
        std::vector<uint8_t> part(body.begin() + long(at), body.begin() + long(at + n));
        link.incoming.push_back(Package(part, 200000, uint16_t(n), 1, 0x55AA, "ZT", index, uint16_t(index + 1)));
        ++index;
        at += n;
    }
    CMDMSG in{};
    ASSERT_EQ(link.ReceiveCmdMsg(&in), 0);
    // The first read asks for 64 + 23 = 87 bytes. Later ones ask for the missing bytes plus 23 but
    // for no more than 65536, and the last needs 3400 + 23 = 3423.
    EXPECT_EQ(link.readSizes, (std::vector<uint32_t>{64 + 23, 65536, 65536, 65536, 200000 - 64 - 3 * 65512 + 23}));
    ASSERT_EQ(in.dwDataLen, data.size());
    EXPECT_EQ(0, std::memcmp(in.pData, data.data(), data.size()));
    FreeCmdMsg(&in);

    // A first package over 64 payload bytes cannot be read on a USB site.
    link.readSizes.clear();
    // This package has 123 bytes and the first read offers room for 87, so the transport fails the
    // read.
    link.incoming.push_back(Package(std::vector<uint8_t>(100), 100, 100));
    EXPECT_EQ(link.ReceiveCmdMsg(&in), rcode::link::kReceiveFailed);
}

TEST(PackageLayer, MessageLengthAboveTheCapIsRefused)
{
    MemLink link;
    LogCapture logs;
    // The header claims a message of 0x7FFFFFFF bytes while the package carries 16. The claim
    // alone is enough for the refusal.
    link.incoming.push_back(Package(std::vector<uint8_t>(16), 0x7FFFFFFF, 16));
    CMDMSG in{};
    EXPECT_EQ(link.ReceiveCmdMsg(&in), rcode::link::kReceiveFailed);
    EXPECT_TRUE(logs.Has("Is Above The Limit"));
}

// The programmer's numbering, type and trailer are its own: what the reader
// does not expect is logged and the package taken, in the order it came.
// Each case is a short history of packages; every message is read, the last
// one is checked.
TEST(PackageLayer, UnexpectedNumberingTypeOrTrailerIsLoggedAndTaken)
{
    // A final answer (status 0) in one or two packages; the data block tells
    // the messages apart.
    auto bodyOf = [](uint8_t mark) {
        uint8_t data[2] = {mark, mark};
        CMDMSG answer{};
        answer.dwDataLen = 2;
        answer.pData = data;
        // Two data bytes and the fixed 6 give 8, so the whole body is 20 bytes.
        answer.dwReplyLen = 8;
        CSerial s;
        SerialCmdMsg(&answer, s);
        return Bytes(s);
    };
    const std::vector<uint8_t> body = bodyOf(1), other = bodyOf(2);
    // The cut after 8 bytes falls just before the reply length, so neither part is a complete
    // message. Both packages still announce the full length of 20.
    const std::vector<uint8_t> head(body.begin(), body.begin() + 8), tail(body.begin() + 8, body.end());
    const uint32_t len = uint32_t(body.size());
    auto whole = [&](uint16_t seq, uint32_t index = 0, uint16_t trailer = 0x55AA, uint8_t type = 1,
                     const std::vector<uint8_t>* b = nullptr) {
        const std::vector<uint8_t>& m = b ? *b : body;
        return Package(m, uint32_t(m.size()), uint16_t(m.size()), type, trailer, "ZT", index, seq);
    };
    auto first = [&](uint16_t seq, uint32_t index = 0) {
        return Package(head, len, uint16_t(head.size()), 1, 0x55AA, "ZT", index, seq);
    };
    auto second = [&](uint16_t seq, uint32_t index = 1) {
        return Package(tail, len, uint16_t(tail.size()), 1, 0x55AA, "ZT", index, seq);
    };
    // The opening case also shows that the first sequence a link sees is not compared with
    // anything: 65535 is taken silently, and 0 counts as its successor. In the index jump the
    // sequence 9 is correct, so only the index is reported.
    struct Case {
        const char* what;
        std::vector<std::vector<uint8_t>> packages;
        int messages;       // messages read, all of them taken
        uint8_t lastMark;   // data of the last message read
        const char* logged; // empty: nothing unexpected
    } cases[] = {
        {"in step, across the wrap", {whole(65535), first(0), second(1)}, 2, 1, ""},
        {"wrong sequence between messages", {whole(7), whole(3000, 0, 0x55AA, 1, &other)}, 2, 2,
         "ReadData: Package Sequence=3000, Last=7"},
        {"wrong sequence inside a message", {first(8), second(10)}, 1, 1, "ReadData: Package Sequence=10, Last=8"},
        {"type 2", {whole(8, 0, 0x55AA, 2)}, 1, 1, "ReadData: Package Type=2 Is Not 1"},
        {"bad trailer", {whole(8, 0, 0x1234)}, 1, 1, "ParserPackage: Package Trailer=0x1234 Is Not 0x55AA"},
        {"first package with index 1", {whole(8, 1)}, 1, 1, "ReadData: Package Index=1, Expected=0"},
        {"index jump inside a message", {first(8), second(9, 5)}, 1, 1, "ReadData: Package Index=5, Expected=1"},
        // A copy of the final package that is still on the way when the next
        // command goes out is that command's answer; only input already
        // waiting is dropped before a command (the exchange tests show it).
        {"duplicated final package", {whole(7), whole(7)}, 2, 1, "ReadData: Package Sequence=7, Last=7"},
    };
    for (const Case& c : cases) {
        LogCapture logs;
        // The sink is a pointer to a log that lives for one pass, so it is set anew for each case
        // and cleared at the end of the pass.
        CLogMsg::SetSink(&logs);
        MemLink link;
        SITEINFO site;
        link.Connect(&site);
        for (const auto& p : c.packages) link.incoming.push_back(p);
        for (int m = 0; m < c.messages; ++m) {
            CMDMSG in{};
            ASSERT_EQ(link.ReceiveCmdMsg(&in), 0) << c.what;
            ASSERT_EQ(in.dwDataLen, 2u) << c.what;
            if (m + 1 == c.messages) {
                EXPECT_EQ(in.pData[0], c.lastMark) << c.what;
            }
            FreeCmdMsg(&in);
        }
        EXPECT_TRUE(link.incoming.empty()) << c.what;
        // Unlike a failed write, an unexpected header field must not detach the link.
        EXPECT_EQ(link.IsConnected(), 1) << c.what;
        // A case without a text must produce no line from either the reader or the parser; other
        // log lines are allowed.
        if (*c.logged) {
            EXPECT_TRUE(logs.Has(c.logged)) << c.what;
        } else {
            EXPECT_FALSE(logs.Has("ReadData:")) << c.what;
            EXPECT_FALSE(logs.Has("ParserPackage:")) << c.what;
        }
        CLogMsg::SetSink(nullptr);
    }
}
