// A PLC on a pseudo-terminal, speaking the programming-port protocol: it
// answers ENQ with ACK, extended reads (E00) of its D registers with STX,
// data, ETX, checksum and extended writes (E10) with ACK, and NAKs a frame
// whose checksum is wrong. It answers strictly in order: whatever it sends
// for one thing it received goes out before it looks at the next. Tests
// script what it answers next: NAK, nothing, an answer with a damaged
// checksum or one cut short, its answer late, slowly, or twice, or its
// answer and then a hang-up; how it answers enquiries: slowly (each after a
// time of its own), late, twice, with NAK or not at all; and a copy of its
// last answer sent unasked. Every register write is recorded in
// order, and so is every frame handled with the answer it got. The peer
// also tells whether it is idle and whether the program has read what it
// sent (it watches the line's end), so that a test waits on these rather
// than on time.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace plcsim {

// Late: the frame is carried out (a write is written) but its answer is
// held back until the program next sends something, and then goes out in
// the same write as the answer to that, ahead of it: a PLC busy beyond the
// program's time-out, whose answer lands just after the program gave the
// frame up and cleared the line for its next request (the program sends
// nothing while it still waits for an answer).
// LateNak: as Late, and the answer is NAK (a frame is not carried out).
// Slow: the frame is carried out at once and its answer goes out a set
// time later (SetSlowAnswer), before anything the program sent since is
// handled: a PLC that answers on its own, well after the program's
// time-out.
// Twice: the answer goes out twice: in the same write unless a repeat
// delay is set, else again that long later, before anything the program
// sent since is handled; a later copy is not sent when the peer's thread,
// held up, could send it only later than a copy may come.
// HangUp: the frame is carried out and answered, and once the program has
// read the answer the PLC closes its end of the line: the program's line
// fails.
// Enquiries take Nak (answered NAK), Silence, Late and LateNak (its ACK or
// NAK held back as above) and Twice.
enum class Fault { None, Nak, Silence, BadChecksum, Short, Late, Twice, Slow, HangUp, LateNak };

// A frame the PLC handled: its command ("E00", "E10"), first register and
// register count (-1 when it could not be read), the fault it was given and
// whether it was answered NAK.
struct HandledFrame {
    std::string command;
    int reg;
    int count;
    Fault fault;
    bool refused;
};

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
    // The next `count` write frames get this answer, ahead of FailNext: a
    // write takes the next of FailNext only when none is scripted here, and
    // a read never takes these.
    void FailNextWrite(Fault fault, int count = 1);
    // Whether an enquiry (ENQ) is answered ACK; on unless set.
    void SetEnquiryAnswer(bool on);
    // Every enquiry is answered this long after it came (an answer held
    // back and due goes out at once, ahead of it); 0 unless set.
    void SetEnquiryDelay(int ms);
    // The next `count` enquiries get this answer (see Fault; None answers
    // ACK), each `delayMs` after it came when that is not 0 (else after the
    // enquiry delay).
    void FailNextEnquiry(Fault fault, int count = 1, int delayMs = 0);
    // Faults scripted and not yet used are dropped.
    void ClearFaults();
    // How long a Slow answer takes (1000 ms unless set).
    void SetSlowAnswer(int ms);
    // How long after an answer its copy follows (Fault::Twice); 0, unless
    // set, sends both in one write.
    void SetRepeatDelay(int ms);
    // Its last answer to a frame goes out again now, unasked: a copy that
    // comes when the program owes nothing. Returns once it is written.
    void SendLastAnswerAgain();
    // Called after every register written, from the peer's thread.
    void OnWrite(std::function<void(int reg, long value)> hook);

    std::vector<RegisterWrite> Writes();
    std::vector<HandledFrame> Handled();
    int Enquiries();
    int Frames();
    // Waits until a write of value to reg is recorded; false on time-out.
    bool WaitWrite(int reg, long value, int ms, size_t from = 0);
    // Waits until the PLC has handled everything that has reached it and
    // has nothing more to send of its own (a slow, late or copied answer,
    // an enquiry's delayed answer; an answer held back until the program
    // next sends something stays held); false on time-out.
    bool WaitIdle(int ms);
    // Whether something the PLC sent is still waiting on the line, not yet
    // read by the program.
    bool Unread();
    // Waits until the program has read everything the PLC sent; false on
    // time-out.
    bool WaitRead(int ms);
    // The PLC has closed its end of the line (Fault::HangUp).
    bool HungUp() const { return m_hungUp; }

private:
    void Run();
    void Handle(const std::vector<uint8_t>& frame);
    // The bytes to the program, with a held-back answer that is due ahead
    // of them; a Late frame's answer is held back instead.
    void Send(const std::vector<uint8_t>& bytes, bool hold = false);
    // The bytes to the program (see Send), twice for Fault::Twice.
    void Out(const std::vector<uint8_t>& bytes, bool hold, bool twice);
    // The answer to a frame: kept as the last one, and sent (see Out).
    void Answer(const std::vector<uint8_t>& bytes, bool hold = false, bool twice = false);
    // The frame's record, once its answer is known.
    void Record(const std::vector<uint8_t>& frame, Fault fault, bool refused);
    // The bytes on the line as they are (from any thread).
    void Write(const std::vector<uint8_t>& bytes);
    // The bytes again ms from now (Fault::Twice).
    void Repeat(const std::vector<uint8_t>& bytes, int ms);
    // Waits the slow answer's time for Fault::Slow.
    void Slow(Fault fault);

    // Closed by the peer's thread on a hang-up (-1 then).
    std::atomic<int> m_master{-1};
    std::atomic<bool> m_hungUp{false};
    // The line's end, opened before the program opens it and never read:
    // it shows what the program has not read yet.
    int m_watch = -1;
    int m_wake[2] = {-1, -1};
    std::string m_slave;
    std::thread m_thread;
    std::atomic<bool> m_running{false};
    // The peer's thread is handling what it read (answering, or waiting to).
    std::atomic<bool> m_working{false};
    std::mutex m_mx;
    std::map<int, long> m_d;
    std::vector<RegisterWrite> m_writes;
    std::vector<HandledFrame> m_handled;
    std::vector<Fault> m_faults;
    std::vector<Fault> m_writeFaults;
    int m_slowMs = 1000;
    int m_repeatMs = 0;
    std::function<void(int, long)> m_hook;
    int m_enquiries = 0;
    bool m_answerEnq = true;
    int m_enqDelayMs = 0;
    struct EnquiryFault {
        Fault fault;
        int delayMs;
    };
    std::vector<EnquiryFault> m_enqFaults;
    // The last answer to a frame (SendLastAnswerAgain).
    std::vector<uint8_t> m_lastAnswer;
    int m_frames = 0;
    // When the peer's thread last began to send (a copy is timed from it).
    std::chrono::steady_clock::time_point m_sentAt;
    // Answers held back (Late), and whether they are due: the program has
    // sent something since. Only the peer's thread touches them.
    std::vector<uint8_t> m_held;
    bool m_heldDue = false;
    // A frame was answered with Fault::HangUp: the line is closed after it.
    bool m_hangUp = false;
};

} // namespace plcsim
