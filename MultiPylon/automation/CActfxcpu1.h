// The program's PLC communication control: it speaks the PLC's
// programming-port protocol (frames of PlcFrame) on a serial line itself.
// Port n is the line the port table names for COM<n> (as for every serial
// link of the program); the line runs 7 data bits, even parity, 1 stop bit
// at the baud rate given (9600 unless set). Open checks that the PLC answers
// (ENQ, ACK); block reads and writes of "D" registers are split into frames
// the PLC takes. Every failure has its own result code and log line.
//
// The PLC answers strictly in order, but it may answer late (after the
// request was given up), slowly, twice, or not at all, and answers carry no
// mark of what they answer. PlcOwedAnswers keeps what the PLC still owes
// and every way in which what came can have answered it; a request's result
// is its own answer, and no answer is ever taken for another request's:
// - a request is sent only when nothing else is owed: it owes the first
//   answer that comes. A copy of an answer comes within 100 ms after it
//   (longer in sanitizer builds); while a copy that could pass for the
//   request's answer may still come, the request waits;
// - every answer is confirmed by an enquiry, whose answer (ACK or NAK) comes
//   after everything the PLC sent for the request; what comes in between is
//   a copy and discarded (logged);
// - a request given up leaves its answer owed, and the enquiry after it
//   too, and either may still come however late. Before the next request
//   the line is settled with an enquiry: once it has answered in every way,
//   what was owed before it has come or never will. When what came could be
//   the enquiry's answer or an earlier one's (ACKs alike), silence proves
//   nothing: a read of a size nothing owed asks for is sent, whose data
//   frame can be no other answer, and once it has come the line is in step
//   (a NAK or a damaged frame in its place proves nothing).
//   A request is never sent on a line not known to be in step: it fails
//   unsent (kPlcNoAnswer), and the next one settles the line again.
// A wait ends at its deadline only after a last look at what has arrived:
// a reply that came in time counts even when this thread ran again only
// well after the deadline (a busy machine).
#pragma once

#include "PlcFrame.h"
#include "PlcOwedAnswers.h"
#include "common/CLogMsg.h"
#include "common/platform/SerialPort.h"
#include "common/platform/TimeUtil.h"
#include "devlink/IPlcControl.h"

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

class CActfxcpu1 : public IPlcControl {
public:
    CActfxcpu1();
    ~CActfxcpu1() override;
    CActfxcpu1(const CActfxcpu1&) = delete;
    CActfxcpu1& operator=(const CActfxcpu1&) = delete;

    void SetActPortNumber(long port) override;
    void SetActBaudRate(long baud) override;
    void SetActTimeOut(long timeoutMs) override;
    // The line's time in milliseconds, GetTickCount64 unless set: every
    // deadline, and when each reply came (a copy's window is timed from
    // it).
    using Clock = std::function<uint64_t()>;
    void SetClock(Clock clock);
    // Releases the line; 0.
    long Close() override;
    long Open() override;
    long ReadDeviceBlock(const CString& device, long count, long* values) override;
    long WriteDeviceBlock(const CString& device, long count, const long* values) override;

    long PortNumber() const { return m_portNumber; }
    long BaudRate() const { return m_baud; }
    long TimeOut() const { return m_timeout; }
    // The device path of the line last opened (or tried).
    std::string Device() const;
    bool IsOpen() const;

private:
    using Owes = PlcOwedAnswers::Owes;
    using Reply = PlcOwedAnswers::Reply;
    // Bytes thrown away, for one log line.
    struct Discarded {
        size_t count = 0;
        std::vector<uint8_t> shown;
        void Add(const std::vector<uint8_t>& bytes);
    };

    // Sends one request (a read of `expect` data bytes or a write) and waits
    // for its answer and the enquiry that confirms it: a read's data bytes
    // into data, or the write's ACK. 0 or a code.
    long Exchange(const PlcFrame::DeviceKind& device, int first, const std::vector<uint8_t>& request, Owes kind,
                  uint32_t expect, std::vector<uint8_t>* data, const CString& what);
    // Writes what is sent on the line and counts its answer owed; false,
    // logged as "The <which> Was Not Written", when the line did not take it
    // whole (part of it may have gone out and be answered).
    bool Send(const std::vector<uint8_t>& bytes, Owes kind, uint32_t expect, const char* which, const CString& what);
    // Brings the line back to a known state after failed requests: ENQ, and
    // when what comes leaves it open whose answer is whose, a read of
    // registers from `first` that nothing owed can be taken for; whatever
    // comes until they have answered is discarded (logged with what came
    // before). 0, or the code with which the request `what` is given up
    // unsent (what is owed stays owed).
    long Settle(const PlcFrame::DeviceKind& device, int first, const CString& what, Discarded* before);
    // Takes what comes, into `came`, until the newest thing sent has
    // answered in every way, or the PLC has stayed silent a time-out after
    // the last reply, two time-outs at most.
    void Await(std::vector<std::pair<long, Reply>>* came);
    // Waits while a copy may still come that `kind` could take for its
    // answer; what comes meanwhile is discarded.
    void WaitOutCopies(Owes kind, uint32_t expect, Discarded* discarded);
    // Everything waiting on the line, taken as replies (it answers nothing
    // sent next).
    void TakeWaiting(Discarded* discarded);
    // The next reply, given to the owed answers, waiting for it until the
    // deadline; false when none came by then. *number is its number there.
    bool Receive(uint64_t deadline, Reply* reply, long* number);
    // The next whole reply, waiting for it until the deadline; false when
    // none came by then (a frame begun stays pending). Once the deadline
    // has passed, the bytes that have arrived are taken, without waiting,
    // before the wait is given up.
    bool NextReply(uint64_t deadline, Reply* reply);
    // Takes the bytes that have arrived, without waiting, up to `most`:
    // how many, or a negative count when the line failed.
    int ReadArrived(size_t most);
    // The first whole reply of the bytes received; false when they do not
    // hold one yet.
    bool TakeReply(Reply* reply);
    // Nothing is owed any more: what never came is logged.
    void CloseOwed(const CString& what);
    void LogDiscarded(const Discarded& discarded, const char* where, const CString& what);
    int TimeoutMs() const { return m_timeout > 0 ? int(m_timeout) : 10000; }
    uint64_t Now() const { return m_clock(); }

    mutable std::mutex m_mx;
    CSerialPort m_line;
    CLogMsg m_log;
    std::string m_device;
    long m_portNumber = 0;
    long m_baud = 9600;
    long m_timeout = 10000;
    Clock m_clock = GetTickCount64;
    // What the PLC still owes, and the copies that may still come.
    PlcOwedAnswers m_owed;
    // Bytes received that make no whole reply yet.
    std::vector<uint8_t> m_pending;
};
