// A chip checksum plug-in for the tests and the demo: the byte sum of the
// project's data buffer. Built twice: the full kind names its checksums and
// returns 64 bits; with CHK_OLD_STYLE it is the older kind that exports only
// DllCheckSum and returns 32 bits.
//
// Checksum types of the full kind: 1 "Byte Sum" (data buffer), 2 "Byte Sum
// With Config" (data buffer and special buffer). Another type is computed as
// type 1 and reported back as such. The block's last word comes back as the
// number of bytes summed. A special buffer whose first byte is 0xEE makes
// DllGetChecksumShow fail with 7, so the error path can be driven.
#include "common/abi/ChecksumPlugApi.h"
#include "common/abi/IDataBuffer.h"
#include "common/abi/IOutput.h"

#include <cstdio>
#include <cstring>
#include <vector>

namespace {

struct Sum {
    uint64_t value = 0;
    uint64_t bytes = 0;
};

Sum SumData(ChecksumDllPara* para, bool withConfig)
{
    Sum s;
    if (para->dataBuffer) {
        const uint64_t size = para->dataBuffer->GetSize();
        std::vector<uint8_t> chunk(64 * 1024);
        for (uint64_t addr = 0; addr < size;) {
            uint64_t want = size - addr < chunk.size() ? size - addr : chunk.size();
            uint64_t got = para->dataBuffer->Read(addr, chunk.data(), want);
            if (got == 0) break;
            for (uint64_t i = 0; i < got; ++i) s.value += chunk[i];
            s.bytes += got;
            addr += got;
        }
    }
    if (withConfig && para->spcBuff) {
        for (uint32_t i = 0; i < para->spcBuffLen; ++i) s.value += para->spcBuff[i];
        s.bytes += para->spcBuffLen;
    }
    return s;
}

} // namespace

extern "C" {

#ifndef CHK_OLD_STYLE
__attribute__((visibility("default"))) int32_t DllGetCkSumName(char* names, int32_t size)
{
    static const char kNames[] = "Byte Sum\0Byte Sum With Config";
    if (!names || size < int32_t(sizeof kNames)) return 0;
    std::memcpy(names, kNames, sizeof kNames);
    return 2;
}

__attribute__((visibility("default"))) uint64_t DllCheckSum(ChecksumDllPara* para)
{
    if (!para) return 0;
    bool withConfig = para->checksumType == 2;
    if (!withConfig) para->checksumType = 1;
    Sum s = SumData(para, withConfig);
    para->extra = s.bytes;
    if (para->output) {
        char line[128];
        std::snprintf(line, sizeof line, "ByteSum over %llu bytes", (unsigned long long)s.bytes);
        para->output->Info(line);
    }
    return s.value;
}

__attribute__((visibility("default"))) int32_t DllGetChecksumShow(ChecksumDllPara* para, char* text, int32_t size)
{
    if (!para || !text || size <= 0) return 1;
    if (para->spcBuff && para->spcBuffLen > 0 && para->spcBuff[0] == 0xEE) return 7;
    Sum s = SumData(para, para->checksumType == 2);
    int n = std::snprintf(text, size_t(size),
                          "{\"ChecksumToShow\":[{\"Name\":\"Bytes\",\"Value\":\"%llu\"},"
                          "{\"Name\":\"Sum8\",\"Value\":\"0x%02X\"}]}",
                          (unsigned long long)s.bytes, unsigned(s.value & 0xFF));
    return n > 0 && n < size ? 0 : 2;
}
#else
__attribute__((visibility("default"))) uint32_t DllCheckSum(ChecksumDllPara* para)
{
    if (!para) return 0;
    Sum s = SumData(para, false);
    para->checksumType = 1;
    para->extra = s.bytes;
    return uint32_t(s.value);
}
#endif
}
