// A stand-in for the signing library thirdparty/RSASign.so: echoes the
// input into the output (as much as fits). An input that starts with
// "FAIL" fails with the code in its fifth byte (signed), so a test or the
// simulated programmer chooses the failure through the data it sends.
#include "common/abi/RSASignApi.h"

#include <cstring>

#define EXPORT extern "C" __attribute__((visibility("default")))

EXPORT int QJ_GetRSAData(const unsigned char* input, unsigned char* output, unsigned int inputLength,
                         unsigned int outputSize)
{
    if (inputLength >= 5 && input && std::memcmp(input, "FAIL", 4) == 0) return static_cast<signed char>(input[4]);
    if (outputSize && !output) return -1;
    const unsigned int n = inputLength < outputSize ? inputLength : outputSize;
    if (n) std::memcpy(output, input, n);
    return 0;
}
