// The driver extension data of a project: its extension JSON text (UID
// support and settings, security solution) and, during creation, the
// host-link settings and chip record it was bound to. The driver feature
// file and the JSON builder join with the driver-features work.
#pragma once

#include "ChipRecord.h"
#include "HostLinkSetting.h"

#include <cstdint>

struct UidSetting {
    uint32_t UIDEn = 0;
    uint32_t UIDMODE = 1;
    uint32_t ENDTYPE = 1;
    uint32_t SwapUnits = 0;
};

class CDrvExtData {
public:
    // Keeps the pointer (not owned) and a copy of the chip record.
    void Bind(const HostLinkSetting* setting, ChipRecord chip)
    {
        m_setting = setting;
        m_chip = std::move(chip);
    }
    // 1 when the extension JSON parses and its UIDSupport is 1, else 0.
    int IsUIDSupported() const;
    // 1 with the setting filled from the extension JSON, 0 (setting left)
    // when UID is not supported or a member is missing.
    int GetUIDSetting(UidSetting& setting) const;
    void Reset()
    {
        m_extJson.Empty();
        m_setting = nullptr;
        m_chip.Reset();
    }

    CString m_extJson;
    const HostLinkSetting* m_setting = nullptr;
    ChipRecord m_chip;
};
