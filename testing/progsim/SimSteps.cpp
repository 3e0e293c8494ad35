// The steps of a project's sequence that a simulated site carries out
// around Program (see ProgSim.h).
#include "ProgSim.h"

#include <algorithm>
#include <chrono>
#include <functional>

namespace progsim {

// Splits the sequence at its first Program step. Blank, Program, Verify, Program gives Blank
// before and Verify after; without a Program step both lists stay empty.
void SimSite::ProgramStepsAround(std::vector<uint32_t>& before, std::vector<uint32_t>& after) const
{
    before.clear();
    after.clear();
    std::vector<uint32_t> steps;
    {
        // Copied under the lock so that the search below can work without it.
        std::lock_guard<std::mutex> l(m_mx);
        steps = m_steps.Steps(66);
    }
    const auto own = std::find(steps.begin(), steps.end(), SimSequence::kProgram);
    if (own == steps.end()) return;
    before.assign(steps.begin(), own);
    // Program itself runs once.
    std::copy_if(own + 1, steps.end(), std::back_inserter(after),
                 [](uint32_t step) { return step != SimSequence::kProgram; });
}

// Runs the steps in order on the sockets still set in ok. A socket that fails gets its code in err
// and takes no part in later steps, and holds is cleared for erased chips. The function takes m_mx
// itself in short stretches, so it must be called without it.
void SimSite::RunSteps(Exchange& ex, const std::vector<uint32_t>& steps, std::vector<int>& ok,
                       std::vector<uint16_t>& err, std::vector<uint8_t>& holds, bool realistic, bool cards)
{
    if (steps.empty()) return;
    const size_t n = ok.size();
    uint32_t size = 0, chunk = 0;
    {
        std::lock_guard<std::mutex> l(m_mx);
        size = cards ? 0 : m_chipSize;
        chunk = m_chunk;
    }
    auto fail = [&](size_t s, uint16_t code) {
        ok[s] = 0;
        err[s] = code;
    };
    auto any = [&] { return std::any_of(ok.begin(), ok.end(), [](int v) { return v != 0; }); };
    // The failures scripted for the operation a step runs as, on the
    // sockets it is about to run on.
    auto scripted = [&](uint32_t op, std::vector<int>& on) {
        std::lock_guard<std::mutex> l(m_mx);
        for (size_t s = 0; s < n; ++s)
            if (on[s])
                if (const uint16_t code = TakeFailure(int(s), op)) {
                    fail(s, code);
                    on[s] = 0;
                }
    };
    // One pass over the chip as the operation goes over it on its own:
    // chunk by chunk, at a programmer's pace, with its progress.
    auto pass = [&](uint32_t op, const std::function<void(uint32_t, uint32_t)>& each) {
        // Without realistic timing the pass takes no time; with it, the time is capped at
        // kPacedOperationMs.
        const uint64_t opMs = realistic ? std::min(OperationTimeMs(op, size), kPacedOperationMs) : 0;
        uint64_t spentMs = 0;
        auto pace = [&](uint32_t done) {
            // The wait is the difference between the time due at this point and the time already
            // spent. With opMs 1000, size 4096 and chunk 1024 the due times are 250, 500, 750 and
            // 1000, so each chunk waits 250 ms.
            const uint64_t due = size ? opMs * done / size : opMs;
            if (due <= spentMs) return;
            std::unique_lock<std::mutex> l(m_mx);
            // The wait gives up the mutex meanwhile and ends early once m_stop is set, after which
            // the rest of the pass runs without pauses.
            m_cv.wait_for(l, std::chrono::milliseconds(due - spentMs), [&] { return m_stop; });
            spentMs = due;
        };
        // The loop below would not run for size 0, so the whole time is spent at once and a single
        // finished progress is sent.
        if (size == 0) {
            pace(0);
            ex.Progress(1, 1);
        }
        for (uint32_t addr = 0; addr < size; addr += std::min(chunk, size - addr)) {
            const uint32_t len = std::min(chunk, size - addr);
            each(addr, len);
            pace(addr + len);
            ex.Progress(size, addr + len);
        }
    };

    // Chips a Blank Check found not blank, for an erase that follows it.
    std::vector<uint8_t> notBlank(n, 0);
    bool blankChecked = false;
    // Ends early once no socket is left that could carry on.
    for (size_t i = 0; i < steps.size() && any(); ++i) {
        const uint32_t step = steps[i];
        const std::string name = SimSequence::StepName(step);
        switch (step) {
        case SimSequence::kBlank: {
            ex.Log(0, {name + " start\n"});
            scripted(53, ok);
            std::fill(notBlank.begin(), notBlank.end(), uint8_t(0));
            if (cards) {
                // The check runs on copies, because a card that is not blank must not lose its
                // socket before it is known whether an erase follows.
                std::vector<int> blank = ok;
                std::vector<uint16_t> codes = err;
                RunCardOperation(ex, 53, blank, codes, realistic);
                for (size_t s = 0; s < n; ++s) notBlank[s] = ok[s] && !blank[s];
            } else {
                pass(53, [&](uint32_t addr, uint32_t len) {
                    std::lock_guard<std::mutex> l(m_mx);
                    for (size_t s = 0; s < n; ++s)
                        if (ok[s] && !notBlank[s] && !m_memory[s].Blank(addr, len)) notBlank[s] = 1;
                });
            }
            blankChecked = true;
            // When the next step erases chips that are not blank, they stay in ok and only
            // notBlank remembers them. With any other next step they fail with 0x2071 here.
            if (i + 1 < steps.size() && steps[i + 1] == SimSequence::kEraseIfBlankFails) break;
            for (size_t s = 0; s < n; ++s)
                if (ok[s] && notBlank[s]) fail(s, 0x2071);
            break;
        }
        case SimSequence::kErase:
        case SimSequence::kEraseIfBlankFails: {
            std::vector<int> erase = ok;
            if (step == SimSequence::kEraseIfBlankFails) {
                // With no Blank Check earlier in this list, the contents are examined directly,
                // without log, pacing or progress.
                if (!blankChecked) {
                    std::lock_guard<std::mutex> l(m_mx);
                    for (size_t s = 0; s < n; ++s)
                        notBlank[s] = ok[s] && !(cards ? m_cards[s].Blank() : m_memory[s].Blank(0, size));
                }
                // If only socket 1 is not blank, only socket 1 is erased, while socket 0 stays in
                // ok and goes on to the next step untouched.
                for (size_t s = 0; s < n; ++s) erase[s] = ok[s] && notBlank[s];
            }
            // Applied to the erase selection rather than to ok, so a scripted erase failure is not
            // taken for a socket that needs no erase.
            scripted(65, erase);
            if (std::none_of(erase.begin(), erase.end(), [](int v) { return v != 0; })) {
                ex.Log(0, {name + ": no chip to erase\n"});
                break;
            }
            ex.Log(0, {name + " start\n"});
            {
                // From its first byte erased on, a chip holds neither the
                // image nor its number, nor is it locked.
                std::lock_guard<std::mutex> l(m_mx);
                for (size_t s = 0; s < n; ++s) {
                    if (!erase[s]) continue;
                    m_chipSN[s] = PendingSN{};
                    m_holdsImage[s] = 0;
                    holds[s] = 0;
                    m_chips[s].secured = false;
                    // An erased chip no longer counts as not blank, so a later conditional erase
                    // relying on the same check passes it over.
                    notBlank[s] = 0;
                }
            }
            if (cards) {
                RunCardOperation(ex, 65, erase, err, realistic);
            } else {
                pass(65, [&](uint32_t addr, uint32_t len) {
                    std::lock_guard<std::mutex> l(m_mx);
                    for (size_t s = 0; s < n; ++s)
                        if (erase[s]) m_memory[s].Erase(addr, len);
                });
            }
            break;
        }
        case SimSequence::kVerify: {
            ex.Log(0, {name + " start\n"});
            scripted(67, ok);
            {
                // A secured chip cannot be read back, so it fails before any data is fetched from
                // the host.
                std::lock_guard<std::mutex> l(m_mx);
                for (size_t s = 0; s < n; ++s)
                    if (ok[s] && m_chips[s].secured) fail(s, 0x208A);
            }
            if (cards) {
                RunCardOperation(ex, 67, ok, err, realistic);
                break;
            }
            pass(67, [&](uint32_t addr, uint32_t len) {
                // After the last socket has failed, no more data is requested from the host,
                // though the pass still runs to its end with its progress.
                if (!any()) return;
                uint8_t st = 0;
                auto [data, got] = ex.ReadHostView(addr, len, &st);
                // Without the complete reference data nothing can be compared, so a failed or
                // short read fails the sockets still running.
                if (st != 0 || got != len) {
                    for (size_t s = 0; s < n; ++s)
                        if (ok[s]) fail(s, 0x2075);
                    return;
                }
                std::lock_guard<std::mutex> l(m_mx);
                // A socket holding the image holds these bytes where the
                // data equal the image's.
                const bool sameAsImage = m_imageSet && m_image.Equals(addr, data, len);
                for (size_t s = 0; s < n; ++s) {
                    if (!ok[s] || (sameAsImage && m_holdsImage[s])) continue;
                    if (!SameOutsideSN(m_memory[s], data, addr, len, ChipOwnNumber(s))) fail(s, 0x2075);
                }
            });
            break;
        }
        case SimSequence::kIllegal: {
            ex.Log(0, {name + " start\n"});
            scripted(68, ok);
            std::lock_guard<std::mutex> l(m_mx);
            for (size_t s = 0; s < n; ++s)
                if (ok[s] && m_chips[s].illegal) fail(s, 0x2072);
            break;
        }
        // A step with no case here leaves a log line and fails no socket.
        default: ex.Log(0, {name + ": not simulated\n"}); break;
        }
    }
}

} // namespace progsim
