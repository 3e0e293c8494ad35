/*
 * Checks requested site settings and packs them into the fixed-size record meant for the
 * programmer. BuildSiteSettingRecord places each value at its DEVREC offset, and
 * BuildSiteSettingCommand puts two lead bytes before a finished record. The builders do not
 * validate, so CheckSiteSettingInput has to be called separately.
 */
#include "SiteSetting.h"
#include "DeviceRecord.h"

#include <algorithm>
#include <cstring>

namespace {

void PutText(std::vector<uint8_t>& out, uint32_t at, uint32_t field, const CString& text)
{
    // Copying at most field - 1 bytes into a zeroed buffer keeps the text terminated: a
    // 20-character serial number in its 16-byte field is cut to 15. The field size must not be 0,
    // or the subtraction wraps.
    const size_t n = std::min<size_t>(size_t(text.GetLength()), field - 1);
    std::memcpy(out.data() + at, text.GetString(), n);
}

} // namespace

CString CheckSiteSettingInput(const CString& alias, int hour, int minute)
{
    if (alias.GetLength() >= 32) return "The alias must less than 32 characters";
    if (hour < 0 || hour > 23) return "The hour must between 0-23";
    if (minute < 0 || minute > 59) return "The minute must between 0-59";
    return CString();
}

int IsNetParamChanged(const SITEINFO& site, const SiteSettingRequest& request)
{
    return request.ip != site.strIP || request.netMask != site.strNetMask || request.gateway != site.strGateway ||
                   request.dns != site.strDNS || request.dhcp != site.dwDHCP
               ? 1
               : 0;
}

std::vector<uint8_t> BuildSiteSettingRecord(const CString& sn, const SiteSettingRequest& request)
{
    std::vector<uint8_t> out(kDevRecSize, 0);
    PutText(out, DEVREC_SN, 16, sn);
    PutText(out, DEVREC_ALIAS, 64, request.alias);
    PutText(out, DEVREC_IP, 32, request.ip);
    PutText(out, DEVREC_NETMASK, 32, request.netMask);
    PutText(out, DEVREC_GATEWAY, 32, request.gateway);
    PutText(out, DEVREC_DNS, 32, request.dns);
    for (int i = 0; i < 4; ++i) out[DEVREC_DHCP + i] = uint8_t(request.dhcp >> (8 * i));
    std::memcpy(out.data() + DEVREC_SETTINGS, &request.settings, sizeof request.settings);
    return out;
}

std::vector<uint8_t> BuildSiteSettingCommand(uint8_t netChanged, const uint8_t* record)
{
    std::vector<uint8_t> out(2 + kDevRecSize);
    out[0] = 1;
    out[1] = netChanged;
    // No length comes with the pointer, so record must have kDevRecSize readable bytes.
    std::memcpy(out.data() + 2, record, kDevRecSize);
    return out;
}
