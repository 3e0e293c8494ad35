// What the site setting dialog sends to a programmer: its alias, settings
// block and network parameters, as the 588-byte device record the setting
// command and the network set packet carry.
#pragma once

#include "SITEINFO.h"
#include "common/platform/CString.h"

#include <cstdint>
#include <vector>

constexpr uint32_t TAG_SITE_SETTING = 0x20000001;
// Backlight value of "Always On".
constexpr uint16_t kBacklightAlwaysOn = 10000;

struct SiteSettingRequest {
    CString alias;
    SiteSettingBlock settings{};
    CString ip, netMask, gateway, dns;
    uint32_t dhcp = 0;
};

// The refusal text for an alias of 32 characters or more, an hour outside
// 0..23 or a minute outside 0..59; empty when the values are fine.
CString CheckSiteSettingInput(const CString& alias, int hour, int minute);
// 1 when any address differs (case-sensitive) from the record's or the DHCP
// choice differs from its DHCP word, else 0.
int IsNetParamChanged(const SITEINFO& site, const SiteSettingRequest& request);
// The device record: serial number, alias, the four addresses, the DHCP
// word and the settings block; every other byte 0.
std::vector<uint8_t> BuildSiteSettingRecord(const CString& sn, const SiteSettingRequest& request);
// The 590 bytes of the setting command: 1, the network-changed flag, the
// device record.
std::vector<uint8_t> BuildSiteSettingCommand(uint8_t netChanged, const uint8_t* record);
