// The base of every rule generator: keeps the configuration text and the
// last error text, and offers the default value rule (the chip must carry a
// UID of at most 8 characters).
#pragma once

#include "common/platform/CString.h"

#include <cstdint>

class CSNGenBase {
public:
    virtual ~CSNGenBase() = default;

    // Clears the error text and keeps the configuration text; 0.
    virtual int SetCfg(const char* cfg);
    virtual int Reserved() { return 0; }
    // 0 value written to out, -1 failure with the error text set.
    virtual int GetSNValue(uintptr_t wordA, uintptr_t wordB, const char* info, uintptr_t valueSize,
                           uint8_t* out, int size);

    const CString& ErrMsg() const { return m_errMsg; }
    const CString& Cfg() const { return m_cfg; }

protected:
    // Sets the error text; -1 to be returned by the caller.
    int Fail(const char* fmt, ...) __attribute__((format(printf, 2, 3)));

    CString m_errMsg;
    CString m_cfg;
};
