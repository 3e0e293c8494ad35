// What the project keeps about the source files imported into its data
// buffer: the MULTIFILESINFO list of every new project and the older
// FILEINFO record, with their log, HTML and JSON forms.
#pragma once

#include "common/CLogMsg.h"
#include "common/CSerial.h"
#include "common/platform/CString.h"

#include <cstdint>
#include <vector>

class CHtmlLogWriter;

namespace Json {
class Value;
}

struct ImportFileRec {
    uint64_t bufferAddress = 0;
    CString parser;
    CString filePath;
    uint32_t flags = 0;   // bit 0 auto-detect, bit 1 word addressing, bit 2 relocation
    uint64_t fileAddress = 0;
    uint64_t loadLength = 0;   // 0: the whole file
    uint32_t swapType = 0;
    uint64_t reserved[2] = {0, 0};
};

struct MultiFilesInfo {
    uint8_t version = 1;
    uint8_t clearMode = 0;   // 0 none, 1 cleared with 0xFF, 2 with 0x00
    std::vector<ImportFileRec> files;
    int present = 0;         // 1 once a payload was read
};

struct FileInfoEntry {
    uint64_t address = 0;
    CString fileName;
};

// The record of older projects; the numbers are kept but not used.
struct FileInfoRec {
    CString fileName;
    uint64_t values[3] = {0, 0, 0};
    uint32_t listFlag = 0;   // 0: one file (fileName), else the list
    uint32_t more[6] = {0, 0, 0, 0, 0, 0};
    std::vector<FileInfoEntry> list;
};

class CImportFilesInfo {
public:
    enum : uint32_t { FLAG_AUTODETECT = 1, FLAG_WORDADDR = 2, FLAG_RELOCATION = 4 };

    // 1, or 0 after a stream error (the files read before it stay).
    int ReadMultiFilesInfo(CSerial& stream);
    // 1; a stream error reaches the caller as the stream's exception.
    int ReadFileInfo(CSerial& stream);

    CString GetImportFileName() const;
    int GetImportFileCount() const;
    // "Address:0x%X, File%d:%s" per file, CR LF between the lines.
    CString GetImportFilesText() const;

    int PrintMultiFilesInfo(CLogMsg* log) const;
    int PrintFilesInfo(CLogMsg* log) const;
    // Report HTML, appended to the text or to the report file; paths and
    // names are escaped.
    int GetMultiFilesInfoHtml(CString& html) const;
    int GetFilesInfoHtml(CString& html) const;
    int GetMultiFilesInfoHtml(CHtmlLogWriter* writer) const;
    int GetFilesInfoHtml(CHtmlLogWriter* writer) const;
    int GetMultiFilesInfoJson(Json::Value& value) const;

    void ResetImportInfo();

    static CString GetClearModeText(uint8_t mode);
    static CString GetSwapTypeName(uint32_t swap);

    MultiFilesInfo m_multi;
    FileInfoRec m_fileInfo;
};

// Text from a file or an operator made safe inside HTML.
CString HtmlEscape(const CString& text);
