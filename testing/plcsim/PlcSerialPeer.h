// A PLC on a pseudo-terminal, speaking the programming-port protocol: it
// answers ENQ with ACK, extended reads (E00) of its D registers with STX,
// data, ETX, checksum and extended writes (E10) with ACK, and NAKs a frame
// whose checksum is wrong. Tests script what it answers next: NAK, nothing,
// an answer with a damaged checksum or one cut short. Every register write
// is recorded in order.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace plcsim {

enum class Fault { None, Nak, Silence, BadChecksum, Short };

struct RegisterWrite {
    int reg;
    long value;
};

class PlcSerialPeer {
public:
    PlcSerialPeer() = default;
    ~PlcSerialPeer();
    PlcSerialPeer(const PlcSerialPeer&) = delete;
    PlcSerialPeer& operator=(const PlcSerialPeer&) = delete;

    bool Start();
    void Stop();
    // The device the program opens.
    const std::string& SlavePath() const { return m_slave; }

    void SetD(int reg, long value);
    long D(int reg);
    // The next `count` frames (not enquiries) get this answer.
    void FailNext(Fault fault, int count = 1);
    // Whether an enquiry (ENQ) is answered ACK; on unless set.
    void SetEnquiryAnswer(bool on);
    // Called after every register written, from the peer's thread.
    void OnWrite(std::function<void(int reg, long value)> hook);

    std::vector<RegisterWrite> Writes();
    int Enquiries();
    int Frames();
    // Waits until a write of value to reg is recorded; false on time-out.
    bool WaitWrite(int reg, long value, int ms, size_t from = 0);

private:
    void Run();
    void Handle(const std::vector<uint8_t>& frame);
    void Send(const std::vector<uint8_t>& bytes);

    int m_master = -1;
    int m_wake[2] = {-1, -1};
    std::string m_slave;
    std::thread m_thread;
    std::atomic<bool> m_running{false};
    std::mutex m_mx;
    std::map<int, long> m_d;
    std::vector<RegisterWrite> m_writes;
    std::vector<Fault> m_faults;
    std::function<void(int, long)> m_hook;
    int m_enquiries = 0;
    bool m_answerEnq = true;
    int m_frames = 0;
};

} // namespace plcsim
