// The eMMC master card a simulated site holds in its make socket: it answers
// the card commands of master-card making (configuration read, initialise,
// card information, erase, partitions, block writes, CRC-16 verify, close,
// make result) with sparse memory per partition, sends the device log,
// progress and card information tags back to the host, can be told to fail
// any command, and records the latest commands it was given. The site
// copies the blocks of an eMMC project's files from it onto the cards in its
// sockets.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

namespace progsim {

struct EmmcCommand {
    uint32_t tag = 0;
    uint32_t length = 0;        // payload bytes
    std::vector<uint8_t> head;  // the first (up to 16) payload bytes
};

class SimEmmcCard {
public:
    // Sends a device-to-host tag during the command; the host's status.
    using SendTag = std::function<int(uint32_t tag, const std::vector<uint8_t>& data)>;

    SimEmmcCard();

    static bool IsCardTag(uint32_t tag);
    // Runs one command; its status (0 passed).
    int Command(uint32_t tag, const uint8_t* data, uint32_t length, const SendTag& send);

    // Card information (291 bytes): erased content at byte 101, sizes of
    // USER (MiB), BOOT1/BOOT2 (128 KiB units), GPP1-4 (512 KiB units).
    void SetErasedFF(bool ff);
    void SetSizes(uint32_t userMiB, uint32_t boot128K, uint32_t gpp512K[4]);
    std::vector<uint8_t> CardInfo() const;
    void SetCardInfo(const std::vector<uint8_t>& info);
    // What the configuration read (0x10000101) answers: 291 bytes.
    void SetBaseConfig(const std::vector<uint8_t>& config);
    // The command with this tag fails with the status, count times (-1
    // always), after skip successful ones.
    void FailTag(uint32_t tag, int status, int count = -1, int skip = 0);
    // The card information answer is sent with this length (291 unless set).
    void SetInfoLength(uint32_t length);
    // Sends a log line and progress tags while writing.
    void SetDeviceTags(bool on);

    // The latest kRecordLimit commands, oldest first; CommandCount counts
    // all of them since the record was cleared.
    std::vector<EmmcCommand> Record() const;
    uint64_t CommandCount() const;
    void ClearRecord();
    static constexpr size_t kRecordLimit = 4096;
    std::vector<uint8_t> MakeConfig() const;   // last 0x10000100 payload
    std::vector<uint8_t> DriverParam() const;  // last 0x10000118 payload
    int32_t MakeResult() const;                // last 0x1000011E value (-9999 none)
    uint32_t LastMakePos() const;
    // Bytes of a partition as the card holds them (erased where not written).
    std::vector<uint8_t> Read(uint32_t partition, uint64_t address, uint32_t length) const;
    uint64_t BlocksHeld() const;
    // The card's erased content (0xFF or 0x00, from the card information).
    uint8_t ErasedValue() const;
    // Blocks of a partition: read into out (count x 512 bytes), written as a
    // block write of master-card making writes them, and their CRC-16.
    void ReadBlocks(uint32_t partition, uint32_t first, uint32_t count, uint8_t* out) const;
    void WriteBlocks(uint32_t partition, uint32_t first, uint32_t count, const uint8_t* data);
    uint16_t BlocksCrc16(uint32_t partition, uint32_t first, uint32_t count) const;
    // Makes the memory for this many bytes of card data before it is
    // written (a benchmark's card asks the system for it before its rounds).
    void Reserve(uint64_t bytes);

private:
    static constexpr uint32_t kChunkBlocks = 128;
    using Chunk = std::array<uint8_t, kChunkBlocks * 512>;
    uint8_t Erased() const { return m_info[101] ? 0xFF : 0x00; }
    const uint8_t* Block(uint32_t partition, uint32_t block) const;
    // Where count blocks from block go, all inside one chunk; a new chunk
    // holds the erased value unless the run covers it whole.
    uint8_t* WritableRun(uint32_t partition, uint32_t block, uint32_t count);
    void EraseAll();
    void WriteUnlocked(uint32_t partition, uint32_t first, uint32_t count, const uint8_t* data);
    uint16_t CrcUnlocked(uint32_t partition, uint32_t first, uint32_t count) const;

    mutable std::mutex m_mx;
    std::vector<uint8_t> m_info, m_base, m_makeConfig, m_driverParam;
    std::map<uint64_t, std::unique_ptr<Chunk>> m_mem;   // key: partition << 32 | chunk
    std::vector<std::unique_ptr<Chunk>> m_spare;         // chunks of earlier makes, for reuse
    uint32_t m_partition = 0;
    uint32_t m_makePos = 0;
    int32_t m_result = -9999;
    uint32_t m_infoLength = 291;
    bool m_deviceTags = false;
    struct Fail {
        uint32_t tag;
        int status, count, skip;
    };
    std::vector<Fail> m_fails;
    std::deque<EmmcCommand> m_record;
    uint64_t m_commandCount = 0;
};

} // namespace progsim
