// The buffer-map reader on arbitrary text, as it comes from a chip file or a
// stored project. The first byte picks the algorithm number and the rules
// (file or project text); whatever is read must be written back as text
// that reads again to the same buffers.
#include "DataPane/CBufMapXml.h"
#include "DataPane/CMultiBuf.h"

#include "common/TinyXmlText.h"

#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0) return 0;
    const uint8_t sel = data[0];
    std::string text(reinterpret_cast<const char*>(data + 1), size - 1);

    std::vector<tAddrRange> ranges;
    if (CBufMapXml::ParseRangeList(text.c_str(), &ranges)) {
        for (const auto& r : ranges)
            if (r.high < r.low) abort();
    }

    CMultiBuf set;
    TiXmlDocument doc;
    if (!ParseXmlText(doc, text)) return 0;
    if (CBufMapXml::LoadBufferMap(set, doc, sel & 0x7F, (sel & 0x80) != 0) != 0) {
        if (!set.m_buffers.empty()) abort();
        return 0;
    }

    CString written = CBufMapXml::Serialize(set);
    CMultiBuf back;
    if (CBufMapXml::LoadFromText(back, written) != 0) abort();
    if (back.m_buffers.size() != set.m_buffers.size()) abort();
    for (size_t i = 0; i < set.m_buffers.size(); ++i) {
        const tBufInfo& a = *set.m_buffers[i];
        const tBufInfo& b = *back.m_buffers[i];
        if (!(a.Name == b.Name) || !(a.Style == b.Style) || a.start != b.start || a.end != b.end ||
            a.OrgValue != b.OrgValue || a.Show != b.Show)
            abort();
    }
    CBufMapXml::ChksumFixInfo(set);
    return 0;
}
