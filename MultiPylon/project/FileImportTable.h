// The files to import into the data buffer, filled from the creation
// properties of category "FileImport" and written to a new project as its
// MULTIFILESINFO payload.
#pragma once

#include "common/CLogMsg.h"
#include "common/CSerial.h"
#include "common/platform/CString.h"

#include <cstdint>
#include <map>
#include <vector>

struct FileImportEntry {
    CString filePath;
    CString parser = "AutoCheck";   // a parser name, or "AutoCheck"/"Auto" to detect
    uint64_t bufferAddress = 0;
    uint64_t fileAddress = 0;
    uint64_t loadLength = 0;        // 0: the whole file
    uint32_t fileNumber = 0;
    uint8_t bufferVirgin = 0;       // 0 not given, 1 given as 0, 2 given as another number
    uint32_t wordAddress = 0;       // 0 not given, 1 "TRUE", 2 other text
    uint32_t swap = 4;              // 0 none, 1 byte, 2 word, 3 both, 4 not given
    uint64_t writtenLow = 0;        // lowest buffer address written
    uint64_t writtenEnd = 0;        // the address after the last byte written
};

struct FileImportTable : public CLogMsg {
    enum PropertyId : uint32_t {
        PROP_FILEPATH = 0,
        PROP_FILEFORMAT,
        PROP_BUFFERADDRESS,
        PROP_FILEADDRESS,
        PROP_LOADLENGTH,
        PROP_BUFFERVIRGIN,
        PROP_WORDADDRESS,
        PROP_SWAP,
        PROP_COUNT
    };

    uint8_t mode = 0;   // 1: buffer cleared with 0xFF, 2: with 0x00
    std::vector<FileImportEntry> files;

    FileImportTable();

    size_t GetCount() const { return files.size(); }
    void Reset()
    {
        mode = 0;
        files.clear();
    }

    // value: "{file number}{value}". 0, or -3 (logged) for unbalanced
    // braces, a bad file number, an unknown name or a refused value.
    int SetImportProperty(const CString& name, const CString& value);
    // 0, or -3 for an id above 7 or a value that is not a number.
    int SetFileProperty(uint32_t id, uint32_t fileNumber, const CString& value);
    static CString GetPropertyName(uint32_t id);
    // Appends the MULTIFILESINFO payload; 0, or -1 when the stream fails or
    // the list is too long for its 16-bit count.
    int SerialFilesInfo(CSerial& stream) const;

    FileImportEntry* FindFile(uint32_t fileNumber);

private:
    std::map<CString, uint32_t> m_names;   // upper-case key -> property id
};
