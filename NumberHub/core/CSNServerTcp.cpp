/*
 * Accepts connections on one listener thread and serves each through a pool slot with two threads:
 * ReceiveLoop reads frames and passes them to ServerHandlePck, while HeartLoop watches for
 * silence. The two share the slot's marks under slot.lock. Slots are assigned and ended under
 * m_poolLock, which is taken before slot.lock; the slot loops do not take m_poolLock, so they can
 * be joined while it is held. The pool must be created before Start, and a running server needs
 * Stop before the next Start.
 */
#include "CSNServerTcp.h"

#include "common/CSerial.h"
#include "common/SNFrameIO.h"

#include <cerrno>
#include <cstdarg>
#include <strings.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {
int ThreadId() { return int(::syscall(SYS_gettid)); }

CString FormatV(const char* fmt, va_list ap)
{
    // Longer text is cut to 6143 characters; this affects the log texts, not the frames sent.
    char buf[6144];
    std::vsnprintf(buf, sizeof buf, fmt, ap);
    return CString(buf);
}
} // namespace

CSNServerTcp::~CSNServerTcp() { Stop(); }

void CSNServerTcp::SetCheckHandler(FrameHandler h)
{
    std::lock_guard<std::mutex> l(m_handlerLock);
    m_check = std::move(h);
}

void CSNServerTcp::SetParaHandler(FrameHandler h)
{
    std::lock_guard<std::mutex> l(m_handlerLock);
    m_para = std::move(h);
}

void CSNServerTcp::SetLogTextHandler(TextHandler h)
{
    std::lock_guard<std::mutex> l(m_handlerLock);
    m_fileLog = std::move(h);
}

void CSNServerTcp::Window(int type, const char* fmt, ...)
{
    // m_log is read from several threads without a lock, so SetLog belongs before Start.
    if (!m_log) return;
    va_list ap;
    va_start(ap, fmt);
    CString text = FormatV(fmt, ap);
    va_end(ap);
    m_log->log(type, "%s", text.GetString());
}

void CSNServerTcp::File(const char* fmt, ...)
{
    TextHandler h;
    {
        // The handler is copied under the lock and called after its release, so a slow file write
        // does not hold up threads that need m_handlerLock.
        std::lock_guard<std::mutex> l(m_handlerLock);
        h = m_fileLog;
    }
    if (!h) return;
    va_list ap;
    va_start(ap, fmt);
    CString text = FormatV(fmt, ap);
    va_end(ap);
    h(text);
}

void CSNServerTcp::Both(int type, const char* fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    CString text = FormatV(fmt, ap);
    va_end(ap);
    // The finished text goes through "%s", so a percent sign inside it is not read as a format.
    File("%s", text.GetString());
    Window(type, "%s", text.GetString());
}

void CSNServerTcp::SetLastError(const CString& text)
{
    std::lock_guard<std::mutex> l(m_errLock);
    m_lastError = text;
}

CString CSNServerTcp::GetLastError() const
{
    std::lock_guard<std::mutex> l(m_errLock);
    return m_lastError;
}

bool CSNServerTcp::CreateThreadPool(int count)
{
    if (count < 5 || m_running.load()) return false;
    std::lock_guard<std::mutex> l(m_poolLock);
    // Destroying a slot whose threads are still joinable would end the program, hence the
    // m_running test above. Slots are held by pointer because their threads keep a ClientSlot*.
    m_vThreadPool.clear();
    for (int i = 0; i < count; ++i) {
        m_vThreadPool.push_back(std::make_unique<ClientSlot>());
        m_vThreadPool.back()->index = i;
    }
    return true;
}

int CSNServerTcp::Start(int port, const CString& bindAddress)
{
    // Stop leaves m_stop set; unless it is cleared before the listener thread starts, ListenLoop
    // would end at once.
    m_stop = false;
    m_running = false;
    if (!NetStartup()) {
        SetLastError("[HostLinkTcp]Socket Init Failed");
        return -1;
    }
    if (!m_listen.Create()) {
        CString e;
        e.Format("Create SktServer Fail, ErrNo=%d", errno);
        SetLastError(e);
        return -1;
    }
    CString address = bindAddress;
    if (address == "255.255.255.255") {
        address = "0.0.0.0";
        Both(0, "IP 255.255.255.255: listening on every local address, port %d", port);
    }
    bool bound = m_listen.Bind(address.GetString(), port);
    if (!bound || !m_listen.Listen(100)) {
        CString e;
        e.Format("[HostLinkTcp]Listen Failed: %d (%s)", errno, m_listen.GetLastErrorText().GetString());
        SetLastError(e);
        m_listen.Close();
        return -1;
    }
    Window(0, "=InitServerSocket==CreateThreadPool=");
    m_listener = std::thread(&CSNServerTcp::ListenLoop, this);
    m_running = true;
    return 0;
}

void CSNServerTcp::Stop()
{
    // The order matters: with m_stop set, an Accept that fails on the closed socket ends
    // ListenLoop instead of being retried. The listener is joined before m_poolLock is taken,
    // because it may need that lock to finish an assignment. A handler must not call Stop, as its
    // own thread would be joined.
    m_stop = true;
    m_listen.Close();
    if (m_listener.joinable()) m_listener.join();
    std::lock_guard<std::mutex> l(m_poolLock);
    for (auto& slot : m_vThreadPool) EndSlot(*slot);
    m_running = false;
}

int CSNServerTcp::ConnectedClients()
{
    std::lock_guard<std::mutex> l(m_poolLock);
    int n = 0;
    for (auto& slot : m_vThreadPool) {
        std::lock_guard<std::mutex> sl(slot->lock);
        n += slot->connected;
    }
    return n;
}

void CSNServerTcp::EndSlot(ClientSlot& slot)
{
    // end is set before the lock is taken, so HeartLoop either sees it in its test or is already
    // waiting when notify_all comes. Closing the socket then ends the receiver's wait. The joins
    // also wait for a handler still at work.
    slot.end = true;
    {
        std::lock_guard<std::mutex> sl(slot.lock);
        slot.connected = false;
    }
    slot.wake.notify_all();
    if (slot.socket) slot.socket->Close();
    if (slot.heart.joinable()) slot.heart.join();
    if (slot.receiver.joinable()) slot.receiver.join();
}

void CSNServerTcp::AssignSlot(ClientSlot& slot, std::shared_ptr<CNetSocket> socket, const CString& ip)
{
    // The old threads must be gone first: they use slot.socket without a lock, and assigning to a
    // joinable std::thread ends the program. end is cleared after that, but before the new threads
    // test it.
    EndSlot(slot);
    slot.ip = ip;
    slot.socket = std::move(socket);
    {
        std::lock_guard<std::mutex> sl(slot.lock);
        slot.heartMark = false;
        slot.closed = false;
        slot.receiverDone = false;
        slot.connected = true;
    }
    slot.end = false;
    slot.receiver = std::thread(&CSNServerTcp::ReceiveLoop, this, &slot);
    slot.heart = std::thread(&CSNServerTcp::HeartLoop, this, &slot);
}

void CSNServerTcp::ListenLoop()
{
    Window(0, "进入连接监听线程");
    while (!m_stop.load()) {
        auto socket = std::make_shared<CNetSocket>();
        CString ip;
        if (!m_listen.Accept(*socket, ip)) {
            if (m_stop.load()) break;
            // A failing accept (out of descriptors, for one) is tried again
            // after a pause rather than in a tight loop.
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            continue;
        }
        std::lock_guard<std::mutex> l(m_poolLock);
        ClientSlot* known = nullptr;
        ClientSlot* free = nullptr;
        ClientSlot* cut = nullptr;
        // The choice goes to the slot that already has this address, even if its old connection is
        // still open, then to the first slot without an address, then to the first cut one. In a
        // full pool of 5 with slots 1 and 3 cut, a new address takes slot 1, whose former address
        // loses its place.
        for (auto& s : m_vThreadPool) {
            if (!s->ip.IsEmpty() && ::strcasecmp(s->ip.GetString(), ip.GetString()) == 0) known = s.get();
            if (s->ip.IsEmpty() && !free) free = s.get();
            std::lock_guard<std::mutex> sl(s->lock);
            if (!s->ip.IsEmpty() && !s->connected && !cut) cut = s.get();
        }
        if (known) {
            AssignSlot(*known, socket, ip);
            Window(0, "ReActive thread, index=%d, sSocket=%u", known->index, unsigned(socket->GetSocket()));
        } else if (free || cut) {
            ClientSlot* slot = free ? free : cut;
            if (!free) Both(1, "slot %d of [Client-%s] (cut) now serves [Client-%s]", slot->index,
                            slot->ip.GetString(), ip.GetString());
            AssignSlot(*slot, socket, ip);
            Window(0, "Active new thread ,Index=%d, socket=%u", slot->index, unsigned(socket->GetSocket()));
        } else {
            Both(2, "==Server==m_vThreadPool is too samall====== [Client-%s] refused", ip.GetString());
            socket->Close();
            continue;
        }
        Both(0, "[Client-%s]has been connected", ip.GetString());
    }
    Window(0, "监听线程结束");
}

void CSNServerTcp::ReceiveLoop(ClientSlot* slot)
{
    Both(0, "开始数据接收线程=%d", ThreadId());
    std::shared_ptr<CNetSocket> socket = slot->socket;
    std::vector<uint8_t> buffer(kSNFrameMax);
    while (!m_stop.load() && !slot->end.load()) {
        int n = RecvSNFrame(*socket, buffer.data());
        if (n <= 0) {
            // A closed peer, a broken socket or a frame above the limit (the
            // stream is out of step): this connection is over.
            SetLastError(socket->GetLastErrorText());
            if (n == SN_RECV_OVERSIZE) Both(2, "%s, the connection is closed", socket->GetLastErrorText().GetString());
            break;
        }
        ServerHandlePck(*slot, buffer.data(), n);
    }
    Both(0, "数据接收线程执行完毕 %s", GetLastError().GetString());
    {
        // closed makes HeartLoop cut the slot without waiting out its period; receiverDone lets it
        // pass its last wait.
        std::lock_guard<std::mutex> sl(slot->lock);
        slot->closed = true;
        slot->receiverDone = true;
    }
    slot->wake.notify_all();
}

void CSNServerTcp::ServerHandlePck(ClientSlot& slot, const uint8_t* bytes, int count)
{
    CSerial stream(bytes, uint32_t(count));
    PackTransData frame;
    if (!frame.UnSerial(stream)) return;   // a damaged frame gets no answer
    switch (frame.pdu) {
    case REQUEST_CHECH_SN_C2S: {
        Both(0, "[Server]recv REQUEST_CHECH_SN_C2S");
        FrameHandler h;
        {
            std::lock_guard<std::mutex> l(m_handlerLock);
            h = m_check;
        }
        // The handler has turned the request into the reply, so frame.pdu is now the reply's, such
        // as 0x02 after 0x01. It runs on this client's receiver thread, so the client's next frame
        // waits for it.
        if (h && h(frame)) {
            Both(0, "[Server]send REQUEST_CHECH_SN_C2S");
            SendPck(frame.pdu, frame.payload.data(), frame.length, slot);
        } else {
            Both(2, "[Server]Handle REQUEST_CHECH_SN_C2S error");
        }
        break;
    }
    case MSG_HEART_BEAT:
        Window(0, "[Server]ServerHandlePck recv msg =MSG_HEART_BEAT");
        {
            std::lock_guard<std::mutex> sl(slot.lock);
            // Only this frame sets the mark; a client that sends nothing but check requests is
            // still cut.
            slot.heartMark = true;
        }
        SendPck(MSG_HEART_BEAT, nullptr, 0, slot);
        break;
    case GET_PARA_C2S: {
        Both(0, "[Server]recv GET_PARA_C2S");
        FrameHandler h;
        {
            std::lock_guard<std::mutex> l(m_handlerLock);
            h = m_para;
        }
        if (h && h(frame)) {
            Both(0, "[Server]send GET_PARA_C2S，Len=%u", frame.length);
            SendPck(frame.pdu, frame.payload.data(), frame.length, slot);
        } else {
            Both(2, "[Server]Handle GET_PARA_C2S error");
        }
        break;
    }
    default:
        break;
    }
}

int CSNServerTcp::SendPck(uint8_t pdu, const void* data, uint32_t length, ClientSlot& slot)
{
    Window(0, "Send Pack Start===0x%X===", pdu);
    std::shared_ptr<CNetSocket> socket = slot.socket;
    if (!socket || SendSNFrame(*socket, kSNServerTag, pdu, data, length) != 0) {
        CString e;
        e.Format("[HostLinkTcp]Send PackTransData Failed, ErrCode=%d", errno);
        SetLastError(e);
        Window(2, "Send PDU 0x%X failed, ErrCode=%d %s", pdu, errno,
               socket ? socket->GetLastErrorText().GetString() : "");
        return -1;
    }
    Window(0, "Send Pack Over==0x%X===", pdu);
    return 0;
}

void CSNServerTcp::HeartLoop(ClientSlot* slot)
{
    Both(0, "开始心跳线程=%d", ThreadId());
    int misses = 0;
    std::unique_lock<std::mutex> sl(slot->lock);
    for (;;) {
        // Returns early on end, stop or a closed connection; otherwise a whole period has passed.
        // With 4000 ms and no heartbeat from the start, misses reaches 1, 2 and 3 after about 4, 8
        // and 12 seconds and the client is cut. A heartbeat in between sets the count back to 0.
        slot->wake.wait_for(sl, m_period, [&] { return slot->end.load() || m_stop.load() || slot->closed; });
        if (slot->end.load() || m_stop.load()) return;
        if (!slot->closed) {
            Window(0, "Server Heart Time-Clock");
            if (slot->heartMark) {
                slot->heartMark = false;
                misses = 0;
                continue;
            }
            ++misses;
            // The lock is let go while logging so that the receiver can go on setting heartMark.
            sl.unlock();
            Both(1, "server cann't recv heart beat, faild count %d", misses);
            sl.lock();
            if (misses < 3) continue;
            sl.unlock();
            Both(2, "Server=Cann't Recv Heart Beat, Will Be Cut Off");
            sl.lock();
        }
        break;
    }
    // Cut: the socket closes (ending the receiver's wait), the receiver ends,
    // the slot keeps its address for the client's return.
    slot->connected = false;
    // The receiver needs this lock to set receiverDone, so holding it any longer would block the
    // end waited for below.
    sl.unlock();
    slot->socket->Close();
    sl.lock();
    slot->wake.wait(sl, [&] { return slot->receiverDone; });
    sl.unlock();
    Both(0, "断开客户端的连接=%d", ThreadId());
}
