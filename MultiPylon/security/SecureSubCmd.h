// The security sub-command request (164) a programmer sends during a
// command: the sub-command is read from the request, checked against the
// readiness of the part that serves it and handed to its handler; the
// handler's result becomes the reply's status.
#pragma once

#include "devlink/CmdMsg.h"

#include <cstdint>

class CPylonDev;

// Sub-command codes.
enum : uint32_t {
    SUBCMD_NAND_BCH_ENCODE = 0x10000000,
    SUBCMD_GET_RSA_DATA = 0x10000001,
    SUBCMD_GET_TBS_DATA = 0x10000010,
    SUBCMD_GET_DEVICE_CERT_VIA_CSR = 0x10000011,
    SUBCMD_GET_DEVICE_CERT_SN = 0x10000012,
    SUBCMD_GET_CA_CERT_CHAIN = 0x10000013,
    SUBCMD_KEY_RELEASE_FIRST = 0x10000014,   // getDefaultScpAuth .. getRootTransferKey
    SUBCMD_KEY_RELEASE_LOW_LAST = 0x10000019,
    SUBCMD_KEY_RELEASE_HIGH_FIRST = 0x10000020,   // getSubExternalAuthKey .. getProductData
    SUBCMD_GET_SPEC_DATA = 0x10000026,
    SUBCMD_GET_PRODUCT_DATA = 0x10000027,
    SUBCMD_KEY_RELEASE_LAST = 0x10000027,
    SUBCMD_GET_QUARV_KEY = 0x10000028,
};

// Serves request 164 on the link; the solution is the link's ISecureCommit
// port (none: no solution is ready). 0 answered; otherwise the reply is
// empty with status 12 (-21), 13 (-27) or 1 (any other failure, a part not
// ready and a code this program does not serve included). The signing
// request and the NAND page encoding need no solution.
int OnSecureSubCmd(CPylonDev* link, CMDMSG* request, CMDMSG* reply);
// The reply status of a non-zero result: 12 for -21, 13 for -27, else 1.
uint8_t SecureReplyStatus(int result);
