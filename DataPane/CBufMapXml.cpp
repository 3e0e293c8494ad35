/*
 * Turns DataPane XML into the buffer list of a CMultiBuf and writes that list back as text. A load
 * picks one DataPane element, stores its BufSelect in the owner and reads its Buffer children.
 * Chip files are picked by algorithm number, may fall back to a companion file and have the order
 * of their ranges checked; project text takes the first element and skips that check. The check
 * functions share the choice of element but leave the owner's buffers and selection alone. Results
 * live in the owner, and problems found in the XML go to its log.
 */
#include "CBufMapXml.h"
#include "common/platform/AppDir.h"
#include "common/CLogMsg.h"
#include "common/ReturnCodes.h"

#include "common/TinyXmlText.h"

#include <cinttypes>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>

namespace {

// An absent attribute reads as an empty string, so callers can look at the first character or take
// the length without a null test.
const char* Attr(const TiXmlElement* el, const char* name)
{
    const char* v = el->Attribute(name);
    return v ? v : "";
}

// Whatever exists and is not a directory counts; a failing stat counts as no file.
bool IsFile(const CString& path)
{
    struct stat st {};
    return ::stat(path.GetString(), &st) == 0 && !S_ISDIR(st.st_mode);
}

// Attribute text that reads back as written: markup characters and the
// white space that a parser would otherwise normalise become references.
CString XmlEscape(const CString& in)
{
    CString out;
    for (char c : in.str()) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        case '\t': out += "&#x9;"; break;
        case '\n': out += "&#xA;"; break;
        case '\r': out += "&#xD;"; break;
        default: out += c; break;
        }
    }
    return out;
}

// Text inside a JSON string literal.
CString JsonEscape(const char* in, size_t length)
{
    CString out;
    for (size_t i = 0; i < length; ++i) {
        // As a signed char, bytes from 0x80 would be negative and fall into the control character
        // branch. Unsigned, they pass through unchanged, which keeps multi-byte text whole.
        unsigned char c = static_cast<unsigned char>(in[i]);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += char(c);
        } else if (c < 0x20) {
            out.AppendFormat("\\u%04X", unsigned(c));
        } else {
            out += char(c);
        }
    }
    return out;
}

} // namespace

// The error flag is set on a bad character but never cleared, so the caller must start it at false
// and can share it between several calls.
uint64_t CBufMapXml::ParseHexValue(const char* text, size_t length, bool* error)
{
    uint64_t v = 0;
    for (size_t i = 0; i < length; ++i) {
        char c = text[i];
        unsigned d;
        if (c >= '0' && c <= '9') d = unsigned(c - '0');
        else if (c >= 'A' && c <= 'F') d = unsigned(c - 'A' + 10);
        else if (c >= 'a' && c <= 'f') d = unsigned(c - 'a' + 10);
        else {
            if (error) *error = true;
            return 0;
        }
        v = (v << 4) | d;
    }
    return v;
}

// "10-1F" gives 0x10 to 0x1F, and "1F" gives that value for both ends. An empty side is 0, so "-5"
// is 0 to 5 while "5-" fails because high is below low. The output is written only on success.
bool CBufMapXml::ParseRange(const char* text, size_t length, tAddrRange* range)
{
    const void* dash = memchr(text, '-', length);
    bool err = false;
    tAddrRange r;
    if (dash) {
        size_t pos = size_t(static_cast<const char*>(dash) - text);
        r.low = ParseHexValue(text, pos, &err);
        r.high = ParseHexValue(text + pos + 1, length - pos - 1, &err);
    } else {
        r.low = r.high = ParseHexValue(text, length, &err);
    }
    if (err || r.high < r.low) return false;
    if (range) *range = r;
    return true;
}

// Null text is an empty list and counts as success. On failure the list keeps the items read
// before the bad one, so callers should use it only after true.
bool CBufMapXml::ParseRangeList(const char* text, std::vector<tAddrRange>* list)
{
    if (list) list->clear();
    if (!text) return true;
    const char* p = text;
    for (;;) {
        const char* comma = strchr(p, ',');
        size_t len = comma ? size_t(comma - p) : strlen(p);
        // The length limit covers items followed by a comma, not the last one. An empty item
        // before a comma parses as 0: "8,,9" gives 8, 0 and 9.
        if (comma && len > 31) return false;
        if (!comma && len == 0) return true;    // a trailing comma adds nothing
        tAddrRange r;
        if (!ParseRange(p, len, &r)) return false;
        if (list) list->push_back(r);
        if (!comma) return true;
        p = comma + 1;
    }
}

// Both ends are inclusive. An empty list contains nothing, so a DataPane without Algo never
// matches in a chip file.
bool CBufMapXml::RangeListContains(const std::vector<tAddrRange>& list, uint32_t number)
{
    for (const auto& r : list)
        if (r.low <= number && number <= r.high) return true;
    return false;
}

TiXmlElement* CBufMapXml::ChooseElement(CMultiBuf& owner, TiXmlDocument& doc, uint32_t algo, bool fromText,
                                        bool storeSelect)
{
    TiXmlElement* el = doc.FirstChildElement();
    // Another element may come first at the top level, so the walk moves on to the first DataPane.
    if (el && strcmp(el->Value(), "DataPane") != 0) el = el->NextSiblingElement("DataPane");
    for (; el; el = el->NextSiblingElement("DataPane")) {
        const char* algoText = Attr(el, "Algo");
        const char* bufNum = Attr(el, "BufNum");
        const char* bufSelect = Attr(el, "BufSelect");
        // Runs for each element looked at, before a match is known, so a failed search still
        // changes the selection. Without BufSelect the selection is 1; the clamp matters where
        // long is wider than int.
        if (storeSelect) {
            long sel = *bufSelect ? strtol(bufSelect, nullptr, 10) : 1;
            owner.m_selected = sel > INT_MAX ? INT_MAX : sel < INT_MIN ? INT_MIN : int(sel);
        }
        // An empty BufNum ends the search even if a later element would match. The number itself
        // is not used; the Buffer children decide the count.
        if (!*bufNum) {
            owner.Log(LOG_ERROR, "Load XML failed: %s", "BufNum is empty");
            return nullptr;
        }
        if (fromText) return el;
        // Algo numbers are hexadecimal: "10-1F,30" covers 16 to 31 and 48.
        std::vector<tAddrRange> algos;
        if (!ParseRangeList(algoText, &algos)) {
            owner.Log(LOG_ERROR, "Parse XML failed: %s", "Algo invalid");
            return nullptr;
        }
        if (RangeListContains(algos, algo)) return el;
    }
    return nullptr;
}

// One bad Buffer element drops those already read, so a failure never leaves half a map. A pane
// without Buffer children succeeds with an empty list.
int CBufMapXml::ReadBuffers(CMultiBuf& owner, TiXmlElement* pane)
{
    for (TiXmlElement* e = pane->FirstChildElement("Buffer"); e; e = e->NextSiblingElement("Buffer")) {
        auto buf = std::make_unique<tBufInfo>();
        buf->Name = Attr(e, "Name");
        const char* style = Attr(e, "Style");
        buf->Style = *style ? style : "Byte";
        const char* show = Attr(e, "Show");
        // A missing Show means visible; a value other than TRUE, in whatever case, hides the
        // buffer.
        buf->Show = (!*show || strcasecmp(show, "TRUE") == 0) ? 1 : 0;

        const char* org = Attr(e, "OrgValue");
        bool err = false;
        uint64_t orgValue = ParseHexValue(org, strlen(org), &err);
        if (err) {
            owner.Log(LOG_ERROR, "Parse XML failed: %s", "OrgValue include invalid char");
            owner.ReleaseBuffers();
            return rcode::kFailed;
        }
        // Only the low byte is kept: "1FF" becomes 0xFF, and a missing value is 0.
        buf->OrgValue = uint8_t(orgValue);

        // Start and end are two list items parted by a comma: "0,FFFF" covers 0 to 0xFFFF.
        // "0-FFFF" is a single item and is rejected.
        std::vector<tAddrRange> range;
        if (!ParseRangeList(Attr(e, "AddrRange"), &range) || range.size() != 2) {
            owner.Log(LOG_ERROR, "Parse XML failed: %s", "AddrRange invalid");
            owner.ReleaseBuffers();
            return rcode::kFailed;
        }
        buf->start = range[0].low;
        buf->end = range[1].low;
        // Find and fill start out covering the whole buffer.
        buf->findStart = buf->fillStart = buf->findPos = buf->start;
        buf->findEnd = buf->fillEnd = buf->end;
        owner.m_buffers.push_back(std::move(buf));
    }
    return rcode::kOk;
}

int CBufMapXml::LoadBufferMap(CMultiBuf& owner, TiXmlDocument& doc, uint32_t algo, bool fromText)
{
    // Released before the choice is made, so a failed load leaves the owner without buffers.
    owner.ReleaseBuffers();
    TiXmlElement* pane = ChooseElement(owner, doc, algo, fromText, true);
    if (!pane) return rcode::kFailed;
    return ReadBuffers(owner, pane);
}

// Each start must lie above the previous end, which is inclusive: after 0 to FF, a start of 100
// passes and FF fails. The buffers stay loaded on failure.
int CBufMapXml::CheckOrder(CMultiBuf& owner)
{
    auto& list = owner.m_buffers;
    for (size_t i = 1; i < list.size(); ++i) {
        if (list[i]->start > list[i - 1]->end) continue;
        owner.Log(LOG_ERROR, "请注意，填入XML的Buffer信息第二个Buffer的起始地址要大于前一个Buffer的结束地址");
        owner.Log(LOG_ERROR, "Buffer[%d] Name=%s, 起始地址为0x%" PRIX64 ",上一个Buffer的结束地址为0x%" PRIX64,
                  int(i), list[i]->Name.GetString(), list[i]->start, list[i - 1]->end);
        return rcode::kFailed;
    }
    return rcode::kOk;
}

int CBufMapXml::LoadFile(CMultiBuf& owner, const CString& path, TiXmlDocument& doc)
{
    if (LoadXmlFile(doc, path.GetString())) return rcode::kOk;
    owner.Log(LOG_ERROR, "Load XML failed: %s", path.GetString());
    owner.Log(LOG_ERROR, "ErrMsg: %s", doc.ErrorDesc());
    owner.Log(LOG_ERROR, "Error At Line:%d, Row:%d", doc.ErrorRow(), doc.ErrorCol());
    return rcode::kFailed;
}

int CBufMapXml::ReadOneFile(CMultiBuf& owner, const CString& path, uint32_t algo)
{
    TiXmlDocument doc;
    if (LoadFile(owner, path, doc) != 0) return rcode::kFailed;
    int r = LoadBufferMap(owner, doc, algo, false);
    if (r == 0 && !owner.m_buffers.empty()) r = CheckOrder(owner);
    return r;
}

// A file that exists but cannot be parsed fails at once. One that parses but yields no buffers,
// because no element matches or one is bad, leads on to the companion.
int CBufMapXml::LoadChipXml(CMultiBuf& owner, const CString& path, uint32_t algo)
{
    CString file(ToNativePath(path.str()));
    if (IsFile(file)) {
        TiXmlDocument doc;
        if (LoadFile(owner, file, doc) != 0) return rcode::kFailed;
        int r = LoadBufferMap(owner, doc, algo, false);
        if (r == 0 && !owner.m_buffers.empty()) r = CheckOrder(owner);
        // Once buffers were read this file decides, even when r reports a bad order.
        if (!owner.m_buffers.empty()) return r;
    }
    CString companion = file;
    companion.Replace(".xml", ".extdata");
    // Without a companion the result is success with an empty set, so callers must look at the
    // buffer count to know whether a map was found.
    if (!IsFile(companion)) {
        owner.ReleaseBuffers();
        return rcode::kOk;
    }
    return ReadOneFile(owner, companion, algo);
}

int CBufMapXml::CheckOneFile(CMultiBuf& owner, const CString& path, uint32_t algo)
{
    if (!IsFile(path)) return rcode::kFailed;
    TiXmlDocument doc;
    if (LoadFile(owner, path, doc) != 0) return rcode::kFailed;
    return ChooseElement(owner, doc, algo, false, false) ? rcode::kOk : rcode::kFailed;
}

// Unlike LoadChipXml, a parse error in the first file also leads on to the companion.
int CBufMapXml::CheckChipXml(CMultiBuf& owner, const CString& path, uint32_t algo)
{
    CString file(ToNativePath(path.str()));
    if (CheckOneFile(owner, file, algo) == 0) return 0;
    CString companion = file;
    companion.Replace(".xml", ".extdata");
    return CheckOneFile(owner, companion, algo);
}

int CBufMapXml::LoadFromText(CMultiBuf& owner, const CString& text)
{
    TiXmlDocument doc;
    // Parsing comes before LoadBufferMap, which releases the old buffers.
    if (!ParseXmlText(doc, text.str())) return rcode::kFailed;
    return LoadBufferMap(owner, doc, 0, true);
}

// Writes what the loader expects: a BufNum that is not empty and hexadecimal numbers without
// prefix. BufSelect is not written, so reading the text back sets the selection to 1.
CString CBufMapXml::Serialize(const CMultiBuf& owner)
{
    CString text;
    text.Format("<DataPane BufNum = \"%d\">\r\n", int(owner.m_buffers.size()));
    for (const auto& b : owner.m_buffers) {
        text.AppendFormat("<Buffer Name = \"%s\" AddrRange = \"%" PRIX64 ",%" PRIX64
                          "\" OrgValue = \"%X\" Style = \"%s\" Show = \"%s\"></Buffer>\r\n",
                          XmlEscape(b->Name).GetString(), b->start, b->end, unsigned(b->OrgValue),
                          XmlEscape(b->Style).GetString(), b->Show ? "TRUE" : "FALSE");
    }
    text += "</DataPane>\r\n";
    return text;
}

// Yields a JSON member without enclosing braces, or nothing when no buffer has a checksum size. If
// one has, every buffer gets an entry, including those of size 0.
CString CBufMapXml::ChksumFixInfo(const CMultiBuf& owner)
{
    bool any = false;
    for (const auto& b : owner.m_buffers)
        if (b->chkSize != 0) any = true;
    if (!any) return CString();
    CString text = "\"Checksum\":[\r\n";
    bool first = true;
    for (const auto& b : owner.m_buffers) {
        if (!first) text += ",";
        first = false;
        // strnlen keeps the read inside the array even if the name fills it without a terminator.
        CString type = JsonEscape(b->chkName, strnlen(b->chkName, sizeof b->chkName));
        CString name = JsonEscape(b->Name.GetString(), size_t(b->Name.GetLength()));
        text.AppendFormat("{\"Type\":\"%s\",\"Name\":\"%s\",\"RangeStart\":\"0x%" PRIX64 "\",\"Size\":\"0x%" PRIX64
                          "\"}",
                          type.GetString(), name.GetString(), b->chkStart, b->chkSize);
    }
    text += "\r\n]\r\n";
    return text;
}
