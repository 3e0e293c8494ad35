/*
 * Redirects writes to other addresses before they reach the inner buffer. SetChip or LoadFromText
 * parses a map into m_regions and selects a write method through m_active and m_writeOp; Write
 * then calls that method, which passes the data to the inner buffer. Without an inner buffer,
 * reads and writes report 0 bytes and InitBuffer fails. Reset drops the inner buffer and the
 * output, so both have to be set after it, not before.
 */
#include "CDataBufferRemap.h"

#include "common/platform/AppDir.h"
#include "ChipInfoExt.h"
#include "common/PathText.h"
#include "common/ReturnCodes.h"

#include "common/TinyXmlText.h"

#include <cstdio>
#include <cstring>

namespace {
struct SpecialRelocation {
    const char* chip;
    const char* adapter;
    CDataBufferRemap::WriteOp op;
};

// The row with the empty chip name ends the search loop in SetChip, so it has to stay last.
const SpecialRelocation kSpecialRelocations[] = {
    {"SPC572L64F2B*6", "PQFP80(10x10)-S01", &CDataBufferRemap::LowerHighAddresses},
    {"", "", nullptr},
};

// A write-map number as the map files have always been read ("%I64X").
bool ScanHex(const char* text, uint64_t& value)
{
    // The digits are hexadecimal with or without a prefix: "1000" and "0x1000" both give 4096. On
    // failure value keeps its content.
    unsigned long long v = 0;
    if (!text || std::sscanf(text, "%llX", &v) != 1) return false;
    value = v;
    return true;
}

// The map may be the document's root or a direct child of it; null means that there is none.
TiXmlElement* FirstWriteMap(TiXmlDocument& doc)
{
    TiXmlElement* root = doc.RootElement();
    if (!root) return nullptr;
    if (std::strcmp(root->Value(), "DataWriteMap") == 0) return root;
    return root->FirstChildElement("DataWriteMap");
}
} // namespace

void CDataBufferRemap::Info(const CString& text)
{
    if (m_output) m_output->Info(text);
}
void CDataBufferRemap::Warning(const CString& text)
{
    if (m_output) m_output->Warning(text);
}
void CDataBufferRemap::Error(const CString& text)
{
    if (m_output) m_output->Error(text);
}

uint64_t CDataBufferRemap::Read(uint64_t address, void* data, uint64_t length)
{
    return m_inner ? m_inner->Read(address, data, length) : 0;
}

uint64_t CDataBufferRemap::Write(uint64_t address, const void* data, uint64_t length)
{
    if (m_active && m_writeOp) return (this->*m_writeOp)(address, data, length);
    return m_inner ? m_inner->Write(address, data, length) : 0;
}

int CDataBufferRemap::InitBuffer(uint64_t size, uint32_t flag)
{
    return m_inner ? m_inner->InitBuffer(size, flag) : rcode::kFailed;
}

void* CDataBufferRemap::GetALVMap(uint32_t blockSize)
{
    return m_inner ? m_inner->GetALVMap(blockSize) : nullptr;
}

uint64_t CDataBufferRemap::GetSize()
{
    if (m_active) return GetRemappedSize();
    return m_inner ? m_inner->GetSize() : 0;
}

int CDataBufferRemap::GetBufferInfoList(std::list<BufferInfoExt>* list)
{
    return m_inner ? m_inner->GetBufferInfoList(list) : 0;
}

// Widens the inner size so that the source ranges count as addressable: an inner size of 0x1000
// and a region of 0x100 bytes at 0x2000 give 0x2100.
uint64_t CDataBufferRemap::GetRemappedSize()
{
    uint64_t size = m_inner ? m_inner->GetSize() : 0;
    for (const RemapRegion& r : m_regions)
        if (r.source + r.size > size) size = r.source + r.size;
    return size;
}

// The inner buffer and the output are borrowed, so their pointers are dropped and nothing is
// deleted.
void CDataBufferRemap::Reset()
{
    m_regions.clear();
    m_active = 0;
    m_output = nullptr;
    m_inner = nullptr;
    m_writeOp = nullptr;
}

int CDataBufferRemap::SetChip(const ChipRecord& chip)
{
    m_chip = chip;
    return SetChip(chip.name, chip.adapter, chip.algoFile, chip.drvParam);
}

int CDataBufferRemap::SetChip(const CString& name, const CString& adapter, const CString& algoFile, uint32_t algoId)
{
    m_algoFile = algoFile;
    int r = LoadRegionsFromChipXml(algoId);
    if (r != 0) return r;
    // Regions from the XML take precedence; the fixed table is searched when there are none.
    if (!m_regions.empty()) {
        m_active = 1;
        m_chipName = name;
        m_adapterName = adapter;
        m_writeOp = &CDataBufferRemap::RemapWrite;
        return 0;
    }
    for (const SpecialRelocation* s = kSpecialRelocations; s->chip[0]; ++s) {
        if (name == s->chip && adapter == s->adapter) {
            m_active = 1;
            m_chipName = s->chip;
            m_adapterName = s->adapter;
            m_writeOp = s->op;
            Warning("----->Special Relocation Will be Executed When Loading Files");
        }
    }
    return 0;
}

int CDataBufferRemap::LoadRegionsFromChipXml(uint32_t algoId)
{
    m_regions.clear();
    CString path = m_mapPath;
    if (path.IsEmpty()) {
        // Driver files are named in lower case; the program folder keeps its
        // own spelling, which matters on a case-sensitive file system.
        CString file = m_algoFile;
        file.MakeLower();
        file.Replace(".ko", ".xml");
        path.Format("%s/bin/%s", GetAppPath().GetString(), file.GetString());
    }
    TiXmlDocument doc;
    // A file that cannot be loaded counts as a chip without a map, not as an error.
    if (!LoadXmlFile(doc, ToNativePath(path.str()).c_str(), TIXML_ENCODING_UNKNOWN)) return 0;
    return ParseRegions(doc, algoId, true);
}

int CDataBufferRemap::LoadFromText(const CString& xml)
{
    TiXmlDocument doc;
    if (!ParseXmlText(doc, xml.str(), TIXML_ENCODING_UNKNOWN)) return rcode::kFailed;
    int r = ParseRegions(doc, 0, false);
    if (r != 0) return r;
    // Here a map without regions is a failure, whereas SetChip accepts one and goes on to the
    // fixed table.
    if (m_regions.empty()) return rcode::kFailed;
    m_active = 1;
    m_writeOp = &CDataBufferRemap::RemapWrite;
    return 0;
}

int CDataBufferRemap::ParseRegions(TiXmlDocument& doc, uint32_t algoId, bool checkAlgo)
{
    m_regions.clear();
    TiXmlElement* map = FirstWriteMap(doc);
    if (!map) return 0;
    if (checkAlgo) {
        // Stops at the first map whose list holds algoId. A bad list fails the call if it comes
        // before that match; lists after it are not looked at.
        for (; map; map = map->NextSiblingElement("DataWriteMap")) {
            const char* algo = map->Attribute("Algo");
            IdList ids;
            if (!ParseIdList(CString(algo ? algo : ""), 1, ids)) {
                CString t;
                t.Format("Parse XML failed: %s", "Algo invalid");
                Error(t);
                m_regions.clear();
                return rcode::kFailed;
            }
            if (IsInIdList(ids, algoId)) break;
        }
        if (!map) return 0;
    }
    for (TiXmlElement* e = map->FirstChildElement("DataMap"); e; e = e->NextSiblingElement("DataMap")) {
        RemapRegion r;
        const char* name = e->Attribute("Name");
        r.name = name ? name : "";
        if (!ScanHex(e->Attribute("OrgAddr"), r.source) || !ScanHex(e->Attribute("MapAddr"), r.mapped) ||
            !ScanHex(e->Attribute("Size"), r.size)) {
            // Regions already collected are discarded, so a failed parse never leaves part of a
            // map behind.
            m_regions.clear();
            return rcode::kFailed;
        }
        CString t;
        t.Format("DataMap[%s]:[0x%llX,0x%llX) --> [0x%llX,0x%llX)", r.name.GetString(), (unsigned long long)r.source,
                 (unsigned long long)(r.source + r.size), (unsigned long long)r.mapped,
                 (unsigned long long)(r.mapped + r.size));
        Info(t);
        m_regions.push_back(r);
    }
    return 0;
}

// Splits a write at the region borders. With a region of 0x100 bytes at 0x1000 mapped to 0x5000,
// writing 0x200 bytes at 0xF80 puts 0x80 bytes at 0xF80, 0x100 at 0x5000 and the last 0x80 at
// 0x1100. The list is walked once while the address only moves up, so a write across several
// regions relies on them being in ascending source order.
uint64_t CDataBufferRemap::RemapWrite(uint64_t address, const void* data, uint64_t length)
{
    if (!m_inner) return 0;
    const uint8_t* p = static_cast<const uint8_t*>(data);
    uint64_t total = 0;
    for (const RemapRegion& r : m_regions) {
        const uint64_t regionEnd = r.source + r.size;
        while (length > 0) {
            if (address >= regionEnd || address + length <= r.source) break;
            uint64_t piece, target;
            // The part before the region keeps its address; the next pass then starts exactly at
            // r.source.
            if (address < r.source) {
                piece = r.source - address;
                target = address;
            } else {
                uint64_t end = regionEnd < address + length ? regionEnd : address + length;
                piece = end - address;
                // Unsigned arithmetic makes this right for a mapped address below the source too,
                // as the wrapped difference wraps back when added.
                target = address + (r.mapped - r.source);
            }
            // A piece written short is left out of the result, which counts completed pieces.
            if (m_inner->Write(target, p, piece) < piece) return total;
            total += piece;
            address += piece;
            p += piece;
            length -= piece;
        }
    }
    // What lies behind the last matching region, or the whole write when none matched, goes down
    // unmapped.
    if (length > 0 && m_inner->Write(address, p, length) == length) total += length;
    return total;
}

uint64_t CDataBufferRemap::LowerHighAddresses(uint64_t address, const void* data, uint64_t length)
{
    if (!m_inner) return 0;
    // The start address decides for the whole block: 0x9000000 becomes 0x1000000, while 0x8FFFFFF
    // stays as it is.
    return m_inner->Write(address >= 0x9000000 ? address - 0x8000000 : address, data, length);
}
