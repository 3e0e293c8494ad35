// The SNC progress-file reader on arbitrary files. The first input byte
// selects a mode: bit 0 puts the right CRC-32 over the mode section and bit
// 1 over the break-point section (as far as the file announces them), so
// mutations reach the fields behind the checks. A file that loads must give
// a consistent host: range inside 32 bits, a program index inside
// start..start+total (but where SNDirFiles restarts it), a queue of
// distinct indexes that were handed out before the break point. The check
// of a legacy record's file calls damaged exactly the files the reader
// refuses.
#include "serial/CMultiChipSN.h"
#include "project/CChipSN.h"
#include "common/Checksum.h"
#include "support/TempDir.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <vector>

namespace {
uint32_t Get32(const std::vector<uint8_t>& b, size_t at)
{
    return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 | uint32_t(b[at + 3]) << 24;
}

void Put32(std::vector<uint8_t>& b, size_t at, uint32_t v)
{
    for (int i = 0; i < 4; ++i) b[at + size_t(i)] = uint8_t(v >> (8 * i));
}

// Offset of CRC-B (the end of the mode section), or 0 when the file is too
// short to say.
size_t ModeEnd(const std::vector<uint8_t>& f)
{
    size_t at = 12;
    for (int text = 0; text < 2; ++text) {
        while (at < f.size() && f[at]) ++at;
        if (at >= f.size()) return 0;
        ++at;
    }
    if (at + 4 > f.size()) return 0;
    const uint64_t end = uint64_t(at) + 4 + Get32(f, at);
    return end + 4 <= f.size() ? size_t(end) : 0;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static support::TempDir dir("fuzzsnc");
    if (size < 1) return 0;
    const uint8_t mode = data[0];
    std::vector<uint8_t> file(data + 1, data + size);
    const size_t modeEnd = file.size() >= 12 ? ModeEnd(file) : 0;
    if (modeEnd) {
        if (mode & 1) Put32(file, 0, Crc32Stream(file.data() + 4, uint32_t(modeEnd - 4)));
        if ((mode & 2) && modeEnd + 12 <= file.size()) {
            const uint64_t k = Get32(file, modeEnd + 8);
            const uint64_t length = 8 + 4 * k;
            if (modeEnd + 4 + length <= file.size())
                Put32(file, modeEnd, Crc32Stream(file.data() + modeEnd + 4, uint32_t(length)));
        }
    }
    const std::string path = dir / "in.snc";
    // A new file each time: truncating the old one would make the file
    // system flush it on close.
    std::remove(path.c_str());
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return 0;
    if (!file.empty()) std::fwrite(file.data(), 1, file.size(), f);
    std::fclose(f);

    CChipSN legacy;
    legacy.m_mode = 1;
    const bool damaged =
        CMultiChipSN::MatchLegacySNCFile(CString(path.c_str()), legacy, "W25Q64") == LegacySNCFile::kDamaged;
    CMultiChipSN host;
    host.SetAskOnReuse(false);
    if (host.LoadSNCFile(CString(path.c_str())) != 1) {
        // A refused file leaves the host cleared, without a file.
        if (!host.GetSNCPath().IsEmpty() || !host.ReuseQueue().empty() || !damaged) abort();
        return 0;
    }
    if (damaged) abort();
    if (uint64_t(host.GetStart()) + host.GetTotal() != host.GetEndIndex()) abort();
    if (host.GetGeneratorName() != "SNDirFiles" &&
        (host.GetProgramIndex() < host.GetStart() || host.GetProgramIndex() > host.GetEndIndex()))
        abort();
    std::set<uint32_t> seen;
    for (uint32_t q : host.ReuseQueue())
        if (q < host.GetStart() || q >= host.GetProgramIndex() || !seen.insert(q).second) abort();
    if (host.GetChipName().GetLength() > CMultiChipSN::kMaxChipName) abort();
    return 0;
}
