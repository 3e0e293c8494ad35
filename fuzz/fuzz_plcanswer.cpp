// Bytes from a PLC's programming port as the PLC control collects them: the
// answer parser must take any bytes at every length they come in, and only
// a whole, checked answer of the size asked gives data.
#include "automation/PlcFrame.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0) return 0;
    // The first byte is the byte count asked for.
    const uint32_t bytes = data[0];
    std::vector<uint8_t> out;
    for (size_t n = 0; n + 1 <= size; ++n) {
        const int r = PlcFrame::ParseReadAnswer(data + 1, n, bytes, out);
        if (r == PlcFrame::kComplete && out.size() != bytes) std::abort();
        if (r != PlcFrame::kComplete && !out.empty()) std::abort();
    }
    PlcFrame::ParseWriteAnswer(data + 1, size - 1);
    return 0;
}
