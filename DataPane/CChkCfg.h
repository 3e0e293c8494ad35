// The checksum kinds of data/ChkCfg.xml and how a kind's result is shown.
#pragma once

#include "common/platform/CString.h"

#include <cstdint>
#include <vector>

struct tChksumCfg {
    CString Name;
    CString Bytes;    // decimal size of the result
    CString CharShow; // decimal width in digits of the hexadecimal display
    CString Type;     // "Hex" or text
    CString Dll;      // bare file name in the stdchk folder
};

class CChkCfg {
public:
    // Largest result a kind may declare; a bigger Bytes is refused.
    static constexpr int kMaxBytes = 64;

    // The Checksum elements at the top level, in file order; the first
    // element must be one. An unreadable or malformed file gives an empty list.
    static std::vector<tChksumCfg> Load(const CString& path);
    // The kind with that exact name (the last of several); null when none.
    static const tChksumCfg* FindKind(const std::vector<tChksumCfg>& kinds, const CString& name);
    // Bytes read as a decimal number; -1 when it is not one or is out of 1..kMaxBytes.
    static int ResultSize(const tChksumCfg& kind);
    // The value as the result field shows it.
    static CString FormatValue(const tChksumCfg& kind, const uint8_t* result, int size);
    // The label under the result: "[start-end]-Name".
    static CString FormatLabel(uint64_t start, uint64_t end, const CString& name);
    // A library name from the file: a plain file name, no folder part.
    static bool IsBareName(const CString& name);
};
