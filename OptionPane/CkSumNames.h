// The checksum names a chip checksum library offers through its
// "DllGetCkSumName": zero-terminated names one after another in a
// 1024-byte buffer. Names are read only inside the buffer, whatever count
// the library returns; empty names are skipped.
#pragma once

#include "common/platform/CString.h"

#include <vector>

// false when the library cannot be loaded (errorCode: the system's code);
// a library without the export offers no names.
bool ReadCkSumNames(const CString& libraryPath, std::vector<CString>& names, int& errorCode);
// The names in a filled buffer, for a reported count.
std::vector<CString> ParseCkSumNames(const char* buffer, size_t size, int count);
