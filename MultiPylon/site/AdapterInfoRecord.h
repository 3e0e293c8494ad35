// The adapter information record a programmer returns to the socket query
// (command 3): the first 166 bytes, little-endian. A shorter reply leaves the
// rest zero; anything beyond 166 bytes is not read.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

struct AdapterInfoRecord {
    static constexpr size_t kSize = 166;
    static constexpr int kPins = 64;
    static constexpr uint16_t kPinNotConnected = 0xFFFF;

    uint16_t adapterId = 0;
    std::string serial;        // up to the first zero byte of its 7
    uint8_t version = 0;
    uint8_t sites = 0;
    uint8_t date[3] = {};
    uint32_t limitCount = 0;
    uint32_t currentCount = 0;
    uint32_t failCount = 0;
    uint16_t pins[kPins] = {};

    static AdapterInfoRecord Parse(const uint8_t* bytes, size_t length);
    // "%02d%02d%02d" of the date bytes.
    std::string DateText() const;
    // "NC" for a pin that is not connected, else its number.
    static std::string PinText(uint16_t pin);
};
