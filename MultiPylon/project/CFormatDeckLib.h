// The binding of the file-parser library FormatDeck for the length of one
// import: loaded from the program folder, its four entry points bound by
// name, freed by Free or when the record goes. An entry point that is not
// bound counts as an answer of -1 where it is called.
#pragma once

#include "common/CLogMsg.h"
#include "common/abi/FormatDeckApi.h"
#include "common/platform/CString.h"
#include "common/platform/DynLib.h"

#include <vector>

class CFormatDeckLib {
public:
    static constexpr const char* kLibName = "FormatDeck.dll";
    static constexpr int kListCapacity = 50;

    CFormatDeckLib() = default;
    ~CFormatDeckLib() { Free(); }
    CFormatDeckLib(const CFormatDeckLib&) = delete;
    CFormatDeckLib& operator=(const CFormatDeckLib&) = delete;

    // 0; -41 when the library cannot be loaded (logged); -1 when an entry
    // point is missing (a message box names the first one; the ones bound
    // before it stay usable until Free).
    int Load(CLogMsg* log);
    void Free();
    bool IsLoaded() const { return m_module != nullptr; }

    // The library's parsers appended to the list; the entry point's answer,
    // or -1 when it is not bound.
    int GetParserList(std::vector<ParserInfo>& list);

    // The calls with "not bound" answered as -1.
    int ParserFile(ParseRequest& request, const CString& path);
    // 1 with the name when the library identified the file.
    int GetFileParserInfo(const CString& path, CString& name);
    void AttachIFileALVInfo(IFileALVInfo* table);

    PFN_QJ_GetParserList pGetParserList = nullptr;
    PFN_QJ_ParserFile pParserFile = nullptr;
    PFN_QJ_GetFileParserInfo pGetFileParserInfo = nullptr;
    PFN_QJ_AttachIFileALVInfo pAttachIFileALVInfo = nullptr;

private:
    HMODULE m_module = nullptr;
};
