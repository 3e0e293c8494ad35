// The serial-number configuration of -setsn: a JSON file naming, per chip,
// its socket and a fixed number of groups (address, size, bytes), and the
// SetSN payload packed from it (little-endian, no gaps):
//   u8 chip count; per chip: u8 socket index (SKTIdx - 1), u32 chip number
//   (1-based position in SNInfo), u32 group count; per group: u64 address,
//   u32 size, the bytes.
// Every format error is reported once on the console at level 0 and refuses
// the whole file.
#pragma once

#include "CPylonLogger.h"

#include <cstdint>
#include <string>
#include <vector>

class CSNConfig {
public:
    struct Group {
        uint64_t address = 0;
        uint32_t size = 0;
        std::vector<uint8_t> data;
    };
    struct Chip {
        uint8_t socketIndex = 0;  // SKTIdx as written (1 = SKT1)
        uint32_t chipNumber = 0;  // 1-based position in SNInfo
        uint32_t groupCount = 0;
        std::vector<Group> groups;
    };

    explicit CSNConfig(CPylonLogger& log) : m_log(log) {}

    // Reads the file; 0, or -1 after its message.
    int ParseFile(const std::string& path);
    // The same over a JSON text already read.
    int ParseText(const char* text, size_t length);
    // The SetSN payload; empty (after a message) when it cannot be built.
    std::vector<uint8_t> BuildPayload() const;
    // The payload length the chips need (1 + per chip 9 + per group 12 + size).
    uint64_t PayloadLength() const;

    uint8_t AdapterCount() const { return m_adapterCnt; }
    const std::vector<Chip>& Chips() const { return m_chips; }

private:
    int Missing(const char* member);
    int BadMember(const char* member);

    CPylonLogger& m_log;
    uint8_t m_adapterCnt = 0;
    std::vector<Chip> m_chips;
};
