/*
 * Clears the factory-mode record and checks an entered password by hashing it and comparing all 32
 * bytes with the stored digest.
 */
#include "CFactoryMode.h"

#include "common/Checksum.h"
#include "ProjFileFormat.h"

#include <cstring>

CFactoryMode::~CFactoryMode() = default;

void CFactoryMode::Reset()
{
    modeMask = 0;
    std::memset(passwordDigest, 0, sizeof passwordDigest);
    configured = 0;
    protect = 0;
}

bool CFactoryMode::CheckPassword(const CString& entered, const CFactoryMode& mode)
{
    // Only a six-character text has a digest; anything else never matches.
    if (entered.GetLength() != int(projfmt::kPasswordLength)) return false;
    uint8_t digest[32];
    // PasswordDigest is given no length, so the check above is what guarantees it kPasswordLength
    // characters.
    PasswordDigest(entered.GetString(), digest);
    return std::memcmp(digest, mode.passwordDigest, sizeof digest) == 0;
}
