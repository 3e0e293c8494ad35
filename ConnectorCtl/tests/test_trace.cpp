// The trace: dump blocks, command dumps and the callback printers, read
// back from the trace file.
#include "CtlTestUtil.h"

#include "ConnectorCtl/CCtlTrace.h"
#include "ConnectorCtl/CServerLink.h"

#include "support/TempDir.h"

#include <gtest/gtest.h>

using namespace ctltest;

namespace {

// A dump block opens with this line and closes with kEnd, whose second newline leaves an empty
// line after the block.
const char* kStart = "==============================DumpBuf Start=============================\n";
const char* kEnd = "==============================DumpBuf End  =============================\n\n";

TEST(CtlTrace, DumpBlocks)
{
    // Seventeen bytes make one full row of 16 and a last row of one byte, so both row layouts are
    // covered.
    std::vector<uint8_t> b(17);
    for (size_t i = 0; i < b.size(); ++i) b[i] = uint8_t(0x30 + i);
    b[1] = 0x20;   // a blank in a full line stands as itself
    b[16] = 0x41;
    const std::string text = CCtlTrace::DumpText("T\n", b.data(), uint32_t(b.size()));
    // The title's own newline is followed by another, hence the empty line. The short row lacks 15
    // bytes, and each takes three columns, so 45 blanks keep its text column under that of the
    // full row.
    const std::string expected = std::string(kStart) + "DataInfo:T\n\n" +
                                 "30 20 32 33 34 35 36 37 38 39 3A 3B 3C 3D 3E 3F     0 23456789:;<=>?\n" +
                                 "41 " + std::string(45, ' ') + "    A\n" + kEnd;
    EXPECT_EQ(text, expected);
    // In the last line a blank and bytes from 0x80 stand as '.'.
    const uint8_t tail[] = {0x20, 0x80, 0x7F, 0x1F};
    // Twelve missing bytes give 36 blanks. 0x7F is kept as it is, while the control byte 0x1F
    // turns into '.'.
    EXPECT_NE(CCtlTrace::DumpText(nullptr, tail, 4).find("20 80 7F 1F " + std::string(36, ' ') + "    ..\x7F.\n"),
              std::string::npos);
    // With no data the notice stands between the two marker lines and there is no DataInfo line,
    // even for a null title.
    EXPECT_EQ(CCtlTrace::DumpText(nullptr, nullptr, 0), std::string(kStart) + "No data need to be dump \n" + kEnd);
}

// Feeds callback payloads to a link and reads back what it wrote to a trace file in a temporary
// folder.
class LinkTrace : public ::testing::Test {
protected:
    void SetUp() override
    {
        path = dir.str() + "/trace.log";
        // A fatal failure here keeps the test body from running, so no test reads a trace that was
        // never opened.
        ASSERT_TRUE(trace.OpenFile(path));
        link.SetPrint(2);
    }
    std::string Text()
    {
        // Flushing first makes sure that text still held by the trace is in the file when it is
        // read.
        trace.Flush();
        return ReadFile(path);
    }
    RemotePylon::CmdResult Call(const std::string& name, const std::vector<uint8_t>& bytes)
    {
        return link.DispatchClientDoCmd(name, {0, int(bytes.size()), bytes});
    }
    // Least significant byte first: 0x20000401 becomes 01 04 00 20.
    static std::vector<uint8_t> U32(uint32_t v) { return {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)}; }
    static std::vector<uint8_t> S(const std::string& s)
    {
        std::vector<uint8_t> v(s.begin(), s.end());
        v.push_back(0);
        return v;
    }
    // Joins the fields with no padding or separator; strings end at the zero byte that S adds.
    static std::vector<uint8_t> Cat(std::initializer_list<std::vector<uint8_t>> parts)
    {
        std::vector<uint8_t> out;
        for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
        return out;
    }

    support::TempDir dir{"ctltrace"};
    std::string path;
    CCtlTrace trace;
    // Declared after trace because it is built from it; members are destroyed in reverse order, so
    // the link goes first.
    CServerLink link{trace};
};

TEST_F(LinkTrace, PrintersDecodeTheCommonCallbacks)
{
    // The states are packed two bits per adapter, lowest bits first. 0x1B is 01 10 11 in binary,
    // which reads as 3 (Error), 2 (Pass) and 1 (Busy).
    Call("SetStatus", Cat({S("SN1"), U32(3), U32(0x1B)}));
    Call("SetProgress", Cat({S("SN1"), U32(3), U32(4)}));
    // A total of zero must print 0% and not be used as a divisor; the call above gives 3 of 4,
    // 75%.
    Call("SetProgress", Cat({S("SN1"), U32(3), U32(0)}));
    Call("Output", Cat({{2}, S("ALL"), S("hello\n")}));
    // A one-byte count comes first, then a name and a result per site. 0xFFFFFFFF must print as
    // the signed value -1.
    Call("SetInitResult", Cat({{2}, S("A"), U32(0), S("B"), U32(0xFFFFFFFF)}));
    Call("DoCustom", Cat({S("SN1"), U32(0x20000401), U32(2), {7, 8}}));
    const std::string t = Text();
    EXPECT_NE(t.find("Site SN    : SN1, Adapter Count: 3\nAdapter[01]: Error\nAdapter[02]: Pass\nAdapter[03]: Busy\n"),
              std::string::npos) << t;
    EXPECT_NE(t.find("Site SN  : SN1, Current Progress: 75%\n"), std::string::npos);
    EXPECT_NE(t.find("Site SN  : SN1, Current Progress: 0%\n"), std::string::npos);
    // The search begins at the bracket, so whatever stands before it on the line is not compared.
    EXPECT_NE(t.find("]Log: hello\n"), std::string::npos);
    EXPECT_NE(t.find("Site Count   : 2\nSite SN     : A\nInitResult : 0\nSite SN     : B\nInitResult : -1\n"),
              std::string::npos);
    EXPECT_NE(t.find("TagID      : 0x20000401\nTagDataSize: 0x2\n"), std::string::npos);
    EXPECT_NE(t.find("DataInfo:Tag Data\n\n07 08"), std::string::npos);
}

TEST_F(LinkTrace, UnknownAndShortCallbacks)
{
    RecordingEvents events;
    struct Sink : CUICtrlBase {
        // Has no initial value, so it must be set before the sink receives an event.
        RecordingEvents* ev;
        void FireClientDoCmd(const char* n, connector::QjVariant* i, long* c, connector::QjVariant* o) override
        {
            ev->ClientDoCmd(n, i, c, o);
        }
    } sink;
    sink.ev = &events;
    // Before a start there is no sink: the program's call gets -1.
    EXPECT_EQ(Call("UIDFetched", S("x")).retCode, -1);
    link.SetEventSink(&sink);
    // Sets the reply that the dispatch below has to carry back: return code, size and bytes.
    events.Answer("UIDFetched", 5, {1, 2, 3});
    auto r = Call("UIDFetched", S("x"));
    EXPECT_EQ(r.retCode, 5);
    EXPECT_EQ(r.dataSize, 3);
    EXPECT_EQ(r.data, (std::vector<uint8_t>{1, 2, 3}));
    ASSERT_EQ(events.Named("UIDFetched").size(), 1u);
    EXPECT_EQ(events.Named("UIDFetched")[0].vt, connector::VT_ARRAY_UI1_);
    const std::string t = Text();
    // This name gets no decoded fields in the trace, only the query line and a dump of its raw
    // payload.
    EXPECT_NE(t.find("Server Query Client To Do Command \"UIDFetched\"\n" + std::string(kStart) +
                     "DataInfo:CmdData is dump as following\n"),
              std::string::npos)
        << t;
    // A payload that ends inside a field: the call fails, no event.
    EXPECT_EQ(Call("SetStatus", Cat({S("SN1"), {1, 0}})).retCode, -1);
    // Only two of the four count bytes were sent, so the handler must not be called although a
    // sink is set.
    EXPECT_TRUE(events.Named("SetStatus").empty());
    // An empty payload reaches the handler as an empty value.
    Call("Ping", {});
    ASSERT_EQ(events.Named("Ping").size(), 1u);
    EXPECT_EQ(events.Named("Ping")[0].vt, connector::VT_EMPTY_);
}

TEST_F(LinkTrace, CommandDumpsAboveOneKilobyteShowBothEnds)
{
    std::vector<uint8_t> response;
    // 1024 is the largest size dumped whole, and 1025 the smallest that is cut to its two ends.
    for (uint32_t n : {1024u, 1025u}) {
        std::vector<uint8_t> payload(n, 0x41);
        payload.back() = 0x42;
        // No client: the call fails in the Ice layer, after the dump.
        EXPECT_EQ(link.ForwardServerDoCmd("Big", payload.data(), n, response), -1);
    }
    const std::string t = Text();
    // Exactly one match over both calls shows that the larger payload did not also get a full
    // dump.
    EXPECT_EQ(Count(t, "DataInfo:The CmdData Following\n"), 1u);
    EXPECT_NE(t.find("The CmdData Length=1025 Bytes, More Than1024\n"
                     "Only the beginning and the end of the 32Bytes can be dumped\n"),
              std::string::npos);
    EXPECT_EQ(Count(t, "DataInfo:The Beginning of the 32Bytes\n"), 1u);
    EXPECT_EQ(Count(t, "DataInfo:The End of the 32Bytes\n"), 1u);
    EXPECT_NE(t.find("Sever Do Command \"Big\" Had An ICE Exception:"), std::string::npos);
}

} // namespace
