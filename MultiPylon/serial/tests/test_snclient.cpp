// The serial-number server protocol from the client's side: frames and
// their checksum, frame assembly and its size limit, and the client against
// a scripted server (parameter block, check replies with one request
// outstanding, the reply to a UID list, insert and repeat-UID results,
// heartbeat loss with its reconnect).
#include "serial/CSNClientMng.h"

#include "common/CNetSocket.h"
#include "common/CSerial.h"
#include "common/PackTransData.h"
#include "common/SNFrameIO.h"
#include "support/LogCapture.h"
#include "support/SNPeer.h"
#include "support/WaitUntil.h"

#include <gtest/gtest.h>

#include <future>
#include <thread>

using namespace std::chrono_literals;

namespace {

// Builds the frame through PackTransData itself, so tests can damage its bytes or send them raw.
// The bytes are copied out because the CSerial that holds them ends with this function.
std::vector<uint8_t> Frame(uint16_t tag, uint8_t pdu, const std::string& payload)
{
    PackTransData f;
    f.Set(tag, pdu, payload.data(), uint32_t(payload.size()));
    CSerial s;
    f.Serial(s);
    return std::vector<uint8_t>(s.GetData(), s.GetData() + s.GetLength());
}

// A frame is two tag bytes, one PDU byte, four length bytes with the lowest first, the payload and
// one checksum byte: 8 bytes around an empty payload. The checksum agrees with a byte sum of what
// precedes it: 0x43 + 0x53 + 0x03 = 0x99. The server's tag has the same two bytes swapped, so its
// heartbeat ends in the same value.
TEST(PackTransData, HeartbeatBytesAndRoundTrip)
{
    EXPECT_EQ(Frame(kSNClientTag, MSG_HEART_BEAT, ""),
              (std::vector<uint8_t>{0x43, 0x53, 0x03, 0, 0, 0, 0, 0x99}));
    EXPECT_EQ(Frame(kSNServerTag, MSG_HEART_BEAT, ""),
              (std::vector<uint8_t>{0x53, 0x43, 0x03, 0, 0, 0, 0, 0x99}));

    // The explicit size keeps the terminating zero in the payload: six characters and the zero
    // give the length 7, while PayloadText() returns the text without it.
    std::vector<uint8_t> bytes = Frame(kSNClientTag, REQUEST_CHECH_SN_C2S, std::string("12|34|\0", 7));
    CSerial s(bytes.data(), uint32_t(bytes.size()));
    PackTransData f;
    ASSERT_TRUE(f.UnSerial(s));
    EXPECT_EQ(f.tag, kSNClientTag);
    EXPECT_EQ(f.length, 7u);
    EXPECT_EQ(f.PayloadText(), "12|34|");
}

TEST(PackTransData, DamagedFramesLeaveTheRecordCleared)
{
    const std::vector<uint8_t> good = Frame(kSNServerTag, SEND_SN_CHECK_RET_S2C, "1|-2|");
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
    };
    // The good frame is 13 bytes long, 5 of them payload. Byte 3 is the lowest byte of the length
    // and byte 6 the highest, so 0xFF there announces 255 and 0xFF000005 bytes. Five bytes end
    // inside the length field itself.
    std::vector<Case> cases;
    auto bad = good;
    bad.back() ^= 1;
    cases.push_back({"checksum", bad});
    cases.push_back({"ends early", std::vector<uint8_t>(good.begin(), good.end() - 1)});
    auto longer = good;
    longer[3] = 0xFF;   // announces more than follows
    cases.push_back({"length beyond the bytes", longer});
    auto huge = good;
    huge[6] = 0xFF;
    cases.push_back({"length near 4 GiB", huge});
    cases.push_back({"header only", std::vector<uint8_t>(good.begin(), good.begin() + 5)});
    for (const Case& c : cases) {
        CSerial s(c.bytes.data(), uint32_t(c.bytes.size()));
        PackTransData f;
        // Filled beforehand, so that the zero length, empty payload and zero PDU expected below
        // can only come from UnSerial clearing the record, not from a fresh object.
        f.Set(1, 2, "x", 1);
        EXPECT_FALSE(f.UnSerial(s)) << c.what;
        EXPECT_EQ(f.length, 0u) << c.what;
        EXPECT_TRUE(f.payload.empty()) << c.what;
        EXPECT_EQ(f.pdu, 0) << c.what;
    }
}

// A connected pair of sockets on loopback.
struct SocketPair {
    CNetSocket listener, a, b;
    // Port 0 lets the system choose a free port, which is known only after Bind. Connect can come
    // before Accept on the same thread because the system completes the connection from the listen
    // queue.
    SocketPair()
    {
        NetStartup();
        listener.Create();
        listener.Bind("127.0.0.1", 0);
        listener.Listen(1);
        a.Connect("127.0.0.1", listener.GetLocalPort(), 2000);
        listener.Accept(b);
    }
};

TEST(SNFrameIO, SizeLimitAndSplitFrames)
{
    SocketPair p;
    std::vector<uint8_t> buf(kSNFrameMax);
    // A frame that arrives in pieces is assembled whole.
    std::vector<uint8_t> f = Frame(kSNClientTag, REQUEST_CHECH_SN_C2S, "7|");
    // Each byte goes out in its own send with a pause after it, so the receiver has to go on
    // reading across many short arrivals. The writer needs its own thread because RecvSNFrame
    // blocks here meanwhile, and it is joined before p.a is used again.
    std::thread writer([&] {
        for (uint8_t byte : f) {
            p.a.Send(&byte, 1);
            std::this_thread::sleep_for(1ms);
        }
    });
    EXPECT_EQ(RecvSNFrame(p.b, buf.data()), int(f.size()));
    writer.join();

    // The largest payload is 4088 bytes, which with the 8 bytes of framing makes 4096, the size of
    // buf. One byte more gives the 4097 in the error text below. The string's own terminating zero
    // backs that extra byte, so the length passed to the sender stays within its buffer.
    std::string most(kSNPayloadMax, 'x');
    ASSERT_EQ(SendSNFrame(p.a, kSNClientTag, REQUEST_CHECH_SN_C2S, most.data(), uint32_t(most.size())), 0);
    EXPECT_EQ(RecvSNFrame(p.b, buf.data()), int(kSNFrameMax));
    // The sender refuses one byte more; the receiver refuses such a frame
    // from a peer that sends it anyway.
    EXPECT_EQ(SendSNFrame(p.a, kSNClientTag, REQUEST_CHECH_SN_C2S, most.data(), kSNPayloadMax + 1), -1);
    std::vector<uint8_t> over = Frame(kSNClientTag, REQUEST_CHECH_SN_C2S, most + "y");
    p.a.Send(over.data(), int(over.size()));
    EXPECT_EQ(RecvSNFrame(p.b, buf.data()), SN_RECV_OVERSIZE);
    EXPECT_NE(p.b.GetLastErrorText().Find("NET GetPack Error Size=4097"), -1);

    // A new pair, so that nothing left of the refused frame can come before the cut one. Five
    // bytes stop inside the length field, so the receiver is still waiting for the header when the
    // close arrives.
    SocketPair q;
    q.a.Send(f.data(), 5);   // a frame cut short by the peer's close
    q.a.Close();
    EXPECT_EQ(RecvSNFrame(q.b, buf.data()), SN_RECV_CLOSED);
}

// Short periods let a lost heartbeat and the reconnect after it show within a fraction of a
// second, while checkWait stays long enough for several checks to queue behind each other. The
// client is a single instance shared by the tests, so its timing is set before Start.
CSNClientMng::Timing FastTiming()
{
    CSNClientMng::Timing t;
    t.heartbeat = 50ms;
    t.reconnectDelay = 50ms;
    t.offLineNotice = 20ms;
    t.checkWait = 2s;
    return t;
}

// Numbers travel as text, the lengths and locations in hexadecimal. The second location,
// 0x80000000, is one above the largest signed 32-bit value, 0x7FFFFFFF, and so exercises the
// clamp.
const char* const kParaBlock =
    "{\n   \"SNGroup\" : \"2\",\n   \"SNInfo\" : [ { \"SNLen\" : \"0x4\", \"SNLocation\" : \"0x100\" },"
    " { \"SNLen\" : \"0x8\", \"SNLocation\" : \"0x80000000\" } ],\n   \"SNTCalc\" : \"432190\",\n"
    "   \"UIDEn\" : \"1\"\n}";

TEST(SNClient, StartFetchesTheParameterBlock)
{
    support::SNPeer peer;
    peer.SetScript([](const PackTransData& f) {
        std::vector<support::SNPeer::Reply> r;
        if (f.pdu == GET_PARA_C2S) r.push_back({SEND_PARA_S2C, kParaBlock});
        return r;
    });
    CSNClientMng& client = CSNClientMng::GetInstance();
    client.SetTiming(FastTiming());
    ASSERT_TRUE(client.Start("127.0.0.1", peer.Port()));
    EXPECT_TRUE(client.IsConnected());
    ASSERT_TRUE(peer.WaitFor(GET_PARA_C2S));
    ASSERT_TRUE(peer.WaitFor(MSG_HEART_BEAT));
    // That the peer has received the request does not mean its reply has reached the client, hence
    // the wait. The result of WaitUntil is not used; the assertion after it decides.
    support::WaitUntil([&] { return client.ParamsReceived(); });
    ASSERT_TRUE(client.ParamsReceived());
    EXPECT_EQ(client.GetCheckMode(), "1");
    EXPECT_EQ(client.GetGroupCount(), 2u);
    auto params = client.GetBatchParams();
    ASSERT_EQ(params.size(), 2u);
    EXPECT_EQ(params[0].words[0], 0x100u);
    EXPECT_EQ(params[0].words[2], 4u);
    EXPECT_EQ(params[1].words[0], 0x7FFFFFFFu);   // above the signed range: held at its top
}

TEST(SNClient, ParameterBlockTable)
{
    CSNClientMng& client = CSNClientMng::GetInstance();
    // The last two texts fail differently: one is no JSON at all, the other is valid JSON but an
    // array where an object is needed.
    struct Case {
        const char* json;
        int result;
    } cases[] = {
        {kParaBlock, 1},
        {"{\"UIDEn\":\"0\",\"SNTCalc\":\"1\",\"SNGroup\":\"1\"}", 0},     // no SNInfo
        {"{\"UIDEn\":\"0\",\"SNTCalc\":\"1\",\"SNGroup\":\"1\",\"SNInfo\":[{\"SNLen\":\"0x4\"}]}", 0},
        {"not json", 0},
        {"[1,2]", 0},
    };
    // GetRequestSNPara is handed the frame directly, without a connection. The good block comes
    // first and sets the received flag, so the failing entries also show that the flag does not
    // carry over from one entry to the next.
    for (const Case& c : cases) {
        PackTransData f;
        f.Set(kSNServerTag, SEND_PARA_S2C, c.json, uint32_t(strlen(c.json)));
        client.Shutdown();
        EXPECT_EQ(client.GetRequestSNPara(f), c.result) << c.json;
        EXPECT_EQ(client.ParamsReceived(), c.result == 1) << c.json;
    }
}

TEST(SNClient, OneCheckOutstandingAndLateRepliesDropped)
{
    support::SNPeer peer;
    // Atomic because the script counts on the peer's side while the test reads it here.
    std::atomic<int> answer{0};
    peer.SetScript([&](const PackTransData& f) {
        std::vector<support::SNPeer::Reply> r;
        if (f.pdu == REQUEST_CHECH_SN_C2S) {
            // The reply echoes the request, so each sender can tell its own.
            std::this_thread::sleep_for(20ms);
            // The count rises before the script returns its reply, so once all eight workers have
            // their replies it must already stand at 8.
            r.push_back({SEND_SN_CHECK_RET_S2C, f.PayloadText().GetString()});
            ++answer;
        }
        return r;
    });
    CSNClientMng& client = CSNClientMng::GetInstance();
    client.SetTiming(FastTiming());
    ASSERT_TRUE(client.Start("127.0.0.1", peer.Port()));

    // Eight workers at once: each gets its own reply.
    std::vector<std::future<bool>> workers;
    // Served one at a time, eight checks take about 8 × 20 = 160 ms, well within the 2 s each
    // worker waits. Workers return a bool instead of asserting, and get() brings the verdict back
    // to the test's own thread.
    for (int i = 0; i < 8; ++i)
        workers.push_back(std::async(std::launch::async, [&client, i] {
            CString mine;
            mine.Format("%d|", 1000 + i);
            if (client.SendSNCheckList(mine) != 0) return false;
            CString reply;
            return client.TakeCheckReply(reply, 2s) && reply == mine;
        }));
    for (auto& w : workers) EXPECT_TRUE(w.get());
    EXPECT_EQ(answer.load(), 8);

    ASSERT_TRUE(peer.WaitFor(MSG_HEART_BEAT));
    // A reply that nobody waits for is dropped, not handed to the next check.
    peer.Send(SEND_SN_CHECK_RET_S2C, "99|");
    // Gives the stray reply time to arrive while no check is outstanding. Without the pause it
    // could come in after the next check was sent and be taken for its answer.
    std::this_thread::sleep_for(50ms);
    CString reply;
    EXPECT_FALSE(client.TakeCheckReply(reply, 10ms));
    ASSERT_EQ(client.SendSNCheckList("5|"), 0);
    ASSERT_TRUE(client.TakeCheckReply(reply, 2s));
    EXPECT_EQ(reply, "5|");
}

TEST(SNClient, DamagedAndUnknownFramesKeepTheConnection)
{
    support::SNPeer peer;
    CSNClientMng& client = CSNClientMng::GetInstance();
    client.SetTiming(FastTiming());
    ASSERT_TRUE(client.Start("127.0.0.1", peer.Port()));
    ASSERT_TRUE(peer.WaitFor(MSG_HEART_BEAT));
    // The check is sent first so that it is outstanding while the frames below arrive. This peer
    // has no script, so the only replies are those sent by hand.
    ASSERT_EQ(client.SendSNCheckList("1|"), 0);
    // The damaged frame carries "-1|" and the intact one "1|", so the text taken at the end tells
    // which of them answered the check.
    auto bad = Frame(kSNServerTag, SEND_SN_CHECK_RET_S2C, "-1|");
    bad.back() ^= 0x55;
    peer.SendRaw(bad);
    peer.SendRaw(Frame(kSNServerTag, 0x77, "whatever"));
    peer.SendRaw(Frame(kSNClientTag, SEND_SN_CHECK_RET_S2C, "1|"));   // the tag is not tested
    CString reply;
    ASSERT_TRUE(client.TakeCheckReply(reply, 2s));
    EXPECT_EQ(reply, "1|");
    EXPECT_TRUE(client.IsConnected());
    EXPECT_NE(client.Transport().GetLastError().Find("PackTransData Format Error"), -1);
}

TEST(SNClient, OversizeFrameEndsTheConnection)
{
    support::SNPeer peer;
    CSNClientMng& client = CSNClientMng::GetInstance();
    client.SetTiming(FastTiming());
    ASSERT_TRUE(client.Start("127.0.0.1", peer.Port()));
    ASSERT_TRUE(peer.WaitFor(MSG_HEART_BEAT));
    // The length bytes F9 0F 00 00 read as 0x0FF9 = 4089, one above the payload limit. No payload
    // follows: the announced length alone must end the connection.
    peer.SendRaw({0x53, 0x43, 0x02, 0xF9, 0x0F, 0, 0});   // 4089 bytes announced
    support::WaitUntil([&] { return !client.IsConnected(); });
    EXPECT_FALSE(client.IsConnected());
}

TEST(SNClient, HeartbeatLossGoesOffLineAndReconnectsOnce)
{
    support::SNPeer peer;
    peer.SetScript([](const PackTransData& f) {
        std::vector<support::SNPeer::Reply> r;
        if (f.pdu == GET_PARA_C2S) r.push_back({SEND_PARA_S2C, kParaBlock});
        return r;
    });
    CSNClientMng& client = CSNClientMng::GetInstance();
    client.SetTiming(FastTiming());
    ASSERT_TRUE(client.Start("127.0.0.1", peer.Port()));
    support::WaitUntil([&] { return client.ParamsReceived(); });
    ASSERT_TRUE(client.ParamsReceived());
    // Answered heartbeats keep it up over many periods.
    std::this_thread::sleep_for(400ms);
    EXPECT_EQ(peer.Connections(), 1);
    EXPECT_TRUE(client.IsConnected());

    // The socket stays open and only the echoes stop, so the client has to notice the loss by its
    // heartbeat and not by a close. Echoes resume once the second connection is there, or that one
    // would be lost in the same way.
    peer.EchoHeartbeats(false);
    ASSERT_TRUE(peer.WaitConnections(2));
    peer.EchoHeartbeats(true);
    support::WaitUntil([&] { return client.IsConnected(); });
    EXPECT_TRUE(client.IsConnected());
    // The reconnect does not ask for the parameters again.
    EXPECT_FALSE(client.ParamsReceived());
    // Counted over all frames the peer has received, so the single request is the one from Start.
    size_t paraRequests = 0;
    for (const auto& f : peer.Received()) paraRequests += f.pdu == GET_PARA_C2S;
    EXPECT_EQ(paraRequests, 1u);
}

TEST(SNClient, ServerGoneLogsOffLine)
{
    support::LogCapture log;
    // Held by pointer so that the server can be destroyed in mid-test while the client runs on.
    // Its port is then closed, and reconnect attempts find nobody.
    auto peer = std::make_unique<support::SNPeer>();
    CSNClientMng& client = CSNClientMng::GetInstance();
    client.SetTiming(FastTiming());
    ASSERT_TRUE(client.Start("127.0.0.1", peer->Port()));
    peer.reset();
    support::WaitUntil([&] { return log.Has("SN Network Status: Off-Line, Attention Please"); });
    EXPECT_TRUE(log.Has("SN Network Status: Off-Line, Attention Please"));
    EXPECT_FALSE(client.IsConnected());
}

TEST(SNClient, NoServerFailsStart)
{
    // A port nobody listens on: bound, never listening.
    CNetSocket holder;
    // The holder keeps the port occupied until Start has returned, so no other program can begin
    // listening on it in the meantime.
    holder.Create();
    holder.Bind("127.0.0.1", 0);
    CSNClientMng& client = CSNClientMng::GetInstance();
    EXPECT_FALSE(client.Start("127.0.0.1", holder.GetLocalPort()));
    EXPECT_FALSE(client.IsConnected());
    EXPECT_NE(client.Transport().GetLastError().Find("Connect AutoApp Fail"), -1);
}

// Builds the payload of a by-UID reply: the length of the binary part, that part, then the reply
// text. In the part, a zero byte and the mask come before the entries, and an entry has data after
// its socket number only if bit number - 1 is set. Mask 0x05 thus gives data to sockets 1 and 3.
// Socket numbers must lie in 1 to 8, as the mask has eight bits and the shift uses the number less
// one.
std::string UIDReply(uint8_t mask, const std::vector<std::pair<uint8_t, std::string>>& entries, const std::string& text)
{
    CSerial part;
    part << uint8_t(0) << mask;
    for (const auto& e : entries) {
        part << e.first;
        if (mask & (1u << (e.first - 1))) {
            part << uint32_t(1) << uint64_t(0x200) << uint32_t(e.second.size());
            part.SerialInBuff(uint32_t(e.second.size()), e.second.data());
        }
    }
    CSerial all;
    all << part.GetLength();
    all.SerialInBuff(part.GetLength(), part.GetData());
    all.SerialInBuff(uint32_t(text.size()), text.data());
    // Built with an explicit length because the binary part contains zero bytes, at which a plain
    // C string would end.
    return std::string(reinterpret_cast<const char*>(all.GetData()), all.GetLength());
}

TEST(SNClient, RepliesByUIDInsertAndRepeat)
{
    support::SNPeer peer;
    peer.SetScript([](const PackTransData& f) {
        std::vector<support::SNPeer::Reply> r;
        if (f.pdu == REQUEST_CHECK_SN_BY_UID_C2S)
            r.push_back({SN_CHECK_Ret_BY_UID_S2C, UIDReply(0x05, {{1, "AB"}, {2, ""}, {3, "CDE"}}, "1|1|")});
        if (f.pdu == INSERT_DB_C2S)
            r.push_back({SERVER_INSERT_DB_RESULT_S2C, "{\"Cur_Dev\":\"S1\",\"SktIdx\":3,\"InsertResult\":0}"});
        if (f.pdu == CHECK_REPEAT_UID_C2S)
            r.push_back({CHECK_REPEAT_UID_S2C, "{\"Cur_Dev\":\"S1\",\"List\":[]}"});
        return r;
    });
    CSNClientMng& client = CSNClientMng::GetInstance();
    client.SetTiming(FastTiming());
    ASSERT_TRUE(client.Start("127.0.0.1", peer.Port()));

    ASSERT_EQ(client.SendUIDCheckList("{\"List\":[]}"), 0);
    CString reply;
    ASSERT_TRUE(client.TakeCheckReply(reply, 2s));
    EXPECT_EQ(reply, "1|1|");
    std::vector<uint8_t> sockets;
    std::vector<SNSocketRecord> records;
    client.TakeSocketRecords(sockets, records);
    EXPECT_EQ(sockets, (std::vector<uint8_t>{1, 3}));   // socket 2's bit is clear: its byte alone
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[1].groups.at(0).bytes, (std::vector<uint8_t>{'C', 'D', 'E'}));
    EXPECT_EQ(client.GetActiveMask(), 0x05);

    // Both requests go out before either result is taken: these results are kept apart from the
    // check reply and looked up by device name, the insert result also by socket index.
    ASSERT_EQ(client.SendInsertDB({1, 2, 3}), 0);
    ASSERT_EQ(client.SendRepeatUIDCheck("{}"), 0);
    CString result;
    // The predicate itself takes the result, so it is tried until one has arrived and then leaves
    // the text in result. "S1" and 3 match Cur_Dev and SktIdx in the reply, and "0" is its
    // InsertResult as text.
    support::WaitUntil([&] { return client.TakeInsertResult("S1", 3, result); });
    EXPECT_EQ(result, "0");
    support::WaitUntil([&] { return client.TakeRepeatUIDResult("S1", result); });
    EXPECT_NE(result.Find("\"List\""), -1);
    // Texts go with their zero.
    auto frames = peer.Received();
    for (const auto& f : frames)
        if (f.pdu == CHECK_REPEAT_UID_C2S) {
            // The two characters of "{}" and the terminating zero.
            EXPECT_EQ(f.length, 3u);
        }
}

// A check belongs to the site that sent it: its reply and the records of
// its read-back (or of the by-UID reply) reach that site only, and a site
// without a check of its own gets nothing and ends nobody's check.
TEST(SNClient, ChecksAndTheirRecordsBelongToTheirSite)
{
    support::SNPeer peer;
    peer.SetScript([&](const PackTransData& f) {
        std::vector<support::SNPeer::Reply> r;
        if (f.pdu == REQUEST_CHECH_SN_C2S) {
            std::this_thread::sleep_for(10ms);
            r.push_back({SEND_SN_CHECK_RET_S2C, f.PayloadText().GetString()});
        }
        if (f.pdu == REQUEST_CHECK_SN_BY_UID_C2S)
            r.push_back({SN_CHECK_Ret_BY_UID_S2C, UIDReply(0x04, {{3, "CDE"}}, "1|")});
        return r;
    });
    CSNClientMng& client = CSNClientMng::GetInstance();
    client.SetTiming(FastTiming());
    ASSERT_TRUE(client.Start("127.0.0.1", peer.Port()));

    // Only the addresses matter, as the identity of each site; the values are never set or read.
    // The array must outlive the workers, which the get() calls below ensure.
    int owners[8];
    std::vector<std::future<bool>> sites;
    for (int i = 0; i < 8; ++i)
        sites.push_back(std::async(std::launch::async, [&client, &owners, i] {
            CString mine;
            mine.Format("%d|", 2000 + i);
            SNSocketRecord record;
            record.groups.push_back({0x200, {uint8_t(i)}});
            // Everything passed here differs per site, so a mix-up shows in whichever part was
            // swapped. For i = 5 it is "2005|", socket 6, the record byte 5 and mask 0x20.
            if (client.SendSNCheckList(mine, &owners[i], {uint8_t(i + 1)}, {record}, uint8_t(1u << i)) != 0)
                return false;
            SNCheckResult result;
            return client.TakeCheckResult(&owners[i], result, 2s) && result.reply == mine &&
                   result.sockets == std::vector<uint8_t>{uint8_t(i + 1)} && result.records.size() == 1 &&
                   result.records[0].groups.at(0).bytes == std::vector<uint8_t>{uint8_t(i)} &&
                   result.mask == uint8_t(1u << i);
        }));
    for (auto& s : sites) EXPECT_TRUE(s.get());

    int a = 0, b = 0;
    ASSERT_EQ(client.SendSNCheckList("7|", &a, {}, {}, 0), 0);
    SNCheckResult other;
    // Without a check of its own it is told so at once rather than after
    // its wait: the wait is far longer than the bound.
    const auto t0 = std::chrono::steady_clock::now();
    EXPECT_FALSE(client.TakeCheckResult(&b, other, 30s));
    EXPECT_LT(std::chrono::steady_clock::now() - t0, 10s);
    SNCheckResult mine;
    // The failed call for the other site must have left this check in place, so its reply can
    // still be taken.
    ASSERT_TRUE(client.TakeCheckResult(&a, mine, 2s));
    EXPECT_EQ(mine.reply, "7|");

    // This time the site passes no sockets, records or mask of its own; they come from the reply,
    // where mask 0x04 has only bit 2 set, which is socket 3. The result object is reused, so the
    // old "7|" must be replaced as well.
    ASSERT_EQ(client.SendUIDCheckList("{\"List\":[]}", &b), 0);
    ASSERT_TRUE(client.TakeCheckResult(&b, mine, 2s));
    EXPECT_EQ(mine.reply, "1|");
    EXPECT_EQ(mine.sockets, std::vector<uint8_t>{3});
    EXPECT_EQ(mine.mask, 0x04);
    ASSERT_EQ(mine.records.size(), 1u);
    EXPECT_EQ(mine.records[0].groups.at(0).bytes, (std::vector<uint8_t>{'C', 'D', 'E'}));
}

} // namespace
