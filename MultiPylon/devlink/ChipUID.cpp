/*
 * Fetches chip UIDs from the programmer with custom commands and passes them on as raw bytes or
 * hexadecimal text. Each fetch registers OnUIDTagRequest for its tag, runs the command and then
 * takes the answer from a stream in the site record. FetchAllSKTChipUID resets the all-socket
 * block and its flag before asking; FetchChipUIDForSN serves a socket from that block while the
 * flag is set and otherwise asks for the one socket. FetchSocketUIDTexts decodes a fresh block,
 * and GetSocketUIDList stores its texts in the link's table.
 */
#include "ChipUID.h"
#include "BottomBoard.h"
#include "CPylonDev.h"
#include "CmdExchange.h"
#include "SITEINFO.h"
#include "common/CQJException.h"
#include "common/CSerial.h"
#include "common/PathText.h"
#include "common/ReturnCodes.h"

#include <exception>
#include <vector>

namespace {

constexpr uint32_t kAllUIDRequest = 256;
constexpr uint32_t kUIDSlots = kMaxSiteSockets;

// Little-endian whatever the host's byte order: 256 becomes 00 01 00 00.
std::vector<uint8_t> U32(uint32_t v)
{
    return {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
}

// The unread bytes of a stream appended to another.
void AppendUnread(const CSerial& from, CSerial* out)
{
    // A null out is accepted, so the all-socket fetch can be run just to fill the site's own
    // stream.
    if (out && from.GetLength()) out->SerialInBuff(from.GetLength(), from.GetData());
}

} // namespace

int FetchAllSKTChipUID(CPylonDev* link, CSerial* out)
{
    SITEINFO* site = link ? link->GetSite() : nullptr;
    if (!site) return -1;
    link->m_bUIDFetch = 1;
    // Flag and stream are cleared before the command, so that an earlier block cannot be taken for
    // this answer.
    site->dwAllUIDFlag = 0;
    site->allUidStream = CSerial();
    RegisterCustomTagHandler(link, TAG_FETCH_ALLCHIPUID, link, OnUIDTagRequest);
    const std::vector<uint8_t> request = U32(kAllUIDRequest);
    int result = CustomDoCmd(link, TAG_FETCH_ALLCHIPUID, request.data(), uint32_t(request.size()));
    if (result == 0) {
        // Caught here rather than passed on, so that m_bUIDFetch is still cleared below.
        try {
            AppendUnread(site->allUidStream, out);
        } catch (const CQJException&) {
            result = rcode::link::kNoMemory;
        }
    } else if (!site->dwAllUIDFlag) {
        link->PrintLog(0, "Driver not support to fetch UID in one time");
    }
    link->m_bUIDFetch = 0;
    return result;
}

int FetchChipUIDForSN(CPylonDev* link, CSerial* out, int socketNumber)
{
    SITEINFO* site = link ? link->GetSite() : nullptr;
    if (!site || !out || socketNumber < 1 || socketNumber > int(kUIDSlots)) return -1;
    if (site->dwAllUIDFlag) {
        try {
            // Reading consumes a stream, so a copy is read and the site's block stays whole for
            // the other sockets.
            CSerial block(site->allUidStream);
            if (block.GetLength() <= 4) {
                link->PrintLog(2, "Please Check TAG_FETCH_ALLCHIPUID Execute Successfully, TagDataSize:%d",
                               int(block.GetLength()));
                return -1;
            }
            uint16_t size = 0;
            uint8_t first = 0, second = 0;
            block >> size >> first >> second;
            // With the four header bytes consumed, exactly eight slots must remain: 96 bytes for a
            // UID size of 12.
            if (block.GetLength() != uint32_t(size) * kUIDSlots) {
                link->PrintLog(2, "Please Check TAG_FETCH_ALLCHIPUID Execute Successfully, UIDSize:%d,UIDDataSize:%d",
                               int(size), int(block.GetLength()));
                return -1;
            }
            *out << size << size;
            // Socket numbers start at 1 and bits at 0, so socket 3 is tested with 0x04.
            const uint8_t bit = uint8_t(1u << (socketNumber - 1));
            if (!(first & bit) || !(second & bit)) {
                link->PrintLog(2, "Site[%s] SKT[%d] Get UID Failed", site->strAlias.GetString(), socketNumber);
                return -1;
            }
            if (size > kMaxChipUIDSize) return -1;
            // Socket 3 with a UID size of 12 starts at byte 2 * 12 = 24.
            out->SerialInBuff(size, block.GetData() + size_t(socketNumber - 1) * size);
            return 0;
        } catch (const CQJException&) {
            return -1;
        }
    }
    RegisterCustomTagHandler(link, TAG_FETCH_CHIPUID, link, OnUIDTagRequest);
    const std::vector<uint8_t> request = U32(uint32_t(socketNumber));
    const int result = CustomDoCmd(link, TAG_FETCH_CHIPUID, request.data(), uint32_t(request.size()));
    if (result != 0) {
        link->PrintLog(1, "Driver not support to fetch Unique ID");
        return result;
    }
    try {
        AppendUnread(site->uidStream, out);
    } catch (const CQJException&) {
        return rcode::link::kNoMemory;
    }
    return 0;
}

int GetSocketUIDList(CPylonDev* link, SITEINFO* site, int socketIndex, int snIndex, bool fetch)
{
    LinkRef held;  // the record's link stays whole while it is used here
    if (!link && site) {
        held = site->Link();
        link = held.get();
    }
    if (!link) return 0;
    if (!fetch) {
        // An index outside the table changes nothing and still returns 0.
        if (socketIndex < 0 || socketIndex >= int(kUIDSlots)) return 0;
        SktChipInfo& rec = link->m_mapSktChip[socketIndex];
        rec.socketNumber = socketIndex + 1;
        rec.snLabel.Format("%d", snIndex);
        return 0;
    }
    CString texts[kUIDSlots];
    // Sockets whose bit stays clear keep the UID text they had; the socket numbers below are set
    // even if the fetch failed.
    uint8_t mask = 0;
    if (FetchSocketUIDTexts(link, texts, &mask) == 0)
        for (uint32_t i = 0; i < kUIDSlots; ++i)
            if (mask & (1u << i)) link->m_mapSktChip[int(i)].uid = texts[i];
    for (int i = 0; i < int(kUIDSlots); ++i) link->m_mapSktChip[i].socketNumber = i + 1;
    return 0;
}

int FetchSocketUIDTexts(CPylonDev* link, CString texts[8], uint8_t* mask)
{
    for (uint32_t i = 0; i < kUIDSlots; ++i) texts[i].Empty();
    if (mask) *mask = 0;
    CSerial block;
    const int r = FetchAllSKTChipUID(link, &block);
    if (r != 0) return r;
    // The command can succeed without a block having arrived, which counts as a failure here.
    if (block.GetLength() == 0) return -1;
    try {
        uint16_t size = 0;
        uint8_t first = 0, second = 0;
        block >> size >> first >> second;
        (void)first;
        // Cannot overflow: the largest 16-bit size times eight is 524280. Bytes beyond the need
        // are tolerated here, whereas FetchChipUIDForSN demands the exact length.
        const uint32_t need = uint32_t(size) * kUIDSlots;
        if (block.GetLength() < need) return -1;
        std::vector<uint8_t> uids(need, 0);
        if (need) block.SerialOutBuff(need, uids.data());
        for (uint32_t i = 0; i < kUIDSlots; ++i)
            if (second & (1u << i)) BytesToHexString(uids.data() + size_t(i) * size, size, texts[i]);
        // Handed out only after all texts are converted, so the mask stays 0 on failure.
        if (mask) *mask = second;
    } catch (const std::exception&) {
        return -1;
    } catch (const CQJException&) {
        return -1;
    }
    return 0;
}
