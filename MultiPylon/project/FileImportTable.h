// The files to import into the data buffer, filled from creation
// properties. This holds the records the project object reads; the
// property parser and the MULTIFILESINFO payload join with the file-import
// work.
#pragma once

#include "CString.h"

#include <cstdint>
#include <vector>

struct FileImportEntry {
    CString filePath;
    CString parser = "AutoCheck";
    uint64_t bufferAddress = 0;
    uint64_t fileAddress = 0;
    uint64_t loadLength = 0;
    uint32_t fileNumber = 0;
    uint8_t bufferVirgin = 0;
    uint32_t wordAddress = 0;
    uint32_t swap = 4;
    uint64_t writtenLow = 0;      // lowest buffer address written
    uint64_t writtenEnd = 0;      // the address after the last byte written
};

struct FileImportTable {
    uint8_t mode = 0;             // 1: buffer cleared with 0xFF, 2: with 0x00
    std::vector<FileImportEntry> files;

    size_t GetCount() const { return files.size(); }
    void Reset()
    {
        mode = 0;
        files.clear();
    }
};
