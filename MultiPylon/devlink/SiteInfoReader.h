// What a programmer says about itself (the data block of the answer to host
// command 15) and the small readers of a site record: status and link texts,
// the firmware version test, and the operation statistics slots shared by
// the countdown and the site statistics.
//
// Data block, read front to back: texts serial number, alias, type, enter
// mode; u32 status; texts firmware version, firmware date, SVN version, boot
// version, flash size, hardware version, MAC, IP, net mask, gateway, DNS, PC
// IP, PC name; u32 DHCP; the 20-byte settings block (11 bytes from older
// firmware); optionally the SD-card status JSON text.
#pragma once

#include "common/platform/CString.h"
#include "SITEINFO.h"

#include <cstdint>

class CSerial;
class CPylonDev;

constexpr uint32_t CMD_SITE_INFO = 15;
constexpr uint32_t CMD_RELEASE = 25;

// 0; -3 when the link has no site record; -15 when the stream ends inside a
// field (the fields before it stay written). SD-card flag 1 parses the
// trailing JSON into the record; any other value reads and drops it.
int ParseSiteInfo(CSerial& stream, CPylonDev* link, int sdCardFlag);
// The same into a record directly.
int ParseSiteInfoInto(CSerial& stream, SITEINFO* site, int sdCardFlag);
// Fills the SD-card status text and size from {"SDCardStatus", "SDSize"}
// (keys in any case); a missing key or a text that does not parse leaves
// the field. Always 0.
int GetSDCardStatus(SITEINFO* site, const CString& json);

CString GetSiteStateText(const SITEINFO* site);
// "USB", "NET", "USB|NET" or empty, from the link flags.
CString GetSiteScanTypeText(const SITEINFO* site);

// Version texts compared by their numbers, in order ("V0.100" after
// "V0.75", "V1.2" after "V1.10.3" is false): <0, 0 or >0. Anything that is
// not a digit separates numbers; missing numbers count as 0.
int CompareVersionText(const CString& a, const CString& b);
// 1 when the link's site runs firmware of at least the required version,
// 0 when older or the link has no site record.
int CheckFirmwareVersion(const CPylonDev* link, const CString& required);

// Statistics slot of an operation code (66 Program 0, 67 Verify 1, 61 Read
// 2, 63 Secure 3, 65 Erase 4, 53 Blank Check 5, 68 Illegal Check 6), -1 for
// any other code; and the slot's name, empty for any other slot.
int GetOpIndex(uint32_t operation);
CString GetOpSlotName(int slot);

// Adds an operation's duration into a running total. With secondMinus k not
// 0 the operation first loses k seconds (only when it lasted more than 12
// seconds or a minute); it never goes below zero. The operation record is
// changed in place. Without k: [Timer] SecondMinus of the device manager's
// settings.
void AddOpTime(OpDuration& total, OpDuration& operation, int secondMinus);
void AddOpTime(OpDuration& total, OpDuration& operation);
