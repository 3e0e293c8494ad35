// The chip information extension of a driver's buffer description: the
// ChipInfoExt elements name the algorithm ids they serve and may move a
// window of the input file to another buffer address (Relocation). Also the
// id-list syntax shared with the driver feature data and the write map:
// hexadecimal numbers and "first-last" ranges separated by commas.
#pragma once

#include "common/CLogMsg.h"
#include "common/platform/CString.h"

#include <cstdint>
#include <vector>

class TiXmlDocument;

struct ChipInfoExtRecord {
    uint32_t relocate = 0;   // 1: the matching element has a Relocation
    CString fileType;
    uint64_t fileAddr = 0;
    uint64_t bufferAddr = 0;
    uint64_t length = 0;
    CLogMsg* logger = nullptr;   // null: parse messages are dropped
};

struct IdRange {
    uint64_t start = 0;
    uint64_t end = 0;
};
using IdList = std::vector<IdRange>;

// 1 when an element lists the id (record filled), 0 when the file cannot be
// loaded or no element lists the id, -1 on a syntax error.
int ParseChipInfoExt(ChipInfoExtRecord& record, const CString& xmlPath, uint32_t algoId);
// The same over a parsed document (the file form loads and calls this).
int ParseChipInfoExtDoc(ChipInfoExtRecord& record, TiXmlDocument& doc, uint32_t algoId);

// Appends the ranges of the text in text order; 1, or 0 on a syntax error
// (ranges appended before the error stay). hex 1: hexadecimal, 0: decimal.
int ParseIdList(const CString& text, int hex, IdList& out);
int IsInIdList(const IdList& list, uint32_t id);
// "first-last"; 0 when a side is not a number or last < first.
int ParseIdRange(const char* text, int length, int hex, IdRange& out);
// Exactly length digits, wrapping at 64 bits; any other character sets
// *error and gives 0. Length 0 gives 0 without error.
uint64_t ParseDecimal(const char* text, int length, int* error);
uint64_t ParseHex(const char* text, int length, int* error);
