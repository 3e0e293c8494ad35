// The serial-number settings a project carries (SNCFG tag): the mode word
// (0 none, 1 and 2 the settings of their own, 3 SNC mode) and the mode's
// fields, which the serial-number work interprets.
#pragma once

#include "common/CLogMsg.h"
#include "common/CSerial.h"

#include <cstdint>

class CSerial;

class CChipSN : public CLogMsg {
public:
    CChipSN() = default;
    ~CChipSN() override = default;

    // Reads the payload: fewer than 4 bytes leave everything as it is; the
    // mode's fields follow the mode word. 0; a short payload throws the
    // stream's exception.
    int SerialIn(CSerial& in);
    void Reset() { *this = CChipSN(); }

    // The setting as the programmer takes it (command 24), its mode first;
    // 1 on success. Only the mode word goes down: no mode carries fields of
    // its own in this build.
    int Serial(CSerial& out) const
    {
        out << m_mode;
        return 1;
    }

    uint32_t m_mode = 0;
    // Mode 1.
    uint64_t m_start = 0;
    uint32_t m_words[4] = {};
    CString m_text;
    uint32_t m_last = 0;
    // Mode 2.
    CString m_text1;
    CString m_text2;
};
