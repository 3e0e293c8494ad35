/*
 * Runs one TCP connection with two threads that share the socket, m_stop and m_heartMark. Connect
 * ends the threads of any earlier connection, opens the socket and starts both loops. ReceiveLoop
 * turns frames into handler calls and sets m_heartMark on a heartbeat; HeartbeatLoop clears the
 * mark once a period and counts the periods that left it clear. Handlers are copied under
 * m_handlerLock and called after it is released. Close and Connect take m_connectLock, raise
 * m_stop and close the socket before they join.
 */
#include "CSNClientTcp.h"

#include "common/CSerial.h"
#include "common/SNFrameIO.h"
#include "common/platform/TimeUtil.h"

#include <unistd.h>
#include <sys/syscall.h>

namespace {
// The kernel's id of the calling thread, which system tools list; std::thread::id has no such
// portable meaning.
int ThreadId() { return int(::syscall(SYS_gettid)); }

// A thread that joins itself gets std::system_error, so the own thread is left joinable. Connect
// looks for exactly that afterwards.
void JoinUnlessSelf(std::thread& t)
{
    if (t.joinable() && t.get_id() != std::this_thread::get_id()) t.join();
}
} // namespace

CSNClientTcp::~CSNClientTcp() { Close(); }

void CSNClientTcp::SetFrameHandler(uint8_t pdu, FrameHandler handler)
{
    std::lock_guard<std::mutex> l(m_handlerLock);
    m_frameHandlers[pdu] = std::move(handler);
}

void CSNClientTcp::SetLogHandler(TextHandler handler)
{
    std::lock_guard<std::mutex> l(m_handlerLock);
    m_logHandler = std::move(handler);
}

void CSNClientTcp::SetOffLineHandler(TextHandler handler)
{
    std::lock_guard<std::mutex> l(m_handlerLock);
    m_offLineHandler = std::move(handler);
}

// The handler is copied and called without the lock, because std::mutex is not recursive: a
// handler that called SetLogHandler or Log would otherwise block on itself.
void CSNClientTcp::Log(const CString& text)
{
    TextHandler h;
    {
        std::lock_guard<std::mutex> l(m_handlerLock);
        h = m_logHandler;
    }
    if (h) h(text);
}

void CSNClientTcp::SetLastError(const CString& text)
{
    std::lock_guard<std::mutex> l(m_errLock);
    m_lastError = text;
}

CString CSNClientTcp::GetLastError() const
{
    std::lock_guard<std::mutex> l(m_errLock);
    return m_lastError;
}

int CSNClientTcp::Connect(const CString& ip, int port)
{
    std::lock_guard<std::mutex> l(m_connectLock);
    // Both conditions count: when ReceiveLoop has ended by itself, m_connected is 0 and a new
    // connection is made.
    if (m_socket.IsOpen() && m_connected.load()) return 0;
    // Threads of an earlier connection end before new ones start.
    m_stop = 1;
    m_heartWake.notify_all();
    // Closed before the joins, so that a receive loop waiting on the socket can end.
    m_socket.Close();
    JoinUnlessSelf(m_recvThread);
    JoinUnlessSelf(m_heartThread);
    // Still joinable means this call came from one of the two threads. Assigning a new std::thread
    // over a joinable one would terminate the program.
    if (m_recvThread.joinable() || m_heartThread.joinable()) {
        SetLastError("[HostLinkTcp]Connect called from the client's own thread");
        return -1;
    }

    m_ip = ip;
    m_port = port;
    // Cleared only after both joins; an old loop that saw 0 here would carry on beside the new
    // one.
    m_stop = 0;
    if (!NetStartup()) {
        SetLastError("[HostLinkTcp]Socket Init Failed");
        return -1;
    }
    bool ok = false;
    int err = 0;
    // At most three tries, with a pause before the second and the third. Each try creates a fresh
    // socket, since a failed one is closed, and binds only when a source address is set.
    for (int attempt = 0; attempt < 3 && !ok; ++attempt) {
        if (attempt) Sleep(200);
        ok = m_socket.Create() && (m_source.IsEmpty() || m_socket.Bind(m_source.GetString(), 0)) &&
             m_socket.Connect(ip.GetString(), port, 3000);
        if (!ok) {
            // Taken before Close, which may change errno; the error of the last try is the one
            // reported.
            err = errno;
            m_socket.Close();
        }
    }
    if (!ok) {
        CString e;
        e.Format("[HostLinkTcp]Connect AutoApp Fail, ErrNo=%d", err);
        SetLastError(e);
        return -1;
    }
    // The log handler runs here with m_connectLock held, so it must not call Connect or Close.
    Log("Create WorkThread");
    {
        std::lock_guard<std::mutex> hl(m_heartLock);
        m_heartMark = false;
    }
    // Set before the threads start: a receive loop that fails at once sets it to 0, and a later
    // store here would hide that.
    m_connected = 1;
    m_recvThread = std::thread(&CSNClientTcp::ReceiveLoop, this);
    m_heartThread = std::thread(&CSNClientTcp::HeartbeatLoop, this);
    return 0;
}

int CSNClientTcp::Close()
{
    std::lock_guard<std::mutex> l(m_connectLock);
    m_connected = 0;
    m_stop = 1;
    m_heartWake.notify_all();
    m_socket.Close();
    JoinUnlessSelf(m_recvThread);
    JoinUnlessSelf(m_heartThread);
    return 0;
}

int CSNClientTcp::SendPck(uint8_t pdu, const void* data, uint32_t length)
{
    if (SendSNFrame(m_socket, kSNClientTag, pdu, data, length) == 0) return 0;
    // Kept first, as formatting and logging may change errno before the second message uses it.
    int err = errno;
    CString e;
    e.Format("[HostLinkTcp]Send PackTransData Failed, ErrCode=%d", err);
    SetLastError(e);
    e.Format("Send Packet Failed, ErrCode=%d", err);
    Log(e);
    return -1;
}

// Leaves m_stop alone when the connection breaks. HeartbeatLoop then goes on without answers until
// its misses run out, and it is that thread which reports off-line.
void CSNClientTcp::ReceiveLoop()
{
    CString line;
    line.Format("=====Start Recv ThreadID=%d \r\n", ThreadId());
    Log(line);
    std::vector<uint8_t> buffer(kSNFrameMax);
    while (!m_stop.load()) {
        int n = RecvSNFrame(m_socket, buffer.data());
        if (n <= 0) {
            // Close and Connect shut the socket on purpose; a failure after m_stop is no error to
            // record.
            if (m_stop.load()) break;
            if (n == SN_RECV_CLOSED) {
                SetLastError("[ClientRecvPck]Receive PackTransData Fail, AutoApp Closed");
            } else {
                CString e;
                e.Format("[ClientRecvPck]Receive PackTransData Fail, ErrCode=%d (%s)", errno,
                         m_socket.GetLastErrorText().GetString());
                SetLastError(e);
            }
            // A closed peer, a broken socket or a frame out of step: the
            // connection cannot carry another frame.
            break;
        }
        CSerial stream(buffer.data(), uint32_t(n));
        PackTransData frame;
        if (!frame.UnSerial(stream)) {
            line.Format("**************recv ByteRead=%d,*********lSerial.GetLength()=%d \r\n", n, n);
            Log(line);
            SetLastError("[ClientRecvPck]Receive PackTransData Fail, PackTransData Format Error");
            // Only the content was unreadable; the loop goes on with the next frame.
            continue;
        }
        if (frame.pdu == MSG_HEART_BEAT) {
            std::lock_guard<std::mutex> hl(m_heartLock);
            m_heartMark = true;
            // A heartbeat only leaves its mark; it is neither logged nor passed to a handler.
            continue;
        }
        const char* what = nullptr;
        switch (frame.pdu) {
        case SEND_SN_CHECK_RET_S2C: what = "[Client]Receving SEND_SN_CHECK_RET_S2C \r\n"; break;
        case SN_CHECK_Ret_BY_UID_S2C: what = "[Client]Receving SN_CHECK_Ret_BY_UID_S2C \r\n"; break;
        case CHECK_REPEAT_UID_S2C: what = "[Client]Receving CHECK_REPEAT_UID_S2C \r\n"; break;
        case SERVER_INSERT_DB_RESULT_S2C: what = "[Client]Receving SERVER_INSERT_DB_RESULT_S2C \r\n"; break;
        case SEND_PARA_S2C: what = "[Client]Receving SEND_PARA_S2C \r\n"; break;
        // A handler registered for a type not listed above is therefore never called.
        default: continue;   // unknown types are dropped
        }
        Log(what);
        FrameHandler h;
        {
            std::lock_guard<std::mutex> hl(m_handlerLock);
            auto it = m_frameHandlers.find(frame.pdu);
            if (it != m_frameHandlers.end()) h = it->second;
        }
        if (h) h(frame);
    }
    m_socket.Close();
    m_connected = 0;
}

void CSNClientTcp::HeartbeatLoop()
{
    {
        std::lock_guard<std::mutex> hl(m_heartLock);
        m_heartMark = false;
    }
    int misses = 0;
    SendPck(MSG_HEART_BEAT, nullptr, 0);
    CString line;
    line.Format("=====Start TimerClock, ThreadID=%d \r\n", ThreadId());
    Log(line);
    for (;;) {
        bool answered = false;
        {
            std::unique_lock<std::mutex> hl(m_heartLock);
            // The predicate keeps a spurious wake-up from counting as a period, while m_stop ends
            // the wait early.
            m_heartWake.wait_for(hl, m_period, [this] { return m_stop.load() != 0; });
            if (m_stop.load()) return;
            answered = m_heartMark;
            // Read and cleared under one lock, so an answer counts for one period only.
            m_heartMark = false;
        }
        if (answered) {
            misses = 0;
            SendPck(MSG_HEART_BEAT, nullptr, 0);
            continue;
        }
        ++misses;
        line.Format("=====OverTimeCnt=%d=====\r\n", misses);
        Log(line);
        // With the default 4 s and no answer at all, misses reach 1, 2 and 3 after about 4, 8 and
        // 12 s, each followed by another heartbeat; the fourth, at about 16 s, gives up.
        if (misses <= 3) {
            SendPck(MSG_HEART_BEAT, nullptr, 0);
            continue;
        }
        Log("Retrying Connect To SN Server...");
        m_stop = 1;
        break;
    }
    Log("=====Off-Line, Close Client\r\n");
    // Ends a receive loop still waiting on the socket; m_stop is already 1, so it records no
    // error.
    m_socket.Close();
    m_connected = 0;
    TextHandler h;
    {
        std::lock_guard<std::mutex> l(m_handlerLock);
        h = m_offLineHandler;
    }
    if (h) h("Retrying Connect To SN Server...");
}
