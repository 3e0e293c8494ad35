// The value the connector control passes through its dispatch interface
// and its event: empty, a 32-bit integer, a text, a one-dimensional byte
// array with a lower bound, or a reference to another value. Only the byte
// array carries command payloads; any other type sends none.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace connector {

constexpr uint16_t VT_EMPTY_ = 0;
constexpr uint16_t VT_I4_ = 3;
constexpr uint16_t VT_BSTR_ = 8;
constexpr uint16_t VT_UI4_ = 19;
constexpr uint16_t VT_ARRAY_UI1_ = 0x2011;
constexpr uint16_t VT_BYREF_VARIANT_ = 0x400C;

struct QjVariant {
    uint16_t vt = VT_EMPTY_;
    int32_t lVal = 0;
    uint32_t ulVal = 0;
    std::string bstr;
    // Byte array: elements lbound .. lbound + bytes.size() - 1.
    int32_t lbound = 0;
    std::vector<uint8_t> bytes;
    QjVariant* pvarVal = nullptr;   // VT_BYREF_VARIANT_

    void Clear() { *this = QjVariant(); }
    static QjVariant Bytes(const uint8_t* data, size_t length, int32_t lowerBound = 0)
    {
        QjVariant v;
        v.vt = VT_ARRAY_UI1_;
        v.lbound = lowerBound;
        if (length) v.bytes.assign(data, data + length);
        return v;
    }
    static QjVariant Long(int32_t value)
    {
        QjVariant v;
        v.vt = VT_I4_;
        v.lVal = value;
        return v;
    }
    static QjVariant Text(const std::string& text)
    {
        QjVariant v;
        v.vt = VT_BSTR_;
        v.bstr = text;
        return v;
    }
    static QjVariant Ref(QjVariant* target)
    {
        QjVariant v;
        v.vt = VT_BYREF_VARIANT_;
        v.pvarVal = target;
        return v;
    }
    // Lower and upper bound of the array (upper = lower - 1 when empty).
    int32_t UBound() const { return lbound + int32_t(bytes.size()) - 1; }
};

} // namespace connector
