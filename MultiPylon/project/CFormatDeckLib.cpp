/*
 * Loads the file-parser library at run time and forwards calls to it through four function
 * pointers. Load drops any earlier binding before it fills the pointers by name, and Free clears
 * them together with the module. Each wrapper tests its pointer first, so a call before Load or
 * after Free never jumps into code that is not loaded.
 */
#include "CFormatDeckLib.h"

#include "common/ReturnCodes.h"
#include "common/platform/AppDir.h"

#include <cerrno>
#include <cstring>

int CFormatDeckLib::Load(CLogMsg* log)
{
    Free();
    const std::string path = AppDir() + "/" + kLibName;
    // Cleared so that an older error is not logged as the reason; if loading leaves it at 0, the
    // message shows ENOENT.
    errno = 0;
    m_module = LoadLibrary(path.c_str());
    if (!m_module) {
        if (log)
            log->PrintLog(LOG_ERROR, "Open DLL Failed : %s , ErroNo=%d", DllToSo(path).c_str(), errno ? errno : ENOENT);
        return rcode::formatdeck::kLibraryMissing;
    }
    struct Entry {
        const char* name;
        void** slot;
    } const entries[] = {
        {"QJ_GetParserList", reinterpret_cast<void**>(&pGetParserList)},
        {"QJ_ParserFile", reinterpret_cast<void**>(&pParserFile)},
        {"QJ_GetFileParserInfo", reinterpret_cast<void**>(&pGetFileParserInfo)},
        {"QJ_AttachIFileALVInfo", reinterpret_cast<void**>(&pAttachIFileALVInfo)},
    };
    for (const Entry& e : entries) {
        *e.slot = GetProcAddress(m_module, e.name);
        if (!*e.slot) {
            // The offset 3 drops the "QJ_" prefix, so the box names for example ParserFile.
            if (log) log->MsgBox(0, "Export %s failed", e.name + 3);
            return rcode::formatdeck::kExportMissing;
        }
    }
    return rcode::kOk;
}

void CFormatDeckLib::Free()
{
    if (m_module) FreeLibrary(m_module);
    m_module = nullptr;
    pGetParserList = nullptr;
    pParserFile = nullptr;
    pGetFileParserInfo = nullptr;
    pAttachIFileALVInfo = nullptr;
}

int CFormatDeckLib::GetParserList(std::vector<ParserInfo>& list)
{
    if (!pGetParserList) return rcode::formatdeck::kExportMissing;
    std::vector<ParserInfo> array(kListCapacity);
    std::memset(array.data(), 0, array.size() * sizeof(ParserInfo));
    const int n = pGetParserList(array.data(), kListCapacity);
    // An answer above kListCapacity is cut to the array and a negative one appends nothing. The
    // answer itself is returned unchanged, so it can exceed the number of entries appended.
    for (int i = 0; i < n && i < kListCapacity; ++i) {
        // Forces an end into both texts, even if the library filled the arrays completely.
        array[size_t(i)].name[kParserNameLen - 1] = '\0';
        array[size_t(i)].text[kParserTextLen - 1] = '\0';
        list.push_back(array[size_t(i)]);
    }
    return n;
}

int CFormatDeckLib::ParserFile(ParseRequest& request, const CString& path)
{
    if (!pParserFile) return rcode::formatdeck::kExportMissing;
    return pParserFile(&request, path.GetString());
}

int CFormatDeckLib::GetFileParserInfo(const CString& path, CString& name)
{
    if (!pGetFileParserInfo) return rcode::formatdeck::kExportMissing;
    ParserInfo info;
    std::memset(&info, 0, sizeof info);
    const int rc = pGetFileParserInfo(path.GetString(), 0, &info);
    info.name[kParserNameLen - 1] = '\0';
    // The caller's name changes only when the library identified the file.
    if (rc == 1) name = info.name;
    return rc;
}

void CFormatDeckLib::AttachIFileALVInfo(IFileALVInfo* table)
{
    if (pAttachIFileALVInfo) pAttachIFileALVInfo(table);
}
