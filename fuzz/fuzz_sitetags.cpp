// What a programmer sends per socket as custom tags and in its UID blocks.
// The first input byte picks the road: 0-3 the socket error codes, adapter
// counters, counter blocks and adapter serials straight to the link's tag
// handlers; 4-255 the rest is an all-UID block stored on the site and the
// UID of socket (byte % 8) + 1 taken from it for the serial-number host.
#include "common/CSerial.h"
#include "devlink/CDevNet.h"
#include "devlink/ChipUID.h"
#include "devlink/CmdExchange.h"
#include "devlink/SITEINFO.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1 || size > (1u << 20)) return 0;
    static const uint32_t kTags[4] = {TAG_SKT_ERROR_CODES, TAG_ADP_COUNTER, TAG_ADP_COUNTER_BLOCKS, TAG_ADP_SERIALS};
    const uint8_t road = data[0];
    const uint8_t* p = size > 1 ? data + 1 : nullptr;
    const uint32_t n = uint32_t(size - 1);
    SITEINFO site;
    site.strSN = "FUZZ";
    site.sktCount = 8;
    CDevNet link;
    link.m_pSite = &site;
    link.m_dwCurCmd = 66;
    if (road < 4) {
        OnDeviceCustomTag(&link, &site, kTags[road], n, p);
    } else {
        site.allUidStream = CSerial(p, n);
        site.dwAllUIDFlag = 1;
        CSerial out;
        FetchChipUIDForSN(&link, &out, road % 8 + 1);
    }
    link.m_pSite = nullptr;
    return 0;
}
