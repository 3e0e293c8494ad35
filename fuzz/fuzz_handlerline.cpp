// Handler reply lines as the reader thread hands them on: decoding, the
// frame check and the reply slot must take any bytes.
#include "common/CModBus.h"
#include "common/HexLine.h"

#include <cstddef>
#include <cstdint>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static CModBus* bus = [] {
        auto* b = new CModBus;
        b->m_dumpEn = 1;
        b->EnableLogFile(0);
        return b;
    }();
    // Every CR ends one line, as the reader splits them.
    size_t start = 0;
    for (size_t i = 0; i <= size; ++i) {
        if (i < size && data[i] != '\r') continue;
        UartPackage pack;
        pack.kind = kUartPackRecv;
        pack.bytes.assign(data + start, data + (i < size ? i + 1 : size));
        std::vector<uint8_t> frame;
        (void)HexDecodeLine(pack.bytes.data(), pack.bytes.size(), frame);
        bus->OnUartPackage(&pack);
        start = i + 1;
    }
    return 0;
}
