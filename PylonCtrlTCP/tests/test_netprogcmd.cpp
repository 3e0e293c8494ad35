// The exchange with the network programmer over a scripted transport: how
// each device message is shown, which ones end the exchange, and how
// damaged or hostile messages fail it without reading beyond them.
#include "PylonCtrlTCP/CNetProgCmd.h"
#include "PylonCtrlTCP/NetProgMessage.h"
#include "PylonTestUtil.h"
#include "progsim/SimNetProg.h"

#include <gtest/gtest.h>

using progsim::NetProg;

namespace {

// cmd is built from the three members above it, so it has to stay declared last.
struct Fixture {
    ScriptedDev dev;
    RecordingLogger console, results;
    CNetProgCmd cmd{dev, console, results};
};

// Drops the last n bytes to imitate a link that closes early; n must not exceed the size, or the
// subtraction wraps.
std::vector<uint8_t> Cut(std::vector<uint8_t> v, size_t n)
{
    v.resize(v.size() - n);
    return v;
}

std::vector<uint8_t> SetResult(uint32_t v) { return NetProg::Encode("SetResult", Le32(v)); }

} // namespace

TEST(NetProgExchange, DeviceMessagesAreShownAndSetResultEndsTheExchange)
{
    Fixture f;
    f.dev.Add(NetProg::Encode("SetProgress", Le32(5)));
    // The explicit length 8 keeps the bytes behind the embedded zero (3 + 1 + 4). The expected
    // console text stops at "abc", so the junk must not be shown.
    f.dev.Add(NetProg::Encode("SetLogMsg", Cat(Le32(2), Bytes(std::string("abc\0junk", 8)))));
    f.dev.Add(NetProg::Encode("ProgrammerInfo", Bytes("Model:X")));   // no zero: printed up to the payload's end
    f.dev.Add(NetProg::Encode("AdapterEn", Le32(0x41)));
    // A socket count of 2, then one result word per socket: 0 for SKT 1 and 0x2074 for SKT 2.
    f.dev.Add(NetProg::Encode("JobResult", Cat(Cat(Le32(2), Le32(0)), Le32(0x2074))));
    f.dev.Add(NetProg::Encode("JobResult", Le32(0)));
    f.dev.Add(SetResult(7));
    f.dev.Add(SetResult(9));   // the next exchange's
    EXPECT_EQ(f.cmd.GetProgrammerInfo(), 7);
    EXPECT_EQ(f.console.text, "[L2]abc\r\n");
    EXPECT_EQ(f.results.text,
              "[L0][ProgrammerInfo]\r\n[L0]Model:X[L0]\r\n"
              "[L0][AdapterInfo]\r\n[L0]{\r\n[L0]\"AdapterEn\":\"41\"[L0]\r\n}\r\n"
              "[L0][JobResult]\r\n[L0]{\r\n[L0]\"SKTCnt\":\"2\",\r\n[L0]\"SKTResult\":[\r\n"
              "[L0]{\"SKT\":\"1\",\"Result\":\"0x0000\"},\r\n[L0]{\"SKT\":\"2\",\"Result\":\"0x2074\"}\r\n"
              "[L0]]\r\n[L0]}\r\n[L0]\r\n"
              "[L0][JobResult]\r\n[L0]{\r\n[L0]\"SKTCnt\":\"0\",\r\n[L0]\"SKTResult\":[\r\n[L0]]\r\n[L0]}\r\n[L0]\r\n");
    EXPECT_EQ(f.dev.written, NetProg::Encode("GetProgrammerInfo", {}));
    // A SetResult message takes 36 + 4 = 40 bytes, so exactly the second one must still be unread.
    EXPECT_EQ(f.dev.at, f.dev.input.size() - 40);
}

// Each case must give -1, exactly one console message and an empty result log. The JobResult count
// is chosen for its overflow: 0x40000001 * 4 wraps to 4 in 32 bits, and with the count word that
// makes 8, just the payload's size. A 32-bit length check would therefore accept it.
TEST(NetProgExchange, BrokenOrUnknownMessagesFailWithMinusOne)
{
    struct Case {
        const char* what;
        std::vector<uint8_t> input;
        const char* console;
    } cases[] = {
        {"unknown message", NetProg::Encode("Hello", Bytes("abcd")),
         "[L2]编程器请求执行的命令:Hello还未支持,数据大小:4 Bytes\r\n"},
        {"link closed in the header", std::vector<uint8_t>(20, 0), "[L2]读取通信包头部错误\r\n"},
        {"link closed in the payload", Cut(NetProg::Encode("SetResult", Le32(0)), 2), "[L2]读取通信包数据错误\r\n"},
        {"SetResult without its word", NetProg::Encode("SetResult", {1, 0}),
         "[L2]编程器消息SetResult数据不完整,数据大小:2 Bytes\r\n"},
        {"JobResult counting beyond its payload", NetProg::Encode("JobResult", Cat(Le32(0x40000001), Le32(0))),
         "[L2]编程器消息JobResult数据不完整,数据大小:8 Bytes\r\n"},
        {"SetLogMsg without its level", NetProg::Encode("SetLogMsg", {2}),
         "[L2]编程器消息SetLogMsg数据不完整,数据大小:1 Bytes\r\n"},
    };
    for (const Case& c : cases) {
        Fixture f;
        f.dev.input = c.input;
        EXPECT_EQ(f.cmd.GetFileList(), -1) << c.what;
        EXPECT_EQ(f.console.text, c.console) << c.what;
        EXPECT_EQ(f.results.text, "") << c.what;
    }
}

// The stream holds a header and nothing else. The size in the message includes the 36 header
// bytes, and the read position of 36 shows that no payload byte was taken.
TEST(NetProgExchange, OversizeMessageFailsBeforeAllocation)
{
    Fixture f;
    std::vector<uint8_t> header(36, 0);
    std::memcpy(header.data(), "FileList", 8);
    const auto size = Le32(kNetMsgMaxPayload + 1);
    std::copy(size.begin(), size.end(), header.begin() + 32);
    f.dev.input = header;
    EXPECT_EQ(f.cmd.GetFileList(), -1);
    EXPECT_EQ(f.console.text, "[L2]分配内存出错，Size=" + std::to_string(36 + kNetMsgMaxPayload + 1) + "\r\n");
    EXPECT_EQ(f.dev.at, 36u);
}

TEST(NetProgExchange, RequestsAreBuiltAsTheProgrammerReadsThem)
{
    Fixture f;
    // The scripted stream does not react to writes, so the four answers are queued beforehand, one
    // per request.
    for (int i = 0; i < 4; ++i) f.dev.Add(SetResult(0));
    EXPECT_EQ(f.cmd.SetAdapterEn("0x41"), 0);
    EXPECT_EQ(f.cmd.EnableSN("1"), 0);
    EXPECT_EQ(f.cmd.DoJob("Program"), 0);
    EXPECT_EQ(f.cmd.LoadProject("y.pyj"), 0);
    // DoJob sends its name in a fixed block of 32 zero-padded bytes, whereas LoadProject sends the
    // name with a single closing zero.
    std::vector<uint8_t> job(32, 0);
    std::memcpy(job.data(), "Program", 7);
    EXPECT_EQ(f.dev.written, Cat(Cat(Cat(NetProg::Encode("SetAdapterEn", Le32(0x41)), NetProg::Encode("EnableSN", {1})),
                                     NetProg::Encode("DoJob", job)),
                                 NetProg::Encode("LoadProject", Bytes(std::string("y.pyj\0", 6)))));

    // Refused before anything is sent.
    f.dev.written.clear();
    // In turn: no prefix, no digits, a digit that is not hex, a capital X, and nine digits, which
    // exceed 32 bits.
    for (const char* mask : {"41", "0x", "0x1G", "0X41", "0x123456789"}) EXPECT_EQ(f.cmd.SetAdapterEn(mask), -1) << mask;
    EXPECT_EQ(f.cmd.DoJob(std::string(32, 'J')), -1);
    // The -1 alone would not prove the refusal: no answers are left in the stream, so an exchange
    // that was really sent would fail with -1 too.
    EXPECT_TRUE(f.dev.written.empty());
    // 31 characters still fit with their zero.
    f.dev.Add(SetResult(0));
    EXPECT_EQ(f.cmd.DoJob(std::string(31, 'J')), 0);
}
