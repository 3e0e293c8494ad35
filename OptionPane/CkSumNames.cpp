/*
 * Gets the names out of a checksum library: the library is loaded, its export fills a stack
 * buffer, and the parser copies the names out of it before the library is unloaded.
 */
#include "CkSumNames.h"

#include "common/abi/ChecksumPlugApi.h"
#include "common/platform/DynLib.h"

#include <cerrno>
#include <cstring>

std::vector<CString> ParseCkSumNames(const char* buffer, size_t size, int count)
{
    std::vector<CString> names;
    size_t pos = 0;
    for (int i = 0; i < count && pos < size; ++i) {
        const void* end = std::memchr(buffer + pos, 0, size - pos);
        if (!end) break;   // an unterminated name at the end of the buffer
        const size_t len = size_t(static_cast<const char*>(end) - (buffer + pos));
        if (len) names.emplace_back(buffer + pos, int(len));
        // Steps over the name and its terminator: "Sum\0\0CRC" moves pos from 0 to 4, 5 and 9, so
        // an empty name adds nothing but still uses up one of count.
        pos += len + 1;
    }
    return names;
}

bool ReadCkSumNames(const CString& libraryPath, std::vector<CString>& names, int& errorCode)
{
    names.clear();
    HMODULE lib = LoadLibrary(libraryPath);
    if (!lib) {
        errorCode = errno ? errno : 2;
        return false;
    }
    if (auto get = GetProc<PFN_DllGetCkSumName>(lib, "DllGetCkSumName")) {
        char buffer[1024] = {};
        const int count = get(buffer, int32_t(sizeof buffer));
        names = ParseCkSumNames(buffer, sizeof buffer, count);
    }
    FreeLibrary(lib);
    return true;
}
