// A scriptable serial-number protocol peer on 127.0.0.1 for tests of the
// client side: it accepts one connection after another, records every frame
// it receives, echoes heartbeats (unless told not to) and answers each other
// frame with what its script returns. Tests can also send raw bytes, drop
// the connection or stop answering.
#pragma once

#include "common/CNetSocket.h"
#include "common/platform/WaitScale.h"
#include "common/CSerial.h"
#include "common/PackTransData.h"
#include "common/SNFrameIO.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace support {

class SNPeer {
public:
    using Reply = std::pair<uint8_t, std::string>;
    using Script = std::function<std::vector<Reply>(const PackTransData&)>;

    SNPeer()
    {
        NetStartup();
        m_listen.Create();
        m_listen.Bind("127.0.0.1", 0);
        m_listen.Listen(16);
        m_thread = std::thread([this] { Run(); });
    }
    ~SNPeer()
    {
        {
            // A connection accepted from here on is closed by the peer's
            // thread itself; one accepted before is closed below.
            std::lock_guard<std::mutex> l(m_acceptLock);
            m_stop = true;
        }
        m_listen.Close();
        m_conn.Close();
        m_thread.join();
    }
    SNPeer(const SNPeer&) = delete;
    SNPeer& operator=(const SNPeer&) = delete;

    int Port() const { return m_listen.GetLocalPort(); }
    void SetScript(Script script)
    {
        std::lock_guard<std::mutex> l(m_lock);
        m_script = std::move(script);
    }
    void EchoHeartbeats(bool on) { m_echo = on; }
    int Connections() const { return m_connections.load(); }

    // Frames received so far (in order), and waiting for one of a type.
    std::vector<PackTransData> Received()
    {
        std::lock_guard<std::mutex> l(m_lock);
        return m_frames;
    }
    bool WaitFor(uint8_t pdu, size_t count = 1, std::chrono::milliseconds wait = std::chrono::seconds(30) * kWaitScale)
    {
        std::unique_lock<std::mutex> l(m_lock);
        return m_wake.wait_for(l, wait, [&] {
            size_t n = 0;
            for (const auto& f : m_frames) n += f.pdu == pdu;
            return n >= count;
        });
    }
    bool WaitConnections(int n, std::chrono::milliseconds wait = std::chrono::seconds(30) * kWaitScale)
    {
        std::unique_lock<std::mutex> l(m_lock);
        return m_wake.wait_for(l, wait, [&] { return m_connections.load() >= n; });
    }
    void SendRaw(const std::vector<uint8_t>& bytes) { m_conn.Send(bytes.data(), int(bytes.size())); }
    void Send(uint8_t pdu, const std::string& payload)
    {
        SendSNFrame(m_conn, kSNServerTag, pdu, payload.data(), uint32_t(payload.size()));
    }
    void Drop() { m_conn.Close(); }

private:
    void Run()
    {
        while (!m_stop) {
            if (!m_listen.Accept(m_conn)) {
                if (m_stop) return;
                continue;
            }
            {
                // The destructor may have closed m_conn before this accept
                // stored the new connection in it: nobody else would then
                // close it, and the client would keep it open for ever.
                std::lock_guard<std::mutex> l(m_acceptLock);
                if (m_stop) {
                    m_conn.Close();
                    return;
                }
            }
            ++m_connections;
            m_wake.notify_all();
            Serve();
        }
    }
    void Serve()
    {
        std::vector<uint8_t> buf(kSNFrameMax);
        for (;;) {
            int n = RecvSNFrame(m_conn, buf.data());
            if (n <= 0) return;
            CSerial s(buf.data(), uint32_t(n));
            PackTransData f;
            if (!f.UnSerial(s)) continue;
            Script script;
            {
                std::lock_guard<std::mutex> l(m_lock);
                m_frames.push_back(f);
                script = m_script;
            }
            m_wake.notify_all();
            if (f.pdu == MSG_HEART_BEAT) {
                if (m_echo) Send(MSG_HEART_BEAT, "");
                continue;
            }
            if (script)
                for (const Reply& r : script(f)) Send(r.first, r.second);
        }
    }

    CNetSocket m_listen;
    CNetSocket m_conn;
    std::thread m_thread;
    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_echo{true};
    std::atomic<int> m_connections{0};
    std::mutex m_lock;
    std::mutex m_acceptLock;
    std::condition_variable m_wake;
    Script m_script;
    std::vector<PackTransData> m_frames;
};

} // namespace support
