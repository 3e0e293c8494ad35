/*
 * Takes a security request apart, picks the handler for its sub-command and turns the handler's
 * result into the reply's status. OnSecureSubCmd reads code, data and reply size from the stream,
 * then Serve checks in turn that the code is known, that its part is ready and that the reply size
 * is within the limit before it calls the solution. Any non-zero result, thrown or returned, ends
 * in the same place, where ClearReply empties the reply and SecureReplyStatus sets the status.
 */
#include "SecureSubCmd.h"

#include "CSecuritySolution.h"

#include "common/CQJException.h"
#include "common/CSerial.h"
#include "common/ReturnCodes.h"
#include "devlink/CPylonDev.h"
#include "devlink/DevLimits.h"

#include <cstdlib>
#include <vector>

namespace {

// Brings a reply back to empty, whatever a handler had put in before it failed. Lent data belongs
// to someone else and is only let go; the flag has to be read before it is reset, or lent memory
// would be freed.
void ClearReply(CMDMSG* reply)
{
    std::free(reply->pRet);
    if (!reply->bDataLent) std::free(reply->pData);
    reply->bDataLent = 0;
    reply->pRet = nullptr;
    reply->pData = nullptr;
    reply->byRetLen = 0;
    reply->dwDataLen = 0;
    reply->byStatus = 0;
}

// Log text of the sub-commands that need a ready part.
const char* SubCmdText(uint32_t code)
{
    // This list also decides what is served: a code without a text here is refused in Serve, even
    // if a handler or a table row exists for it.
    switch (code) {
    case 0x10000010: return "Recv SUBCMD_getTBSData";
    case 0x10000011: return "Recv SUBCMD_getDeviceCertViaCSR";
    case 0x10000012: return "Recv SUBCMD_getDeviceCertSN";
    case 0x10000013: return "Recv SUBCMD_getCACertChain";
    case 0x10000014: return "Recv SUBCMD_getDefaultScpAuth";
    case 0x10000015: return "Recv SUBCMD_getUpdateScpKey";
    case 0x10000016: return "Recv SUBCMD_getDiversifyScpAuth";
    case 0x10000017: return "Recv SUBCMD_getRootExternalAuthKey";
    case 0x10000018: return "Recv SUBCMD_getRootInternalAuthKey";
    case 0x10000019: return "Recv SUBCMD_getRootTransferKey";
    case 0x10000020: return "Recv SUBCMD_getSubExternalAuthKey";
    case 0x10000021: return "Recv SUBCMD_getSubInternalAuthKey";
    case 0x10000022: return "Recv SUBCMD_getSubTransferKey";
    case 0x10000023: return "Recv SUBCMD_getEncryptFileData";
    case 0x10000024: return "Recv SUBCMD_getDecryptFileData";
    case 0x10000025: return "Recv SUBCMD_getMacData";
    case 0x10000026: return "Recv SUBCMD_getSpecData";
    case 0x10000027: return "Recv SUBCMD_getProductData";
    case 0x10000028: return "Recv SUBCMD_getQuarvKey";
    default: return nullptr;
    }
}

enum class Part { Xpb, KeyIssue, ChipKey };

// Expects a code that SubCmdText knows, because everything outside the two tests falls to
// KeyIssue: 0x10000012 gives Xpb, 0x10000028 ChipKey and 0x10000026 KeyIssue.
Part PartOf(uint32_t code)
{
    if (code >= SUBCMD_GET_TBS_DATA && code <= SUBCMD_GET_CA_CERT_CHAIN) return Part::Xpb;
    if (code == SUBCMD_GET_QUARV_KEY) return Part::ChipKey;
    return Part::KeyIssue;
}

// The solution's own readiness comes first, so a null or unready solution is never asked for its
// parts.
bool PartReady(CSecuritySolution* solution, Part part)
{
    if (!solution || !solution->Ready()) return false;
    switch (part) {
    case Part::Xpb: return solution->Xpb().Ready();
    case Part::KeyIssue: return solution->KeyIssue().Ready();
    case Part::ChipKey: return solution->ChipKey().Ready();
    }
    return false;
}

int Serve(CPylonDev* link, CSecuritySolution* solution, uint32_t code, const std::vector<uint8_t>& data,
          uint32_t replySize, CMDMSG* reply)
{
    // Empty data goes to the handlers as a null pointer with length 0.
    const uint8_t* bytes = data.empty() ? nullptr : data.data();
    const uint32_t length = uint32_t(data.size());
    if (code == SUBCMD_NAND_BCH_ENCODE) return link->HandleNandBchEncode(length, bytes, replySize, reply);
    if (code == SUBCMD_GET_RSA_DATA) {
        // Served whether a solution was started or not.
        if (replySize > kMaxPeerMessage) return rcode::security::kReplyTooLarge;
        return CSecuritySolution::HandleGetRSAData(bytes, length, replySize, reply);
    }
    const char* text = SubCmdText(code);
    // Codes outside the table are not served.
    if (!text) return rcode::security::kNotServed;
    link->PrintLog(LOG_NORMAL, "%s", text);
    const Part part = PartOf(code);
    // Tested before the reply size, so an oversized request to an unready part gets kNotServed.
    if (!PartReady(solution, part)) {
        link->PrintLog(LOG_WARNING, "Security SubCmd=0x%08X Refused: The Solution Serving It Is Not Ready", code);
        return rcode::security::kNotServed;
    }
    if (replySize > kMaxPeerMessage) {
        link->PrintLog(LOG_ERROR, "Security SubCmd=0x%08X Refused: Reply Size %u Is Above The Link's Limit", code,
                       replySize);
        return rcode::security::kReplyTooLarge;
    }
    const CString sn = link->SiteSN();
    switch (code) {
    case SUBCMD_GET_TBS_DATA: return solution->HandleGetTBSData(bytes, length, replySize, reply);
    case SUBCMD_GET_DEVICE_CERT_VIA_CSR:
        return solution->HandleGetDeviceCertViaCSR(bytes, length, replySize, reply, sn);
    case SUBCMD_GET_DEVICE_CERT_SN: return solution->HandlegetDeviceCertSN(bytes, length, replySize, reply, sn);
    case SUBCMD_GET_CA_CERT_CHAIN: return solution->HandlegetCACertChain(replySize, reply);
    case SUBCMD_GET_SPEC_DATA: return solution->HandleGetSpecData(replySize, reply);
    case SUBCMD_GET_PRODUCT_DATA: return solution->HandleGetProductData(replySize, reply);
    case SUBCMD_GET_QUARV_KEY: return solution->HandleGetQuarvKey(bytes, length, replySize, reply, sn);
    // Left for this case are 0x10000014 to 0x10000019 and 0x10000020 to 0x10000025, the codes with
    // a row in the key-release table.
    default: return solution->HandleKeyRelease(code, bytes, length, replySize, reply);
    }
}

} // namespace

uint8_t SecureReplyStatus(int result)
{
    if (result == rcode::security::kNoMemory) return 12;
    if (result == rcode::security::kTooLittleData) return 13;
    return 1;
}

int OnSecureSubCmd(CPylonDev* link, CMDMSG* request, CMDMSG* reply)
{
    if (!link || !request || !reply) return rcode::link::kBadArgument;
    // A null port and a port of another type both give null here, which Serve accepts: the
    // requests that need no solution still work.
    auto* solution = dynamic_cast<CSecuritySolution*>(link->SecurePort());
    int result;
    try {
        CSerial stream;
        // With no parameter the stream stays empty, and the first read below fails as a short
        // request.
        if (request->dwParamLen && request->pParam) stream.SerialInBuff(request->dwParamLen, request->pParam);
        uint32_t code = 0, length = 0, replySize = 0;
        // For three data bytes the parameter is 4 + 4 + 3 + 4 = 15 bytes: code, length, data,
        // reply size.
        stream >> code >> length;
        // A length beyond the bytes there fails the stream before anything
        // is allocated for it.
        if (length > stream.GetLength()) stream.SerialOutBuff(length, nullptr);
        std::vector<uint8_t> data(length);
        if (length) stream.SerialOutBuff(length, data.data());
        stream >> replySize;
        result = Serve(link, solution, code, data, replySize, reply);
    } catch (const CQJException&) {
        link->PrintLog(LOG_ERROR, "OnSecureSubCmd Error: The Request Ends Before Its Fields");
        result = rcode::security::kShortPayload;
    } catch (const std::bad_alloc&) {
        result = rcode::security::kNoRequestMemory;
    }
    if (result != 0) {
        // Clearing comes first because it also resets byStatus; in the other order the status
        // would be lost.
        ClearReply(reply);
        reply->byStatus = SecureReplyStatus(result);
    }
    return result;
}
