#include "CModBus.h"

#include "HexLine.h"
#include "ModbusCrc16.h"

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>

using namespace handler;

struct CModBus::OpTexts {
    uint8_t fn;
    const char* name;
    const char* packageError;
    const char* errorReply;
    const char* functionCode;
    const char* retry;
    size_t minReply;   // frame bytes a success reply needs, CRC included
};

namespace {
const CModBus::OpTexts* kNone = nullptr;
}

// The texts of each operation as the handler log has always spelled them.
static const struct {
    CModBus::OpTexts moduleEn, initReady, ready, readyExt, setReady, version;
} kOps = {
    {kFnModuleEn, "QueryModuleEn", "QueryModuleEn : Uart Package Error, Errcode=%d",
     "QueryModuleEn : Sever do command failed, Errcode=0x%02X",
     "QueryModuleEn : Server function code error, FuncCode=0x%02X", "QueryModuleEn : Try again, Cnt=%d", 5},
    {kFnInitReady, "SetModuleInitReady", "SetModuleInitReady :  Uart Package Error, Errcode=%d",
     "SetModuleInitReady : Sever do command failed, Errcode=0x%02X",
     "SetModuleInitReady : Sever function code error, FuncCode=0x%02X", "SetModuleInitReady : Try again, Cnt=%d", 4},
    {kFnModuleReady, "QueryModuleReady", "QueryModuleReady : Uart Package Error, Errcode=%d",
     "QueryModuleReady : Sever do command failed, Errcode=0x%02X",
     "QueryModuleReady : Sever function code error, FuncCode=0x%02X", "QueryModuleReady : Try again, Cnt=%d", 6},
    {kFnModuleReadyExt, "QueryModuleReadyExt", "QueryModuleReadyExt : Uart Package Error, Errcode=%d",
     "QueryModuleReadyExt : Sever do command failed, Errcode=0x%02X",
     "QueryModuleReadyExt : Sever function code error, FuncCode=0x%02X", "QueryModuleReadyExt : Try again, Cnt=%d",
     7},
    {kFnSetModuleReady, "SetModuleReady", "SetModuleReady : Uart Package Error, Errcode=%d",
     "SetModuleReady : Sever do command failed, Errcode=0x%02X",
     "SetModuleReady : Sever function code error, FuncCode=0x%02X", "SetModuleReady : Try again, Cnt=%d", 5},
    {kFnVersion, "GetHandlerLinkVersion", nullptr, "GetHandlerLinkVersion : Sever do command failed, Errcode=0x%02X",
     "GetHandlerLinkVersion : Server function code error, FuncCode=0x%02X", nullptr, 6},
};

CModBus::CModBus()
{
    AddDelegate(m_recvListeners, MakeDelegate(this, &CModBus::OnUartPackage));
}

CModBus::~CModBus()
{
    // The reader calls into this object: stop it before the members go.
    Close();
}

int CModBus::Close()
{
    {
        std::lock_guard<std::mutex> l(m_slotLock);
        m_closing = true;
        m_replyEvent.Set();
    }
    CUartOpt::Close();
    // Only now may a new exchange wait again (after the next Open).
    std::lock_guard<CCriticalSection> l(m_exchangeLock);
    std::lock_guard<std::mutex> s(m_slotLock);
    m_closing = false;
    return 0;
}

uint32_t CModBus::ReplyWaitMs(size_t requestChars) const
{
    if (m_settings.timeout <= 0) return INFINITE;
    const uint64_t bitsPerChar = 1 + m_settings.dataBits + (m_settings.parity ? 1 : 0) + (m_settings.stopBits ? 2 : 1);
    const uint64_t chars = requestChars + kMaxFrame * 2 + 1;
    const uint64_t baud = m_settings.baud ? m_settings.baud : 115200;
    const uint64_t wire = (chars * bitsPerChar * 1000 + baud - 1) / baud + 20;
    return uint32_t(std::max<uint64_t>(uint64_t(m_settings.timeout), wire));
}

bool CModBus::OnUartPackage(UartPackage* pack)
{
    std::vector<uint8_t> frame;
    int status = pack->status;
    if (status == 0) {
        if (m_dumpEn) {
            std::string text(pack->bytes.begin(), pack->bytes.end());
            PrintLog(1, "Get Pack String:%s", text.c_str());
        }
        if (!HexDecodeLine(pack->bytes.data(), pack->bytes.size(), frame)) status = -10;
    }
    if (status == 0) {
        if (frame.size() > kMaxFrame) {
            PrintLog(2, "Get uart package larget than 64 Bytes");
            status = -7;
        } else if (frame.size() < 4) {
            PrintLog(2, "Get uart package shorter than 4 Bytes");
            status = -7;
        } else {
            if (m_dumpEn) {
                PrintLog(1, "Uart Get A Package");
                PrintHex(1, frame.data(), int(frame.size()), 16);
            }
            const uint16_t crc = ModbusCrc16(frame.data(), frame.size() - 2);
            const uint16_t got = uint16_t(frame[frame.size() - 2] << 8 | frame[frame.size() - 1]);
            if (crc != got) {
                PrintLog(2, "Get uart package checksum error, must be 0x%04X, but it is 0x%04X", crc, got);
                status = -7;
            }
        }
    }
    {
        std::lock_guard<std::mutex> l(m_slotLock);
        // No request waits, or its reply came already: a stray or late line.
        if (m_expectFn == 0 || m_replyReady) return true;
        // Begun before the request went out (a late reply, cut in two by the
        // request's write): an answer to an earlier one.
        if (pack->writesBefore < m_expectWrites) {
            PrintLog(2, "Uart line begun before the request was sent, dropped");
            return true;
        }
        if (status == 0) {
            const uint8_t fn = frame[1];
            if (fn != m_expectFn && fn != (m_expectFn | kErrorBit)) {
                // An answer to another request (one that timed out): not ours.
                if (m_expectOp) PrintLog(2, m_expectOp->functionCode, fn);
                return true;
            }
        }
        m_replySlot.kind = pack->kind;
        m_replySlot.status = status;
        m_replySlot.bytes = std::move(frame);
        m_replyReady = true;
    }
    // Signalled once the slot is free, so the woken request does not wait
    // for this thread to let go of it; a request that gave up meanwhile
    // leaves the signal to the next one, which waits on for its own reply.
    m_replyEvent.Set();
    return true;
}

int CModBus::SendAndWait(const OpTexts& op, const std::vector<uint8_t>& frame, std::vector<uint8_t>& reply)
{
    const std::string line = HexEncodeLine(frame.data(), frame.size());
    if (m_dumpEn) {
        std::string shown(line.begin(), line.end() - 1);
        PrintLog(1, "PackStringtoBeSend:%s", shown.c_str());
    }
    // What came before the request goes out answers an earlier one (a reply
    // after its request gave up): it is handed on and dropped while no
    // request waits, also when the reader gets to it only now. Input that
    // comes while the request is made ready came before it too: it is let
    // through first again.
    const auto guard = std::chrono::steady_clock::now() + std::chrono::milliseconds(kLastLookMs);
    for (;;) {
        while (InputPending()) {
            {
                std::lock_guard<std::mutex> l(m_slotLock);
                if (m_closing) return -9;
            }
            if (std::chrono::steady_clock::now() >= guard) {
                PrintLog(2, "Uart input never falls quiet, request not sent");
                return -9;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        {
            // A reply left over from an earlier request must not answer this one.
            std::lock_guard<std::mutex> l(m_slotLock);
            m_replyReady = false;
            m_replySlot = UartPackage();
            // The request's own write is the next one begun (requests go
            // one at a time under the exchange lock).
            m_expectWrites = WritesBegun() + 1;
            m_expectFn = op.fn;
            m_expectOp = &op;
            m_replyEvent.Reset();
            if (m_closing) {
                m_expectFn = 0;
                m_expectOp = kNone;
                return -9;
            }
        }
        // Pending first, as in the late look: input no longer pending has
        // gone through the listeners before the slot is looked at.
        const bool pending = InputPending();
        std::lock_guard<std::mutex> l(m_slotLock);
        if (!pending && !m_replyReady) break;
        m_expectFn = 0;
        m_expectOp = kNone;
    }
    auto done = [this] {
        std::lock_guard<std::mutex> l(m_slotLock);
        m_expectFn = 0;
        m_expectOp = kNone;
    };
    const int written = Write(reinterpret_cast<const uint8_t*>(line.data()), int(line.size()));
    if (written < int(line.size())) {
        done();
        return -9;
    }
    const uint32_t wait = ReplyWaitMs(line.size());
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(wait);
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
        const uint32_t ms = wait == INFINITE ? INFINITE : uint32_t(std::max<int64_t>(left.count(), 0));
        if (m_replyEvent.Wait(ms) != WAIT_OBJECT_0 && !ReplyCameInTime()) {
            done();
            PrintLog(2, "Wait Uart Response TimeOut");
            return -8;
        }
        std::lock_guard<std::mutex> l(m_slotLock);
        // A signal meant for a request that gave up before its reply came.
        if (!m_replyReady && !m_closing) continue;
        m_expectFn = 0;
        m_expectOp = kNone;
        if (!m_replyReady) return -9;
        if (m_replySlot.status != 0) return m_replySlot.status;
        reply = m_replySlot.bytes;
        return 0;
    }
}

bool CModBus::ReplyCameInTime()
{
    // This thread may run again only well after the deadline, and the
    // reader later still: a reply on the line by then came in time and is
    // waited for until the reader has handed on what had come, under a last
    // guard against a line that never falls quiet.
    const auto guard = std::chrono::steady_clock::now() + std::chrono::milliseconds(kLastLookMs);
    for (;;) {
        // Pending first: input that had come and is no longer pending has
        // gone through the listeners before the slot is looked at.
        const bool pending = InputPending();
        {
            std::lock_guard<std::mutex> l(m_slotLock);
            if (m_replyReady || m_closing) return true;
        }
        if (!pending || std::chrono::steady_clock::now() >= guard) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

int CModBus::Exchange(const OpTexts& op, const uint8_t* params, size_t count, std::vector<uint8_t>& reply,
                      int (CModBus::*accept)(const OpTexts&, const std::vector<uint8_t>&, void*), void* out,
                      int attempts)
{
    std::vector<uint8_t> frame{kAddress, op.fn};
    frame.reserve(count + 4);
    for (size_t i = 0; i < count; ++i) frame.push_back(params[i]);
    const uint16_t crc = ModbusCrc16(frame.data(), frame.size());
    frame.push_back(uint8_t(crc >> 8));
    frame.push_back(uint8_t(crc & 0xFF));

    for (int attempt = 0;; ++attempt) {
        int result;
        {
            std::lock_guard<CCriticalSection> l(m_exchangeLock);
            result = SendAndWait(op, frame, reply);
            if (result == 0 || result == -8 || result == -9) {
                // written, timed out or refused: no package error to log
            } else if (op.packageError) {
                PrintLog(2, op.packageError, result);
            }
            if (result == 0) {
                const uint8_t fn = reply[1];
                if (fn == (op.fn | kErrorBit)) {
                    PrintLog(2, op.errorReply, reply.size() >= 5 ? reply[2] : 0);
                    result = -11;
                } else if (reply.size() < op.minReply) {
                    if (op.packageError) PrintLog(2, op.packageError, -7);
                    result = -7;
                } else {
                    result = (this->*accept)(op, reply, out);
                }
            }
        }
        if (result == 0 || attempt >= attempts) return result;
        PrintLog(1, op.retry, attempt + 1);
        if (m_settings.retryWait > 0) std::this_thread::sleep_for(std::chrono::milliseconds(m_settings.retryWait));
    }
}

namespace {
struct BufferOut {
    uint8_t* buffer;
    int* size;
};
struct ReadyOut {
    uint8_t module;
    uint8_t* ready;
    uint8_t* status;
};
} // namespace

int CModBus::AcceptModuleEn(const OpTexts&, const std::vector<uint8_t>& r, void* out)
{
    auto* o = static_cast<BufferOut*>(out);
    const int n = r[2];
    if (r.size() < size_t(n) + 5) {
        PrintLog(2, kOps.moduleEn.packageError, -7);
        return -7;
    }
    if (n > *o->size) {
        PrintLog(2, "QueryModuleEn : Need more buffer, Size=%d", n);
        return -1;
    }
    for (int i = 0; i < n; ++i) o->buffer[i] = r[3 + size_t(i)];
    *o->size = n;
    return 0;
}

int CModBus::AcceptReady(const OpTexts&, const std::vector<uint8_t>& r, void* out)
{
    auto* o = static_cast<ReadyOut*>(out);
    if (r[2] != o->module) {
        PrintLog(2, "QueryModuleReady : Sever do command failed, Query module[0x%02X] but return 0x%02X ", o->module,
                 r[2]);
        return -11;
    }
    *o->ready = r[3];
    return 0;
}

int CModBus::AcceptReadyExt(const OpTexts& op, const std::vector<uint8_t>& r, void* out)
{
    const int result = AcceptReady(op, r, out);
    if (result == 0) *static_cast<ReadyOut*>(out)->status = r[4];
    return result;
}

int CModBus::AcceptSetReady(const OpTexts&, const std::vector<uint8_t>& r, void* out)
{
    auto* o = static_cast<ReadyOut*>(out);
    if (r[2] != o->module) {
        PrintLog(2, "SetModuleReady : Sever do command failed, Query module[0x%02X] but return 0x%02X ", o->module,
                 r[2]);
        return -11;
    }
    return 0;
}

int CModBus::AcceptNone(const OpTexts&, const std::vector<uint8_t>&, void*) { return 0; }

int CModBus::QueryModuleEn(uint8_t* buffer, int* size)
{
    if (!buffer || !size) return -1;
    BufferOut out{buffer, size};
    std::vector<uint8_t> reply;
    return Exchange(kOps.moduleEn, nullptr, 0, reply, &CModBus::AcceptModuleEn, &out, m_settings.retries);
}

int CModBus::SetModuleInitReady()
{
    std::vector<uint8_t> reply;
    return Exchange(kOps.initReady, nullptr, 0, reply, &CModBus::AcceptNone, nullptr, m_settings.retries);
}

int CModBus::QueryModuleReady(uint8_t module, uint8_t* ready)
{
    uint8_t ignored = 0;
    ReadyOut out{module, ready, &ignored};
    std::vector<uint8_t> reply;
    return Exchange(kOps.ready, &module, 1, reply, &CModBus::AcceptReady, &out, m_settings.retries);
}

int CModBus::QueryModuleReadyExt(uint8_t module, uint8_t* ready, uint8_t* chipStatus)
{
    ReadyOut out{module, ready, chipStatus};
    std::vector<uint8_t> reply;
    return Exchange(kOps.readyExt, &module, 1, reply, &CModBus::AcceptReadyExt, &out, m_settings.retries);
}

int CModBus::SetModuleReady(uint8_t module, uint8_t value)
{
    const uint8_t params[2] = {module, value};
    ReadyOut out{module, nullptr, nullptr};
    std::vector<uint8_t> reply;
    return Exchange(kOps.setReady, params, 2, reply, &CModBus::AcceptSetReady, &out, m_settings.retries);
}

int CModBus::GetHandlerLinkVersion(uint8_t version[2])
{
    const OpTexts& op = kOps.version;
    std::vector<uint8_t> frame{kAddress, op.fn};
    const uint16_t crc = ModbusCrc16(frame.data(), frame.size());
    frame.push_back(uint8_t(crc >> 8));
    frame.push_back(uint8_t(crc & 0xFF));
    std::lock_guard<CCriticalSection> l(m_exchangeLock);
    std::vector<uint8_t> reply;
    const int r = SendAndWait(op, frame, reply);
    if (r == -9) return -9;
    if (r != 0) {
        PrintLog(1, "Not Support HandlerLink Version, Set Version As V1.0");
        version[1] = 1;
        version[0] = 0;
        return 0;
    }
    const uint8_t fn = reply[1];
    if (fn == (op.fn | kErrorBit)) {
        PrintLog(2, op.errorReply, reply.size() >= 5 ? reply[2] : 0);
        return -11;
    }
    if (reply.size() < op.minReply) {
        PrintLog(1, "Not Support HandlerLink Version, Set Version As V1.0");
        version[1] = 1;
        version[0] = 0;
        return 0;
    }
    version[1] = reply[2];
    version[0] = reply[3];
    return 0;
}
