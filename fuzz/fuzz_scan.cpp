// What programmers say about themselves from outside the host: discovery
// replies of the network scan and the site-information record of command
// 15. The first input byte picks the road: even, the rest is a received UDP
// reply; odd, the rest is a site-information data block (bit 1 selects the
// SD-card flag).
#include "devlink/DeviceRecord.h"
#include "common/CSerial.h"
#include "devlink/SITEINFO.h"
#include "devlink/SiteInfoReader.h"
#include "devlink/SiteModels.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1) return 0;
    const uint8_t road = data[0];
    const uint8_t* p = data + 1;
    const size_t n = size - 1;
    SITEINFO site;
    if ((road & 1) == 0) {
        if (IsScanReply(p, n)) {
            ParseDeviceRecord(ScanReplyRecord(p), n - 12, &site);
            (void)DeviceRecordSN(ScanReplyRecord(p), n - 12);
            (void)GetSiteSocketCount(&site);
        }
        // A record of any length straight to the parser as well.
        ParseDeviceRecord(p, n, &site);
        return 0;
    }
    CSerial stream(p, uint32_t(n));
    ParseSiteInfoInto(stream, &site, (road & 2) ? 1 : 0);
    (void)GetSiteStateText(&site);
    (void)CompareVersionText(site.strFwVersion, "V0.75");
    return 0;
}
