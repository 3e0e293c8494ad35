// An eMMC image file (".emimg") as the image builder writes it after a
// master card was made from separated files: the card's information
// (section 6) and the file records (section 5), each with its path, its
// partition, its load address and its data segments (first block in the
// file, block count, CRC-16). A simulated site's master card can be given
// what such a make wrote: every segment of every file, read from the file
// the record names (relative to the image's folder unless absolute) and
// checked against its CRC-16.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace progsim {

class SimEmmcCard;

class SimCardImage {
public:
    struct Segment {
        uint32_t firstBlock = 0;   // in the file
        uint32_t blocks = 0;
        uint16_t crc = 0;
    };
    struct Record {
        std::string path;
        uint32_t partition = 0;
        uint64_t loadAddress = 0;  // bytes from the start of the partition
        uint64_t size = 0;
        std::vector<Segment> segments;
    };

    // False with the reason for a file that is not such an image, or one
    // with a segment beyond its partition's size in the card information.
    bool Open(const std::string& path, std::string* error);
    // The same for an image's bytes, whose relative file paths are taken
    // from folder.
    bool Read(const uint8_t* bytes, size_t size, const std::string& folder, std::string* error);
    const std::vector<uint8_t>& CardInfo() const { return m_cardInfo; }
    const std::vector<Record>& Records() const { return m_records; }
    // Gives the card this image's card information and the file segments;
    // false with the reason when a file is missing, a segment ends past the
    // file's last block (nothing of that file is written) or its bytes do not
    // give the segment's CRC-16 (the card then holds what was written so far).
    bool WriteTo(SimEmmcCard& card, std::string* error) const;

private:
    std::string m_folder;
    std::vector<uint8_t> m_cardInfo;
    std::vector<Record> m_records;
};

} // namespace progsim
