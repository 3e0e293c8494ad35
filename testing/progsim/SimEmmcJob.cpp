/*
 * Decodes two binary payloads, the eMMC options and the partition checks, into one job that the
 * getters then read. TakeOptions fills a local job and moves it over the current one after the
 * last read has succeeded, so a refused payload changes nothing. That move also empties the
 * checks, so TakeChecks has to come after TakeOptions for its rows to last. DataBytes and GppBytes
 * work out their sizes on request from the stored runs and ExtCSD bytes.
 */
#include "SimEmmcJob.h"

#include "common/CQJException.h"
#include "common/CSerial.h"
#include "common/platform/LeBytes.h"

namespace progsim {

namespace {
// Where the ExtCSD configuration keeps the registers that size GPP1-GPP4.
constexpr size_t kEraseGroupAt = 37, kWriteProtectGroupAt = 40, kGppMultAt = 92;
constexpr uint32_t kEntries = 8, kEntrySize = 20, kImageSize = 512;
} // namespace

bool SimEmmcJob::TakeOptions(const uint8_t* data, uint32_t length, std::string* error)
{
    auto refuse = [&](const std::string& why) {
        if (error) *error = "eMMC options refused: " + why;
        return false;
    };
    SimEmmcJob job;
    try {
        CSerial in(data, length);
        uint32_t operation = 0;
        in >> operation >> job.m_flags >> job.m_copySel;
        if (operation != 1) return refuse("Operation " + std::to_string(operation) + " is not 1");
        if (job.m_copySel == 0) {
            // The size test is done in 64 bits because a count of 0x10000000 times 28 would wrap
            // in 32. Two records need 2 * 28 + 211 + 32 = 299 bytes.
            uint32_t listWord = 0, count = 0;
            in >> listWord >> count;
            // The records, the ExtCSD configuration and the key, nothing more.
            if (uint64_t(count) * kRecordSize + kExtCSDSize + kKeySize != in.GetLength())
                return refuse(std::to_string(count) + " file records in " + std::to_string(length) + " bytes");
            for (uint32_t i = 0; i < count; ++i) {
                uint8_t r[kRecordSize];
                in.SerialOutBuff(kRecordSize, r);
                SimEmmcRun run;
                run.firstBlock = Get32(r);
                run.blocks = Get32(r + 4);
                run.crc = Get16(r + 12);
                run.partition = r[27];
                if (run.partition > 7) return refuse("file record " + std::to_string(i) + " names partition " +
                                                     std::to_string(run.partition));
                job.m_runs.push_back(run);
            }
        } else if (job.m_copySel == 1) {
            if (in.GetLength() != kEntries * kEntrySize + kExtCSDSize + kImageSize + kKeySize)
                return refuse("partition layout of " + std::to_string(length) + " bytes");
            // These 160 bytes are read to bring the stream to the ExtCSD configuration; the values
            // are not kept.
            uint8_t entries[kEntries * kEntrySize];
            in.SerialOutBuff(sizeof entries, entries);
        } else {
            return refuse("CopySel " + std::to_string(job.m_copySel));
        }
        job.m_extCSD.resize(kExtCSDSize);
        in.SerialOutBuff(kExtCSDSize, job.m_extCSD.data());
    } catch (const CQJException&) {
        return refuse("the payload ends inside a field");
    }
    // A project's checks come after its options, so the last project's go.
    job.m_present = true;
    *this = std::move(job);
    return true;
}

bool SimEmmcJob::TakeChecks(const uint8_t* data, uint32_t length, std::string* error)
{
    if (length != kChecksSize || !data) {
        if (error) *error = "eMMC partition checks refused: " + std::to_string(length) + " bytes, not 56";
        return false;
    }
    m_checks.clear();
    for (uint32_t i = 0; i < 8; ++i) {
        const uint8_t* row = data + 7 * i;
        m_checks.push_back({row[0], row[1], row[2], Get32(row + 3)});
    }
    return true;
}

uint64_t SimEmmcJob::DataBytes() const
{
    uint64_t bytes = 0;
    // Widened before multiplying: 0x800000 blocks are already 4 GiB, which a 32-bit product would
    // turn into 0.
    for (const SimEmmcRun& r : m_runs) bytes += uint64_t(r.blocks) * 512;
    return bytes;
}

std::array<uint64_t, 4> SimEmmcJob::GppBytes() const
{
    std::array<uint64_t, 4> out{};
    // Before any options were taken the vector is empty, and all four sizes are 0.
    if (m_extCSD.size() < kExtCSDSize) return out;
    // With 1 and 16 in the two group registers a group is 8 MiB, so a multiplier of 3 gives a 24
    // MiB partition.
    const uint64_t group = uint64_t(m_extCSD[kEraseGroupAt]) * m_extCSD[kWriteProtectGroupAt] * (512u << 10);
    for (size_t i = 0; i < 4; ++i) {
        const uint8_t* m = m_extCSD.data() + kGppMultAt + 3 * i;
        out[i] = (uint64_t(m[0]) | uint64_t(m[1]) << 8 | uint64_t(m[2]) << 16) * group;
    }
    return out;
}

} // namespace progsim
