/*
 * Moves text into and out of fixed-width record fields and turns a reply's hexadecimal text into a
 * checksum. Every access is bounded by the field size passed in, because a full field has no
 * terminating zero.
 */
#include "PelkorRecords.h"

#include <cstring>

namespace pelkor {

bool PutField(char* field, size_t size, const CString& text, const char* name, CString& error)
{
    if (size_t(text.GetLength()) > size) {
        error.Format("%s is longer than %zu characters", name, size);
        return false;
    }
    // Clearing the whole field first removes the tail of a longer text put there before.
    std::memset(field, 0, size);
    std::memcpy(field, text.GetString(), size_t(text.GetLength()));
    return true;
}

CString FieldText(const char* field, size_t size) { return CString(std::string(field, strnlen(field, size))); }

bool ParseChecksum(const char* field, size_t size, uint64_t& checksum)
{
    const CString text = FieldText(field, size);
    if (text.IsEmpty()) return false;
    uint64_t value = 0;
    for (int i = 0; i < text.GetLength(); ++i) {
        const char c = text[i];
        int digit;
        if (c >= '0' && c <= '9') digit = c - '0';
        else if (c >= 'a' && c <= 'f') digit = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F') digit = c - 'A' + 10;
        else return false;
        // Sixteen digits fill the 64 bits; the reply's field holds at most eight.
        value = (value << 4) | uint64_t(digit);
    }
    // The value's bytes from the most significant non-zero one down fill
    // the checksum from its least significant byte up.
    int bytes = 1;
    while (bytes < 8 && (value >> (8 * bytes)) != 0) ++bytes;
    // "1234" is 0x1234, two bytes, and becomes 0x3412. "00001234" gives the same, since leading
    // zero bytes are not counted.
    uint64_t out = 0;
    for (int i = 0; i < bytes; ++i) {
        const uint64_t b = (value >> (8 * (bytes - 1 - i))) & 0xFF;
        out |= b << (8 * i);
    }
    checksum = out;
    return true;
}

bool ReadReply(const PelkorRecordReply& reply, CString& projectName, uint64_t& checksum, CString& productInfo,
               CString& error)
{
    projectName = FieldText(reply.projectName, sizeof reply.projectName);
    productInfo = FieldText(reply.productInfo, sizeof reply.productInfo);
    // On failure both texts have already been replaced, while checksum keeps its old value.
    if (!ParseChecksum(reply.checksum, sizeof reply.checksum, checksum)) {
        error = "Get CRC Checksum Failed";
        return false;
    }
    return true;
}

} // namespace pelkor
