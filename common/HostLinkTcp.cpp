/*
 * Exchanges single frames over TCP in both directions. Start opens the listener and posts one
 * message to the worker, which then runs ServerLoop until Stop; each accepted connection is read
 * once, passed through HandleFrame to the delegates of its command, and closed. The client side
 * runs on its caller's thread in the order Connect, SendPack, GetAck, CloseClient. Both sides send
 * through SendFrame and share the last error text and the frame and trace observers, so an
 * observer can be called from either thread.
 */
#include "HostLinkTcp.h"

#include "common/platform/MsgBoxHook.h"
#include "common/platform/TimeUtil.h"

#include <cerrno>

namespace {
constexpr UINT kMsgRunServer = 0x902;
constexpr int kFrameMax = CNetSocket::PACK_MAX;
} // namespace

HostLinkTcp::HostLinkTcp()
{
    m_worker.m_context = this;
    m_worker.m_handler = &HostLinkTcp::WorkerProc;
}

HostLinkTcp::~HostLinkTcp()
{
    // The server loop invokes these lists, so it has to end before they are cleared.
    Stop();
    ClearDelegates(m_onSiteEnable);
    ClearDelegates(m_onChipsReady);
    ClearDelegates(m_onStatusQuery);
    ClearDelegates(m_onFrame);
    ClearDelegates(m_onTrace);
}

void HostLinkTcp::SetLastError(const CString& text)
{
    std::lock_guard<std::mutex> l(m_errLock);
    // The text stays until the next failure replaces it; a successful exchange does not clear it.
    m_lastError = text;
}

CString HostLinkTcp::GetLastErrorText() const
{
    std::lock_guard<std::mutex> l(m_errLock);
    return m_lastError;
}

void HostLinkTcp::Trace(const char* text)
{
    if (m_onTrace.empty()) return;
    CString line(text);
    InvokeDelegates(m_onTrace, &line);
}

void HostLinkTcp::NotifyFrame(PackMsg& msg)
{
    InvokeDelegates(m_onFrame, &msg);
}

int HostLinkTcp::Start()
{
    // Cleared here so that ServerLoop can run again after an earlier Stop.
    m_stop = 0;
    m_started = 0;
    if (!NetStartup()) {
        SetLastError("[HostLinkTcp]Socket Init Failed");
        return -1;
    }
    if (!m_server.Create()) {
        CString e;
        e.Format("Create SktServer Fail, ErrNo=%d", errno);
        SetLastError(e);
        ShowMessageBox(e.GetString(), "HostLinkTcp", MB_OK | MB_ICONERROR);
        return -1;
    }
    // A listener whose bind failed would be given a random port by the
    // system; it is refused as a failed listen instead.
    int err = 0;
    // The value of err alone decides below whether the listener failed, so a failed bind that left
    // errno at 0 is recorded as EINVAL.
    if (!m_server.Bind(m_local.m_address, m_local.m_port)) err = errno ? errno : EINVAL;
    else if (!m_server.Listen(100)) err = errno;
    if (err != 0) {
        CString e;
        e.Format("Listen Socket Fail, ErrCode=%d", err);
        m_server.SetError(e);
        e.Format("[HostLinkTcp]Listen Failed: %d", err);
        SetLastError(e);
        m_server.Close();
        return -1;
    }
    // When only the post fails, the thread is already running without work; the branch therefore
    // stops the worker as well as closing the listener.
    if (m_worker.Start() != 1 || !m_worker.Post(kMsgRunServer)) {
        SetLastError("[HostLinkTcp]Server Thread Failed");
        m_server.Close();
        m_worker.Stop();
        return -1;
    }
    m_started = 1;
    return 0;
}

int HostLinkTcp::Stop()
{
    // The flag goes up before the sockets close: a loop whose Accept then fails finds it set and
    // leaves instead of trying again.
    m_stop = 1;
    CloseClient();
    m_accepted.Close();
    m_server.Close();
    if (m_worker.IsRunning()) m_worker.Stop();
    // A connection accepted in the moment before the listener closed.
    m_accepted.Close();
    m_started = 0;
    return 0;
}

int HostLinkTcp::WorkerProc(const MSG& msg, void* context)
{
    // This one message occupies the worker for as long as the server runs, since ServerLoop
    // returns only once m_stop is set.
    if (msg.message == kMsgRunServer) static_cast<HostLinkTcp*>(context)->ServerLoop();
    return 0;
}

void HostLinkTcp::ServerLoop()
{
    unsigned char buffer[kFrameMax];
    while (!m_stop.load()) {
        if (!m_server.Accept(m_accepted)) {
            // The pause keeps an Accept that fails repeatedly from spinning the thread.
            if (!m_stop.load()) Sleep(10);
            continue;
        }
        if (m_stop.load()) break;
        // A peer that connects and stays silent is dropped after the
        // timeout; the loop goes on with the next connection.
        m_accepted.SetRecvTimeout(kSocketTimeoutMs);
        Trace("[Server]Receive....\r\n");
        const int n = m_accepted.ReceivePack(buffer);
        CString line;
        line.Format("[Server]Receive Done=%d\r\n", n);
        Trace(line);
        if (n > 0) {
            HandleFrame(buffer, n);
        } else if (n == 0) {
            SetLastError("[HostLinkTcp]Connection is closed");
        } else {
            CString e;
            e.Format("[HostLinkTcp]Error occurs, ErrCode=%d", errno);
            SetLastError(e);
        }
        line.Format("[Server]Receive Done ErrMsg=%s\r\n", GetLastErrorText().GetString());
        Trace(line);
        m_accepted.Close();
    }
}

int HostLinkTcp::HandleFrame(const unsigned char* bytes, int count)
{
    PackMsg msg;
    CSerial stream(bytes, uint32_t(count));
    if (msg.SerialOut(stream) != 0) {
        // The refusal carries the command as received.
        PackMsg answered;
        // The command is byte 2 of the raw frame; a frame of one or two bytes has none and is
        // answered with command 0.
        answered.m_command = count > 2 ? bytes[2] : 0;
        SendAck(m_accepted, answered, kAckRefused);
        return -1;
    }
    // Observers are told before the command is looked up, so a frame with an unknown command
    // reaches them too.
    NotifyFrame(msg);
    CDelegateList* handlers = nullptr;
    switch (msg.m_command) {
    case kCmdSiteEnable: handlers = &m_onSiteEnable; break;
    case kCmdChipsReady: handlers = &m_onChipsReady; break;
    case kCmdStatusQuery: handlers = &m_onStatusQuery; break;
    default:
        SendAck(m_accepted, msg, kAckUnknown);
        return -1;
    }
    return InvokeDelegates(*handlers, &msg) ? 1 : -1;
}

int HostLinkTcp::SendFrame(CNetSocket& socket, uint8_t command, uint8_t length, const void* data)
{
    PackMsg msg;
    CSerial stream;
    if (msg.Build(command, length, data) != 0 || msg.SerialIn(stream) != 0) {
        SetLastError("[HostLinkTcp]Send PackMsg Failed, ErrCode=-1");
        return -1;
    }
    // Reported before the send, so observers also see a frame whose sending then fails.
    NotifyFrame(msg);
    const int total = int(stream.GetLength());
    // A partial send counts as a failure; the rest is not sent later.
    if (socket.Send(stream.GetData(), total) != total) {
        CString e;
        e.Format("[HostLinkTcp]Send PackMsg Failed, ErrCode=%d", errno);
        SetLastError(e);
        return -1;
    }
    return 0;
}

int HostLinkTcp::SendAck(CNetSocket& connection, const PackMsg& answered, uint8_t code)
{
    Trace("[Server]Sending Ack\r\n");
    // An acknowledgement is an ordinary frame: refusing 0xE4 sends command 0xE4, length 1 and data
    // byte 1.
    const int r = SendFrame(connection, answered.m_command, 1, &code);
    Trace("[Server]Send Ack Done\r\n");
    return r;
}

int HostLinkTcp::Connect()
{
    if (m_autoApp.m_socket.IsOpen()) return 0;
    int err = 0;
    for (int i = 0; i < kConnectTries; ++i) {
        // A fresh socket for each try: a refused one is not reused.
        if (m_autoApp.m_socket.Create() && m_autoApp.Connect(kSocketTimeoutMs)) {
            m_autoApp.m_socket.SetRecvTimeout(kSocketTimeoutMs);
            return 0;
        }
        // Saved at once, because Close and Sleep may change errno; the message after the loop
        // reports the last try.
        err = errno;
        m_autoApp.Close();
        // The wait follows the last try too, so three failed tries spend 3 * 200 = 600 ms here
        // besides the connecting itself.
        Sleep(kConnectWaitMs);
    }
    CString e;
    e.Format("[HostLinkTcp]Connect AutoApp Fail, ErrNo=%d", err);
    SetLastError(e);
    return -1;
}

int HostLinkTcp::SendPack(uint8_t command, uint8_t length, const void* data)
{
    Trace("[Client]Sending Pck\r\n");
    // The connection stays open whether or not the send succeeds; closing it is left to
    // CloseClient.
    if (SendFrame(m_autoApp.m_socket, command, length, data) != 0) return -1;
    Trace("[Client]Send Pck Done\r\n");
    return 0;
}

int HostLinkTcp::GetAck(uint8_t* code)
{
    Trace("[Client]Receving Ack\r\n");
    unsigned char buffer[kFrameMax];
    const int n = m_autoApp.m_socket.ReceivePack(buffer);
    int result;
    if (n > 0) {
        PackMsg msg;
        CSerial stream(buffer, uint32_t(n));
        if (msg.SerialOut(stream) != 0) {
            SetLastError("[HostLinkTcp]Receive PackMsg Fail, PackMsg Format Error");
            result = -1;
        } else {
            NotifyFrame(msg);
            // A result of 1 says only that a valid frame arrived, so the caller must look at the
            // code as well. On 0 or -1 the code is not written.
            if (code) *code = msg.m_length == 1 ? msg.m_data[0] : kAckRefused;
            result = 1;
        }
    } else if (n == 0) {
        SetLastError("[HostLinkTcp]Receive PackMsg Fail, AutoApp Closed");
        result = 0;
    } else {
        CString e;
        e.Format("[HostLinkTcp]Receive PackMsg Fail, ErrCode=%d", errno);
        SetLastError(e);
        result = -1;
    }
    Trace("[Client]Recevie Ack Done\r\n");
    return result;
}

int HostLinkTcp::CloseClient()
{
    m_autoApp.Close();
    return 0;
}
