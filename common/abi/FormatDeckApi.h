// The file-parser library FormatDeck as the program calls it: four plain C
// entry points bound by name, the parser description and the context of one
// file. Everything that crosses the boundary is a fixed-layout C record:
// names are zero-terminated char arrays, never string objects. Built for
// LP64; the offsets are pinned below so that a change to a layout does not
// compile.
//
// Parse modes: 0 use the named parser, 1 identify the format ("Auto"),
// 3 identify it and let the user check the choice ("AutoCheck").
//
// QJ_GetParserList(list, capacity) -> number of entries filled (at most
//   capacity), or a negative error.
// QJ_ParserFile(request, path) -> 0 when the file was loaded into the
//   request's target; any other value is the library's error code
//   (rcode::formatdeck in common/ReturnCodes.h).
// QJ_GetFileParserInfo(path, 0, out) -> 1 when the format was identified
//   (out.name is the parser's name), 0 when not, negative on an error.
// QJ_AttachIFileALVInfo(table): the valid-range table that every range the
//   library writes is added to (null detaches it).
#pragma once

#include "common/abi/IDataBuffer.h"
#include "common/abi/IFileALVInfo.h"

#include <cstddef>
#include <cstdint>

class CLogMsg;

constexpr int kParserNameLen = 64;
constexpr int kParserTextLen = 128;

struct ParserInfo {
    char name[kParserNameLen];      // the parser's name, as the parse request names it
    char text[kParserTextLen];      // a description (file extensions)
};
static_assert(offsetof(ParserInfo, text) == 64 && sizeof(ParserInfo) == 192);

enum : uint32_t {
    PARSE_MODE_NAMED = 0,
    PARSE_MODE_AUTO = 1,
    PARSE_MODE_AUTOCHECK = 3,
};

struct ParseRequest {
    IDataBuffer* target;            // where the file's data go (the remapping view)
    IDataBuffer* special;           // the chip's 1,024-byte special buffer
    CLogMsg* log;                   // the data buffer's logger; may be null
    uint32_t parseMode;             // PARSE_MODE_*
    char parserName[kParserNameLen];    // mode 0: the parser to use; empty otherwise
    char secondText[kParserNameLen];    // empty
    uint32_t reserved;              // zero
    uint64_t fileAddress;           // offset in the file (binary) or lowest record address taken
    uint64_t bufferAddress;         // where that first byte goes in the target
    uint64_t loadLength;            // bytes to load at most
    uint32_t wordAddress;           // 1: the file's addresses count 16-bit words
    uint32_t byteSwap;              // 1: swap the bytes of each 16-bit word
};
static_assert(offsetof(ParseRequest, special) == 8 && offsetof(ParseRequest, log) == 16 &&
              offsetof(ParseRequest, parseMode) == 24 && offsetof(ParseRequest, parserName) == 28 &&
              offsetof(ParseRequest, secondText) == 92 && offsetof(ParseRequest, reserved) == 156 &&
              offsetof(ParseRequest, fileAddress) == 160 && offsetof(ParseRequest, bufferAddress) == 168 &&
              offsetof(ParseRequest, loadLength) == 176 && offsetof(ParseRequest, wordAddress) == 184 &&
              offsetof(ParseRequest, byteSwap) == 188 && sizeof(ParseRequest) == 192);

extern "C" {
using PFN_QJ_GetParserList = int (*)(ParserInfo* list, int capacity);
using PFN_QJ_ParserFile = int (*)(ParseRequest* request, const char* path);
using PFN_QJ_GetFileParserInfo = int (*)(const char* path, uint32_t zero, ParserInfo* out);
using PFN_QJ_AttachIFileALVInfo = void (*)(IFileALVInfo* table);
}
