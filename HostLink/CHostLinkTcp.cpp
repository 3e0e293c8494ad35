/*
 * Carries frames between HostLink and the AutoApp in both directions. The accept worker reads one
 * frame per connection and hands it to the sink, which answers through SendAck on that same
 * connection. A sender goes through ConnectAutoApp, SendPack, ReceiveAck and CloseClient on the
 * one client socket, holding the client lock for the whole exchange. Both sides leave their
 * failure text in LastError under a lock of its own. LoadTaskData stands apart: it uses its own
 * connection and plain text instead of frames.
 */
#include "CHostLinkTcp.h"

#include "common/CSerial.h"
#include "common/PackMsg.h"
#include "common/platform/TimeUtil.h"

#include <cerrno>
#include <cstdio>

namespace {
// The bounds of one client exchange: a connect that is not answered and an
// acknowledgement that never comes both end as failures.
constexpr uint32_t kConnectTimeoutMs = 2000;
constexpr uint32_t kClientRecvTimeoutMs = 5000;
constexpr uint32_t kTaskRecvTimeoutMs = 4000;

std::string Fmt(const char* fmt, int value)
{
    char b[256];
    std::snprintf(b, sizeof b, fmt, value);
    return b;
}
} // namespace

CHostLinkTcp::CHostLinkTcp()
{
    m_acceptThread.m_handler = &CHostLinkTcp::AcceptProc;
    m_acceptThread.m_context = this;
}

CHostLinkTcp::~CHostLinkTcp() { Close(); }

void CHostLinkTcp::SetEndPoints(int autoAppPort, int listenPort)
{
    m_autoApp.m_port = autoAppPort;
    m_listener.m_port = listenPort;
}

int CHostLinkTcp::ListenPort() const
{
    // With a configured port of 0 the real number is known only from the bound socket; before that
    // the configured value is returned.
    const int p = m_listener.m_socket.GetLocalPort();
    return p > 0 ? p : m_listener.m_port;
}

void CHostLinkTcp::SetError(const std::string& text)
{
    std::lock_guard<std::mutex> l(m_errLock);
    m_lastError = text;
}

std::string CHostLinkTcp::LastError()
{
    std::lock_guard<std::mutex> l(m_errLock);
    return m_lastError;
}

void CHostLinkTcp::Log(const std::string& text)
{
    // The pointer is loaded once, so the null check and the call use the same value even when
    // Close clears the member in between.
    if (IHostLinkTcpSink* s = m_sink.load()) s->OnLinkLog(text);
}

// The result is empty when PackMsg refuses the data. Command 0x63 with the single data byte 1
// becomes 53 41 63 01 01 F9, the last byte being the sum of the five before it.
std::vector<uint8_t> CHostLinkTcp::BuildFrame(uint8_t command, const std::vector<uint8_t>& data)
{
    const uint8_t n = uint8_t(data.size() > 255 ? 255 : data.size());
    PackMsg msg;
    CSerial out;
    if (msg.Build(command, n, data.data()) != 0 || msg.SerialIn(out) != 0) return {};
    return std::vector<uint8_t>(out.GetData(), out.GetData() + out.GetLength());
}

// Command and data are written only on success. The command pointer must not be null.
bool CHostLinkTcp::ParseFrame(const uint8_t* bytes, size_t length, uint8_t* command, std::vector<uint8_t>& data)
{
    if (!bytes || length == 0) return false;
    CSerial in;
    in.SerialInBuff(uint32_t(length), bytes);
    PackMsg msg;
    if (msg.SerialOut(in) != 0) return false;
    *command = msg.m_command;
    data.assign(msg.m_data, msg.m_data + msg.m_length);
    return true;
}

// Begins by closing whatever an earlier start left, and closes again on each failure, so a result
// of -1 leaves no listener open.
int CHostLinkTcp::Start(IHostLinkTcpSink* sink)
{
    Close();
    m_sink = sink;
    m_ready = 0;
    // Close has just set this flag; without the reset the new accept loop would end before its
    // first accept.
    m_stopping = 0;
    if (!NetStartup()) {
        SetError("[HostLinkTcp]Socket Init Failed");
        Close();
        return -1;
    }
    CNetSocket& s = m_listener.m_socket;
    if (!s.Create()) {
        SetError(Fmt("Create SktServer Fail, ErrNo=%d", errno));
        Close();
        return -1;
    }
    // A listener that could not take its port would listen on another one
    // the AutoApp does not know: a failed bind fails the start.
    if (!s.Bind(m_listener.m_address.GetString(), m_listener.m_port) || !s.Listen(100)) {
        // Saved at once, because the calls that follow may change errno.
        const int err = errno;
        s.SetError(CString(Fmt("Listen Socket Fail, ErrCode=%d", err).c_str()));
        SetError(Fmt("[HostLinkTcp]Listen Failed: %d", err));
        Close();
        return -1;
    }
    if (!m_acceptThread.Start() || !m_acceptThread.Post(kMsgAcceptLoop)) {
        SetError("[HostLinkTcp]Listen Failed: -1");
        Close();
        return -1;
    }
    m_ready = 1;
    return 0;
}

// The order matters. The flag goes up before the sockets close, so that an accept failing on the
// closed listener ends the loop instead of being retried. The sink is cleared only after the
// worker has been told to stop.
void CHostLinkTcp::Close()
{
    m_stopping = 1;
    m_autoApp.m_socket.Close();
    m_accepted.Close();
    m_listener.m_socket.Close();
    if (m_acceptThread.IsRunning()) m_acceptThread.Stop();
    m_ready = 0;
    m_sink = nullptr;
}

int CHostLinkTcp::AcceptProc(const MSG& msg, void* context)
{
    if (msg.message == kMsgAcceptLoop) static_cast<CHostLinkTcp*>(context)->AcceptLoop();
    return 0;
}

void CHostLinkTcp::AcceptLoop()
{
    unsigned char buf[CNetSocket::PACK_MAX];
    while (!m_stopping.load()) {
        if (!m_listener.m_socket.Accept(m_accepted)) {
            if (m_stopping.load() || !m_listener.m_socket.IsOpen()) break;
            // A failed accept on a listener that is still open is retried; the pause keeps the
            // loop from spinning.
            Sleep(10);
            continue;
        }
        // A connection that arrives while Close is under way is dropped unserved.
        if (m_stopping.load()) {
            m_accepted.Close();
            break;
        }
        m_accepted.SetRecvTimeout(kAcceptedRecvTimeoutMs);
        Log("[Server]Receive....\r\n");
        const int n = m_accepted.ReceivePack(buf);
        Log(Fmt("[Server]Receive Done=%d\r\n", n));
        if (n > 0)
            HandleFrame(buf, n);
        else if (n == 0)
            SetError("[HostLinkTcp]Connection is closed");
        else
            SetError(Fmt("[HostLinkTcp]Error occurs, ErrCode=%d", errno));
        Log("[Server]Receive Done ErrMsg=" + LastError() + "\r\n");
        // Each connection serves one frame. The sink calls run inside HandleFrame, so an
        // acknowledgement has to be sent before they return.
        m_accepted.Close();
    }
}

void CHostLinkTcp::HandleFrame(const uint8_t* bytes, int length)
{
    uint8_t command = 0;
    std::vector<uint8_t> data;
    if (!ParseFrame(bytes, size_t(length), &command, data)) {
        // Returns the command byte even from a malformed frame, so the peer can match the refusal
        // to its message. Under three bytes there is none, and 0 is used.
        SendAck(length >= 3 ? bytes[2] : 0, 1);
        return;
    }
    IHostLinkTcpSink* sink = m_sink.load();
    if (sink) sink->OnDump(std::vector<uint8_t>(bytes, bytes + length));
    // Without a sink nobody can carry out the command, so it is answered like an unknown one.
    if (!sink) {
        SendAck(command, 2);
        return;
    }
    switch (command) {
    case kGetSiteEn: sink->OnGetSiteEn(*this, data); break;
    case kSetChipEn: sink->OnSetChipEn(*this, data); break;
    case kQueryICStatus: sink->OnQueryICStatus(*this, data); break;
    default: SendAck(command, 2); break;
    }
}

void CHostLinkTcp::SendAck(uint8_t command, uint8_t code)
{
    Log("[Server]Sending Ack\r\n");
    const std::vector<uint8_t> f = BuildFrame(command, {code});
    if (IHostLinkTcpSink* s = m_sink.load()) s->OnDump(f);
    m_accepted.Send(f.data(), int(f.size()));
    Log("[Server]Send Ack Done\r\n");
}

// Each failed attempt may take the 2000 ms timeout plus the 200 ms pause, so the default three can
// hold the caller for about 6.6 seconds.
int CHostLinkTcp::ConnectAutoApp()
{
    CNetSocket& s = m_autoApp.m_socket;
    if (s.IsOpen()) return 1;
    int err = 0;
    for (int i = 0; i < m_connectAttempts; ++i) {
        if (m_autoApp.Connect(kConnectTimeoutMs)) {
            s.SetRecvTimeout(kClientRecvTimeoutMs);
            return 0;
        }
        // Taken before Close and Sleep can overwrite it, so the message names the reason of the
        // last attempt.
        err = errno;
        s.Close();
        Sleep(DWORD(m_attemptDelayMs));
    }
    SetError(Fmt("[HostLinkTcp]Connect AutoApp Fail, ErrNo=%d", err));
    return -1;
}

void CHostLinkTcp::CloseClient() { m_autoApp.m_socket.Close(); }

int CHostLinkTcp::SendPack(uint8_t command, const std::vector<uint8_t>& data)
{
    Log("[Client]Sending Pck\r\n");
    const std::vector<uint8_t> f = BuildFrame(command, data);
    if (IHostLinkTcpSink* s = m_sink.load()) s->OnDump(f);
    // A partly sent frame counts as a failure, because the peer could not check its sum.
    if (m_autoApp.m_socket.Send(f.data(), int(f.size())) != int(f.size())) {
        SetError(Fmt("[HostLinkTcp]Send PackMsg Failed, ErrCode=%d", errno));
        return -1;
    }
    Log("[Client]Send Pck Done\r\n");
    return 0;
}

int CHostLinkTcp::ReceiveAck(uint8_t* code)
{
    Log("[Client]Receving Ack\r\n");
    unsigned char buf[CNetSocket::PACK_MAX];
    const int n = m_autoApp.m_socket.ReceivePack(buf);
    if (n == 0) {
        SetError("[HostLinkTcp]Receive PackMsg Fail, AutoApp Closed");
        return 0;
    }
    if (n < 0) {
        SetError(Fmt("[HostLinkTcp]Receive PackMsg Fail, ErrCode=%d", errno));
        return -1;
    }
    uint8_t command = 0;
    std::vector<uint8_t> data;
    if (!ParseFrame(buf, size_t(n), &command, data)) {
        SetError("[HostLinkTcp]Receive PackMsg Fail, PackMsg Format Error");
        return -1;
    }
    if (IHostLinkTcpSink* s = m_sink.load()) s->OnDump(std::vector<uint8_t>(buf, buf + n));
    // The code is stored only when the frame has exactly one data byte. Otherwise the result is
    // still 1 and the caller's variable keeps its value, so it should be preset.
    if (data.size() == 1 && code) *code = data[0];
    Log("[Client]Recevie Ack Done\r\n");
    return 1;
}

int CHostLinkTcp::LoadTaskData(int taskType, const std::string& text, const std::string& address, int port,
                               const std::function<void(const std::string&)>& log)
{
    // Other task types return 0 without a connection or a log line.
    if (taskType != 1) return 0;
    TcpLink link(address.c_str(), port);
    log("Automatic IP:" + address + ", Port:" + std::to_string(port));
    bool connected = false;
    int err = 0;
    // Four attempts of up to 2000 ms, each failure followed by 200 ms, add up to about 8.8 seconds
    // at worst.
    for (int i = 0; i < 4 && !connected; ++i) {
        connected = link.Connect(kConnectTimeoutMs);
        if (!connected) {
            err = errno;
            link.Close();
            Sleep(200);
        }
    }
    if (!connected) {
        log(Fmt("[Automatic]Connect AutoApp Fail, ErrNo=%d", err));
        return 0;
    }
    if (!link.m_socket.SetRecvTimeout(kTaskRecvTimeoutMs)) {
        link.Close();
        return 0;
    }
    unsigned char answer = 0;
    bool got = false;
    // The extra byte is the terminating zero of the text, which goes out with it: "ab" is sent as
    // three bytes.
    if (link.m_socket.Send(text.c_str(), int(text.size() + 1)) != int(text.size() + 1)) {
        log(std::string("Set Task Data Failed: ") + link.m_socket.GetLastErrorText().GetString());
    } else if (link.m_socket.Receive(&answer, 1) != 1) {
        log(std::string("Set Task Data Failed: ") + link.m_socket.GetLastErrorText().GetString());
    } else {
        got = true;
    }
    link.Close();
    Sleep(100);
    // Success is the character '0', not a zero byte. Any other answer is logged as the error code,
    // with a blank when none arrived.
    if (got && answer == '0') {
        log("Set Task Data Successfully");
        return 1;
    }
    char b[64];
    std::snprintf(b, sizeof b, "Set Task Data Failed, ErrCode From AutoApp=%c", got ? char(answer) : ' ');
    log(b);
    return 0;
}
