// Payload conversions of the demo: a byte stream's unread bytes into the
// control's byte-array value and back. A value that holds no byte array
// reads as empty.
#pragma once

#include "common/CSerial.h"
#include "common/abi/QjVariant.h"

#include <cstring>

inline connector::QjVariant StreamToVariant(const CSerial& s)
{
    return connector::QjVariant::Bytes(s.GetData(), s.GetLength());
}

inline void VariantToStream(const connector::QjVariant& v, CSerial& s)
{
    if (v.vt == connector::VT_ARRAY_UI1_ && !v.bytes.empty()) s.SerialInBuff(uint32_t(v.bytes.size()), v.bytes.data());
}

// One zero-terminated text; throws CQJException when none is left.
inline std::string ReadDemoText(CSerial& s)
{
    const uint8_t* p = s.GetData();
    if (!p || !std::memchr(p, 0, s.GetLength())) throw CQJException();
    CString t;
    s >> t;
    return t.str();
}
