// The extended checksum information of a checksum plug-in: name/value pairs
// that are shown beside the buffer checksum. Read from the plug-in's
// "ChecksumToShow" JSON, sent onward as "ChecksumExtend" JSON.
#pragma once

#include "common/platform/CString.h"

#include <utility>
#include <vector>

class CLogMsg;
namespace Json {
class Value;
}

using ChecksumPairList = std::vector<std::pair<CString, CString>>;

// Fills the pairs from a "ChecksumToShow" text (pairs emptied first): 1, or
// 0 when the text is no JSON object, lacks the key or the key holds neither
// null nor an array. A text the parser refuses outright is logged through log.
int ParseChecksumToShow(const CString& json, ChecksumPairList& pairs, CLogMsg* log = nullptr);
// The "ChecksumExtend" text of the pairs, styled.
CString BuildChecksumExtendText(const ChecksumPairList& pairs);
// "   (" then "[name:value]" per pair, then ")".
CString ChecksumShowText(const ChecksumPairList& pairs);

// A JSON value written indented, one member per line.
CString StyledJson(const Json::Value& root);
