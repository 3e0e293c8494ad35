/*
 * Gathers import settings file by file from name and text pairs and writes the list to a stream.
 * SetImportProperty splits the braced value, turns the name into an id through m_names and calls
 * SetFileProperty, which finds or creates the file's entry and sets one field. SerialFilesInfo
 * then writes the entries in list order. A file's properties may arrive in any order, since the
 * first accepted one creates the entry.
 */
#include "FileImportTable.h"

#include "common/platform/IniFile.h"
#include "common/PathText.h"
#include "common/ReturnCodes.h"

#include <cctype>
#include <cstdlib>

namespace {
// The row number is the property id, so the rows must stay in the order of the PROP_ constants.
// Keys must be upper case, because lookups raise the name first.
const struct {
    const char* key;
    const char* display;
} kProperties[FileImportTable::PROP_COUNT] = {
    {"FILEPATH", "FilePath"},       {"FILEFORMAT", "FileFormat"},   {"BUFFERADDRESS", "BufferAddress"},
    {"FILEADDRESS", "FileAddress"}, {"LOADLENGTH", "LoadLength"},   {"BUFFERVIRGIN", "BufferVirgin"},
    {"WORDADDRESS", "WordAddress"}, {"SWAP", "Swap"},
};

// A hexadecimal property value: blanks around it and a "0x" prefix are
// allowed, anything else is refused rather than read as far as it goes, so
// a mistyped address never imports a file to a wrong place.
bool ParseHexValue(const CString& text, uint64_t& value)
{
    CString t = text;
    t.Trim();
    // A bare "0x" is too short to lose its prefix and then fails on the 'x' in the digit check.
    if (t.GetLength() > 2 && t[0] == '0' && (t[1] == 'x' || t[1] == 'X')) t = t.Mid(2);
    // Sixteen hexadecimal digits fill exactly 64 bits, so the sum below cannot overflow.
    if (t.IsEmpty() || t.GetLength() > 16) return false;
    uint64_t v = 0;
    for (char c : t.str()) {
        if (!std::isxdigit(static_cast<unsigned char>(c))) return false;
        // Setting bit 0x20 lowers a letter, so 'F' and 'f' both count 15: "1F" gives 1 * 16 + 15 =
        // 31.
        v = v * 16 + uint64_t(c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10);
    }
    value = v;
    return true;
}

bool ParseDecimal(const CString& text, uint32_t& value)
{
    CString t = text;
    t.Trim();
    if (t.IsEmpty() || t.GetLength() > 10) return false;
    uint64_t v = 0;
    for (char c : t.str()) {
        if (c < '0' || c > '9') return false;
        v = v * 10 + uint64_t(c - '0');
    }
    // Ten digits fit easily in 64 bits, so the range can wait until here: 4294967295 passes,
    // 4294967296 is refused.
    if (v > UINT32_MAX) return false;
    value = uint32_t(v);
    return true;
}

CString DefaultParser()
{
    CString ini = GetAppPath() + "/mes/HostLink.ini";
    CString p = IniGetString(ini, "Config", "FileParserDefault", "AutoCheck");
    // An empty setting falls back too, so a new entry starts with a named parser.
    return p.IsEmpty() ? CString("AutoCheck") : p;
}
} // namespace

FileImportTable::FileImportTable()
{
    for (uint32_t i = 0; i < PROP_COUNT; ++i) m_names[kProperties[i].key] = i;
}

CString FileImportTable::GetPropertyName(uint32_t id)
{
    return id < PROP_COUNT ? CString(kProperties[id].display) : CString();
}

// The result points into the list, so writing through it changes the stored entry; null when no
// entry has the number.
FileImportEntry* FileImportTable::FindFile(uint32_t fileNumber)
{
    for (FileImportEntry& e : files)
        if (e.fileNumber == fileNumber) return &e;
    return nullptr;
}

int FileImportTable::SetImportProperty(const CString& name, const CString& value)
{
    CSerial parts;
    CString number, text;
    bool ok = ExtractBracedText(value, parts) == 1;
    if (ok) {
        try {
            // "{3}{0x100}" arrives as "3" and "0x100". Too few strings make the read throw, which
            // ends in the same refusal as a failed split.
            parts >> number >> text;
        } catch (...) {
            ok = false;
        }
    }
    uint32_t fileNumber = 0;
    if (!ok || !ParseDecimal(number, fileNumber)) {
        PrintLog(LOG_ERROR, "Property Value Is Invalid, Please Check First");
        return rcode::project::kBadProperty;
    }
    CString key = name;
    key.MakeUpper();
    auto it = m_names.find(key);
    if (it == m_names.end()) {
        PrintLog(LOG_ERROR, "Property Name=%s Not Support Yet, Please Check First", name.GetString());
        return rcode::project::kBadProperty;
    }
    int r = SetFileProperty(it->second, fileNumber, text);
    if (r != 0) {
        PrintLog(LOG_ERROR, "Add FileIdx=%d Fail, Value=%s", int(fileNumber), text.GetString());
        return r;
    }
    return rcode::kOk;
}

int FileImportTable::SetFileProperty(uint32_t id, uint32_t fileNumber, const CString& value)
{
    if (id >= PROP_COUNT) return rcode::project::kBadProperty;
    // Numbers are checked before an entry is made, so a refused value
    // leaves the list as it was.
    uint64_t number = 0;
    if ((id == PROP_BUFFERADDRESS || id == PROP_FILEADDRESS || id == PROP_LOADLENGTH || id == PROP_BUFFERVIRGIN) &&
        !ParseHexValue(value, number))
        return rcode::project::kBadProperty;

    FileImportEntry* e = FindFile(fileNumber);
    if (!e) {
        FileImportEntry fresh;
        fresh.fileNumber = fileNumber;
        // Set before the switch, so a file format given now or later replaces the default.
        fresh.parser = DefaultParser();
        files.push_back(fresh);
        e = &files.back();
    }
    switch (id) {
    case PROP_FILEPATH: e->filePath = value; break;
    case PROP_FILEFORMAT: e->parser = value; break;
    case PROP_BUFFERADDRESS: e->bufferAddress = number; break;
    case PROP_FILEADDRESS: e->fileAddress = number; break;
    case PROP_LOADLENGTH: e->loadLength = number; break;
    // Zero is stored as 1 and any other number as 2, so a field that was set is never 0.
    case PROP_BUFFERVIRGIN: e->bufferVirgin = number == 0 ? 1 : 2; break;
    case PROP_WORDADDRESS: e->wordAddress = value.CompareNoCase("TRUE") == 0 ? 1 : 2; break;
    case PROP_SWAP: {
        static const char* const kSwaps[] = {"No Swap", "Byte Swap", "Word Swap", "B+W"};
        // The position in the list is the stored code: "Word Swap" gives 2. A text that matches
        // none leaves swap as it was.
        for (uint32_t i = 0; i < 4; ++i)
            if (value.CompareNoCase(kSwaps[i]) == 0) e->swap = i;
        break;
    }
    }
    return rcode::kOk;
}

int FileImportTable::SerialFilesInfo(CSerial& stream) const
{
    // The count is written in 16 bits; 65536 entries would be announced as 0.
    if (files.size() > UINT16_MAX) return rcode::kFailed;
    try {
        stream << uint8_t(1) << mode << uint16_t(files.size());
        for (const FileImportEntry& e : files) {
            uint32_t flags = 0;
            if (e.parser == "AutoCheck" || e.parser == "Auto") flags |= 1;
            if (e.wordAddress != 0) flags |= 2;
            if (e.bufferAddress != 0 || e.fileAddress != 0) flags |= 4;
            // The fields carry no names in the stream, so a reader must take them in exactly this
            // order.
            stream << e.bufferAddress << e.filePath << e.parser << flags << e.swap << e.fileAddress << e.loadLength;
        }
    } catch (...) {
        // The header and some entries may already be written, so the stream is usable only after
        // kOk.
        return rcode::kFailed;
    }
    return rcode::kOk;
}
