/*
 * Converts command messages to and from their byte form and manages the heap blocks they carry.
 * Parsing allocates the parameter, return and data blocks of a CMDMSG; its status, return and data
 * can then be copied into a separate CMDRESULT. Each structure has its own free function, which
 * also zeroes it.
 */
#include "CmdMsg.h"
#include "common/CLogMsg.h"
#include "common/CSerial.h"
#include "DevLimits.h"
#include "common/ReturnCodes.h"

#include <cstdlib>
#include <cstring>

// The fixed fields take 18 bytes, so 8 parameter, 2 return and 100 data bytes give 128. The 64-bit
// sum cannot wrap for lengths near the 32-bit limit.
uint64_t CmdMsgByteSize(const CMDMSG* msg)
{
    return 4 + 4 + uint64_t(msg->dwParamLen) + 4 + 1 + 1 + msg->byRetLen + 4 + uint64_t(msg->dwDataLen);
}

int SerialCmdMsg(const CMDMSG* msg, CSerial& stream)
{
    stream << msg->dwCmd << msg->dwParamLen;
    if (msg->dwParamLen) stream.SerialInBuff(msg->dwParamLen, msg->pParam);
    stream << msg->dwReplyLen << msg->byStatus << msg->byRetLen;
    if (msg->byRetLen) stream.SerialInBuff(msg->byRetLen, msg->pRet);
    stream << msg->dwDataLen;
    if (msg->dwDataLen) stream.SerialInBuff(msg->dwDataLen, msg->pData);
    return 0;
}

namespace {
// A block of a length the peer gave: never larger than the bytes that are
// actually there, so a lying length cannot make us allocate.
int TakeBlock(CSerial& stream, CLogMsg* logger, const char* what, uint32_t length, uint8_t** block)
{
    if (length > stream.GetLength()) {
        if (logger)
            logger->PrintLog(2, "UnSerialCmdMsg Error: %s Length=%u, but only %u bytes left", what, length,
                             stream.GetLength());
        return rcode::link::kSerialFailed;
    }
    *block = static_cast<uint8_t*>(std::malloc(length));
    if (!*block) return rcode::link::kNoMemory;
    // The message already holds the pointer here, so if this read throws, the caller's cleanup
    // still frees the block.
    stream.SerialOutBuff(length, *block);
    return rcode::kOk;
}
} // namespace

int UnSerialCmdMsg(CSerial& stream, CLogMsg* logger, CMDMSG* msg)
{
    // Earlier contents are overwritten, not freed, so the message must own nothing on entry. The
    // null pointers let the cleanup below run wherever parsing stops.
    std::memset(msg, 0, sizeof *msg);
    int ret = rcode::kOk;
    try {
        stream >> msg->dwCmd >> msg->dwParamLen;
        if (msg->dwParamLen) ret = TakeBlock(stream, logger, "Param", msg->dwParamLen, &msg->pParam);
        if (ret == 0) {
            stream >> msg->dwReplyLen;
            // Without a reply part the message ends here, and it still owns its parameter block.
            if (msg->dwReplyLen == 0) return 0;
            stream >> msg->byStatus >> msg->byRetLen;
            if (msg->byRetLen) ret = TakeBlock(stream, logger, "Return", msg->byRetLen, &msg->pRet);
        }
        if (ret == 0) {
            stream >> msg->dwDataLen;
            if (msg->dwDataLen) ret = TakeBlock(stream, logger, "Data", msg->dwDataLen, &msg->pData);
        }
    } catch (const CQJException&) {
        if (logger) logger->PrintLog(2, "UnSerialCmdMsg Error");
        ret = rcode::link::kSerialFailed;
    } catch (...) {
        if (logger) logger->PrintLog(2, "UnSerialCmdMsg Error: Undefined Exception Happened");
        ret = rcode::link::kNoMemory;
    }
    if (ret != 0) FreeCmdMsg(msg);
    return ret;
}

void FreeCmdMsg(CMDMSG* msg)
{
    if (!msg) return;
    std::free(msg->pParam);
    std::free(msg->pRet);
    if (!msg->bDataLent) std::free(msg->pData);
    std::memset(msg, 0, sizeof *msg);
}

// Copies the blocks, so the result can outlive the message. Old contents of the result are
// overwritten without being freed; a null result counts as success.
int CopyCmdResult(const CMDMSG* msg, CMDRESULT* result)
{
    if (!result) return rcode::kOk;
    std::memset(result, 0, sizeof *result);
    result->byStatus = msg->byStatus;
    result->byRetLen = msg->byRetLen;
    if (msg->byRetLen) {
        result->pRet = static_cast<uint8_t*>(std::malloc(msg->byRetLen));
        if (!result->pRet) {
            FreeCmdResult(result);
            return rcode::link::kNoMemory;
        }
        std::memcpy(result->pRet, msg->pRet, msg->byRetLen);
    }
    result->dwDataLen = msg->dwDataLen;
    if (msg->dwDataLen) {
        result->pData = static_cast<uint8_t*>(std::malloc(msg->dwDataLen));
        if (!result->pData) {
            // Also releases the return block copied above and leaves the result all zero.
            FreeCmdResult(result);
            return rcode::link::kNoMemory;
        }
        std::memcpy(result->pData, msg->pData, msg->dwDataLen);
    }
    return rcode::kOk;
}

void FreeCmdResult(CMDRESULT* result)
{
    if (!result) return;
    std::free(result->pRet);
    std::free(result->pData);
    std::memset(result, 0, sizeof *result);
}
