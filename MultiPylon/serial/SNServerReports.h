// What the programmer link reports to the serial-number verification
// server: the repeat-UID check, the request for the serial numbers bound to
// the chips' UIDs, and the programmer's read-back of a Verify (custom tag
// 0x20000305) turned into the check list. The tag's handling is installed
// in the link's table of local tag handling by InstallSerialPorts.
#pragma once

#include "common/platform/CString.h"

#include <cstdint>

class CLogMsg;
class CMultiCfg;
class CPylonDev;
class CProjInfo;

// PDU 0x06 with the text when the client is connected: 0 sent, -1 not.
int ServerCheckRepeatUID(CLogMsg& logger, const CString& text);
// Fetches every socket's UID and sends them as the UID list (PDU 0x04):
// 0 sent, -1 not (client off-line, fetch failed or empty).
int RequestServerCheckSNByUID(CPylonDev* link);

// The Verify read-back: for every socket of the mask its record (group
// count and groups), whose CRC-32 is the socket's number in the check list;
// with the server's UID mode "1" the sockets' UID texts follow. The records
// go to the client's result lists, the check list to the server (PDU 0x01).
// 0, or -1 for data that end before an announced field (nothing is sent).
int OnSNVerifyReply(CPylonDev* link, uint32_t length, const uint8_t* data);
// The check list alone, as OnSNVerifyReply builds it; for the fuzz target
// and the tests. -1 for data that end early.
int BuildSNCheckText(CPylonDev* link, uint32_t length, const uint8_t* data, const CString& checkMode,
                     CString& text, uint8_t* mask = nullptr);

// The programmer's UID report (custom tag 0x20000302: u16 UID length n, u8
// used mask, u8 pass mask, 8 x n UID bytes): when the project's driver
// supports UIDs and the project or the settings enable them, the UIDs go to
// the project's UID log, the passed sockets' record (with the site's serial
// number and alias) to the remote client, and one line per socket to the
// log and the site's log. 0, or -1 for data that end early or a record that
// does not parse.
int OnUIDReport(CPylonDev* link, uint32_t length, const uint8_t* data, CProjInfo& project, const CMultiCfg& cfg);

// The custom-tag handler forms, for the loaded project and the manager's settings.
int32_t OnSNVerifyTag(CPylonDev* link, void* site, uint32_t tag, uint32_t length, const uint8_t* data);
int32_t OnUIDReportTag(CPylonDev* link, void* site, uint32_t tag, uint32_t length, const uint8_t* data);
