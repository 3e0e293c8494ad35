// The fixed-layout records passed to PelkorLink's GETRECORD and
// REPORTRESULT. Every text field is zero-filled and holds its text without
// a terminating zero; a text that does not fit its field is refused by the
// writer, never cut.
#pragma once

#include "common/platform/CString.h"

#include <cstddef>
#include <cstdint>

#pragma pack(push, 1)
struct PelkorRecordRequest {
    char sn[64];
    char toolCode[36];
    char operatorName[16];
    char barcode2[64];
};

struct PelkorRecordReply {
    char projectName[64];
    char checksum[8];
    char productInfo[256];
};

struct PelkorResultRequest {
    char sn[64];
    char toolCode[36];
    char operatorName[16];
    char result;
    char station[16];
    char barcode2[64];
    char projectName[64];
    char checksumText[19];
};
#pragma pack(pop)

static_assert(sizeof(PelkorRecordRequest) == 180);
static_assert(offsetof(PelkorRecordRequest, toolCode) == 64);
static_assert(offsetof(PelkorRecordRequest, operatorName) == 100);
static_assert(offsetof(PelkorRecordRequest, barcode2) == 116);

static_assert(sizeof(PelkorRecordReply) == 328);
static_assert(offsetof(PelkorRecordReply, checksum) == 64);
static_assert(offsetof(PelkorRecordReply, productInfo) == 72);

static_assert(sizeof(PelkorResultRequest) == 280);
static_assert(offsetof(PelkorResultRequest, toolCode) == 64);
static_assert(offsetof(PelkorResultRequest, operatorName) == 100);
static_assert(offsetof(PelkorResultRequest, result) == 116);
static_assert(offsetof(PelkorResultRequest, station) == 117);
static_assert(offsetof(PelkorResultRequest, barcode2) == 133);
static_assert(offsetof(PelkorResultRequest, projectName) == 197);
static_assert(offsetof(PelkorResultRequest, checksumText) == 261);

// Size of the error text buffer of both calls.
constexpr size_t kPelkorErrorSize = 256;

namespace pelkor {

// Puts text into a zero-filled field of size bytes; false (field untouched,
// error = "<name> is longer than <size> characters") when it does not fit.
bool PutField(char* field, size_t size, const CString& text, const char* name, CString& error);
// The text of a field: up to its first zero or its end.
CString FieldText(const char* field, size_t size);

// The checksum of a reply: the field's hexadecimal text read as a number
// whose bytes, most significant non-zero byte first, fill the result from
// its least significant byte up (so "12345678" gives 0x78563412). False
// for an empty text or a character that is not a hexadecimal digit.
bool ParseChecksum(const char* field, size_t size, uint64_t& checksum);

// A reply record read within its field widths; false with error set when
// the checksum cannot be read.
bool ReadReply(const PelkorRecordReply& reply, CString& projectName, uint64_t& checksum, CString& productInfo,
               CString& error);

} // namespace pelkor
