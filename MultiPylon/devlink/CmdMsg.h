// The command message: what the host and a programmer say to each other. The
// same shape serves host commands, the programmer's final answers, its
// requests during a command and the host's replies to them.
//
// Byte form (little-endian): command u32, parameter length u32, parameter,
// reply length u32, then, when the reply length is not 0: status u8, return
// length u8, return bytes, data length u32, data bytes.
#pragma once

#include <cstdint>

class CLogMsg;
class CSerial;

struct CMDMSG {
    uint32_t dwCmd;       // 0 in a final answer
    uint32_t dwParamLen;
    uint8_t* pParam;      // malloc'd, owned by the message
    uint32_t dwReplyLen;  // return length + data length + 6; 0: no reply part
    uint8_t byStatus;
    uint8_t byRetLen;
    uint8_t* pRet;
    uint32_t dwDataLen;
    uint8_t* pData;
    // Set when the data block is lent by the link (a reply served from its
    // reusable block) rather than owned by the message: FreeCmdMsg then
    // leaves it alone.
    uint8_t bDataLent;
};

// What DoCmd hands back; the caller frees the blocks with FreeCmdResult.
struct CMDRESULT {
    uint8_t byStatus;
    uint8_t byRetLen;
    uint8_t* pRet;
    uint32_t dwDataLen;
    uint8_t* pData;
};

// Bytes of the byte form of a message whose reply length is not 0.
uint64_t CmdMsgByteSize(const CMDMSG* msg);
int SerialCmdMsg(const CMDMSG* msg, CSerial& stream);
// 0, -21 out of memory, -15 the bytes do not hold a whole message. The
// message's blocks are freed on failure.
int UnSerialCmdMsg(CSerial& stream, CLogMsg* logger, CMDMSG* msg);
void FreeCmdMsg(CMDMSG* msg);
int CopyCmdResult(const CMDMSG* msg, CMDRESULT* result);
void FreeCmdResult(CMDRESULT* result);
