// One command to a programmer is one exchange: the host sends the command,
// the programmer may send any number of requests (read or write the host's
// buffer, progress, log lines, per-socket results, custom tags ...) that the
// host serves and answers, and the programmer's final answer ends it.
#pragma once

#include "CPylonDev.h"
#include "CmdMsg.h"

#include <cstdint>

// Requests a programmer sends during a command.
enum : uint32_t {
    REQ_READ_BUFFER = 151,
    REQ_WRITE_BUFFER = 152,
    REQ_PROGRESS = 153,
    REQ_LOG = 154,
    REQ_CHIP_SPECIAL = 156,
    REQ_SKT_RESULT = 157,
    REQ_IGNORED = 158,
    REQ_READ_FILE = 159,
    REQ_NOP = 160,
    REQ_CUSTOM = 163,
    REQ_SECURITY = 164,
};

// Custom tags a link always serves (registered by every DoCmd).
enum : uint32_t {
    TAG_SECURITY_EVENT = 0x10000002,
    TAG_UID_DATA = 0x20000300,
    TAG_UID_REPORT = 0x20000302,
    TAG_SN_CHECK = 0x20000305,
    TAG_STATUS_CHANGE = 0x20000400,
    TAG_ADP_COUNTER = 0x20000401,
    TAG_SKT_ERROR_CODES = 0x20000402,
    TAG_ADP_COUNTER_BLOCKS = 0x20000403,
    TAG_ADP_SERIALS = 0x20000501,
    TAG_EMMC_EXTCSD = 0x10000101,
};

// The final answer's status (0..255) or a negative code: -1 bad argument or
// detached link, -21 no memory, -15/-23 send failed, -15/-21/-24 receive failed.
int DoCmd(uint32_t cmd, CPylonDev* link, const uint8_t* param, uint32_t paramLen, CMDRESULT* result);
// Serves one request and fills the reply; 0 or a negative code.
int DispatchCmdMsg(CMDMSG* reply, CMDMSG* request, CPylonDev* link);

int RegisterCustomTagHandler(CPylonDev* link, uint32_t tag, void* context, CustomTagHandler handler);
// Removes the entry of the eMMC ExtCSD read tag.
int UnregisterCustomTagHandler(CPylonDev* link);
void RegisterDefaultTagHandlers(CPylonDev* link);
int HandleCustomDoCmd(CPylonDev* link, CMDMSG* request, CMDMSG* reply);
int32_t OnDeviceCustomTag(CPylonDev* link, void* site, uint32_t tag, uint32_t length, const uint8_t* data);
// Reports result word 4 for every socket of the link's site.
int ReportCmdFailToSite(CPylonDev* link);
// Command 163 with (tag, length, data) and no result record.
int CustomDoCmd(CPylonDev* link, uint32_t tag, const uint8_t* data, uint32_t length);

// The link's own handling of a default tag, which the Parts that own those
// records (UID, serial-number check, adapter counters ...) install. A tag
// with no local handling gives -1.
void SetLocalTagHandling(uint32_t tag, CustomTagHandler handler);
// The security sub-command service (request 164): fills the reply and
// returns 0 or a negative code. Without one the request is not served.
using SecurityRequestHandler = int (*)(CPylonDev* link, CMDMSG* request, CMDMSG* reply);
void SetSecurityRequestHandler(SecurityRequestHandler handler);

// Remote status code of a per-socket result word: 1 bit 0, 2 bit 1, else 3.
uint32_t RemoteStatusCode(uint32_t word);
