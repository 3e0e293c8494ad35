/*
 * Reads an XML partition description into per-partition lists of block runs and turns these into
 * the file records of the base class. ParsePartitionXml and ParsePartitionXmlText differ only in
 * their source; both end in ParseDocument, which resets the tables and hands each child element to
 * its own parser. BuildFileRecords works on what the last parse left in m_parts, so it has to run
 * after one. The descriptor methods are separate from this: they carry only the two file paths to
 * and from a short JSON text.
 */
#include "CDunmereParserAPI.h"

#include "common/JsonText.h"

#include "common/TinyXmlText.h"

#include <cstring>
#include <cctype>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <strings.h>

namespace {

std::string Format(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
std::string Format(const char* fmt, ...)
{
    // Longer messages are cut to 1023 characters, since vsnprintf writes no more than the buffer
    // holds and always ends it with a zero.
    char buf[1024];
    va_list ap;
    va_start(ap, fmt);
    vsnprintf(buf, sizeof buf, fmt, ap);
    va_end(ap);
    return buf;
}

// Replaces the null of a missing attribute with an empty string, so the result can go straight
// into strcasecmp, "%s" or std::string.
const char* Attr(TiXmlElement* e, const char* name)
{
    const char* v = e->Attribute(name);
    return v ? v : "";
}

bool ParseDecimal(const char* text, uint64_t& value)
{
    while (*text == ' ' || *text == '\t') ++text;
    // strtoull by itself would accept a sign and turn "-1" into a huge number, so the first
    // character must be a digit. Text after the digits is ignored: "512 KB" gives 512.
    if (!isdigit(static_cast<unsigned char>(*text))) return false;
    errno = 0;
    char* end = nullptr;
    value = strtoull(text, &end, 10);
    return errno == 0;
}

} // namespace

bool ParseHex0x(const char* text, uint64_t& value)
{
    if (!text) return false;
    while (*text == ' ' || *text == '\t' || *text == '\n' || *text == '\r') ++text;
    // Only a small x is accepted; "0X10" and a bare "10" are rejected.
    if (text[0] != '0' || text[1] != 'x') return false;
    text += 2;
    // Keeps strtoull from skipping blanks or taking a sign after the prefix, as in "0x-1", and
    // rejects a lone "0x".
    if (!isxdigit(static_cast<unsigned char>(*text))) return false;
    // strtoull sets errno on overflow but never clears it, so an old error would otherwise look
    // like a failed conversion.
    errno = 0;
    char* end = nullptr;
    value = strtoull(text, &end, 16);
    return errno == 0;
}

int QjxmlPartitionIndex(const char* name)
{
    // The position in this table is the partition number that indexes m_parts, so the order must
    // not change.
    static const char* const names[] = {"User", "Boot1", "Boot2", "RPMB", "GPP1", "GPP2", "GPP3", "GPP4"};
    for (int i = 0; i < 8; ++i)
        if (strcasecmp(name, names[i]) == 0) return i;
    if (strcasecmp(name, "Enhanced") == 0) return mmc::PART_ENHANCED;
    return -1;
}

int CDunmereParserAPI::MakeDescriptor()
{
    // The quoting doubles every backslash, so that the paths read back as
    // they were.
    m_descriptor = "{\r\n\"Format\":\"Dunmere\",\r\n\"Files\":[\r\n{\"QjxmlFile\":" +
                   Json::valueToQuotedString(QjxmlFile.c_str()) + "},{\"BinFile\":" +
                   Json::valueToQuotedString(BinFile.c_str()) + "}]\r\n}";
    return 1;
}

int CDunmereParserAPI::GetDescriptor(std::string& out) const
{
    // Returns the text of the last MakeDescriptor; later changes to the two paths do not show
    // until that is called again.
    out = m_descriptor;
    return 1;
}

int CDunmereParserAPI::ParseDescriptor(const std::string& text)
{
    Json::Value root;
    // isObject is tested before the lookup by key, which JsonCpp allows only on objects and null
    // values.
    if (ParseJsonText(text.data(), text.size(), root) && root.isObject() && root["Format"].isString() &&
        root["Format"].asString() == "Dunmere") {
        const Json::Value& files = root["Files"];
        // Each path is looked up at a fixed position, the description file in entry 0 and the data
        // file in entry 1, as MakeDescriptor writes them. A missing or wrongly typed entry gives
        // an empty path, not a failure.
        auto member = [&](Json::ArrayIndex i, const char* key) -> std::string {
            if (!files.isArray() || files.size() <= i || !files[i].isObject() || !files[i][key].isString()) return {};
            return files[i][key].asString();
        };
        QjxmlFile = member(0, "QjxmlFile");
        BinFile = member(1, "BinFile");
        return 1;
    }
    QjxmlFile.clear();
    BinFile.clear();
    return 0;
}

int CDunmereParserAPI::Reset()
{
    // Only the segments and the records are dropped. The partition entries stay with their sums
    // and sizes until the next parse, but BuildFileRecords skips them because they have no
    // segments.
    for (auto& p : m_parts) p.segs.clear();
    m_records.clear();
    return 1;
}

int CDunmereParserAPI::ParsePartitionXml()
{
    m_error.clear();
    // The separators are changed in a copy, so QjxmlFile keeps the spelling that goes into the
    // descriptor.
    std::string local = QjxmlFile;
    for (char& c : local)
        if (c == '\\') c = '/';
    TiXmlDocument doc;
    if (!LoadXmlFile(doc, local.c_str())) {
        m_error = Format("Error Happened At Parsing Qjxml[%d,%d], Message=%s", doc.ErrorRow(), doc.ErrorCol(), doc.ErrorDesc());
        return -1;
    }
    return ParseDocument(doc);
}

int CDunmereParserAPI::ParsePartitionXmlText(const char* text)
{
    m_error.clear();
    TiXmlDocument doc;
    if (!ParseXmlText(doc, text, text ? std::strlen(text) : 0)) {
        m_error = Format("Error Happened At Parsing Qjxml[%d,%d], Message=%s", doc.ErrorRow(), doc.ErrorCol(), doc.ErrorDesc());
        return -1;
    }
    return ParseDocument(doc);
}

int CDunmereParserAPI::ParseDocument(TiXmlDocument& doc)
{
    // All partitions are created before any element is read. The checksum and partition elements
    // can therefore come in either order, each filling its own fields of the same entry.
    m_parts.assign(mmc::kPartitions, {});
    for (uint32_t i = 0; i < mmc::kPartitions; ++i) {
        m_parts[i].name = Format("%s-File", mmc::PartitionName(i));
        m_parts[i].index = i;
    }
    m_sizes.clear();
    m_regs.clear();
    TiXmlElement* root = doc.RootElement();
    // The root name must match exactly, while the names of its children are compared without
    // regard to case and unknown children are skipped.
    if (!root || std::string(root->Value()) != "eMMC") {
        m_error = "Can't find eMMC Element";
        return -1;
    }
    for (TiXmlElement* e = root->FirstChildElement(); e; e = e->NextSiblingElement()) {
        int r = 0;
        if (strcasecmp(e->Value(), "Checksum") == 0)
            r = ParseChecksum(e);
        else if (strcasecmp(e->Value(), "Partitions") == 0)
            r = ParsePartitions(e);
        else if (strcasecmp(e->Value(), "ExtCSD") == 0)
            r = ParseExtCSD(e);
        // The first failing element ends the parse; what earlier elements filled in stays in the
        // members.
        if (r != 0) return -1;
    }
    return 0;
}

int CDunmereParserAPI::ParsePartitions(TiXmlElement* e)
{
    for (TiXmlElement* en = e->FirstChildElement("Entry"); en; en = en->NextSiblingElement("Entry")) {
        const char* name = Attr(en, "Name");
        const char* part = Attr(en, "Partition");
        const int index = QjxmlPartitionIndex(part);
        if (index < 0) {
            m_error = Format("Entry Partition Name %s is not supported", part);
            return -1;
        }
        if (index >= int(mmc::kPartitions)) return -1;
        uint64_t crc = 0, chipPos = 0, num = 0, filePos = 0;
        // The CRC and the card fields have 16 and 32 bits: a value beyond
        // them does not convert.
        if (!ParseHex0x(en->Attribute("CRC16"), crc) || crc > 0xFFFF) {
            m_error = Format("Format CRC16 Failed, EntryName:%s, CRC16:%s", name, Attr(en, "CRC16"));
            return -1;
        }
        if (!ParseHex0x(en->Attribute("ChipBlockPos"), chipPos) || chipPos > 0xFFFFFFFFu) {
            m_error = Format("Format ChipBlockPos Failed, EntryName:%s, ChipBlockPos:%s", name, Attr(en, "ChipBlockPos"));
            return -1;
        }
        // Both terms fit 32 bits by now, so the 64-bit sum cannot wrap. A start of 0xFFFFFFF0
        // allows 0xF blocks but not 0x10.
        if (!ParseHex0x(en->Attribute("BlockNum"), num) || num > 0xFFFFFFFFu || chipPos + num > 0xFFFFFFFFu) {
            m_error = Format("Format BlockNum Failed, EntryName:%s, BlockNum:%s", name, Attr(en, "BlockNum"));
            return -1;
        }
        // The limit leaves room to shift the block number left by nine bits without overflowing 64
        // bits.
        if (!ParseHex0x(en->Attribute("FileBlockPos"), filePos) || filePos > (UINT64_MAX >> 9)) {
            m_error = Format("Format FileBlockPos Failed, EntryName:%s, FileBlockPos:%s", name, Attr(en, "FileBlockPos"));
            return -1;
        }
        DunmerePartition& p = m_parts[size_t(index)];
        const uint32_t end = uint32_t(chipPos + num);
        // The partition reaches to its furthest entry, whatever their order: blocks 0x100 to 0x11F
        // followed by 0x0 to 0xF leave endBlock at 0x120. Gaps between entries count towards the
        // size.
        if (end > p.endBlock) {
            p.endBlock = end;
            p.endAddr = uint64_t(end) * mmc::kBlock;
            p.size = p.endAddr - p.startAddr;
        }
        ++p.entryCount;
        // The values follow the field order of DunmereSegment, with feature as the literal 0;
        // reordering that struct would silently mix them up. Segments keep the order of the
        // document.
        p.segs.push_back({filePos, uint32_t(chipPos), uint32_t(num), 0, uint16_t(crc)});
    }
    return 0;
}

int CDunmereParserAPI::ParseChecksum(TiXmlElement* e)
{
    TiXmlElement* bytesum = e->FirstChildElement("ByteSum");
    // Once a Checksum element is present its ByteSum is required; a document without Checksum
    // passes and leaves the sums at 0.
    if (!bytesum) {
        m_error = "Can't find Bytesum Element\xEF\xBC\x8C" "Please check";
        return -1;
    }
    for (TiXmlElement* p = bytesum->FirstChildElement("Partition"); p; p = p->NextSiblingElement("Partition")) {
        const int index = QjxmlPartitionIndex(Attr(p, "Name"));
        if (index < 0 || index >= int(mmc::kPartitions)) return -1;
        uint64_t sum = 0;
        if (!ParseHex0x(p->Attribute("Sum"), sum)) {
            m_error = Format("Get Sum Failed, PartitonName:%s, Sum:%s", Attr(p, "Name"), Attr(p, "Sum"));
            return -1;
        }
        m_parts[size_t(index)].byteSum = uint32_t(sum);
    }
    return 0;
}

int CDunmereParserAPI::ParseExtCSD(TiXmlElement* e)
{
    for (TiXmlElement* p = e->FirstChildElement("PartitionSize"); p; p = p->NextSiblingElement("PartitionSize")) {
        const char* unit = Attr(p, "Unit");
        // Sizes are kept in kilobytes, so "MBytes" multiplies by 1024: a size of 4 is stored as
        // 4096.
        uint64_t factor = 0;
        if (strcasecmp(unit, "KBytes") == 0)
            factor = 1;
        else if (strcasecmp(unit, "MBytes") == 0)
            factor = 1024;
        else {
            m_error = Format("ExtCSD ParationSize's Unit[%s] is not supported, please check", unit);
            return -1;
        }
        uint64_t size = 0;
        // Dividing the limit by the factor tests the product before it is formed. For "MBytes" the
        // largest size is 4194303, which gives 4294966272 and still fits 32 bits.
        if (!ParseDecimal(Attr(p, "Size"), size) || size > 0xFFFFFFFFu / factor) {
            m_error = Format("ExtCSD Get PartitinSize Failed, Size:%s", Attr(p, "Size"));
            return -1;
        }
        m_sizes.push_back({Attr(p, "Name"), uint32_t(size * factor)});
    }
    // The register attributes are copied as text without conversion, and a missing one becomes an
    // empty string.
    for (TiXmlElement* r = e->FirstChildElement("Reg"); r; r = r->NextSiblingElement("Reg"))
        m_regs.push_back({Attr(r, "Addr"), Attr(r, "Value"), Attr(r, "Name")});
    return 0;
}

// Makes one record for each partition that has entries, so the number of a record can differ from
// its partition number; rec.partition keeps the latter. Running it again replaces the records
// instead of adding to them.
int CDunmereParserAPI::BuildFileRecords()
{
    m_records.clear();
    for (const DunmerePartition& p : m_parts) {
        if (p.segs.empty()) continue;
        mmc::MakeFileRecord rec;
        rec.path = p.name;
        rec.partition = p.index;
        rec.flag = p.flag;
        rec.loadAddr = p.startAddr;
        rec.size = p.size;
        rec.endAddr = p.endAddr;
        rec.checksum = p.byteSum;
        // Counted from card block 0 to the end of the furthest entry, so this can exceed the sum
        // of the block counts of the segments.
        rec.totalBlocks = p.endBlock;
        for (const DunmereSegment& s : p.segs) {
            mmc::VFile v;
            v.firstBlock = s.cardBlock;
            v.blockCount = s.blockCount;
            v.feature = s.feature;
            v.crc = s.crc;
            v.flag = 1;
            v.fileBlockPos = s.fileBlock;
            rec.segs.push_back(v);
        }
        rec.segCount = uint32_t(rec.segs.size());
        m_records.push_back(std::move(rec));
    }
    return 0;
}
