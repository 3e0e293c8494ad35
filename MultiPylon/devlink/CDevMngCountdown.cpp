// The operation countdown of the device manager and the statistics resets
// that go with it.
#include "CDevMng.h"
#include "SiteInfoReader.h"
#include "SiteModels.h"
#include "common/platform/MsgBoxHook.h"

#include <algorithm>

// Keeps a count and a limit for each operation slot, guarded by m_csList, where a limit of 0 means
// no countdown is set. Taking lowers the count and returning raises it up to the limit; a
// countdown is finished when the two are equal. ConfirmCountdown asks the user about unfinished
// slots, then clears all of them along with the sites' statistics.
int CDevMng::SetCountdown(uint32_t operation, int32_t count, int32_t limit)
{
    const int slot = GetOpIndex(operation);
    if (slot < 0) return 0;
    std::lock_guard<CCriticalSection> l(m_csList);
    m_countdown[slot] = {count, limit};
    return 1;
}

// Gives back up to n and returns how much was accepted: with count 90, limit 100 and n 20 it
// accepts 10, and the next call gets 0. Returns -1 for an unknown operation or one without a
// countdown.
int CDevMng::ReturnCountdown(uint32_t operation, int32_t n)
{
    const int slot = GetOpIndex(operation);
    if (slot < 0) return -1;
    std::lock_guard<CCriticalSection> l(m_csList);
    OpCountDown& e = m_countdown[slot];
    if (e.limit == 0) return -1;
    if (e.count >= e.limit || n <= 0) return 0;
    // Widened: a start far below zero must not wrap the difference.
    const int64_t left = int64_t(e.limit) - e.count;
    const int32_t granted = int32_t(std::min<int64_t>(n, left));
    e.count += granted;
    return granted;
}

// Grants what is there when n is too much: with count 3 and n 5 it returns 3 and leaves 0.
int CDevMng::TakeCountdown(uint32_t operation, int32_t n)
{
    const int slot = GetOpIndex(operation);
    if (slot < 0) return -1;
    std::lock_guard<CCriticalSection> l(m_csList);
    OpCountDown& e = m_countdown[slot];
    if (e.limit == 0) return -1;
    if (n < 0) return 0;
    if (e.count >= n) {
        e.count -= n;
        return n;
    }
    const int32_t taken = e.count;
    e.count = 0;
    return taken;
}

// An unknown operation gives {0, 0}, the same as a slot without a countdown.
OpCountDown CDevMng::GetCountdown(uint32_t operation) const
{
    const int slot = GetOpIndex(operation);
    if (slot < 0) return {0, 0};
    std::lock_guard<CCriticalSection> l(m_csList);
    return m_countdown[slot];
}

int CDevMng::IsCountdownFinished(int log)
{
    // Works on a copy, so logging happens without the list lock.
    OpCountDown table[kOpSlots];
    {
        std::lock_guard<CCriticalSection> l(m_csList);
        std::copy(std::begin(m_countdown), std::end(m_countdown), table);
    }
    int finished = 1;
    for (int i = 0; i < kOpSlots; ++i) {
        if (table[i].limit == 0 || table[i].count == table[i].limit) continue;
        finished = 0;
        if (log == 1)
            PrintLog(1, "Operation %s Countdown Not Completed, Countdown %d/%d", GetOpSlotName(i).GetString(),
                     table[i].count, table[i].limit);
    }
    return finished;
}

int CDevMng::ConfirmCountdown()
{
    // The question appears only if a slot is unfinished; any answer but Yes returns 0 with nothing
    // changed.
    if (IsCountdownFinished(1) == 0 &&
        MsgBox(MB_YESNO, "Countdown work not completed, Are you sure to continue?") != IDYES)
        return 0;
    {
        std::lock_guard<CCriticalSection> l(m_csList);
        std::fill(std::begin(m_countdown), std::end(m_countdown), OpCountDown{0, 0});
    }
    for (const SiteRef& site : SnapshotSites(DEVLIST_CONNECTED)) {
        if (!site) continue;
        if (m_cfg.AutoEn) {
            // The automation link decides which adapters take part; that
            // stays across the reset.
            uint8_t active[kMaxSiteSockets];
            for (int i = 0; i < kMaxSiteSockets; ++i) active[i] = site->SktActive(i);
            const uint32_t mask = site->dwAdpEnMask;
            site->ClearStatistics();
            for (int i = 0; i < kMaxSiteSockets; ++i) site->SetSktActive(i, active[i]);
            site->dwAdpEnMask = mask;
        } else {
            site->ClearStatistics();
        }
        // Set again after ClearStatistics, in both modes.
        site->sktCount = GetSiteSocketCount(site.get());
    }
    return 1;
}

// Clears counts and socket error codes only; countdowns and the choice of active sockets stay.
int CDevMng::ResetAllStatistics()
{
    PrintLog(0, "Reset All Sites Statistics...");
    for (const SiteRef& site : SnapshotSites(DEVLIST_CONNECTED)) {
        if (!site) continue;
        for (int slot = 0; slot < kOpSlots; ++slot) site->ClearCounts(slot);
        for (int p = 0; p < kMaxSiteSockets; ++p) site->SetSktErrCode(p, 0);
    }
    return 1;
}
