// The program's PLC communication control: it speaks the PLC's
// programming-port protocol (frames of PlcFrame) on a serial line itself.
// Port n is the line the port table names for COM<n> (as for every serial
// link of the program); the line runs 7 data bits, even parity, 1 stop bit
// at the baud rate given (9600 unless set). Open checks that the PLC answers
// (ENQ, ACK); block reads and writes of "D" registers are split into frames
// the PLC takes. Every failure has its own result code and log line.
//
// The PLC answers strictly in order, but it may answer late (after the
// request was given up), slowly, or twice. No answer is ever taken for
// another request's:
// - every answer is confirmed by an enquiry: the ACK to it comes after
//   everything the PLC sent for the request, so a repeated answer is seen
//   before that ACK and discarded (logged);
// - a copy of a write's ACK is alike the enquiry's ACK and is taken for it;
//   the enquiry's own answer then comes when none is owed: before the next
//   request, or ahead of that request's answer. Either way it is discarded
//   (logged): a read is never answered ACK and takes a frame over a NAK or
//   noise ahead of it, a write takes a NAK or noise over an ACK ahead of
//   it. A NAK (the enquiry's) ahead of a write's ACK looks just like the
//   write's own NAK followed by its enquiry's ACK, so a write answered NAK
//   is confirmed by reading back its first register instead: the read's
//   answer is a frame, and an ACK ahead of it is the write's own answer;
// - a request given up leaves its answer owed; before the next request the
//   line is settled with an enquiry, and only the ACK that pays every owed
//   answer and the enquiry's own settles it. What the PLC has not sent a
//   whole time-out after the enquiry, when the last thing it sent is an
//   ACK, is taken as lost: that ACK is the enquiry's.
#pragma once

#include "common/CLogMsg.h"
#include "common/platform/SerialPort.h"
#include "devlink/IPlcControl.h"

#include <cstdint>
#include <mutex>
#include <string>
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
    // One answer as the PLC sends it: ACK, NAK, a frame (STX to ETX and two
    // digits, or as much of one as came before a control byte cut it off),
    // or a run of bytes that are none of these.
    struct Reply {
        enum Kind { Ack, Nak, Frame, Noise } kind = Noise;
        std::vector<uint8_t> bytes;
    };
    // Bytes thrown away, for one log line.
    struct Discarded {
        size_t count = 0;
        std::vector<uint8_t> shown;
        void Add(const std::vector<uint8_t>& bytes);
    };

    // Sends one request and waits for its answer and the ACK to the enquiry
    // that confirms it: a read's data bytes (expect of them) into data, or
    // the write's ACK. 0 or a code.
    // A write passes readBack, the read of its first register that confirms
    // a NAK.
    long Exchange(const std::vector<uint8_t>& request, bool read, uint32_t expect, std::vector<uint8_t>* data,
                  const CString& what, const std::vector<uint8_t>* readBack = nullptr);
    // The enquiry after the answer: 0 on its ACK; what came before that ACK
    // other than the answer is discarded. A write's ACK followed by a NAK or
    // noise, or a read's NAK or noise followed by a frame, was an earlier
    // enquiry's: the answer is replaced.
    long Confirm(const CString& what, bool read, Reply* answer, Discarded* before, Discarded* after);
    // Sends what confirms a request's answer (an enquiry, a read-back);
    // false, logged as "The <which> Was Not Written", when the line did not
    // take it whole.
    bool SendAfterAnswer(const uint8_t* bytes, size_t size, const char* which, const CString& what);
    // Confirms a write's NAK with the read readBack: 0 once the read's
    // answer and its enquiry's ACK came; an ACK ahead of that answer was the
    // write's own and replaces the NAK (an earlier enquiry's).
    long ConfirmRefusal(const CString& what, const std::vector<uint8_t>& readBack, Reply* answer,
                        Discarded* before, Discarded* after);
    // Brings the line back to a known state after failed requests: ENQ, and
    // the answers owed and the enquiry's ACK are waited for and discarded
    // (logged). One time-out bounds it. 0, or the code with which the
    // request `what` is given up unsent (the answers stay owed).
    long Settle(const CString& what);
    // Whatever waits on the settled line before a request answers nothing:
    // taken and logged.
    void DiscardWaiting(const CString& what);
    // The next whole answer, waiting for it until the deadline; false when
    // none came by then (a frame begun stays pending).
    bool NextReply(uint64_t deadline, Reply* reply);
    // The first whole answer of the bytes received; false when they do not
    // hold one yet.
    bool TakeReply(Reply* reply);
    void LogDiscarded(const Discarded& discarded, const char* where, const CString& what);
    int TimeoutMs() const { return m_timeout > 0 ? int(m_timeout) : 10000; }

    mutable std::mutex m_mx;
    CSerialPort m_line;
    CLogMsg m_log;
    std::string m_device;
    long m_portNumber = 0;
    long m_baud = 9600;
    long m_timeout = 10000;
    // Answers the PLC may still send for requests and enquiries given up on:
    // the line is settled before the next request.
    int m_owed = 0;
    // Bytes received that make no whole answer yet.
    std::vector<uint8_t> m_pending;
};
