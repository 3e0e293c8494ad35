/*
 * Keeps a site's socket flags in step with an adapter mask and packs socket results into codes.
 * Both setters share one helper, which compares the wanted mask with the one built from the flags,
 * rewrites the flags, downloads the chip options if the site holds a project, and records the mask
 * last. Flags, mask and result counters live in the link's site record, so without one nothing
 * changes.
 */
#include "AdapterEnable.h"
#include "CPylonDev.h"
#include "ProjectDownload.h"
#include "SITEINFO.h"
#include "SiteInfoReader.h"
#include "project/CProjInfo.h"
#include "common/ReturnCodes.h"

namespace {

uint32_t SocketCount(const SITEINFO* site)
{
    return site->sktCount < kMaxSiteSockets ? site->sktCount : uint32_t(kMaxSiteSockets);
}

int ChangeAdapterEnable(CPylonDev* link, uint32_t mask, bool sync)
{
    SITEINFO* site = link ? link->GetSite() : nullptr;
    if (!site) return rcode::link::kBadArgument;
    // Read before the loop overwrites the flags: the comparison and the logged previous value both
    // need the old state.
    const uint32_t current = GetAdapterEnableMask(link);
    if (mask == 0) return rcode::link::kOperationFailed;
    if (mask == current) return rcode::kOk;
    for (uint32_t i = 0; i < SocketCount(site); ++i) site->SetSktActive(i, (mask >> i) & 1 ? 1 : 0);
    if (!sync) link->PrintLog(0, "[%s] SetAdpEn AdpEnNew:0x%02X", site->strAlias.GetString(), mask);
    int result = 0;
    if (site->dwProjDownloaded) {
        if (sync)
            link->PrintLog(0, "Synchronize the Adapter Active Status to Programmer, Previous:0x%02X, Current:0x%02X...",
                           current, mask);
        // The site's own mask goes down in its own option record; the
        // project's mask stays as it is for the other sites.
        result = DownloadChipOption(link, GProjInfo(), mask);
    }
    // Stored after the download, which therefore takes the new mask as an argument; a failed
    // download does not undo it.
    site->dwAdpEnMask = mask;
    return result;
}

} // namespace

uint32_t GetAdapterEnableMask(CPylonDev* link)
{
    const SITEINFO* site = link ? link->GetSite() : nullptr;
    if (!site) return 0;
    uint32_t mask = 0;
    for (uint32_t i = 0; i < SocketCount(site); ++i)
        if (site->SktActive(i) == 1) mask |= 1u << i;
    return mask;
}

int SyncAdapterEnable(CPylonDev* link, uint32_t mask) { return ChangeAdapterEnable(link, mask, true); }

int SetAdapterEnable(CPylonDev* link, uint32_t mask) { return ChangeAdapterEnable(link, mask, false); }

int SummarizeSocketResults(CPylonDev* link, uint32_t* codes, uint32_t operation, uint32_t* socketCount,
                           uint32_t* passCount, uint32_t* failCount)
{
    SITEINFO* site = link ? link->GetSite() : nullptr;
    if (codes) *codes = 0;
    if (!site) return 0;
    const uint32_t n = SocketCount(site);
    if (socketCount) *socketCount = site->sktCount;
    const int slot = GetOpIndex(operation);
    uint32_t out = 0;
    for (uint32_t i = 0; i < n; ++i) {
        site->SetSktResult(int(i), 4);
        const uint32_t word = site->SktResult(int(i));
        if (word & 1) continue;
        if (word & 2) {
            // Two bits per socket, 2 for a pass and 3 for a fail; sockets 0 and 1 both failing
            // give 0x0F.
            out |= 2u << (2 * i);
            if (slot >= 0) site->CountResult(slot, true);
        } else if (word & 4) {
            out |= 3u << (2 * i);
            if (slot >= 0) site->CountResult(slot, false);
        }
    }
    if (codes) *codes = out;
    if (slot >= 0) {
        if (passCount) *passCount = site->PassCount(slot);
        if (failCount) *failCount = site->FailCount(slot);
    }
    return 0;
}

// Results count from 1, so a second call would not restore the position: 0 becomes 5, then 2.
// Values from kMaxSiteSockets up stay unchanged.
void MapSocketNumber(uint8_t* position)
{
    static const uint8_t kSwapped[kMaxSiteSockets] = {5, 6, 7, 8, 1, 2, 3, 4};
    if (position && *position < kMaxSiteSockets) *position = kSwapped[*position];
}
