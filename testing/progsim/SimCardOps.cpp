// The eMMC cards in a simulated site's sockets: the project's eMMC options
// as the site takes them, and Program, Verify, Erase and Blank Check of
// the cards (see ProgSim.h).
#include "ProgSim.h"

#include <algorithm>
#include <chrono>
#include <cstdio>

namespace progsim {

namespace {
const char* AreaName(uint32_t partition)
{
    static const char* const names[] = {"USER", "BOOT1", "BOOT2", "RPMB", "GPP1", "GPP2", "GPP3", "GPP4"};
    return partition < 8 ? names[partition] : "?";
}

// "the run at block 0x800 of USER (64 blocks)"
std::string RunText(const SimEmmcRun& r)
{
    char text[96];
    std::snprintf(text, sizeof text, "the run at block 0x%X of %s (%u blocks)", r.firstBlock, AreaName(r.partition),
                  r.blocks);
    return text;
}

constexpr size_t kNotes = 64;
// Blocks copied from the master card at a time.
constexpr uint32_t kPieceBlocks = 2048;
} // namespace

// Takes only m_noteMx, so it can be called with m_mx held, as TakeEmmcOptions does. Taking m_mx in
// here would deadlock those callers.
void SimSite::Note(const std::string& text)
{
    std::fprintf(stderr, "progsim: site %s: %s\n", m_address.c_str(), text.c_str());
    std::lock_guard<std::mutex> l(m_noteMx);
    m_notes.push_back(text);
    // The 65th note pushes out the oldest.
    if (m_notes.size() > kNotes) m_notes.pop_front();
}

std::vector<std::string> SimSite::Notes() const
{
    std::lock_guard<std::mutex> l(m_noteMx);
    return std::vector<std::string>(m_notes.begin(), m_notes.end());
}

bool SimSite::CardChip() const
{
    std::lock_guard<std::mutex> l(m_mx);
    return m_cardChip;
}

SimCardMemory::Sizes SimSite::CardAreas() const
{
    std::lock_guard<std::mutex> l(m_mx);
    // ApplyCardAreas gives all cards the same sizes, so the first speaks for the rest.
    return m_cards.empty() ? SimCardMemory::Sizes{} : m_cards[0].AreaSizes();
}

SimEmmcJob SimSite::EmmcJob() const
{
    std::lock_guard<std::mutex> l(m_mx);
    return m_emmcJob;
}

std::vector<uint8_t> SimSite::ReadCard(int socket, uint32_t partition, uint64_t address, uint32_t length) const
{
    std::lock_guard<std::mutex> l(m_mx);
    // A socket out of range, negative ones included, makes at() throw; a partition without an area
    // returns erased bytes instead.
    const SimCardMemory& card = m_cards.at(size_t(socket));
    std::vector<uint8_t> out(length, card.ErasedValue());
    if (const SimChipMemory* area = card.Area(partition)) area->Read(address, out.data(), length);
    return out;
}

uint64_t SimSite::CardBytesHeld(int socket) const
{
    std::lock_guard<std::mutex> l(m_mx);
    return m_cards.at(size_t(socket)).BytesHeld();
}

bool SimSite::AlterCard(int socket, uint32_t partition, uint64_t address)
{
    std::lock_guard<std::mutex> l(m_mx);
    if (socket < 0 || size_t(socket) >= m_cards.size()) return false;
    SimChipMemory* area = m_cards[size_t(socket)].Area(partition);
    if (!area || address >= area->Size()) return false;
    uint8_t b = 0;
    area->Read(address, &b, 1);
    // Inverting changes the byte whatever it held, so a run covering it no longer has the same
    // CRC-16; a second call restores it.
    b = uint8_t(~b);
    area->Write(address, &b, 1);
    return true;
}

uint8_t SimSite::TakeEmmcOptions(const uint8_t* data, uint32_t length)
{
    std::string why;
    std::lock_guard<std::mutex> l(m_mx);
    if (!m_emmcJob.TakeOptions(data, length, &why)) {
        // Refused options drop the whole job, whereas refused checks in TakeEmmcChecks only leave
        // a note.
        m_emmcJob.Clear();
        Note(why);
        return 1;
    }
    ApplyCardAreas(true);
    return 0;
}

uint8_t SimSite::TakeEmmcChecks(const uint8_t* data, uint32_t length)
{
    std::string why;
    std::lock_guard<std::mutex> l(m_mx);
    if (m_emmcJob.TakeChecks(data, length, &why)) return 0;
    Note(why);
    return 1;
}

// Takes no lock itself: the caller holds m_mx, as TakeEmmcOptions does.
void SimSite::ApplyCardAreas(bool fromOptions)
{
    if (!m_cardChip) {
        // No card: nothing held for one.
        for (SimCardMemory& card : m_cards) card.Reset({}, card.ErasedValue());
        return;
    }
    SimCardMemory::Sizes sizes = m_namedAreas;
    const auto gpp = m_emmcJob.GppBytes();
    for (size_t i = 0; i < 4; ++i) {
        // A named GPP size wins. Otherwise the size comes from the options just taken or, without
        // new options, stays as the first card has it.
        if (sizes[4 + i]) continue;
        sizes[4 + i] = fromOptions ? gpp[i] : (m_cards.empty() ? 0 : m_cards[0].AreaSizes()[4 + i]);
    }
    const uint8_t erased = m_emmc.ErasedValue();
    // Reset erases the card, so a card whose sizes and erased value already fit is left alone and
    // keeps its content.
    for (SimCardMemory& card : m_cards)
        if (card.AreaSizes() != sizes || card.ErasedValue() != erased) card.Reset(sizes, erased);
}

// Runs one operation on the sockets whose ok entry is nonzero; a failing socket gets ok 0 and its
// code in err, and the others go on. Op 65 erases, 53 checks for blank, 66 programs and 67
// verifies. m_mx is held only for short stretches, never across a call to step.
void SimSite::RunCardOperation(Exchange& ex, uint32_t op, std::vector<int>& ok, std::vector<uint16_t>& err,
                               bool realistic)
{
    const size_t n = ok.size();
    SimEmmcJob job;
    SimCardMemory::Sizes areas{};
    {
        // Works from a copy, so options arriving during the operation do not change the runs it
        // goes through.
        std::lock_guard<std::mutex> l(m_mx);
        job = m_emmcJob;
        if (!m_cards.empty()) areas = m_cards[0].AreaSizes();
    }
    auto failAll = [&](uint16_t code, const std::string& why) {
        ex.Log(2, {"eMMC: " + why + "\n"});
        // Sockets that failed earlier keep their own code.
        for (size_t s = 0; s < n; ++s)
            if (ok[s]) {
                ok[s] = 0;
                err[s] = code;
            }
    };
    auto any = [&] { return std::any_of(ok.begin(), ok.end(), [](int v) { return v != 0; }); };
    // Program and Verify go through the files' runs, Erase and Blank Check
    // through the whole card; a real programmer's pace spreads the time over
    // the bytes, the progress counts KiB.
    uint64_t total = 0;
    if (op == 66 || op == 67) total = job.DataBytes();
    else
        for (uint64_t a : areas) total += a;
    const uint64_t opMs = realistic ? std::min<uint64_t>(OperationTimeMs(op, total), kPacedOperationMs) : 0;
    const uint32_t totalKiB = uint32_t(std::min<uint64_t>((total + 1023) / 1024, ~0u));
    uint64_t spentMs = 0;
    // Waits until the time due for the bytes done, then reports progress. With opMs 8000 and a
    // quarter done, 2000 ms are due, less what was already spent. The wait locks m_mx, so callers
    // must have released it; m_stop ends it early. A total of zero spends the whole time at once
    // and reports 1 of 1.
    auto step = [&](uint64_t done) {
        if (opMs) {
            const uint64_t due = total ? opMs * std::min(done, total) / total : opMs;
            if (due > spentMs) {
                std::unique_lock<std::mutex> l(m_mx);
                m_cv.wait_for(l, std::chrono::milliseconds(due - spentMs), [&] { return m_stop; });
                spentMs = due;
            }
        }
        ex.Progress(std::max(totalKiB, 1u), total ? uint32_t(std::min<uint64_t>((done + 1023) / 1024, totalKiB)) : 1);
    };

    if (op == 65 || op == 53) {
        {
            std::lock_guard<std::mutex> l(m_mx);
            for (size_t s = 0; s < n; ++s) {
                if (!ok[s]) continue;
                if (op == 65) {
                    m_cards[s].EraseAll();
                } else if (!m_cards[s].Blank()) {
                    ok[s] = 0;
                    err[s] = 0x2071;
                }
            }
        }
        // The work is already finished here; the eight steps only spread the time and the
        // progress.
        for (int k = 1; k <= 8; ++k) step(total * uint64_t(k) / 8);
        return;
    }

    const uint16_t failCode = op == 66 ? 0x2074 : 0x2075;
    if (!job.Present()) {
        failAll(failCode, "no eMMC options were downloaded to this programmer: the files to write are not known");
        return;
    }
    if (job.CopySel() != 0) {
        failAll(failCode,
                "the whole-partition layout (CopySel " + std::to_string(job.CopySel()) + ") is not simulated");
        return;
    }
    // All runs are checked before the first write, so a run outside the card or a wrong master
    // leaves the sockets' cards unchanged.
    for (const SimEmmcRun& r : job.Runs()) {
        const uint64_t at = uint64_t(r.firstBlock) * 512, bytes = uint64_t(r.blocks) * 512;
        // The partition is tested first because it indexes areas; the subtraction keeps the range
        // test from overflowing.
        if (r.partition > 7 || at > areas[r.partition] || bytes > areas[r.partition] - at) {
            failAll(failCode, RunText(r) + " lies outside the card");
            return;
        }
        // The master card must hold what the project says it made.
        if (op == 66 && m_emmc.BlocksCrc16(r.partition, r.firstBlock, r.blocks) != r.crc) {
            char crc[48];
            std::snprintf(crc, sizeof crc, " (CRC-16 0x%04X)", r.crc);
            failAll(failCode, "the master card does not hold " + RunText(r) + crc);
            return;
        }
    }
    uint64_t done = 0;
    std::vector<uint8_t> piece(size_t(kPieceBlocks) * 512);
    for (const SimEmmcRun& r : job.Runs()) {
        if (!any()) break;
        if (op == 67) {
            {
                std::lock_guard<std::mutex> l(m_mx);
                for (size_t s = 0; s < n; ++s) {
                    uint16_t crc = 0;
                    if (!ok[s]) continue;
                    // A range whose CRC cannot be computed fails the socket just like a CRC that
                    // differs.
                    if (!m_cards[s].Area(r.partition)->Crc16(uint64_t(r.firstBlock) * 512, uint64_t(r.blocks) * 512,
                                                             crc) ||
                        crc != r.crc) {
                        ok[s] = 0;
                        err[s] = 0x2075;
                    }
                }
            }
            done += uint64_t(r.blocks) * 512;
            step(done);
            continue;
        }
        // Each piece is read from the master once and written to each socket still ok. Nothing is
        // read back here; comparing is Verify's work.
        for (uint32_t b = 0; b < r.blocks && any();) {
            const uint32_t count = std::min(kPieceBlocks, r.blocks - b);
            const uint32_t bytes = count * 512;
            m_emmc.ReadBlocks(r.partition, r.firstBlock + b, count, piece.data());
            {
                std::lock_guard<std::mutex> l(m_mx);
                const uint64_t at = uint64_t(r.firstBlock + b) * 512;
                for (size_t s = 0; s < n; ++s)
                    if (ok[s]) m_cards[s].Area(r.partition)->Write(at, piece.data(), bytes);
            }
            b += count;
            done += bytes;
            step(done);
        }
    }
    // Without runs the loop never reaches step, so this single call still reports progress.
    if (job.Runs().empty()) step(0);
}

} // namespace progsim
