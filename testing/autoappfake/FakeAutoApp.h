// A scriptable automation application for HostLink's tests, on free
// loopback ports: it listens for HostLink's messages (one 'S''A' frame per
// connection) and acknowledges each with the scripted code, sends its own
// commands to HostLink's listener and returns the acknowledgement, and
// answers the task-data exchange with a scripted byte. Everything received
// is recorded.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace autoappfake {

struct Frame {
    uint8_t command = 0;
    std::vector<uint8_t> data;
};

class FakeAutoApp {
public:
    FakeAutoApp() = default;
    ~FakeAutoApp();
    FakeAutoApp(const FakeAutoApp&) = delete;
    FakeAutoApp& operator=(const FakeAutoApp&) = delete;

    // Opens both listeners on free ports; false when it cannot.
    bool Start();
    void Stop();
    int Port() const { return m_port; }       // HostLink's messages
    int TaskPort() const { return m_taskPort; }

    // The code each acknowledgement carries (0 unless set).
    void SetAckCode(uint8_t code) { m_ackCode = code; }
    // The byte the task exchange answers ('0' unless set).
    void SetTaskAnswer(char answer) { m_taskAnswer = answer; }

    std::vector<Frame> Received();
    // Waits until this many frames have arrived; false on time-out.
    bool WaitReceived(size_t count, int timeoutMs);
    std::vector<std::string> Tasks();

    // Sends bytes as one connection to 127.0.0.1:port and returns what came
    // back before the peer closed (or the wait passed).
    static std::vector<uint8_t> SendRaw(int port, const std::vector<uint8_t>& bytes, int waitMs = 2000);
    // A connection to 127.0.0.1:port that sends nothing until closed (-1
    // when it cannot connect).
    static int OpenSilent(int port);
    // A well-formed frame with this command and data.
    static std::vector<uint8_t> FrameBytes(uint8_t command, const std::vector<uint8_t>& data);

private:
    void Serve();
    void ServeTask();

    int m_listen = -1, m_taskListen = -1;
    int m_port = 0, m_taskPort = 0;
    std::atomic<bool> m_running{false};
    std::atomic<uint8_t> m_ackCode{0};
    std::atomic<char> m_taskAnswer{'0'};
    std::thread m_thread, m_taskThread;
    std::mutex m_mx;
    std::condition_variable m_cv;
    std::vector<Frame> m_received;
    std::vector<std::string> m_tasks;
};

} // namespace autoappfake
