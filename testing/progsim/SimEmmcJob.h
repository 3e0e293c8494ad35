// What an eMMC programmer learns of a project's card at the project
// download: the eMMC options (custom tag 0x10000100 with Operation 1) and
// the partition checks (custom tag 0x1000011C). The options of the file
// layout (CopySel 0) list the files' block runs, one 28-byte record each:
// u32 first card block (absolute in its partition), u32 block count, u16,
// u16, u16 CRC-16 of the run's blocks, and at byte 27 the partition index;
// then the 211-byte ExtCSD configuration (whose GP_SIZE_MULT with the
// erase and write-protect group sizes sizes GPP1-GPP4) and the RPMB key.
// The file bytes themselves are not sent: they are on the master card.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace progsim {

struct SimEmmcRun {
    uint32_t partition = 0;
    uint32_t firstBlock = 0;
    uint32_t blocks = 0;
    uint16_t crc = 0;
};

// One row of the partition checks: index, enabled, kind, 32-bit sum.
struct SimEmmcCheck {
    uint8_t partition = 0;
    uint8_t enabled = 0;
    uint8_t kind = 0;
    uint32_t sum = 0;
};

class SimEmmcJob {
public:
    static constexpr uint32_t kRecordSize = 28;
    static constexpr uint32_t kExtCSDSize = 211;
    static constexpr uint32_t kKeySize = 32;
    static constexpr uint32_t kChecksSize = 56;

    // False, with the reason and the job left as it was, for a payload that
    // is not the options of Operation 1 in one of the two layouts.
    bool TakeOptions(const uint8_t* data, uint32_t length, std::string* error);
    // False for anything but eight 7-byte rows.
    bool TakeChecks(const uint8_t* data, uint32_t length, std::string* error);
    void Clear() { *this = SimEmmcJob(); }

    bool Present() const { return m_present; }
    uint32_t Flags() const { return m_flags; }
    uint32_t CopySel() const { return m_copySel; }
    const std::vector<SimEmmcRun>& Runs() const { return m_runs; }
    // Bytes of all the runs.
    uint64_t DataBytes() const;
    // GPP1-GPP4 as the ExtCSD configuration sizes them, in bytes.
    std::array<uint64_t, 4> GppBytes() const;
    const std::vector<uint8_t>& ExtCSD() const { return m_extCSD; }
    const std::vector<SimEmmcCheck>& Checks() const { return m_checks; }

private:
    bool m_present = false;
    uint32_t m_flags = 0;
    uint32_t m_copySel = 0;
    std::vector<SimEmmcRun> m_runs;
    std::vector<uint8_t> m_extCSD;
    std::vector<SimEmmcCheck> m_checks;
};

} // namespace progsim
