// The factory-mode record of a project: while its protection is on only the
// operations in its mask may run, and switching it off needs the
// factory-mode password.
#pragma once

#include "common/CLogMsg.h"

#include <cstdint>

class CFactoryMode : public CLogMsg {
public:
    static constexpr uint32_t kNoFixedOperation = 0xFFFFFFFFu;

    CFactoryMode() = default;
    ~CFactoryMode() override;

    void Reset();
    // true when the entered text is exactly the six-character password whose
    // digest the record holds.
    static bool CheckPassword(const CString& entered, const CFactoryMode& mode);

    uint32_t modeMask = 0;        // 0x02 Program, 0x20 Verify, 0x80 Blank, 0x40 Erase, 0x100 Secure
    uint8_t passwordDigest[32] = {};
    uint32_t configured = 0;      // the project carries a FACTORYMODE tag
    uint32_t protect = 0;         // protection on
};
