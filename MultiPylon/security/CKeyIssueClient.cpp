/*
 * Binds the key-issue library and runs the check that makes it usable: the mother card reported by
 * the library selects a list, the chip must stand in that list in a JSON file, and the operator's
 * PIN must be accepted. VerifyParentCard needs AttachDll first and raises the ready flag only as
 * its last step. It also stores the release id, serial number and validity under m_state, and
 * TakeProductStep hands the last two out and advances them. A separate shared mutex, m_use, is
 * taken exclusively to free the library.
 */
#include "CKeyIssueClient.h"

#include "common/PathText.h"
#include "common/ReturnCodes.h"
#include "SolutionLibrary.h"
#include "common/platform/CodePage.h"

#include <cjson/cJSON.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <sys/stat.h>
#include <vector>

namespace {

// A UTF-8 text of this source in the local code page.
CString Local(const char* utf8)
{
    // A text that cannot be converted is used with its UTF-8 bytes unchanged, so the caller gets a
    // text either way.
    std::string out;
    return cp::Utf8ToLocal(utf8, out) ? CString(out) : CString(utf8);
}

// Frees the parsed tree on every way out of ChipInList; cJSON_Delete accepts null, so a failed
// parse needs no case of its own.
struct JsonDoc {
    cJSON* doc = nullptr;
    ~JsonDoc() { cJSON_Delete(doc); }
};

} // namespace

void CKeyIssueClient::Release()
{
    // The flag goes down before the wait for the exclusive lock: requests that already hold the
    // lock shared can finish, and one that tests Ready() after getting it turns away.
    m_ready = 0;
    std::unique_lock<std::shared_mutex> use(m_use);
    getParentCardInfo = nullptr;
    verifyPIN = nullptr;
    getDefaultScpAuth = nullptr;
    getUpdateScpKey = nullptr;
    getDiversifyScpAuth = nullptr;
    getRootExternalAuthKey = nullptr;
    getRootInternalAuthKey = nullptr;
    getRootTransferKey = nullptr;
    getSubExternalAuthKey = nullptr;
    getSubInternalAuthKey = nullptr;
    getSubTransferKey = nullptr;
    getEncryptFileData = nullptr;
    getDecryptFileData = nullptr;
    getMacData = nullptr;
    if (m_module) {
        FreeLibrary(m_module);
        m_module = nullptr;
    }
}

int CKeyIssueClient::AttachDll()
{
    // Nulls every entry point first, so a pointer from an earlier library cannot pass for a newly
    // bound one.
    Release();
    int rtn = rcode::security::kNotBound;
    // Loaded where it lies: the library finds its own files beside itself.
    const CString path = GetAppPath() + "/SecuritySolution/CUS_01/KEYISSUEAPI.so";
    m_module = LoadSolutionLibrary(m_log, path);
    if (m_module) {
        const HMODULE m = m_module;
        // The chain stops at the first missing export. getMacData is bound last, so when it is
        // non-null all the others are too, which is what Bound() relies on; keep it last when
        // adding an entry point.
        const bool bound =
            (getParentCardInfo = GetProc<KeyIssueGetParentCardInfoFn>(m, "getParentCardInfo")) &&
            (verifyPIN = GetProc<KeyIssueVerifyPINFn>(m, "verifyPIN")) &&
            (getDefaultScpAuth = GetProc<KeyIssueScpFn>(m, "getDefaultScpAuth")) &&
            (getUpdateScpKey = GetProc<KeyIssueChipFn>(m, "getUpdateScpKey")) &&
            (getDiversifyScpAuth = GetProc<KeyIssueScpFn>(m, "getDiversifyScpAuth")) &&
            (getRootExternalAuthKey = GetProc<KeyIssueChipFn>(m, "getRootExternalAuthKey")) &&
            (getRootInternalAuthKey = GetProc<KeyIssueChipFn>(m, "getRootInternalAuthKey")) &&
            (getRootTransferKey = GetProc<KeyIssueChipFn>(m, "getRootTransferKey")) &&
            (getSubExternalAuthKey = GetProc<KeyIssueChipFn>(m, "getSubExternalAuthKey")) &&
            (getSubInternalAuthKey = GetProc<KeyIssueChipFn>(m, "getSubInternalAuthKey")) &&
            (getSubTransferKey = GetProc<KeyIssueChipFn>(m, "getSubTransferKey")) &&
            (getEncryptFileData = GetProc<KeyIssueEncryptFn>(m, "getEncryptFileData")) &&
            (getDecryptFileData = GetProc<KeyIssueDecryptFn>(m, "getDecryptFileData")) &&
            (getMacData = GetProc<KeyIssueMacFn>(m, "getMacData"));
        if (bound) rtn = rcode::security::kBound;
    }
    m_log.PrintLog(LOG_NORMAL, "run AttachDll, Rtn=%d", rtn);
    return rtn;
}

CString CKeyIssueClient::ReleaseId() const
{
    std::lock_guard<std::mutex> l(m_state);
    return m_releaseId;
}

CString CKeyIssueClient::SerialNumber() const
{
    std::lock_guard<std::mutex> l(m_state);
    return m_serialNumber;
}

CString CKeyIssueClient::Validity() const
{
    std::lock_guard<std::mutex> l(m_state);
    return m_validity;
}

// Picks the JSON array that lists the chips for a card name, ignoring case. An empty or unknown
// name gives null, and VerifyParentCard stops there.
const char* CKeyIssueClient::ListOf(const CString& cardName) const
{
    if (cardName.IsEmpty()) return nullptr;
    if (cardName.CompareNoCase(Local(kHostCard)) == 0) return "HostSE_list";
    if (cardName.CompareNoCase(Local(kRibbonCard)) == 0) return "RibbonSE_list";
    return nullptr;
}

// Gives 0 as soon as an entry equals the chip name. An unreadable file, bad JSON, an absent list
// and a chip not listed all give kCardRefused and differ only in the log line.
int CKeyIssueClient::ChipInList(const CString& chipName, const CString& cardName, const char* member)
{
    const CString path = GetAppPath() + "/SecuritySolution/CUS_01/KEYISSUEAPI.json";
    struct stat st {};
    if (::stat(path.GetString(), &st) != 0) {
        m_log.PrintLog(LOG_ERROR, "%s  File Is Not Exist", path.GetString());
        return rcode::security::kCardRefused;
    }
    std::unique_ptr<FILE, int (*)(FILE*)> file(std::fopen(path.GetString(), "rb"), &std::fclose);
    // On Linux fopen can open a directory for reading, so the file type is checked too.
    if (!file || !S_ISREG(st.st_mode)) {
        m_log.PrintLog(LOG_ERROR, "open %s  failed", path.GetString());
        return rcode::security::kCardRefused;
    }
    if (st.st_size == 0) {
        m_log.PrintLog(LOG_ERROR, "the size  of file is 0");
        return rcode::security::kCardRefused;
    }
    // One byte more than the file, for the terminator cJSON_Parse needs; fread may deliver less
    // than st_size, which is why the zero is put at got.
    std::unique_ptr<char[]> text(new (std::nothrow) char[size_t(st.st_size) + 1]());
    if (!text) {
        m_log.PrintLog(LOG_ERROR, "new memory failed");
        return rcode::security::kCardRefused;
    }
    // The text ends at its first zero byte (or where the file ends).
    const size_t got = std::fread(text.get(), 1, size_t(st.st_size), file.get());
    text[got] = 0;
    JsonDoc json;
    json.doc = cJSON_Parse(text.get());
    if (!json.doc) {
        m_log.PrintLog(LOG_ERROR, "parse json format failed");
        return rcode::security::kCardRefused;
    }
    // A document that is not an object gives null here, so a bare array at the top is reported as
    // a missing field. The member name must match in case, unlike the chip names below.
    const cJSON* list = cJSON_IsObject(json.doc) ? cJSON_GetObjectItemCaseSensitive(json.doc, member) : nullptr;
    if (!list) {
        m_log.PrintLog(LOG_ERROR, "%s", Local("json里没有此字段名").GetString());
        return rcode::security::kCardRefused;
    }
    if (!cJSON_IsArray(list)) {
        m_log.PrintLog(LOG_ERROR, "%s", Local("json里不是数组").GetString());
        return rcode::security::kCardRefused;
    }
    const cJSON* item = nullptr;
    cJSON_ArrayForEach(item, list)
    {
        // Empty entries are skipped; otherwise an empty chip name would match one and be accepted.
        if (cJSON_IsString(item) && item->valuestring && item->valuestring[0] &&
            chipName.CompareNoCase(item->valuestring) == 0)
            return 0;
    }
    m_log.PrintLog(LOG_ERROR,
                   Local("发卡母卡类型里没有这种芯片，当前的芯片是%s，Server返回的发卡母卡类型是%s").GetString(),
                   chipName.GetString(), cardName.GetString());
    return rcode::security::kCardRefused;
}

int CKeyIssueClient::VerifyParentCard(CString chipName)
{
    // The state is rewritten from here on: no request is served from it
    // until the check passes again.
    m_ready = 0;
    {
        std::lock_guard<std::mutex> l(m_state);
        m_releaseId.Empty();
        m_serialNumber.Empty();
        m_validity.Empty();
    }
    std::vector<char> cardBuffer(KEYISSUE_OUT_SIZE, 0), idBuffer(KEYISSUE_OUT_SIZE, 0);
    if (!getParentCardInfo || getParentCardInfo(cardBuffer.data(), idBuffer.data()) != 0) {
        m_log.PrintLog(LOG_ERROR, "run getParentCardInfo failed");
        return rcode::security::kCardRefused;
    }
    // A library that filled a buffer to its end is not read past it.
    cardBuffer.back() = 0;
    idBuffer.back() = 0;
    {
        // Stored before the remaining checks, so the id can be read even after a refusal; Ready()
        // tells whether the card was accepted.
        std::lock_guard<std::mutex> l(m_state);
        m_releaseId = idBuffer.data();
    }
    const CString cardName(cardBuffer.data());
    const char* member = ListOf(cardName);
    if (!member) {
        m_log.PrintLog(LOG_ERROR, "cardName is not matched");
        return rcode::security::kCardRefused;
    }
    if (ChipInList(chipName, cardName, member) != 0) return rcode::security::kCardRefused;

    PinAnswer answer;
    // A question left with Esc (or none asked, without a GUI) stops here: an
    // empty PIN never goes to the server.
    if (!m_asker || !m_asker(answer) || answer.pin.IsEmpty()) {
        m_log.PrintLog(LOG_ERROR, "The Mother-Card PIN Was Not Given, The Key-Release Solution Is Not Started");
        return rcode::security::kCardRefused;
    }
    if (!verifyPIN || verifyPIN(answer.pin.GetString()) != 0) {
        m_log.PrintLog(LOG_ERROR, "run verifyPIN failed");
        return rcode::security::kCardRefused;
    }
    {
        // Stored after the PIN is accepted and before the flag goes up, so a request that sees
        // Ready() finds both values. Their form is not checked here but in TakeProductStep.
        std::lock_guard<std::mutex> l(m_state);
        m_serialNumber = answer.initSerial;
        m_validity = answer.initValidity;
    }
    m_ready = 1;
    return 0;
}

// For example, " 0099" gives "100", since leading zeros are lost, "12ab" gives "13", "-1" gives
// "0" and an empty text gives "1".
bool NextProductNumber(const CString& text, CString& next)
{
    const char* p = text.GetString();
    while (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r' || *p == '\v' || *p == '\f') ++p;
    bool negative = false;
    if (*p == '+' || *p == '-') negative = *p++ == '-';
    long long value = 0;
    for (; *p >= '0' && *p <= '9'; ++p) {
        value = value * 10 + (*p - '0');
        // Tested after each digit, so value cannot overflow however long the text is. INT_MAX + 1
        // still passes because it is the magnitude of INT_MIN: -2147483648 advances to
        // -2147483647.
        if (value > INT_MAX + 1LL) return false;   // already out of range
    }
    if (negative) value = -value;
    // INT_MAX itself is refused because it has no successor: 2147483646 still advances, 2147483647
    // does not.
    if (value < INT_MIN || value >= INT_MAX) return false;
    next.Format("%d", int(value + 1));
    return true;
}

int CKeyIssueClient::TakeProductStep(const std::function<bool(const ProductStep&)>& accept)
{
    // Held across accept, so two requests cannot take the same pair. accept must not call
    // ReleaseId, SerialNumber or Validity, which lock this same non-recursive mutex.
    std::lock_guard<std::mutex> l(m_state);
    if (m_serialNumber.IsEmpty()) {
        m_log.PrintLog(LOG_ERROR, "the size of SN is not correct, len= %d", m_serialNumber.GetLength());
        return rcode::security::kFailed;
    }
    CString serial, validity;
    // Both next values are worked out before accept runs, so once an answer has been built only
    // the two assignments remain.
    if (!NextProductNumber(m_serialNumber, serial) || !NextProductNumber(m_validity, validity)) {
        m_log.PrintLog(LOG_ERROR, "the SN or validity cannot advance: its next value is out of range");
        return rcode::security::kFailed;
    }
    if (!accept({m_serialNumber, m_validity})) return rcode::security::kFailed;
    m_serialNumber = serial;
    m_validity = validity;
    return 0;
}
