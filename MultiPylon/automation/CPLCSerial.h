// The PLC's data registers as the PLC link uses them: per handler module m
// (0..7) the chip state in D800+m, the programmers' ready flag in D808, the
// module's result in D810+2m (1 = written) and D811+2m (pass mask), the
// module count in D826, the module selection in D827 and the socket enables
// in D830+m. Only the low byte of a register carries its value.
#pragma once

#include "CUartPLC.h"

#include <cstdint>

class CPLCSerial : public CUartPLC {
public:
    // The program drives at most this many modules.
    static constexpr int kMaxModules = 8;

    using CUartPLC::CUartPLC;

    // The enable masks of the PLC's modules into buffer (at least
    // kMaxModules bytes) and their count: 0, or -1 when the PLC gives no
    // module.
    int QueryModuleEn(uint8_t* buffer, int* count);
    // ready 1 when the module's chips are in place (D800+m is 0xFF, which is
    // then cleared), status the register's low byte; a module not selected
    // is not read. 0, -1 when the PLC gives no module, or the control's
    // read failure.
    int QueryModuleReady2(int module, uint8_t* ready, uint8_t* status);
    // 255 into D808. Always 0.
    int SetModuleInitReady();
    // 1 and the pass mask into D810+2m and D811+2m: 0, or -1 for a module
    // beyond kMaxModules (nothing written).
    int SetModuleReady(int module, uint32_t passMask);

    // Held by the link around its register operations, and by the queries.
    CCriticalSection& OpLock() { return m_opLock; }

private:
    // The module count (cut to kMaxModules), the selection byte and the
    // count's enable masks: 0, or -1 when the count is 0 or unreadable.
    int ReadModuleBlock(int* count, uint8_t* selection, long* masks);

    CCriticalSection m_opLock;
};
