/*
 * Copies bytes between CSerial streams and byte-array values, turning exceptions into -1, and
 * writes and reads zero-terminated texts.
 */
#include "VariantStream.h"

#include <cstring>
#include <new>

using connector::QjVariant;

int ToVariant(const CSerial& stream, QjVariant& out)
{
    try {
        out = QjVariant::Bytes(stream.GetData(), stream.GetLength());
    } catch (const std::bad_alloc&) {
        return -1;
    }
    return 0;
}

int FromVariant(const QjVariant& in, CSerial& stream)
{
    if (in.vt != connector::VT_ARRAY_UI1_) return 0;
    // SerialInBuff is given a 32-bit length, so a larger array is refused before the cast could
    // cut it.
    if (in.bytes.size() > UINT32_MAX) return -1;
    try {
        if (!in.bytes.empty()) stream.SerialInBuff(uint32_t(in.bytes.size()), in.bytes.data());
    } catch (...) {
        return -1;
    }
    return 0;
}

void ListToStream(const CString& list, CSerial& stream)
{
    std::string text = list.str();
    for (char& c : text)
        if (c == '|') c = '\0';
    // "A|B" becomes A 0 B 0 0; an empty list gives two zeros.
    text.push_back('\0');
    text.push_back('\0');
    stream.SerialInBuff(uint32_t(text.size()), text.data());
}

CString ReadStreamText(CSerial& in)
{
    const uint8_t* p = in.GetData();
    if (!p || !std::memchr(p, 0, in.GetLength())) throw CQJException();
    CString s;
    in >> s;
    return s;
}
