// A stand-in for the buffer library with the same exports, holding its
// regions in sparse memory. Built in variants that lack exports, so the
// binding's handling of an incomplete library can be shown. Regions come
// from the same buffer-map XML the real library reads: DataPane elements
// with Algo (hex list, "-" ranges not needed here) and Buffer children with
// Name, AddrRange "start,end" and OrgValue.
#include "common/abi/DataPaneApi.h"
#include "common/platform/CString.h"

#include <tinyxml.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#define FAKE_EXPORT extern "C" __attribute__((visibility("default")))

namespace {
// Page size of the sparse storage. An offset splits into page off / kPage and byte off % kPage, so
// offset 0x1801 is byte 0x801 of page 1.
constexpr uint64_t kPage = 4096;

// start and end are both inclusive. Pages are keyed by the offset from start, not by the address
// on the chip.
struct Region {
    std::string name;
    uint64_t start = 0, end = 0;
    uint8_t org = 0;
    std::map<uint64_t, std::vector<uint8_t>> pages;   // unwritten pages read as 0
};

// The one set behind every handle: a second creation replaces the regions that an earlier handle
// sees, and serialCalls runs on across creations.
struct Set {
    std::vector<Region> regions;
    uint8_t fill = 0xFF;
    ILogBase* log = nullptr;
    std::mutex lock;
    int serialCalls = 0;
} g_set;

using Handle = HMULTIBUF;

// A handle is the caller's slot holding a pointer to g_set. A null slot or an empty one gives
// null, and the callers turn that into their own error or zero result.
Set* Of(Handle* h) { return h && *h ? static_cast<Set*>(*h) : nullptr; }

// Reads the Buffer children in document order, which later becomes the region index. "0,FFFF"
// gives start 0 and end 0xFFFF; one missing, malformed or reversed range fails the whole pane,
// while a missing name only becomes empty.
bool ParseRegions(TiXmlElement* pane, std::vector<Region>& out)
{
    for (TiXmlElement* b = pane->FirstChildElement("Buffer"); b; b = b->NextSiblingElement("Buffer")) {
        Region r;
        const char* name = b->Attribute("Name");
        const char* range = b->Attribute("AddrRange");
        const char* org = b->Attribute("OrgValue");
        unsigned long long s = 0, e = 0;
        if (!range || std::sscanf(range, "%llX,%llX", &s, &e) != 2 || e < s) return false;
        r.name = name ? name : "";
        r.start = s;
        r.end = e;
        // Hexadecimal, so "FF" gives 255, and a missing or empty value gives 0. It is only
        // reported back and does not decide what unwritten bytes read as.
        r.org = uint8_t(org && *org ? std::strtoul(org, nullptr, 16) : 0);
        out.push_back(std::move(r));
    }
    return true;
}

// Looks at top-level DataPane elements only. With anyAlgo the first one wins; otherwise an element
// without an Algo attribute is passed over.
TiXmlElement* ChoosePane(TiXmlDocument& doc, bool anyAlgo, uint32_t algo)
{
    for (TiXmlElement* e = doc.FirstChildElement("DataPane"); e; e = e->NextSiblingElement("DataPane")) {
        if (anyAlgo) return e;
        const char* a = e->Attribute("Algo");
        if (a && std::strtoul(a, nullptr, 16) == algo) return e;
    }
    return nullptr;
}

// Reached only after the regions were parsed completely, so a failed creation leaves the previous
// regions as they were. The swap happens under the lock that reads and writes also take.
int Build(ILogBase* log, std::vector<Region>&& regions, uint8_t fill)
{
    std::lock_guard<std::mutex> l(g_set.lock);
    g_set.log = log;
    g_set.fill = fill;
    g_set.regions = std::move(regions);
    return 0;
}

// Copies between the caller and the regions; write or read.
uint64_t Transfer(Set& s, uint64_t address, uint8_t* data, uint64_t length, bool write)
{
    // Inclusive end, which needs a length above zero; ReadBuffer and WriteBuffer turn away
    // anything else first.
    uint64_t last = address + length - 1;
    uint64_t done = 0;
    for (Region& r : s.regions) {
        // Clips the request to this region. For 16 bytes at 0xFF8 and a region 0-0xFFF, from is
        // 0xFF8 and to is 0xFFF, so 8 bytes are copied and counted.
        uint64_t from = address > r.start ? address : r.start;
        uint64_t to = last < r.end ? last : r.end;
        if (from > to) continue;
        for (uint64_t a = from;; ++a) {
            uint64_t off = a - r.start;
            auto it = r.pages.find(off / kPage);
            if (write) {
                // A page comes into being at its first write, filled with 0 so that its untouched
                // bytes still read like a page that does not exist.
                if (it == r.pages.end()) it = r.pages.emplace(off / kPage, std::vector<uint8_t>(kPage, 0)).first;
                it->second[off % kPage] = data[a - address];
            } else {
                data[a - address] = it == r.pages.end() ? 0 : it->second[off % kPage];
            }
            ++done;
            // The end is tested after the copy because to may be the highest 64-bit address, where
            // a condition a <= to would never become false.
            if (a == to) break;
        }
    }
    return done;
}
} // namespace

FAKE_EXPORT int CreateBuffer(ILogBase* log, CString, tBufCreateInfo* desc, Handle* h)
{
    // The handle is set before any check, so the caller holds one even when creation returns -1.
    if (h) *h = &g_set;
    if (!desc) return -1;
    TiXmlDocument doc;
    if (!doc.LoadFile(desc->xmlPath.GetString())) return -1;
    TiXmlElement* pane = ChoosePane(doc, false, desc->algo);
    std::vector<Region> regions;
    if (!pane || !ParseRegions(pane, regions)) return -1;
    return Build(log, std::move(regions), desc->fillValue);
}

#ifndef FAKE_NO_ALONE
// One region from 0 to size - 1. The value becomes both the reported OrgValue and the fill for
// reads outside the region.
FAKE_EXPORT int CreateBufferAlone(ILogBase* log, CString, uint64_t size, uint8_t value, Handle* h)
{
    if (h) *h = &g_set;
    std::vector<Region> regions(1);
    regions[0].name = "ChipBuffer";
    regions[0].end = size - 1;
    regions[0].org = value;
    return Build(log, std::move(regions), value);
}
#endif

FAKE_EXPORT int CreateBufferWithXML(ILogBase* log, CString, CString xml, uint8_t fill, Handle* h)
{
    if (h) *h = &g_set;
    TiXmlDocument doc;
    doc.Parse(xml.GetString());
    if (doc.Error()) return -1;
    // The text carries no algorithm to match here, so the first pane is taken whatever its Algo
    // says.
    TiXmlElement* pane = ChoosePane(doc, true, 0);
    std::vector<Region> regions;
    if (!pane || !ParseRegions(pane, regions)) return -1;
    return Build(log, std::move(regions), fill);
}

FAKE_EXPORT int DeleteBuffer(Handle* h)
{
    // The handle still points at the set afterwards; with no regions left, reads deliver only the
    // fill value and return 0.
    if (Set* s = Of(h)) s->regions.clear();
    return 0;
}

FAKE_EXPORT int ReadBuffer(Handle* h, uint64_t address, void* data, int32_t length)
{
    Set* s = Of(h);
    if (!s || length <= 0) return 0;
    // Fill first, then let Transfer overwrite what lies in a region: addresses outside all regions
    // keep the fill value and are missing from the returned count.
    std::memset(data, s->fill, size_t(length));
    std::lock_guard<std::mutex> l(s->lock);
    return int(Transfer(*s, address, static_cast<uint8_t*>(data), uint64_t(length), false));
}

FAKE_EXPORT int WriteBuffer(Handle* h, uint64_t address, const void* data, int32_t length)
{
    Set* s = Of(h);
    if (!s || length <= 0) return 0;
    std::lock_guard<std::mutex> l(s->lock);
    // The cast is only for the shared signature; with write set, Transfer does not change the
    // caller's data.
    return int(Transfer(*s, address, static_cast<uint8_t*>(const_cast<void*>(data)), uint64_t(length), true));
}

FAKE_EXPORT int GetBufferCnt(Handle* h)
{
    Set* s = Of(h);
    return s ? int(s->regions.size()) : 0;
}

FAKE_EXPORT int GetBufferInfo(Handle* h, uint32_t index, tBufRange* out)
{
    Set* s = Of(h);
    if (!s || !out || index >= s->regions.size()) return -1;
    out->Name = s->regions[index].name;
    out->start = s->regions[index].start;
    out->end = s->regions[index].end;
    return 0;
}

FAKE_EXPORT int GetBufferInfoExt(Handle* h, uint32_t index, tBufRangeExt* out)
{
    Set* s = Of(h);
    if (!s || !out || index >= s->regions.size()) return -1;
    out->Name = s->regions[index].name;
    out->start = s->regions[index].start;
    out->end = s->regions[index].end;
    out->OrgValue = s->regions[index].org;
    return 0;
}

#ifndef FAKE_LEAN
FAKE_EXPORT int ShowBufferEditor(Handle*, CString) { return 0; }

// Returns 0 when the file loads and has a pane for the algorithm. The Buffer children are not
// examined.
FAKE_EXPORT int CheckXMLInvalid(ILogBase* log, tBufCreateInfo* desc)
{
    if (!desc) return -1;
    TiXmlDocument doc;
    if (!doc.LoadFile(desc->xmlPath.GetString())) {
        if (log) log->Log(2, "Load XML failed: %s", desc->xmlPath.GetString());
        return -1;
    }
    return ChoosePane(doc, false, desc->algo) ? 0 : -1;
}

FAKE_EXPORT int SerialBufferInfo(Handle* h, char* text, int size)
{
    Set* s = Of(h);
    if (!s) return 0;
    // Counted before the size check, so a call that ends with -2 counts as well.
    ++s->serialCalls;
    std::string t = "<DataPane BufNum = \"" + std::to_string(s->regions.size()) + "\">\r\n";
    for (const Region& r : s->regions) {
        char line[512];
        std::snprintf(line, sizeof line,
                      "<Buffer Name = \"%s\" AddrRange = \"%llX,%llX\" OrgValue = \"%X\" Style = \"Byte\" Show = "
                      "\"TRUE\"></Buffer>\r\n",
                      r.name.c_str(), (unsigned long long)r.start, (unsigned long long)r.end, unsigned(r.org));
        t += line;
    }
    t += "</DataPane>\r\n";
    // The text must be at least two bytes shorter than the buffer: 100 characters need a size of
    // 102. A size of 0 wraps in the first test and is caught by the second.
    if (t.size() >= size_t(size) - 1 || size <= 0) return -2;
    std::memset(text, 0, size_t(size));
    std::memcpy(text, t.data(), t.size());
    return 0;
}

FAKE_EXPORT int SaveDataToFIZone(Handle*, uint32_t, const void*, int32_t) { return -2; }
#endif

// For the tests: how often SerialBufferInfo was asked.
FAKE_EXPORT int FakeSerialCalls() { return g_set.serialCalls; }
