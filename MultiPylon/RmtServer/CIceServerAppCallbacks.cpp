// The callbacks to the client: each builds its payload, then makes one
// ClientDoCmd call under the callback lock.
#include "CIceServerApp.h"

#include "common/CLogMsg.h"
#include "common/CQJException.h"
#include "common/ReturnCodes.h"
#include "devlink/ErrorCode.h"

#include <cjson/cJSON.h>
#include <json/json.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

namespace {
// Texts of this length or more are not sent.
constexpr size_t kOutputLimit = 1024;
// StatusChange steps through its block in slots of this size, one slot for each socket's text.
constexpr size_t kStatusTextSize = 64;
} // namespace

int CIceServerApp::UIDFetched(const CString& text)
{
    // The UID text stays in the local code page whatever the client's.
    CSerial s;
    s.SetCharSet(SERIAL_CHARSET_LOCAL);
    s << text;
    SendToClient("UIDFetched", Bytes(s));
    return 0;
}

// The block is one count byte followed by that many 64-byte text slots, so two sockets need at
// least 1 + 2 * 64 = 129 bytes. A null, empty or too short block is refused before anything is
// sent. A return of 1 means the callback was made, not that the client accepted it.
int CIceServerApp::StatusChange(const CString& site, const uint8_t* block, uint32_t length)
{
    if (!block || length < 1) return rcode::kFailed;
    const uint32_t n = block[0];
    // Bytes beyond the last counted slot are tolerated and ignored; only a shortage is an error.
    if (uint64_t(length) < 1 + uint64_t(n) * kStatusTextSize) return rcode::kFailed;
    Json::Value root(Json::objectValue);
    root["SiteSN"] = site.GetString();
    Json::Value list(Json::arrayValue);
    for (uint32_t i = 0; i < n; ++i) {
        const char* text = reinterpret_cast<const char*>(block + 1 + i * kStatusTextSize);
        Json::Value item(Json::objectValue);
        item["SKT"] = int(i + 1);
        // A text may fill its whole slot without a terminating NUL, so strnlen stops the read at
        // the slot's end.
        item["Status"] = text[0] == 0 ? std::string("No Message") : std::string(text, strnlen(text, kStatusTextSize));
        list.append(item);
    }
    root["SKTStatus"] = list;
    Json::StyledWriter writer;
    CSerial s;
    s.SetCharSet(m_nCharCode);
    s << CString(writer.write(root));
    SendToClient("StatusChange", Bytes(s));
    return 1;
}

void CIceServerApp::SetProgress(const CString& site, uint32_t current, uint32_t total)
{
    // A total of zero or a position past the total is dropped without a message, while both ends,
    // such as 0 of 100 and 100 of 100, go out.
    if (total == 0 || current > total) return;
    CSerial s;
    s.SetCharSet(m_nCharCode);
    s << site << current << total;
    SendToClient("SetProgress", Bytes(s));
}

void CIceServerApp::Output(const char* site, int level, const char* format, ...)
{
    char text[kOutputLimit + 1];
    va_list ap;
    va_start(ap, format);
    int n = std::vsnprintf(text, sizeof text, format ? format : "", ap);
    va_end(ap);
    // vsnprintf returns the length the full text needs, so an overlong message is dropped whole
    // instead of being sent cut off. The longest text that passes has 1023 characters; a negative
    // value is a formatting error.
    if (n < 0 || size_t(n) >= kOutputLimit) return;
    OutputText(site, level, text);
}

void CIceServerApp::OutputText(const char* site, int level, const char* text)
{
    // The limit is tested again because SetJobResultExt_Json comes here directly, without passing
    // through Output. A JSON text of 1024 characters or more is therefore not echoed as output,
    // though it still goes out as that callback's payload.
    if (!text || std::strlen(text) >= kOutputLimit) return;
    CSerial s;
    s.SetCharSet(m_nCharCode);
    s << uint8_t(level) << CString(site ? site : "ALL") << CString(text);
    SendToClient("Output", Bytes(s));
}

void CIceServerApp::SetChecksumExt_Json(const CString& text)
{
    CSerial s;
    s.SetCharSet(m_nCharCode);
    s << text;
    SendToClient("SetChecksumExt_Json", Bytes(s));
}

void CIceServerApp::SetLoadResult(const CString& site, int result)
{
    CSerial s;
    s.SetCharSet(m_nCharCode);
    // A negative result travels as its 32-bit two's complement pattern, so -1 is sent as
    // 0xFFFFFFFF.
    s << site << uint32_t(result);
    SendToClient("SetLoadResult", Bytes(s));
}

// resultBits holds two bits per socket, the lowest pair for the first: 2 is passed, 3 is failed.
// With the first socket passed and the second failed it is 2 + (3 << 2) = 14. A count of zero
// sends nothing.
void CIceServerApp::SetJobResult(uint32_t count, const CString& site, const CString& command, uint32_t resultBits)
{
    if (count == 0) return;
    CSerial s;
    s.SetCharSet(m_nCharCode);
    s << site << command << count << resultBits;
    SendToClient("SetJobResult", Bytes(s));
}

void CIceServerApp::SetJobResultExt(uint32_t count, const CString& site, const CString& command,
                                    uint32_t resultBits, uint32_t passCount, uint32_t failCount)
{
    if (count == 0) return;
    CSerial s;
    s.SetCharSet(m_nCharCode);
    s << site << command << count << resultBits << passCount << failCount;
    SendToClient("SetJobResultExt", Bytes(s));
}

// The per-socket list is read back through HandleGetErrCode, so the site's error codes must be
// recorded before this call; RunSiteJob does so by calling ReportCountedSockets before
// SendJobResults.
void CIceServerApp::SetJobResultExt_Json(uint32_t count, const CString& site, const CString& command,
                                         uint32_t resultBits, uint32_t passCount, uint32_t failCount)
{
    if (count == 0) return;
    cJSON* root = cJSON_CreateObject();
    if (!root) {
        Output("ALL", 2, "build json file failed");
        return;
    }
    char hex[16];
    // The bits are written without padding, so 14 becomes "0xE", whereas the error codes below are
    // padded to four digits.
    std::snprintf(hex, sizeof hex, "0x%X", resultBits);
    cJSON_AddStringToObject(root, "DevSN", site.GetString());
    cJSON_AddStringToObject(root, "strCmd", command.GetString());
    cJSON_AddNumberToObject(root, "AdpCnt", double(count));
    cJSON_AddStringToObject(root, "AdpResult", hex);
    cJSON_AddNumberToObject(root, "PassCnt", double(passCount));
    cJSON_AddNumberToObject(root, "FailCnt", double(failCount));
    cJSON* failMsg = cJSON_AddArrayToObject(root, "FailMsg");

    // The error codes come from the GetErrCode command itself, asked in the
    // character set in which that command reads its request.
    CSerial req;
    req.SetCharSet(m_nCharCode);
    req << site;
    CmdData request{0, int(req.GetLength()), Bytes(req)};
    CmdResult codes{0, 0, {}};
    int rc;
    // An exception becomes an ordinary error code here, so the JSON tree is still freed and the
    // callback is still made.
    try {
        rc = HandleGetErrCode(request, codes);
    } catch (const CQJException&) {
        rc = rcode::rmt::kEmptyRequest;
    }
    if (rc != 0) Output("ALL", 2, "GetErrCode failed");

    std::vector<uint8_t> payload;
    // The announced size is checked against the bytes really held, because the reader below is
    // given a bare pointer and that size.
    if (codes.dataSize > 0 && size_t(codes.dataSize) <= codes.data.size()) {
        CSerial r(codes.data.data(), uint32_t(codes.dataSize));
        uint32_t m = 0;
        r >> m;
        // The loop also ends when fewer than four bytes remain, so a count larger than the data
        // adds no entries for missing codes.
        for (uint32_t k = 1; k <= m && r.GetLength() >= 4; ++k) {
            uint32_t code = 0;
            r >> code;
            char codeText[16];
            std::snprintf(codeText, sizeof codeText, "0x%04X", code);
            cJSON* item = cJSON_CreateObject();
            cJSON_AddNumberToObject(item, "SKTIdx", double(k));
            cJSON_AddStringToObject(item, "ErrCode", codeText);
            // 0x4000 marks a passed socket and gets a fixed text instead of a lookup;
            // DemoJobResult stores the same value for its passed sockets.
            cJSON_AddStringToObject(item, "ErrMsg",
                                    code == 0x4000 ? "Do cmd pass" : GetErrorCodeText(code).GetString());
            cJSON_AddItemToArray(failMsg, item);
        }
        if (char* text = cJSON_Print(root)) {
            payload.assign(text, text + std::strlen(text));
            OutputText("ALL", 1, text);
            cJSON_free(text);
        }
    }
    // Deleting the root also frees the FailMsg array and its items, which belong to the tree by
    // now.
    cJSON_Delete(root);
    SendToClient("SetJobResultExt_Json", payload);
}

void CIceServerApp::SetInitResult(const CSerial& stream) { SendToClient("SetInitResult", Bytes(stream)); }

void CIceServerApp::SetStatus(uint32_t socketCount, const CString& site, uint32_t codes)
{
    if (socketCount == 0) return;
    CSerial s;
    s.SetCharSet(m_nCharCode);
    s << site << socketCount << codes;
    SendToClient("SetStatus", Bytes(s));
}

// On success with data, the caller owns the malloc block in outData and releases it with free. If
// the client returns no data, its return code is passed on and both outputs stay untouched, so
// callers should initialise them. Null outputs suit commands that expect no data back; if data
// comes anyway, the call reports failure although the client has already answered.
int CIceServerApp::DoCustom(const CString& site, uint32_t tag, const uint8_t* data, uint32_t length,
                            uint8_t** outData, uint32_t* outLength)
{
    CSerial s;
    s.SetCharSet(m_nCharCode);
    s << site << tag << length;
    if (data && length) s.SerialInBuff(length, data);
    CmdResult answer{rcode::kFailed, 0, {}};
    if (!SendToClient("DoCustom", Bytes(s), &answer)) return rcode::kFailed;
    if (answer.dataSize <= 0) return answer.retCode;
    if (!outData || !outLength) {
        DebugPrint("客户端执行自定义命令有返回值，但是函数调用并未提供数据存放区域\n");
        return rcode::rmt::kFailed;
    }
    const size_t n = size_t(answer.dataSize);
    auto* block = static_cast<uint8_t*>(std::malloc(n));
    if (!block) {
        DebugPrint("客户端执行自定义命令有返回值，但是分配内存失败，大小为%d\n", answer.dataSize);
        return rcode::rmt::kNoMemory;
    }
    // Never more bytes than the client really sent.
    const size_t have = std::min(n, answer.data.size());
    if (have) std::memcpy(block, answer.data.data(), have);
    // The caller is told the announced size, so the part the client did not deliver is zeroed: 16
    // announced and 10 received gives 10 copied bytes and 6 zeros.
    if (have < n) std::memset(block + have, 0, n - have);
    *outData = block;
    *outLength = uint32_t(n);
    return answer.retCode;
}

void CIceServerApp::SetCreateProjResult(const CString& site, int result)
{
    CSerial s;
    s.SetCharSet(m_nCharCode);
    s << site << uint32_t(result);
    SendToClient("SetCreateProjResult", Bytes(s));
}
