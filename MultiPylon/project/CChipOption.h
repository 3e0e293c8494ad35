// The project's chip options. This holds what the project object itself
// reads (project checksum, flag word, adapter enable mask); the operation
// options and sequences, their payload and dialogs join it with the
// chip-options work.
#pragma once

#include "CLogMsg.h"
#include "CSerial.h"

#include <cstdint>

class CChipOption : public CLogMsg {
public:
    CChipOption() = default;
    ~CChipOption() override = default;

    void Reset()
    {
        m_checksum = 0;
        m_flags = 0;
        m_adapterEnMask = 0;
    }

    // The option record sent to the programmer (command 14): empties the
    // stream and writes the record; 1.
    int Serial(CSerial& out) const { return Serial(out, m_adapterEnMask); }
    // The same record with another adapter-enable mask in it.
    int Serial(CSerial& out, uint32_t adapterMask) const
    {
        out.Clear();
        out << m_flags << m_checksum << adapterMask;
        return 1;
    }

    uint64_t m_checksum = 0;       // the project checksum
    uint32_t m_flags = 0;          // option flag word
    uint32_t m_adapterEnMask = 0;  // enabled adapters, one bit each
};
