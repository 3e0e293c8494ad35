// The simulated programmer's master-card image reader (progsim
// --master-card IMAGE) on any bytes. The first input byte selects a mode:
// bit 0 puts the right CRC-16 over the header, bit 1 over every card
// information and file record section the table places inside the input,
// so mutations reach the fields behind the checks. A refused image says
// why; a taken one has the whole card information, and when its files are
// fillers or the one file of the target's folder and its segments few, it
// is written to a card, which either takes it or says why not.
#include "common/Checksum.h"
#include "common/platform/LeBytes.h"
#include "progsim/SimCardImage.h"
#include "progsim/SimEmmcCard.h"
#include "support/TempDir.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

// The file the seeds' records name, beside the image.
constexpr const char* kFileName = "f.bin";
constexpr size_t kFileBytes = 3000;
// More blocks than this are not written: the reader's checks are what is
// fuzzed, not the card's memory.
constexpr uint64_t kMaxWrittenBlocks = 4096;

void FixCrcs(std::vector<uint8_t>& image, uint8_t mode)
{
    if (image.size() < 32) return;
    if (mode & 2) {
        const uint32_t count = Get32(image.data() + 4);
        for (uint64_t i = 0; i < count && 32 + 16 * (i + 1) <= image.size(); ++i) {
            uint8_t* e = image.data() + 32 + 16 * i;
            const uint16_t type = Get16(e);
            const uint64_t offset = Get32(e + 2), length = Get32(e + 10);
            if ((type == 5 || type == 6) && offset <= image.size() && length <= image.size() - offset)
                Put16(e + 14, Crc16Update(0, image.data() + offset, uint32_t(length)));
        }
    }
    if (mode & 1) Put16(image.data() + 30, Crc16Update(0, image.data(), 30));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static support::TempDir dir("fuzzcardimage");
    static const bool fileWritten = [] {
        std::string bytes(kFileBytes, '\0');
        for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = char(i * 7 + 3);
        return support::WriteFile(dir / kFileName, bytes);
    }();
    if (!fileWritten) std::abort();
    if (size < 1) return 0;
    std::vector<uint8_t> image(data + 1, data + size);
    FixCrcs(image, data[0]);

    progsim::SimCardImage reader;
    std::string error;
    if (!reader.Read(image.data(), image.size(), dir.str(), &error)) {
        if (error.empty()) std::abort();
        return 0;
    }
    if (reader.CardInfo().size() != 291) std::abort();
    uint64_t blocks = 0;
    bool local = true;
    for (const progsim::SimCardImage::Record& rec : reader.Records()) {
        local = local && (rec.path == "EmptyFile" || rec.path == kFileName);
        for (const progsim::SimCardImage::Segment& s : rec.segments) blocks += s.blocks;
    }
    if (!local || blocks > kMaxWrittenBlocks) return 0;
    progsim::SimEmmcCard card;
    error.clear();
    if (!reader.WriteTo(card, &error) && error.empty()) std::abort();
    return 0;
}
