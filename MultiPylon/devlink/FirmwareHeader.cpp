/*
 * Decodes the fixed 32-byte header of a firmware file. ReadFirmwareHeaderFile only fetches the
 * bytes; ParseFirmwareHeader does all the checking and fills the fields.
 */
#include "FirmwareHeader.h"
#include "common/ReturnCodes.h"

#include <cstdio>
#include <cstring>
#include <memory>

int ParseFirmwareHeader(const uint8_t* bytes, size_t length, FirmwareHeader& header)
{
    // Cleared first, so a header object used before does not keep its old kind after a failure;
    // its other fields keep their old values.
    header.kind = FIRMWARE_KIND_NONE;
    if (!bytes || length < kFirmwareHeaderSize) return rcode::maint::kBadHeader;
    if (std::memcmp(bytes, "ZIDE", 4) == 0)
        header.kind = FIRMWARE_KIND_PROGRAMMER;
    else if (std::memcmp(bytes, "QJMP", 4) == 0)
        header.kind = FIRMWARE_KIND_MP;
    else
        return rcode::maint::kBadHeader;
    header.versionMinor = bytes[8];
    header.versionMajor = bytes[9];
    const uint8_t day = bytes[12];
    const uint8_t month = bytes[13];
    // The year byte counts from 1900: bytes 124, 3 and 7 for year, month and day give "20240307".
    const int year = 1900 + bytes[14];
    header.date.Format("%d%02d%02d", year, month, day);
    const char* model = reinterpret_cast<const char*>(bytes + 18);
    // The model field runs from byte 18 to the header's end (18 + 14 = 32), hence the bounded
    // length.
    header.model = CString(std::string(model, strnlen(model, kFirmwareModelSize)));
    return rcode::kOk;
}

int ReadFirmwareHeaderFile(const CString& path, FirmwareHeader& header)
{
    header.kind = FIRMWARE_KIND_NONE;
    std::unique_ptr<FILE, int (*)(FILE*)> file(std::fopen(path.GetString(), "rb"), &std::fclose);
    if (!file) return rcode::maint::kBadHeader;
    uint8_t bytes[kFirmwareHeaderSize];
    // A file shorter than 32 bytes gives a smaller n, which the parser refuses.
    const size_t n = std::fread(bytes, 1, sizeof bytes, file.get());
    return ParseFirmwareHeader(bytes, n, header);
}
