// The handler protocol over a CUartOpt: each operation sends one request
// frame (address 0x01, function code, parameters, CRC-16/MODBUS) as a hex
// line and waits for the reply the reader thread delivers; a failed
// exchange is repeated the configured number of times.
#pragma once

#include "CUartOpt.h"

#include <cstdint>
#include <mutex>

namespace handler {
constexpr uint8_t kAddress = 0x01;
constexpr uint8_t kFnVersion = 0x63;
constexpr uint8_t kFnModuleEn = 0x64;
constexpr uint8_t kFnModuleReady = 0x65;
constexpr uint8_t kFnSetModuleReady = 0x66;
constexpr uint8_t kFnInitReady = 0x67;
constexpr uint8_t kFnModuleReadyExt = 0x68;
constexpr uint8_t kErrorBit = 0x80;
constexpr size_t kMaxFrame = 64;
} // namespace handler

class CModBus : public CUartOpt {
public:
    // How long input that has come may take to go through the reader: a
    // wait that ran out goes on this long for a reply that was already on
    // its way at its deadline, and a request waits this long for what came
    // before it to be handed on (a line that never falls quiet).
    static constexpr int kLastLookMs = 5000;

    CModBus();
    ~CModBus() override;

    // n enable bytes into buffer; size: capacity in, n out.
    int QueryModuleEn(uint8_t* buffer, int* size);
    int SetModuleInitReady();
    // version[0] minor, version[1] major.
    int GetHandlerLinkVersion(uint8_t version[2]);
    int QueryModuleReady(uint8_t module, uint8_t* ready);
    int QueryModuleReadyExt(uint8_t module, uint8_t* ready, uint8_t* chipStatus);
    int SetModuleReady(uint8_t module, uint8_t value);

    // How long a request of this many line characters waits for its reply:
    // the configured timeout, but never less than the wire time of the
    // request and a full reply plus 20 ms; 0 (without limit) stays 0.
    uint32_t ReplyWaitMs(size_t requestChars) const;

    // Ends a waiting exchange (-9) and closes the port.
    int Close() override;

    // The reader's received-line listener.
    bool OnUartPackage(UartPackage* pack);

    // The log texts and reply size of one operation.
    struct OpTexts;

private:
    // One request with its retries; on 0 reply holds the decoded frame.
    int Exchange(const OpTexts& op, const uint8_t* params, size_t count, std::vector<uint8_t>& reply,
                 int (CModBus::*accept)(const OpTexts&, const std::vector<uint8_t>&, void*), void* out, int attempts);
    // One attempt: let what came before through, write, wait, take the
    // reply. 0 with the frame, or the attempt's result.
    int SendAndWait(const OpTexts& op, const std::vector<uint8_t>& frame, std::vector<uint8_t>& reply);
    // At the deadline of a wait: true once the reply slot is filled (or the
    // port closes) by input that had come when the wait ran out, false when
    // nothing that had come is still on its way to the slot.
    bool ReplyCameInTime();

    int AcceptModuleEn(const OpTexts& op, const std::vector<uint8_t>& r, void* out);
    int AcceptReady(const OpTexts& op, const std::vector<uint8_t>& r, void* out);
    int AcceptReadyExt(const OpTexts& op, const std::vector<uint8_t>& r, void* out);
    int AcceptSetReady(const OpTexts& op, const std::vector<uint8_t>& r, void* out);
    int AcceptNone(const OpTexts& op, const std::vector<uint8_t>& r, void* out);

    CCriticalSection m_exchangeLock;
    // The reply slot and what it waits for, under m_slotLock.
    std::mutex m_slotLock;
    UartPackage m_replySlot;
    bool m_replyReady = false;
    bool m_closing = false;          // a waiting exchange ends
    uint8_t m_expectFn = 0;          // 0: no request outstanding, lines are dropped
    uint64_t m_expectWrites = 0;     // the request's write: a line begun before it is not its reply
    const OpTexts* m_expectOp = nullptr;
    CEvent m_replyEvent{false, false};
};
