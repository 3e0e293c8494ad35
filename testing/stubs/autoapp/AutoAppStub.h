// A stand-in for the automation application on the workstation: it listens
// for the program's "SA" frames (default 127.0.0.1:64100) and answers each
// with a scripted acknowledgement, takes the task text on its task endpoint
// and answers with a scripted byte, sends its own commands (0xE4, 0xE6,
// 0xE8) to the program's listener (default 64101), and records everything.
// Frames are built and checked here from the wire format, independently of
// the program's own frame code.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace autoapp {

using Bytes = std::vector<uint8_t>;

// 'S' 'A' command length data sum.
Bytes MakeFrame(uint8_t command, const Bytes& data);

struct Frame {
    uint8_t command = 0;
    Bytes data;
    bool sumOk = false;
    Bytes raw;
    std::chrono::steady_clock::time_point at;
};

// What the stub does with one received frame.
struct Ack {
    enum Kind { Code, TwoBytes, BadFrame, Silence, CloseOnly };
    Kind kind = Code;
    uint8_t code = 0;
    static Ack WithCode(uint8_t c) { return Ack{Code, c}; }
};

class AutoAppStub {
public:
    static constexpr int kAppPort = 64100;
    static constexpr int kProgramPort = 64101;

    AutoAppStub() = default;
    ~AutoAppStub() { Stop(); }
    AutoAppStub(const AutoAppStub&) = delete;
    AutoAppStub& operator=(const AutoAppStub&) = delete;

    // Listens on 127.0.0.1 at appPort and taskPort (0: a free port each).
    bool Start(int appPort = kAppPort, int taskPort = 0, std::string* error = nullptr);
    void Stop();
    int AppPort() const { return m_appPort; }
    int TaskPort() const { return m_taskPort; }

    // Acks used in order, one per received frame; afterwards the default.
    void ScriptAcks(const std::vector<Ack>& acks);
    void SetDefaultAck(const Ack& ack);
    // The byte answered to a task text; none (-1): the connection is closed
    // without an answer.
    void SetTaskReply(int byte);

    std::vector<Frame> Frames() const;
    std::vector<Frame> Frames(uint8_t command) const;
    std::vector<std::string> Tasks() const;
    // Waits until n frames of the command (or n task texts, command 0) are in.
    bool WaitFrames(uint8_t command, size_t n, int ms = 10000) const;
    bool WaitTasks(size_t n, int ms = 10000) const;
    // Waits until n frames of any command are in.
    bool WaitAnyFrames(size_t n, int ms = 10000) const;
    void Clear();

    // One connection to the program's listener: the bytes sent, then
    // everything answered until the program closes (waitMs at most).
    static Bytes SendRaw(const Bytes& bytes, int programPort = kProgramPort, int waitMs = 5000);
    static Bytes Send(uint8_t command, const Bytes& data, int programPort = kProgramPort)
    {
        return SendRaw(MakeFrame(command, data), programPort);
    }
    // A connection to the program's listener that sends nothing until the
    // caller closes it (-1 when it cannot connect).
    static int OpenSilent(int programPort);

private:
    void AppLoop();
    void TaskLoop();
    void Serve(int fd);
    void ServeTask(int fd);
    Ack NextAck();

    int m_appFd = -1;
    int m_taskFd = -1;
    int m_appPort = 0;
    int m_taskPort = 0;
    std::atomic<bool> m_stop{false};
    std::thread m_appThread;
    std::thread m_taskThread;

    mutable std::mutex m_lock;
    mutable std::condition_variable m_cv;
    std::deque<Ack> m_script;
    Ack m_default;
    int m_taskReply = '0';
    std::vector<Frame> m_frames;
    std::vector<std::string> m_tasks;
};

} // namespace autoapp
