/*
 * Reads checksum kinds from an XML file, looks one up by name and turns its result bytes into
 * display text. The functions share no state: Load keeps the attributes as strings, and ResultSize
 * and FormatValue interpret them only when called, so an entry with a bad size still loads.
 */
#include "CChkCfg.h"

#include "common/TinyXmlText.h"

#include <cstdlib>
#include <cstring>

std::vector<tChksumCfg> CChkCfg::Load(const CString& path)
{
    std::vector<tChksumCfg> kinds;
    TiXmlDocument doc;
    if (!LoadXmlFile(doc, path.GetString())) return kinds;
    const TiXmlElement* e = doc.FirstChildElement();
    if (!e || strcmp(e->Value(), "Checksum") != 0) return kinds;
    for (; e; e = e->NextSiblingElement("Checksum")) {
        auto attr = [e](const char* name) {
            const char* v = e->Attribute(name);
            return CString(v ? v : "");
        };
        kinds.push_back({attr("Name"), attr("Bytes"), attr("CharShow"), attr("Type"), attr("Dll")});
    }
    return kinds;
}

const tChksumCfg* CChkCfg::FindKind(const std::vector<tChksumCfg>& kinds, const CString& name)
{
    // Points into the caller's vector, so it dangles once that vector reallocates or is destroyed.
    const tChksumCfg* found = nullptr;
    for (const tChksumCfg& k : kinds)
        if (strcmp(k.Name.GetString(), name.GetString()) == 0) found = &k;
    return found;
}

int CChkCfg::ResultSize(const tChksumCfg& kind)
{
    const char* s = kind.Bytes.GetString();
    char* endp = nullptr;
    const long v = strtol(s, &endp, 10);
    // Without digits endp stays at s; a number too big for long comes back as LONG_MAX and fails
    // the upper limit.
    if (endp == s || v < 1 || v > kMaxBytes) return -1;
    return int(v);
}

CString CChkCfg::FormatValue(const tChksumCfg& kind, const uint8_t* result, int size)
{
    CString out;
    if (strcmp(kind.Type.GetString(), "Hex") == 0) {
        CString digits;
        for (int i = 0; i < size; ++i) digits.AppendFormat("%02X", result[i]);
        // CharShow pads but never cuts: with 8, the bytes 1A 2B give 0x00001A2B, while a longer
        // result keeps all its digits.
        const int width = atoi(kind.CharShow.GetString());
        out = "0x";
        for (int i = digits.GetLength(); i < width; ++i) out += "0";
        out += digits;
    } else {
        // A text result may fill all its bytes without a terminating zero, so size bounds the
        // scan.
        int n = 0;
        while (n < size && result[n]) ++n;
        out = CString(reinterpret_cast<const char*>(result), n);
    }
    return out;
}

CString CChkCfg::FormatLabel(uint64_t start, uint64_t end, const CString& name)
{
    CString s;
    s.Format("[%llX-%llX]-%s", static_cast<unsigned long long>(start), static_cast<unsigned long long>(end),
             name.GetString());
    return s;
}

bool CChkCfg::IsBareName(const CString& name)
{
    const char* s = name.GetString();
    return *s && !strchr(s, '/') && !strchr(s, '\\') && strcmp(s, ".") != 0 && strcmp(s, "..") != 0;
}
