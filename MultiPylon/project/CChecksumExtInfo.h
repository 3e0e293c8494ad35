// The extended checksum information of the loaded project (tag 102): the
// plug-in's JSON text and its name/value pairs, shown beside the checksum.
#pragma once

#include "ChecksumExtJson.h"

#include <cstdint>

class CLogMsg;

class CChecksumExtInfo {
public:
    // 1 with the pairs and text taken from a "ChecksumToShow" JSON text, or
    // 0. Does not set valid; the tag reader does. A text the parser refuses
    // outright is logged through log.
    int Parse(const CString& json, CLogMsg* log = nullptr);
    // 1 with the "ChecksumExtend" text, 0 when not valid.
    int BuildJson(CString& out) const;
    // 1 with the display text appended, 0 when not valid.
    int AppendShowText(CString& text) const;
    void Reset();

    CString m_json;
    uint32_t m_valid = 0;
    ChecksumPairList m_items;
};
