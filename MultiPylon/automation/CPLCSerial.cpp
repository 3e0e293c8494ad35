/*
 * Reads module state from the PLC and writes results to it through the block calls inherited from
 * CUartPLC. Both queries fetch the count, selection and masks afresh through ReadModuleBlock, so
 * nothing is cached between calls. They take m_opLock first and m_regLock second; the two setters
 * take only the register lock, inside WriteRegisters.
 */
#include "CPLCSerial.h"

#include <mutex>

namespace {
constexpr int kRegChip = 800;
constexpr int kRegInitReady = 808;
constexpr int kRegResult = 810;
constexpr int kRegModuleCount = 826;
constexpr int kRegEnables = 830;
} // namespace

int CPLCSerial::ReadModuleBlock(int* count, uint8_t* selection, long* masks)
{
    // Keeps other register access out between the count and the masks. ReadRegisters takes the
    // same lock again, so it must be one that a thread can enter twice.
    std::lock_guard<CCriticalSection> l(m_regLock);
    long head[2] = {0, 0};
    if (ReadRegisters(kRegModuleCount, 2, head) != 0) return -1;
    int n = int(head[0] & 0xFF);
    *selection = uint8_t(head[1] & 0xFF);
    if (n == 0) return -1;
    if (n > kMaxModules) {
        PrintLog(1, "The PLC gives %d modules, only %d are used", n, kMaxModules);
        n = kMaxModules;
    }
    // The read below fills only n entries; the rest must be 0, not leftovers.
    for (int i = 0; i < kMaxModules; ++i) masks[i] = 0;
    if (ReadRegisters(kRegEnables, n, masks) != 0) return -1;
    *count = n;
    return 0;
}

int CPLCSerial::QueryModuleEn(uint8_t* buffer, int* count)
{
    std::lock_guard<CCriticalSection> l(m_opLock);
    int n = 0;
    uint8_t selection = 0;
    long masks[kMaxModules] = {};
    if (ReadModuleBlock(&n, &selection, masks) != 0) {
        PrintLog(1, "QueryModuleEn : the count of active is must more than 0");
        return -1;
    }
    *count = n;
    for (int i = 0; i < n; ++i) buffer[i] = uint8_t(masks[i] & 0xFF);
    return 0;
}

int CPLCSerial::QueryModuleReady2(int module, uint8_t* ready, uint8_t* status)
{
    std::lock_guard<CCriticalSection> l(m_opLock);
    if (m_dumpEn) PrintLog(1, "QueryModuleReady2");
    *ready = 0;
    *status = 0;
    int n = 0;
    uint8_t selection = 0;
    long masks[kMaxModules] = {};
    if (ReadModuleBlock(&n, &selection, masks) != 0) return -1;
    // Bit m stands for module m: selection 0x05 selects modules 0 and 2. An unselected module also
    // returns 0, so the caller has to look at ready.
    if (module < 0 || module >= kMaxModules || !((selection >> module) & 1)) {
        PrintLog(1, "QueryModuleReady2, siteidx = %d, is unselect", module);
        return 0;
    }
    // Held over the read and the clear, so no other register access comes between them.
    std::lock_guard<CCriticalSection> r(m_regLock);
    long value = 0;
    const long result = ReadRegisters(kRegChip + module, 1, &value);
    if (result != 0) return int(result);
    *status = uint8_t(value & 0xFF);
    if (*status == 0xFF) {
        *ready = 1;
        const long clear = 0;
        WriteRegisters(kRegChip + module, 1, &clear);
    }
    return 0;
}

int CPLCSerial::SetModuleInitReady()
{
    const long value = 255;
    WriteRegisters(kRegInitReady, 1, &value);
    return 0;
}

int CPLCSerial::SetModuleReady(int module, uint32_t passMask)
{
    // Beyond module 7 the result registers run into the PLC's own count,
    // selection and enables.
    if (module < 0 || module >= kMaxModules) {
        PrintLog(2, "SetModuleReady, siteidx = %d, is beyond the PLC's modules", module);
        return -1;
    }
    // Flag and mask go out in one block: module 3 fills D816 and D817, and module 7 ends at D825,
    // just below the count.
    const long values[2] = {1, long(passMask)};
    WriteRegisters(kRegResult + 2 * module, 2, values);
    return 0;
}
