// The project's chip options. This holds what the project object itself
// reads (project checksum, flag word, adapter enable mask); the operation
// options and sequences, their payload and dialogs join it with the
// chip-options work.
#pragma once

#include "CLogMsg.h"
#include "OperationEntry.h"

#include <cstdint>

class CSerial;

class CChipOption : public CLogMsg {
public:
    CChipOption() = default;
    ~CChipOption() override = default;

    void Reset()
    {
        m_checksum = 0;
        m_flags = 0;
        m_adapterEnMask = 0;
        m_ops.clear();
    }

    // The OPTION payload and its checksum line join with the chip-options work.
    int UnSerial(CSerial&) { return 1; }
    int Serial(CSerial&) const { return 1; }
    int InitFromChip(const class HostLinkSetting&, const struct ChipRecord&) { return 0; }
    int LogBufferChecksum(CLogMsg&) { return 1; }

    uint64_t m_checksum = 0;       // the project checksum
    uint32_t m_flags = 0;          // option flag word
    uint32_t m_adapterEnMask = 0;  // enabled adapters, one bit each
    OperationList m_ops;
};
