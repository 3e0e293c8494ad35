// What a firmware file and a programmer's environment answer may hold: the
// first input byte picks the road. Even: the rest is the start of a firmware
// file for the header reader. Odd: the rest is the data of an environment
// read answer.
#include "devlink/CUbootEnv.h"
#include "devlink/FirmwareHeader.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1) return 0;
    const uint8_t* p = data + 1;
    const size_t n = size - 1;
    if ((data[0] & 1) == 0) {
        FirmwareHeader header;
        if (ParseFirmwareHeader(p, n, header) == 0 && header.model.GetLength() > 14) __builtin_trap();
        return 0;
    }
    CUbootEnv env(nullptr);
    CUbootEnv::OnEnvNameReply(nullptr, &env, TAG_ENV_READ, uint32_t(n), n ? p : nullptr);
    return 0;
}
