// What a caller of the DataPane library sees: the records its exports take
// and the types of the exports, bound by name after loading "DataPane.dll".
// The buffer set's handle is the address of the library's one set; callers
// keep it in a variable and pass that variable's address ("h") to every call.
#pragma once

#include "common/platform/CString.h"
#include "ILogBase.h"

#include <cstdint>

using HMULTIBUF = void*;

struct tBufCreateInfo {
    CString xmlPath;          // chip XML file
    uint32_t algo = 0;        // selects the DataPane element of that file
    uint8_t fillValue = 0xFF; // read value of addresses outside every buffer
};

struct tBufRange {
    CString Name;
    uint64_t start = 0;
    uint64_t end = 0;   // inclusive
};

struct tBufRangeExt {
    CString Name;
    uint64_t start = 0;
    uint64_t end = 0;   // inclusive
    uint8_t OrgValue = 0;
};

// CString arguments go by value: the caller builds the copy, the library
// destroys it (both sides are built with the same compiler and library).
extern "C" {
using PFN_CheckXMLInvalid = int (*)(ILogBase* logger, tBufCreateInfo* info);
using PFN_CreateBuffer = int (*)(ILogBase* logger, CString folder, tBufCreateInfo* info, HMULTIBUF* handle);
using PFN_CreateBufferWithXML = int (*)(ILogBase* logger, CString folder, CString xml, uint8_t fillValue,
                                        HMULTIBUF* handle);
using PFN_CreateBufferAlone = int (*)(ILogBase* logger, CString folder, uint64_t size, uint8_t value,
                                      HMULTIBUF* handle);
using PFN_DeleteBuffer = int (*)(HMULTIBUF* h);
using PFN_ReadBuffer = int (*)(HMULTIBUF* h, uint64_t address, void* target, int32_t length);
using PFN_WriteBuffer = int (*)(HMULTIBUF* h, uint64_t address, const void* source, int32_t length);
using PFN_GetBufferCnt = int (*)(HMULTIBUF* h);
using PFN_GetBufferInfo = int (*)(HMULTIBUF* h, uint32_t index, tBufRange* range);
using PFN_GetBufferInfoExt = int (*)(HMULTIBUF* h, uint32_t index, tBufRangeExt* range);
using PFN_SerialBufferInfo = int (*)(HMULTIBUF* h, char* text, int length);
using PFN_GetChksumFixInfo = int (*)(HMULTIBUF* h, char* text, int length);
using PFN_SaveDataToFIZone = int (*)(HMULTIBUF* h, uint32_t offset, const void* source, int32_t length);
using PFN_EnablePrint = void (*)(HMULTIBUF* h, int enable);
using PFN_EnableWordDisplay = int (*)(HMULTIBUF* h, int enable);
using PFN_ResetLogPtr = void (*)(ILogBase* logger, HMULTIBUF* h);
using PFN_ShowBufferEditor = int (*)(HMULTIBUF* h, CString language);
}
