// The readers of the valid-range structures and the chip extension XML: the
// "ALVF" map check (maps kept from project files), the "ALV " table reader,
// the ChipInfoExt and DataWriteMap readers and the id lists; and the map
// builder, whose every map must pass the check. The first byte picks one.
#include "project/ALVFMap.h"
#include "project/CDataBufferRemap.h"
#include "project/CFileALVInfo.h"
#include "project/ChipInfoExt.h"
#include "support/MemBuffer.h"

#include "common/TinyXmlText.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {
// The fuzz bytes as a buffer's content, repeated over every address.
void RepeatBytes(support::MemBuffer& b, const uint8_t* d, size_t n)
{
    b.SetPattern([d, n](uint64_t address) { return n ? d[address % n] : uint8_t(0); });
}

uint32_t U32(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1) return 0;
    const uint8_t op = data[0] % 6;
    const uint8_t* d = data + 1;
    const size_t n = size - 1;
    std::string text(reinterpret_cast<const char*>(d), n);

    switch (op) {
    case 0: {
        ALVFHeader h;
        std::vector<ALVFEntry> entries;
        if (ParseALVFMap(d, n, h, &entries) == 0 && entries.size() != h.count) std::abort();
        break;
    }
    case 1: {
        std::vector<ALVRange> records;
        ParseALVTable(d, n, records);
        break;
    }
    case 2: {
        if (n < 4) return 0;
        TiXmlDocument doc;
        ParseXmlText(doc, text.c_str() + 4, text.size() - 4, TIXML_ENCODING_UNKNOWN);
        ChipInfoExtRecord rec;
        int r = ParseChipInfoExtDoc(rec, doc, U32(d));
        if (r < -1 || r > 1) std::abort();
        break;
    }
    case 3: {
        CDataBufferRemap view;
        if (view.LoadFromText(text.c_str()) == 0) {
            // Writes through the view never report more than was asked.
            support::MemBuffer inner(support::MemBuffer::kUnbounded);
            RepeatBytes(inner, d, n);
            view.SetInnerBuffer(&inner);
            uint8_t buf[64] = {};
            uint64_t at = n >= 8 ? uint64_t(U32(d)) << 8 : 0;
            if (view.Write(at, buf, sizeof buf) > sizeof buf) std::abort();
        }
        break;
    }
    case 4: {
        IdList ids;
        ParseIdList(text.c_str(), n % 2, ids);
        for (const IdRange& r : ids)
            if (r.end < r.start) std::abort();
        break;
    }
    case 5: {
        // Block size and buffer size from the head, content from the rest.
        if (n < 8) return 0;
        uint32_t block = (uint32_t(d[0]) % 64 + 1) * 4;
        uint64_t bufSize = U32(d + 4) % 65536;
        support::MemBuffer content(support::MemBuffer::kUnbounded);
        RepeatBytes(content, d + 8, n - 8);
        std::vector<BufferInfo> regions;
        uint64_t gap = d[1] % 4 * block;
        if (bufSize > gap) regions.push_back({"A", gap, bufSize - 1});
        void* map = BuildALVFMap(content, regions, bufSize, d[2], block, nullptr);
        if (map) {
            ALVFHeader h;
            if (ParseALVFMap(static_cast<uint8_t*>(map), ALVFMapLength(map), h, nullptr) != 0) std::abort();
            std::free(map);
        }
        break;
    }
    }
    return 0;
}
