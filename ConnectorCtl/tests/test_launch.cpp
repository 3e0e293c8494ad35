// The control against the scripted stand-in server: start and stop, the
// payload conversions, forwarding, callbacks and the failures of the link.
#include "CtlTestUtil.h"

#include "ConnectorCtl/CConnectorCtlApp.h"
#include "ConnectorCtl/CConnectorCtlCtrl.h"

#include "support/WaitUntil.h"
#include "support/FreePorts.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <climits>
#include <csignal>
#include <sys/wait.h>
#include <chrono>
#include <thread>

using namespace ctltest;
using connector::QjVariant;

namespace {

class Launch : public ::testing::Test {
protected:
    void SetUp() override
    {
        port = support::FreePortRun();
        ASSERT_GT(port, 0);
        script = dir.str() + "/script.txt";
        log = dir.str() + "/commands.log";
        ::setenv("FAKE_PYLON_SCRIPT", script.c_str(), 1);
        ::setenv("FAKE_PYLON_LOG", log.c_str(), 1);
        // The program's folder: the recorder log goes to its log folder.
        program = dir.str() + "/FakePylonServer.bin";
        std::filesystem::copy_file(FakeServerPath(), program);
        std::ofstream(dir.str() + "/MultiCfg.ini") << "[OCX]\nPrintLogEn=1\n";
        ctl = new CConnectorCtlCtrl(ConnectorModule());
        // The control is released in TearDown, before the fixture's members are destroyed, so the
        // sink outlives its use.
        ctl->Advise(&events);
        ctl->SetServerPort(uint32_t(port));
    }
    void TearDown() override
    {
        ctl->Release();
        ::unsetenv("FAKE_PYLON_SCRIPT");
        ::unsetenv("FAKE_PYLON_LOG");
    }
    // Replaces the whole script. The temporary stream closes at the end of the statement, so the
    // text is in the file before the next call.
    void Script(const std::string& text) { std::ofstream(script) << text; }
    std::string Recorder()
    {
        // Without the flush, lines the trace still holds would be missing from the file read next.
        ConnectorModule().Trace().Flush();
        return ReadFile(ctl->RecorderPath());
    }

    support::TempDir dir{"ctllaunch"};
    int port = 0;
    std::string script, log, program;
    RecordingEvents events;
    CConnectorCtlCtrl* ctl = nullptr;
};

TEST_F(Launch, StartForwardAndClose)
{
    // Echo answers 7 with the bytes 0A 0B 0C; Quiet answers 3 with no bytes.
    Script("reply Echo 7 0A0B0C\nreply Quiet 3\n");
    ASSERT_EQ(ctl->StartServer(program.c_str()), 0) << Recorder();
    const pid_t first = ctl->Link().ChildPid();
    ASSERT_GT(first, 0);

    // Bounds 5..9 send five bytes; another type sends none.
    std::vector<uint8_t> five = {1, 2, 3, 4, 5};
    QjVariant resp;
    // The last argument of Bytes is the lower bound, so five bytes from bound 5 end at 9. The
    // response does not take this bound over; it starts at 0.
    EXPECT_EQ(ctl->ServerDoCmd("Echo", QjVariant::Bytes(five.data(), 5, 5), &resp), 7);
    EXPECT_EQ(resp.vt, connector::VT_ARRAY_UI1_);
    EXPECT_EQ(resp.lbound, 0);
    EXPECT_EQ(resp.bytes, (std::vector<uint8_t>{0x0A, 0x0B, 0x0C}));
    // Filled beforehand, so the check for an empty type proves that a reply without bytes clears
    // the old value.
    resp = QjVariant::Long(9);
    EXPECT_EQ(ctl->ServerDoCmd("Quiet", QjVariant::Long(1), &resp), 3);
    EXPECT_EQ(resp.vt, connector::VT_EMPTY_);
    // Response bytes with nowhere to put them: -1 although the server ran it.
    EXPECT_EQ(ctl->ServerDoCmd("Echo", QjVariant(), nullptr), -1);
    const std::string commands = ReadFile(log);
    // The log holds name, byte count and the bytes in hex. For Quiet the Long is not sent: the
    // count is 0 and nothing follows the space.
    EXPECT_NE(commands.find("Echo 5 0102030405\n"), std::string::npos) << commands;
    EXPECT_NE(commands.find("Quiet 0 \n"), std::string::npos) << commands;

    // A second start ends and reaps the first program.
    ASSERT_EQ(ctl->StartServer(program.c_str()), 0);
    EXPECT_NE(ctl->Link().ChildPid(), first);
    // With WNOHANG, 0 would mean a child still running and its pid one that had ended but was not
    // collected until now; -1 means there is no such child left.
    EXPECT_EQ(::waitpid(first, nullptr, WNOHANG), -1);   // already reaped
    const std::string trace = Recorder();
    EXPECT_NE(trace.find("Client Wait Semaphore Done\n"), std::string::npos);
    EXPECT_NE(trace.find("ICE Create Client Successfully\n"), std::string::npos);
    EXPECT_EQ(ctl->CloseServer(), 0);
    EXPECT_EQ(ctl->Link().ChildPid(), -1);
}

TEST_F(Launch, CallbacksReachTheContainerAndItsAnswerTheServer)
{
    // A DoCustom payload: site, tag, length and the tag's bytes.
    Script("callback Ask DoCustom 534E0001040020020000000708\n");
    // Set before the start, so the answer is in place when the callback comes in.
    events.Answer("DoCustom", 4, {9, 8, 7});
    ASSERT_EQ(ctl->StartServer(program.c_str()), 0);
    QjVariant resp;
    // The stand-in answers with what the client returned to its callback.
    EXPECT_EQ(ctl->ServerDoCmd("Ask", QjVariant(), &resp), 4);
    EXPECT_EQ(resp.bytes, (std::vector<uint8_t>{9, 8, 7}));
    ASSERT_EQ(events.Named("DoCustom").size(), 1u);
    // The script's 13 bytes have to arrive unchanged: three for "SN" and its zero, four for the
    // tag, four for the length of 2 (lowest byte first), then 07 and 08.
    EXPECT_EQ(events.Named("DoCustom")[0].data,
              (std::vector<uint8_t>{'S', 'N', 0, 0x01, 0x04, 0, 0x20, 2, 0, 0, 0, 7, 8}));
    ctl->CloseServer();
}

// Covers two ways to lose the program: it exits in the middle of a command, and it runs but never
// accepts a connection.
TEST_F(Launch, ProgramGoneAndUnreachable)
{
    Script("exit Die\n");
    EXPECT_EQ(ctl->ServerRunning(), 0);
    ASSERT_EQ(ctl->StartServer(program.c_str()), 0);
    EXPECT_EQ(ctl->ServerRunning(), 1);
    EXPECT_EQ(ctl->ServerDoCmd("Die", QjVariant(), nullptr), -1);
    // Gone for good: every later command fails until a new start, and the
    // control reports the program gone once its exit is collected.
    for (int i = 0; i < 3; ++i) EXPECT_EQ(ctl->ServerDoCmd("Other", QjVariant(), nullptr), -1);
    // The failures' texts reach the recorder; the refusal drops the client,
    // so the commands after it fail without a call.
    const std::string recorder = Recorder();
    EXPECT_NE(recorder.find("Sever Do Command \"Die\" Had An ICE Exception:\n"), std::string::npos);
    EXPECT_NE(recorder.find("::Ice::ConnectionLostException:\nconnection lost"), std::string::npos);
    // The three Other commands split into one and two: the first is refused and drops the client,
    // and the next two meet the destroyed communicator.
    EXPECT_EQ(Count(recorder, "Sever Do Command \"Other\" Had An ConnectionRefused Exception:\n"), 1u);
    EXPECT_EQ(Count(recorder, "::Ice::CommunicatorDestroyedException:\ncommunicator object destroyed\n"), 2u);
    // Polled, because the end of the process may be noticed a little after the failed calls.
    EXPECT_TRUE(support::WaitUntil([&] { return ctl->ServerRunning() == 0; }));
    ctl->CloseServer();

    // A program that never listens: one retry, then -2.
    Script("nolisten\n");
    CCtlTrace trace;
    const std::string path = dir.str() + "/never.log";
    // A trace of its own keeps these lines apart from the control's, so the counts below are
    // exact.
    ASSERT_TRUE(trace.OpenFile(path));
    {
        // The link uses the trace, so the inner block ends it before the trace is flushed and
        // read.
        CServerLink link(trace);
        // Shortens the wait for the program's ready signal, which never comes here.
        link.SetReadyWaitMs(300);
        EXPECT_EQ(link.StartServerProcess(program, 0, 0, uint32_t(port)), -2);
        // A failed start leaves no child behind.
        EXPECT_EQ(link.ChildPid(), -1);
    }
    trace.Flush();
    const std::string t = ReadFile(path);
    // One wait for the signal times out, then two connection attempts fail with one retry line
    // between them. More retries would raise the last two counts.
    EXPECT_EQ(Count(t, "Client Wait Semaphore Error: Timeout\n"), 1u);
    EXPECT_EQ(Count(t, "Error: Client Catch ICEException"), 2u);
    EXPECT_EQ(Count(t, "Try Again----<\n"), 1u);
    EXPECT_NE(t.find("ICE Create Client EndPoint Failed ，Ret=-2\n"), std::string::npos);
}

// A path longer than the system's limit and a path to no file both give -1. Closing without a
// program still succeeds with 0.
TEST_F(Launch, StartFailuresAndCloseWithoutProgram)
{
    EXPECT_EQ(ctl->StartServer(std::string(PATH_MAX + 10, 'a').c_str()), -1);
    EXPECT_EQ(ctl->StartServer((dir.str() + "/missing.bin").c_str()), -1);
    EXPECT_EQ(ctl->ServerDoCmd("Any", QjVariant(), nullptr), -1);
    EXPECT_EQ(ctl->CloseServer(), 0);
    // Read without a flush, since CloseServer has already written the recorder's closing line.
    const std::string t = ReadFile(ctl->RecorderPath());
    EXPECT_NE(t.find("Start MultiPylon Failed，ErrNo="), std::string::npos);
    EXPECT_NE(t.find("Close Sever Successfully\n=============Close ConnectorCtl Recorder=============\n"),
              std::string::npos);
}

// Needs no server: it takes the properties through the setters, through a saved block and through
// Invoke.
TEST(Control, PropertiesDispatchAndPersistence)
{
    support::TempDir dir{"ctlprops"};
    // The module's trace is shared with other controls, so this test points it to its own file and
    // closes it at the end.
    CCtlTrace& trace = ConnectorModule().Trace();
    const std::string path = dir.str() + "/props.log";
    ASSERT_TRUE(trace.OpenFile(path));
    auto* ctl = new CConnectorCtlCtrl(ConnectorModule());
    ctl->SetServerPort(61000);
    ctl->SetDemo(1);
    ctl->SetCharCode(2);
    trace.Flush();
    // The whole file is compared, so this also proves that setting the port writes no line.
    EXPECT_EQ(ReadFile(path), "Set \"Demo\" Mode Enable=1\nSet \"CharCode\" =2\n");
    EXPECT_TRUE(ctl->IsModified());

    uint8_t block[connector::kPropertyBlockSize];
    // Holds the block's capacity on the way in; afterwards it serves as the length for the load.
    uint32_t n = sizeof block;
    ASSERT_EQ(ctl->SaveProperties(block, &n), connector::S_OK_);
    // Back to the defaults first, or the load below could pass without restoring a value.
    ctl->ResetProperties();
    EXPECT_EQ(ctl->GetServerPort(), 60000u);
    EXPECT_EQ(ctl->GetDemo(), 0);
    ASSERT_EQ(ctl->LoadProperties(block, n), connector::S_OK_);
    EXPECT_EQ(ctl->GetServerPort(), 61000u);
    EXPECT_EQ(ctl->GetCharCode(), 2);
    EXPECT_FALSE(ctl->IsModified());
    // A block one byte short is refused, as is one whose first byte is changed. Neither attempt
    // may alter the properties: the port is still 61000 afterwards.
    EXPECT_EQ(ctl->LoadProperties(block, n - 1), connector::E_FAIL_);
    block[0] = 2;
    EXPECT_EQ(ctl->LoadProperties(block, n), connector::E_FAIL_);
    EXPECT_EQ(ctl->GetServerPort(), 61000u);

    // The cases run in order on one control, and the first one's port of 62000 is read back after
    // the loop. The text "1" is not converted to a number, and a put without a value is a wrong
    // count, not a wrong type.
    struct Case {
        int dispid;
        uint16_t kind;
        std::vector<QjVariant> args;
        connector::HRESULT hr;
    } cases[] = {
        {connector::kDispServerPort, connector::kInvokePropertyPut, {QjVariant::Long(62000)}, connector::S_OK_},
        {connector::kDispDemo, connector::kInvokePropertyPut, {QjVariant::Text("1")}, connector::DISP_E_TYPEMISMATCH_},
        {connector::kDispCharCode, connector::kInvokePropertyPut, {}, connector::DISP_E_BADPARAMCOUNT_},
        {connector::kDispStartServer, connector::kInvokeMethod, {QjVariant::Long(1)}, connector::DISP_E_TYPEMISMATCH_},
        {42, connector::kInvokeMethod, {}, connector::DISP_E_MEMBERNOTFOUND_},
        {connector::kDispCloseServer, connector::kInvokeMethod, {}, connector::S_OK_},
    };
    for (Case& c : cases) {
        QjVariant result;
        EXPECT_EQ(ctl->Invoke(c.dispid, c.kind, c.args.data(), int(c.args.size()), &result), c.hr) << c.dispid;
    }
    QjVariant port;
    ASSERT_EQ(ctl->Invoke(connector::kDispServerPort, connector::kInvokePropertyGet, nullptr, 0, &port),
              connector::S_OK_);
    // The port was put as a Long but comes back as an unsigned 32-bit value.
    EXPECT_EQ(port.vt, connector::VT_UI4_);
    EXPECT_EQ(port.ulVal, 62000u);
    ctl->Release();
    // Closes the file before dir, which holds it, is destroyed.
    trace.Close();
}

} // namespace
