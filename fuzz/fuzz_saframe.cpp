// Bytes from the automation application: an "SA" frame as the transport
// reads it, and the same bytes as the link's site map and site JSON. A frame
// that reads must write back to the same bytes.
#include "automation/CAutoSProtocal.h"
#include "common/PackMsg.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static CAutoSProtocal* link = [] {
        auto* l = new CAutoSProtocal(nullptr);
        l->EnableLogFile(0);
        return l;
    }();
    // The transport reads at most 256 bytes of one frame.
    const uint32_t frameBytes = uint32_t(size < 256 ? size : 256);
    CSerial stream(data, frameBytes);
    PackMsg msg;
    if (msg.SerialOut(stream) == 0) {
        CSerial out;
        if (msg.SerialIn(out) != 0) std::abort();
        const uint32_t n = 5u + msg.m_length;
        if (out.GetLength() != n || std::memcmp(out.GetData(), data, n) != 0) std::abort();
    }
    const CString text(reinterpret_cast<const char*>(data), int(size));
    std::vector<CAutoSProtocal::SiteRecord> records;
    (void)CAutoSProtocal::ParseSiteMap(text, records);
    (void)link->ParseSiteJson(text);
    return 0;
}
