/*
 * Decodes the fixed-size adapter reply by reading its fields one after another from a zero-padded
 * copy, and formats the date and pin numbers for display.
 */
#include "AdapterInfoRecord.h"

#include "common/CSerial.h"

#include <cstdio>
#include <cstring>
#include <iterator>

AdapterInfoRecord AdapterInfoRecord::Parse(const uint8_t* bytes, size_t length)
{
    // A zeroed record of the full size, the reply copied over its start.
    uint8_t raw[kSize] = {};
    if (bytes) std::memcpy(raw, bytes, length < kSize ? length : kSize);
    CSerial in(raw, uint32_t(kSize));
    AdapterInfoRecord r;
    char serial[7];
    uint8_t skipped[10];
    in >> r.adapterId;
    // The order of the reads is the record layout, skipped bytes included:
    // 2+7+1+1+3+4+4+2+4+10+128 = 166. Dropping or resizing one shifts every field after it.
    in.SerialOutBuff(sizeof serial, serial);
    in >> r.version >> r.sites >> r.date[0] >> r.date[1] >> r.date[2] >> r.limitCount >> r.currentCount;
    in.SerialOutBuff(2, skipped);
    in >> r.failCount;
    in.SerialOutBuff(10, skipped);
    in.SerialOutValues(uint32_t(std::size(r.pins)), r.pins);
    // A serial using all 7 bytes has no terminator, hence the bounded length.
    r.serial.assign(serial, strnlen(serial, sizeof serial));
    return r;
}

std::string AdapterInfoRecord::DateText() const
{
    char b[16];
    std::snprintf(b, sizeof b, "%02d%02d%02d", date[0], date[1], date[2]);
    return b;
}

std::string AdapterInfoRecord::PinText(uint16_t pin) { return pin == kPinNotConnected ? "NC" : std::to_string(pin); }
