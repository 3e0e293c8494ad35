/*
 * Fetches a key for each chip index of a batch over HTTPS and hands it to the host as a binary
 * record that carries the start address. PreLoad must run first: it reads the ini file, logs in
 * for a token and asks whether the file service can be reached, and Query refuses new indexes
 * unless that worked. Query gets the burn data and the key it names, and both stay in m_fetched
 * until TellResult drops them and reports a success. Account and password live in the ini file,
 * batch number and start address in the host's blob.
 */
#include "CDlgSNCustom.h"

#include "plugkit/CHttpClient.h"
#include "plugkit/PlugHost.h"
#include "plugkit/PlugWindow.h"
#ifdef SNPLUG_WITH_WINDOW
#include "CQrwWindow.h"
#endif

#include "common/CQJException.h"
#include "common/CSerial.h"
#include "common/platform/DataProtect.h"
#include "common/platform/IniFile.h"
#include "common/platform/MsgBoxHook.h"

#include <strings.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>

CDlgSNCustom::CDlgSNCustom()
{
    // Read here as well as in PreLoad, so that InitCtrls can show the account before a run. The
    // password stays empty when Unprotect fails.
    const std::string cfg = CfgFile();
    account = IniGetString(cfg, "Config", "Account", "").GetString();
    // A value without the protection marker is the plain password of a file
    // written by hand or by an older version; the next save protects it.
    std::string plain;
    if (DataProtect().Unprotect(IniGetString(cfg, "Config", "PassWord", "").GetString(), plain)) password = plain;
}

CDlgSNCustom::~CDlgSNCustom()
{
#ifdef SNPLUG_WITH_WINDOW
    delete m_window;
#endif
}

std::string CDlgSNCustom::CfgFile()
{
    return PlugHostDir() + "/sngen/SCS_SN_QRW_001.ini";
}

int CDlgSNCustom::CreateWindow(void* parent, int* width, int* height)
{
    return plugkit::CreateWidget(m_window, parent, width, height);
}

int CDlgSNCustom::ShowWindow(int show)
{
    return plugkit::ShowWidget(m_window, show);
}

void CDlgSNCustom::InitCtrls(const uint8_t* blob, uint32_t length)
{
    if (blob && length) {
        try {
            CSerial in(blob, length);
            std::string batch;
            uint64_t addr = 0;
            // Same order as ReadCtrls writes. Both values go to locals first, so an exception at
            // the address leaves the old batch number in place too.
            CString text;
            in >> text >> addr;
            batchNo = text.GetString();
            startAddr = addr;
        } catch (const CQJException&) {
            // an unreadable blob leaves the settings as they are
        }
    }
#ifdef SNPLUG_WITH_WINDOW
    if (m_window) {
        // 64 bits give at most 16 hex digits, so 24 bytes hold them and the terminator; 0x1F000
        // shows as 1F000, which ReadCtrls parses back.
        char addr[24];
        std::snprintf(addr, sizeof addr, "%llX", static_cast<unsigned long long>(startAddr));
        m_window->Fill(addr, account, password, batchNo);
    }
#endif
}

bool CDlgSNCustom::ReadCtrls(std::vector<uint8_t>& blob)
{
#ifdef SNPLUG_WITH_WINDOW
    if (m_window) {
        // If the host has already destroyed the Qt window, Read leaves these empty, and the empty
        // address ends the call before blank texts can replace the settings.
        std::string addr, acc, pwd, batch;
        m_window->Read(addr, acc, pwd, batch);
        char* end = nullptr;
        // strtoull sets errno on overflow but does not clear it, so an older error would refuse a
        // good address.
        errno = 0;
        const unsigned long long value = std::strtoull(addr.c_str(), &end, 16);
        // strtoull skips leading blanks and turns -1 into the largest 64-bit value, hence the
        // search for signs and spaces. 1F000 and 0x1F000 both give 0x1F000; 12G stops at the G and
        // is refused, and 10000000000000000 (17 digits) overflows into errno.
        if (addr.empty() || errno || !end || *end || addr.find_first_of("+- ") != std::string::npos) {
            PlugMessageBox("获取SN烧录的起始地址错误，请确认", "", MB_ICONERROR, &m_log);
            return false;
        }
        startAddr = value;
        account = acc;
        password = pwd;
        batchNo = batch;
    }
#endif
    const std::string cfg = CfgFile();
    std::string stored;
    // Comes before both ini writes, so a failure here keeps the old account and password together
    // in the file.
    if (!DataProtect().Protect(password, stored)) {
        PlugMessageBox("密码无法加密保存", "", MB_ICONERROR, &m_log);
        return false;
    }
    IniWriteString(cfg, "Config", "Account", account.c_str());
    IniWriteString(cfg, "Config", "PassWord", stored.c_str());
    CSerial out;
    out << CString(batchNo) << startAddr;
    blob.assign(out.GetData(), out.GetData() + out.GetLength());
    return true;
}

void CDlgSNCustom::LogRequest(const std::string& url, const std::string& response, int ret)
{
    m_log.PrintLog(2, "QuerySN strURL=%s, strResponse=%s, HttpGet Ret=%d", url.c_str(), response.c_str(), ret);
}

// Two header lines joined by CR LF, with none after the last; the name of the one that carries the
// token comes from HeaderKeyPara.
std::string CDlgSNCustom::TokenHeader() const
{
    return "Content-Type: application/json;charset=UTF-8\r\n" + m_headerKey + ":" + m_token;
}

void CDlgSNCustom::PreLoad()
{
    OpenPlugLog(m_log);
    // Reset ahead of the early returns below: with m_ossAvailable at 0 and no keys held, Query
    // answers -1 after a refused configuration instead of going on with the last login.
    m_token.clear();
    m_ossAvailable = 0;
    m_fetched.clear();
    const std::string cfg = CfgFile();
    if (!std::filesystem::exists(cfg)) {
        PlugMessageBox("找不到SCS_SN_QRW_001.ini配置文件，请检查!", "", MB_ICONERROR, &m_log);
        return;
    }
    m_factoryUrl = IniGetString(cfg, "Config", "FactoryURL", "").GetString();
    m_ossUrl = IniGetString(cfg, "Config", "OSSURL", "").GetString();
    m_sysUrl = IniGetString(cfg, "Config", "SysURL", "").GetString();
    m_contentType = IniGetInt(cfg, "Config", "ContentType ", 0);
    if (m_contentType == 1) {
        PlugMessageBox("目前ContentType只有字节流的，字符串的请联系研发人员确认", "", MB_ICONWARNING, &m_log);
        return;
    }
    m_headerKey = IniGetString(cfg, "Config", "HeaderKeyPara", "").GetString();
    account = IniGetString(cfg, "Config", "Account", "").GetString();
    std::string plain;
    if (DataProtect().Unprotect(IniGetString(cfg, "Config", "PassWord", "").GetString(), plain)) {
        password = plain;
    } else {
        m_log.PrintLog(2, "PassWord cannot be read");
        password.clear();
    }
    m_log.PrintLog(2, "FactoryURL=%s, OSSURL=%s, SysURL=%s", m_factoryUrl.c_str(), m_ossUrl.c_str(), m_sysUrl.c_str());
    // CheckOss is reached only with a token, so m_ossAvailable at 1 also tells Query that
    // TokenHeader has one to send.
    if (GetToken()) CheckOss();
}

bool CDlgSNCustom::GetToken()
{
    bool ok = false;
    if (!password.empty()) {
        // Base64 text may hold +, / and =, which have their own meaning in a query string, so it
        // is URL-encoded afterwards. An empty password skips the request and counts as a failed
        // login.
        const std::string pwd = UrlEncode(DataProtect::Base64Encode(password));
        const std::string head = "https://" + m_sysUrl + "/api/Account/CreateToken?Email=" + UrlEncode(account) + "&Pwd=";
        std::string response, token;
        const int ret = CHttpClient().Get(head + pwd, response);
        // Neither the password nor the token it buys goes to the log.
        LogRequest(head + std::string(pwd.size(), '*'), "", ret);
        ok = ret == CHttpClient::kOk && ParseTokenAnswer(response, token);
        if (ok) m_token = token;
    }
    if (!ok) m_log.PrintLog(2, "GetTokenFromServer fail");
    return ok;
}

void CDlgSNCustom::CheckOss()
{
    const std::string url = "https://" + m_ossUrl + "/OSS/TmpFixs/IsOssCanConnect";
    std::string response;
    const int ret = CHttpClient().Get(url, response);
    LogRequest(url, response, ret);
    // Only the bare text 1 counts; an answer of true gives 0. A failed request leaves the 0 set by
    // PreLoad.
    if (ret == CHttpClient::kOk) m_ossAvailable = strcasecmp(response.c_str(), "1") == 0 ? 1 : 0;
}

// Works in two steps: the burn data of the batch names a key file, then that name downloads it.
// out.burn is kept beside the key because TellResult builds its report from it. The index is not
// sent to the service; it only decides where Query stores the result.
bool CDlgSNCustom::FetchKey(Fetched& out)
{
    const std::string header = TokenHeader();
    {
        const std::string url = "https://" + m_factoryUrl + "/api/services/app/AtBind/GetBurnData?MoLotNo=" +
                                UrlEncode(batchNo) + "&SnCodeNo=0";
        std::string response;
        const int ret = CHttpClient().Request(&header, "", "GET", url, response);
        LogRequest(url, response, ret);
        if (ret != CHttpClient::kOk || !ParseBurnDataAnswer(response, out.burn)) {
            m_log.PrintLog(2, "GetBurnDataFromServer fail");
            return false;
        }
    }
    const std::string url = "https://" + m_ossUrl + "/Attachments/DownloadKeyFile?KeyName=" +
                            UrlEncode(out.burn.keyName) + "&ContentType=" + std::to_string(m_contentType);
    std::string response;
    std::vector<uint8_t> bytes;
    const int ret = CHttpClient().Download(&header, "", url, response, bytes);
    LogRequest(url, "", ret);
    bool ok = ret == CHttpClient::kOk;
    if (ok) {
        m_log.PrintLog(2, "start build data,  ContentType= %d", m_contentType);
        if (m_contentType == 0) {
            // A JSON answer is refused as key bytes, so a JSON message from the service does not
            // end up in a chip.
            ok = !IsJsonText(std::string(bytes.begin(), bytes.end()));
            if (ok) {
                m_log.PrintLog(2, "is not json format");
                out.key = std::move(bytes);
            }
        } else {
            ok = IsKeyAnswer(response);
            if (ok) out.key.assign(response.begin(), response.end());
        }
    }
    if (!ok) m_log.PrintLog(2, "DownloadKeyFileFromServer fail");
    return ok;
}

// Returns the record's length, -1 on failure, or -2 with the needed length in size when the buffer
// is null or too small.
int CDlgSNCustom::Query(uint32_t index, uint8_t* buffer, int* size)
{
    if (!size) return -1;
    // A regrow of the host's buffer asks for the same index again: the key
    // fetched for it is used, nothing is fetched twice.
    auto it = m_fetched.find(index);
    if (it == m_fetched.end()) {
        if (m_ossAvailable == 0) return -1;
        Fetched fetched;
        if (!FetchKey(fetched)) return -1;
        // Stored only after both requests worked, so an index that failed can be asked for again.
        it = m_fetched.emplace(index, std::move(fetched)).first;
    }
    const std::vector<uint8_t>& key = it->second.key;
    // The header takes 16 bytes: the number 1 in 4, the start address in 8, the key length in 4. A
    // 32-byte key thus needs 48.
    const size_t need = 4 + 8 + 4 + key.size();
    if (need > size_t(INT32_MAX)) return -1;
    if (!buffer || *size < int(need)) {
        *size = int(need);
        return -2;
    }
    // Least significant byte first, whatever the machine's own order: put(0x1F000, 8, 4) stores 00
    // F0 01 00 and four zeros at offsets 4 to 11.
    auto put = [&buffer](uint64_t v, int bytes, int at) {
        for (int i = 0; i < bytes; ++i) buffer[at + i] = uint8_t(v >> (8 * i));
    };
    put(1, 4, 0);
    put(startAddr, 8, 4);
    put(key.size(), 4, 12);
    if (!key.empty()) std::memcpy(buffer + 16, key.data(), key.size());
    return int(need);
}

void CDlgSNCustom::TellResult(uint32_t index, int result)
{
    m_log.PrintLog(2, "TellResult Idx=%u", index);
    m_log.PrintLog(2, "TellResult Idx=%d, ret=%d", int(index), result);
    auto it = m_fetched.find(index);
    if (it == m_fetched.end()) return;   // nothing was fetched for it: nothing to complete
    // A copy, because erase destroys the entry and the report below still needs its data. The
    // entry goes after a failure too, so the next query for this index fetches anew.
    const BurnData burn = it->second.burn;
    m_fetched.erase(it);
    if (result == 0) return;
    const std::string url = "https://" + m_ossUrl + "/api/services/app/AtBind/SnKeysIsComplete";
    const std::string header = TokenHeader();
    std::string response;
    const int ret = CHttpClient().Request(&header, CompletionBody(batchNo, burn), "POST", url, response);
    LogRequest(url, response, ret);
}
