/*
 * Finds the first ChipInfoExt element whose Algo list holds an algorithm id and copies its
 * Relocation window into the caller's record. The file form loads the XML and hands it to the
 * document form, which turns each Algo text into ranges and tests the id against them. The list
 * parser cuts the text at commas and makes one range of each item. Results go only into the
 * caller's record or list.
 */
#include "ChipInfoExt.h"

#include "common/platform/AppDir.h"
#include "common/ReturnCodes.h"

#include "common/TinyXmlText.h"

#include <cstring>

namespace {
// An item before a comma must stay below this length; the last item may be
// longer (two full 16-digit numbers and the dash).
constexpr int kMaxListedItem = 32;

int HexDigit(char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// A single number becomes a range with equal ends: hexadecimal "1F" gives 31 to 31, "10-1F" gives
// 16 to 31. An empty item between commas reads as the number 0.
int ParseItem(const char* text, int length, int hex, IdList& out)
{
    IdRange r;
    if (std::memchr(text, '-', size_t(length))) {
        if (!ParseIdRange(text, length, hex, r)) return 0;
    } else {
        int err = 0;
        r.start = r.end = hex ? ParseHex(text, length, &err) : ParseDecimal(text, length, &err);
        if (err) return 0;
    }
    out.push_back(r);
    return 1;
}

// Relocation numbers: pure hexadecimal; an empty or missing attribute
// leaves the value 0.
bool ReadRelocationNumber(TiXmlElement* e, const char* name, uint64_t& value)
{
    const char* a = e->Attribute(name);
    if (!a || !*a) return true;
    int err = 0;
    // Digits only: "1000" gives 4096, while "0x1000" fails at the x. The field is assigned after
    // the whole text has parsed.
    uint64_t v = ParseHex(a, int(std::strlen(a)), &err);
    if (err) return false;
    value = v;
    return true;
}
} // namespace

uint64_t ParseDecimal(const char* text, int length, int* error)
{
    uint64_t v = 0;
    for (int i = 0; i < length; ++i) {
        char c = text[i];
        if (c < '0' || c > '9') {
            if (error) *error = 1;
            return 0;
        }
        v = v * 10 + uint64_t(c - '0');
    }
    return v;
}

uint64_t ParseHex(const char* text, int length, int* error)
{
    uint64_t v = 0;
    for (int i = 0; i < length; ++i) {
        int d = HexDigit(text[i]);
        if (d < 0) {
            if (error) *error = 1;
            return 0;
        }
        v = v * 16 + uint64_t(d);
    }
    return v;
}

int ParseIdRange(const char* text, int length, int hex, IdRange& out)
{
    const char* dash = static_cast<const char*>(std::memchr(text, '-', size_t(length)));
    if (!dash) return 0;
    int left = int(dash - text);
    // The number parsers set the flag but do not clear it, so one variable collects the failures
    // of both sides. A second dash falls into the right side and fails there as a non-digit.
    int err = 0;
    uint64_t first = hex ? ParseHex(text, left, &err) : ParseDecimal(text, left, &err);
    uint64_t last = hex ? ParseHex(dash + 1, length - left - 1, &err) : ParseDecimal(dash + 1, length - left - 1, &err);
    if (err || last < first) return 0;
    out.start = first;
    out.end = last;
    return 1;
}

int ParseIdList(const CString& text, int hex, IdList& out)
{
    const char* p = text.GetString();
    int rest = text.GetLength();
    for (;;) {
        const char* comma = static_cast<const char*>(std::memchr(p, ',', size_t(rest)));
        if (!comma) break;
        int n = int(comma - p);
        if (n >= kMaxListedItem) return 0;
        if (!ParseItem(p, n, hex, out)) return 0;
        p = comma + 1;
        // The comma is counted too: for "10,20-2F" rest goes from 8 to 5, the length of "20-2F".
        rest -= n + 1;
    }
    // Reached by an empty text or one ending in a comma; neither adds a range here.
    if (rest == 0) return 1;
    return ParseItem(p, rest, hex, out);
}

int IsInIdList(const IdList& list, uint32_t id)
{
    for (const IdRange& r : list)
        if (r.start <= uint64_t(id) && uint64_t(id) <= r.end) return 1;
    return 0;
}

int ParseChipInfoExtDoc(ChipInfoExtRecord& record, TiXmlDocument& doc, uint32_t algoId)
{
    TiXmlElement* e = doc.FirstChildElement();
    // The elements stand side by side at the top level of the document, so the search steps over
    // another first element.
    if (e && std::strcmp(e->Value(), "ChipInfoExt") != 0) e = e->NextSiblingElement("ChipInfoExt");
    for (; e; e = e->NextSiblingElement("ChipInfoExt")) {
        const char* algo = e->Attribute("Algo");
        IdList ids;
        // A missing Algo gives an empty list, which serves no id. A malformed one ends the search
        // with an error, even if a later element lists the id.
        if (!ParseIdList(CString(algo ? algo : ""), 1, ids)) {
            if (record.logger) record.logger->PrintLog(LOG_ERROR, "Parse XML failed: %s", "Algo invalid");
            return rcode::kFailed;
        }
        if (!IsInIdList(ids, algoId)) continue;

        // Cleared only after a match, so a search without one leaves the caller's record as it
        // was.
        record.fileType.Empty();
        record.fileAddr = record.bufferAddr = record.length = 0;
        TiXmlElement* reloc = e->FirstChildElement("Relocation");
        if (!reloc) {
            record.relocate = 0;
            return 1;
        }
        record.relocate = 1;
        const char* type = reloc->Attribute("FileType");
        record.fileType = type ? type : "";
        static const struct {
            const char* attr;
            uint64_t ChipInfoExtRecord::*field;
            const char* failText;
        } kNumbers[] = {
            {"FileAddr", &ChipInfoExtRecord::fileAddr, "ParserXML Fail: Get Relocation FileAddr Error Attribute=%s"},
            {"BufferAddr", &ChipInfoExtRecord::bufferAddr,
             "ParserXML Fail: Get Relocation BufferAddr Error Attribute=%s"},
            {"Length", &ChipInfoExtRecord::length, "ParserXML Fail: Get Relocation Length Error Attribute=%s"},
        };
        // The fields are filled in table order; when BufferAddr fails, FileAddr and relocate are
        // already set.
        for (const auto& n : kNumbers) {
            if (!ReadRelocationNumber(reloc, n.attr, record.*n.field)) {
                if (record.logger) record.logger->PrintLog(LOG_ERROR, n.failText, reloc->Attribute(n.attr));
                return rcode::kFailed;
            }
        }
        return 1;
    }
    return 0;
}

int ParseChipInfoExt(ChipInfoExtRecord& record, const CString& xmlPath, uint32_t algoId)
{
    if (record.logger) record.logger->PrintLog(LOG_NORMAL, "Parsing Buffer XML: %s", xmlPath.GetString());
    TiXmlDocument doc;
    if (!LoadXmlFile(doc, ToNativePath(xmlPath.str()).c_str(), TIXML_ENCODING_UNKNOWN)) return 0;
    return ParseChipInfoExtDoc(record, doc, algoId);
}
