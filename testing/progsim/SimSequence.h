// The step sequences of a project's operations as the chip options
// (command 14) bring them to a programmer: per operation entry its main
// step and the steps it runs, in order. The display texts are the ones the
// host shows for the steps ("Blank Check", "Erase if blank check failed" ...).
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace progsim {

class SimSequence {
public:
    // Step ids of the option record.
    static constexpr uint32_t kErase = 0x8003;
    static constexpr uint32_t kProgram = 0x8004;
    static constexpr uint32_t kRead = 0x8005;
    static constexpr uint32_t kVerify = 0x8006;
    static constexpr uint32_t kBlank = 0x8012;
    static constexpr uint32_t kSecure = 0x8013;
    static constexpr uint32_t kChecksum = 0x8016;
    static constexpr uint32_t kHighVerify = 0x801B;
    static constexpr uint32_t kLowVerify = 0x801C;
    static constexpr uint32_t kProtect = 0x801D;
    static constexpr uint32_t kUnprotect = 0x801E;
    static constexpr uint32_t kIllegal = 0x801F;
    static constexpr uint32_t kEraseIfBlankFails = 0x8021;

    // Reads the option record: u32 check ID, u32 flags, u64 start and end
    // address, u32 checksum type, u64 checksum, u32 reserved, u64 checksum
    // extra, u32 adapter mask, u32 entry count, then per entry u32 id, u32
    // chip bit, u32 reserved, a zero-ended name, u32 step count and the
    // step ids. False, with the reason and no steps kept, for a record
    // that ends inside its fields or has bytes after its last entry.
    bool Take(const std::vector<uint8_t>& record, std::string* why);
    void Clear() { m_steps.clear(); }
    // The steps of the operation (host command code: 66 Program ...), as
    // the first entry whose id is the operation's own step lists them;
    // empty when the options have no such entry.
    std::vector<uint32_t> Steps(uint32_t op) const;
    // The operation's own step (66 → kProgram ...), 0 for none.
    static uint32_t MainStep(uint32_t op);
    // "Blank Check" ...; "Step 0x<id>" for an id the host has no text for.
    static std::string StepName(uint32_t step);

private:
    std::map<uint32_t, std::vector<uint32_t>> m_steps;
};

} // namespace progsim
