/*
 * Gets a MAC from a web service for each chip index, hands it to the host as a binary record and,
 * once the chip's result is known, uploads a JSON production record over plain TCP. PreLoad loads
 * the ini settings and empties the query list that Query and TellResult share. Query appends an
 * entry for each request to the service, failed ones included, and TellResult looks the index up
 * there to fill the record. When the upload fails, the same text goes to a file in the cache
 * folder, if one is set.
 */
#include "CDlgSNCustom.h"

#include "plugkit/CHttpClient.h"
#include "plugkit/PlugHost.h"
#include "plugkit/PlugWindow.h"
#ifdef SNPLUG_WITH_WINDOW
#include "CZvWindow.h"
#endif

#include "common/platform/IniFile.h"
#include "common/platform/MsgBoxHook.h"

#include <cjson/cJSON.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <memory>
#include <thread>

namespace {

// An unreachable server holds TellResult for about 5 + 0.3 + 5 = 10.3 seconds at most before the
// record goes to the cache. The send time-out applies to each wait, not to the whole record.
constexpr int kConnectAttempts = 2;
constexpr auto kAttemptPause = std::chrono::milliseconds(300);
constexpr int kConnectTimeoutMs = 5000;
constexpr int kSendTimeoutMs = 15000;

uint64_t Now() { return uint64_t(std::time(nullptr)); }

// One connection attempt with a time-out; the socket or -1.
int Connect(const std::string& addr, int port)
{
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(uint16_t(port));
    // inet_pton takes dotted IPv4 text only, so a host name or an empty address ends here. The
    // cast above cuts port 65537 to 1, but this check sees the full number and refuses it.
    if (port <= 0 || port > 65535 || inet_pton(AF_INET, addr.c_str(), &a.sin_addr) != 1) return -1;
    // Non-blocking, so connect returns at once and poll can limit the wait. The socket stays that
    // way, which is why SendAll polls as well.
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) return -1;
    if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        pollfd p{fd, POLLOUT, 0};
        int err = 0;
        socklen_t len = sizeof err;
        // A writable socket only means that the attempt has ended, since a refused connection
        // wakes poll too; SO_ERROR tells which it was.
        if (errno != EINPROGRESS || ::poll(&p, 1, kConnectTimeoutMs) != 1 ||
            ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) != 0 || err != 0) {
            ::close(fd);
            return -1;
        }
    }
    return fd;
}

// True once the kernel has taken all bytes. The caller still owns the socket and closes it in both
// cases.
bool SendAll(int fd, const std::string& data)
{
    size_t sent = 0;
    while (sent < data.size()) {
        pollfd p{fd, POLLOUT, 0};
        if (::poll(&p, 1, kSendTimeoutMs) != 1) return false;
        // send may take only a part: if 600 of 900 bytes go, the next round offers the last 300.
        // MSG_NOSIGNAL makes a connection closed by the peer an error return, where SIGPIPE would
        // by default end the host process.
        const ssize_t n = ::send(fd, data.data() + sent, data.size() - sent, MSG_NOSIGNAL);
        if (n < 0 && (errno == EAGAIN || errno == EINTR)) continue;
        if (n <= 0) return false;
        sent += size_t(n);
    }
    return true;
}

} // namespace

CDlgSNCustom::CDlgSNCustom() = default;

CDlgSNCustom::~CDlgSNCustom()
{
#ifdef SNPLUG_WITH_WINDOW
    delete m_window;
#endif
}

std::string CDlgSNCustom::CfgFile()
{
    return PlugHostDir() + "/sngen/SCS_SN_WQZMAC_001.ini";
}

const std::vector<std::string>& CDlgSNCustom::RecordKeys()
{
    static const std::vector<std::string> keys = {
        "_MATNR", "_TYPE1", "_DOTYPE", "_USERID", "_FILEVERSION", "_RemoteUpdate", "Datecode", "KehuName", "ModelID",
        "Version", "FwId", "DeviceInfo", "Token", "KeyType", "TestLightcount", "_MultiLightIndex", "_TestLightIndex",
        "PC_MAC"};
    return keys;
}

int CDlgSNCustom::CreateWindow(void* parent, int* width, int* height)
{
    return plugkit::CreateWidget(m_window, parent, width, height);
}

int CDlgSNCustom::ShowWindow(int show)
{
    return plugkit::ShowWidget(m_window, show);
}

void CDlgSNCustom::PreLoad()
{
    // Emptied even when the ini file is missing, so a result of this run cannot match a query of
    // the last one.
    m_queries.clear();
    OpenPlugLog(m_log);
    const std::string cfg = CfgFile();
    if (!std::filesystem::exists(cfg)) {
        PlugMessageBox("找不到SCS_SN_WQZMAC_001.ini配置文件，请检查!", "", MB_ICONERROR, &m_log);
        return;
    }
    CIniFile ini;
    ini.Load(cfg);
    auto text = [&ini](const char* key, const char* def = "") { return ini.Get("Config", key, def); };
    // The default stands in for a missing, empty or non-numeric value. Leading digits count, so
    // 1018x gives 1018.
    auto number = [&ini](const char* key, long def) {
        const std::string v = ini.Get("Config", key, "");
        char* end = nullptr;
        const long n = std::strtol(v.c_str(), &end, 10);
        return v.empty() || end == v.c_str() ? def : n;
    };
    m_url = text("URLPara");
    const std::string downloadAddr = text("DownloadIPAddr");
    const long downloadPort = number("DownloadIPPort ", 1028);
    const std::string gdh = text("GDHPara");
    m_uploadAddr = text("UploadIPAddr");
    m_uploadPort = int(number("UploadIPPort ", 1018));
    // Hexadecimal with or without 0x; a missing value gives address 0.
    m_macAddr = std::strtoull(text("MACSNAddr").c_str(), nullptr, 16);
    // The range keeps the record within 16 + 4096 = 4112 bytes, which fits the int sizes in
    // WriteRecord; 5000 becomes 4096 and -1 becomes 0.
    m_macLen = uint32_t(std::clamp<long>(number("MACSNLen ", 16), 0, 4096));
    m_workOrder = text("WorkOrderID");
    m_cachePath = text("CachePath");
    m_texts.clear();
    for (const std::string& key : RecordKeys()) m_texts[key] = text(key.c_str());
    m_log.PrintLog(2,
                   "URLPara=%s, DownloadIPAddr =%s, DownloadIPPort=%u, GDHPara=%s, UploadIPAddr=%s,\t\t\t\t\t\t\t\t\t "
                   "UploadIPPort=%u, MACSNAddr=0x%llX,  MACSNLen=%u, WorkOrderID=%s, CachePath=%s",
                   m_url.c_str(), downloadAddr.c_str(), unsigned(downloadPort), gdh.c_str(), m_uploadAddr.c_str(),
                   unsigned(m_uploadPort), static_cast<unsigned long long>(m_macAddr), m_macLen, m_workOrder.c_str(),
                   m_cachePath.c_str());
}

int CDlgSNCustom::Query(uint32_t index, uint8_t* buffer, int* size)
{
    // The host regrows its buffer and asks for the same index again: the MAC
    // the service gave for it is used, no second one is taken.
    if (m_pendingRegrow && !m_queries.empty() && m_queries.back().index == index) {
        // Cleared on reuse, so a further query for the same index asks the service again.
        m_pendingRegrow = false;
        return WriteRecord(m_queries.back().mac, buffer, size);
    }
    m_pendingRegrow = false;
    Entry entry;
    entry.index = index;
    entry.queryTime = PlugTimeText();
    std::string response;
    const int ret = CHttpClient().Get(m_url, response);
    m_log.PrintLog(2, "QuerySN strURL=%s, strResponse=%s, HttpGet Ret=%d", m_url.c_str(), response.c_str(), ret);
    int result = -1;
    if (ret == CHttpClient::kOk) {
        // Quotes around the answer do not count: with the default length of 16, a quoted answer of
        // 18 characters shrinks to 16 and passes. A trailing line break does count and fails the
        // check.
        std::string mac = response;
        mac.erase(std::remove(mac.begin(), mac.end(), '"'), mac.end());
        entry.answerTime = Now();
        // WriteRecord states m_macLen in the header but copies mac.size() bytes, so the two must
        // be equal.
        if (mac.size() != m_macLen) {
            m_log.PrintLog(2, "length is error");
        } else {
            entry.mac = mac;
            result = WriteRecord(mac, buffer, size);
            m_pendingRegrow = result == -2;
        }
    }
    // Failed queries are kept too, with an empty mac, so that TellResult can still give their
    // start time.
    m_queries.push_back(std::move(entry));
    return result;
}

int CDlgSNCustom::WriteRecord(const std::string& mac, uint8_t* buffer, int* size) const
{
    // The header is the number 1 in 4 bytes, the address in 8 and the length in 4; a MAC of 16
    // characters makes 32 bytes in all.
    const size_t need = 16 + mac.size();
    if (!size) return -1;
    if (!buffer || *size < int(need)) {
        *size = int(need);
        return -2;
    }
    auto put = [&buffer](uint64_t v, int bytes, int at) {
        // Least significant byte first: a length of 16 is stored as 10 00 00 00 in hex.
        for (int i = 0; i < bytes; ++i) buffer[at + i] = uint8_t(v >> (8 * i));
    };
    put(1, 4, 0);
    put(m_macAddr, 8, 4);
    put(m_macLen, 4, 12);
    std::memcpy(buffer + 16, mac.data(), mac.size());
    return int(need);
}

std::string CDlgSNCustom::Record(const Entry& entry, bool pass, bool mask) const
{
    // The root owns what is added below, so one cJSON_Delete frees the whole tree; item joins it
    // at cJSON_AddItemToArray.
    std::unique_ptr<cJSON, decltype(&cJSON_Delete)> json(cJSON_CreateObject(), cJSON_Delete);
    cJSON* o = json.get();
    cJSON_AddStringToObject(o, "_ZGDH", m_workOrder.c_str());
    cJSON_AddStringToObject(o, "_StartTime", entry.queryTime.c_str());
    // Walks RecordKeys and not m_texts, because the map would give the names in sorted order.
    for (const std::string& key : RecordKeys()) {
        auto it = m_texts.find(key);
        std::string value = it == m_texts.end() ? std::string() : it->second;
        if (mask && key == "Token") value.assign(value.size(), '*');
        cJSON_AddStringToObject(o, key.c_str(), value.c_str());
    }
    cJSON_AddObjectToObject(o, "Communicate");
    const uint64_t now = Now();
    // Whole seconds since the service answered: 1000 then and 1060 now give 60. No answer, or a
    // clock set back, gives 0 instead of a wrapped unsigned difference.
    const std::string used = std::to_string(entry.answerTime && now > entry.answerTime ? now - entry.answerTime : 0);
    cJSON_AddStringToObject(o, "_TestTUsetime", used.c_str());
    cJSON* list = cJSON_AddArrayToObject(o, "TestResultList");
    cJSON* item = cJSON_CreateObject();
    cJSON_AddStringToObject(item, "_MAC", entry.mac.c_str());
    cJSON_AddStringToObject(item, "Result", pass ? "OK" : "NG");
    cJSON_AddStringToObject(item, "FwResult", pass ? "OK" : "NG");
    cJSON_AddItemToArray(list, item);
    // cJSON_Print allocates the text, so it is copied and then released with cJSON_free; a null
    // result becomes an empty record.
    char* printed = cJSON_Print(o);
    std::string text = printed ? printed : "";
    cJSON_free(printed);
    return text;
}

void CDlgSNCustom::TellResult(uint32_t index, int result)
{
    m_log.PrintLog(2, "TellResult Idx=%u", index);
    m_log.PrintLog(2, "TellResult Idx=%d, ret=%d", int(index), result);
    // Only 1 is a pass; other values are recorded as NG.
    const bool pass = result == 1;
    // The entry of this index, wherever failed or repeated queries put it.
    Entry entry;
    // Searched from the end, so the latest query wins for an index asked more than once. Without a
    // match the record still goes out, with an empty MAC and start time.
    for (auto it = m_queries.rbegin(); it != m_queries.rend(); ++it) {
        if (it->index == index) {
            entry = *it;
            break;
        }
    }
    // The full text is for the server or the cache; the log gets the copy with Token masked.
    const std::string record = Record(entry, pass, false);
    const std::string shown = Record(entry, pass, true);
    m_log.PrintLog(2, "GetJsonFile =%s, Idx=%d", shown.c_str(), int(index));

    int fd = -1;
    for (int attempt = 0; attempt < kConnectAttempts && fd < 0; ++attempt) {
        if (attempt) std::this_thread::sleep_for(kAttemptPause);
        fd = Connect(m_uploadAddr, m_uploadPort);
    }
    // Ret tells only whether the connection stands, as the sending follows below.
    m_log.PrintLog(2, "SEND strSendData=%s, Ret=%d", shown.c_str(), fd >= 0 ? 1 : 0);
    if (fd < 0) {
        PlugMessageBox("连接服务器失败，烧录结果将无法上传至服务器，请检查网络环境！", "", MB_ICONERROR, &m_log);
        WriteCache(record, index);
        return;
    }
    const bool sent = SendAll(fd, record);
    ::close(fd);
    if (!sent) {
        PlugMessageBox("烧录结果发送给服务器失败，请检查下网络环境！", "", MB_ICONERROR, &m_log);
        WriteCache(record, index);
    }
}

void CDlgSNCustom::WriteCache(const std::string& record, uint32_t index)
{
    if (m_cachePath.empty()) {
        m_log.PrintLog(2, "CachePath is empty, record of Idx=%u not kept", index);
        return;
    }
    const std::time_t now = std::time(nullptr);
    std::tm tm{};
    localtime_r(&now, &tm);
    char stamp[32];
    std::snprintf(stamp, sizeof stamp, "%d%02d%02d_%02d%02d%02d", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
                  tm.tm_hour, tm.tm_min, tm.tm_sec);
    const std::string base = m_cachePath + "/Record" + std::to_string(index) + "_" + stamp;
    // Written whole under a temporary name, then linked to a name no other
    // record has: records of one second never replace each other.
    const std::string tmp = base + ".tmp" + std::to_string(::getpid());
    if (!WriteFileAtomic(tmp, record)) {
        m_log.PrintLog(2, "cache file %s cannot be written", tmp.c_str());
        return;
    }
    for (int n = 1; n < 1000; ++n) {
        const std::string name = n == 1 ? base + ".json" : base + "-" + std::to_string(n) + ".json";
        // link fails with EEXIST when the name is taken, where rename would replace the file.
        // Three records of index 7 in one second thus end in .json, -2.json and -3.json after the
        // same stem. Another error ends the search.
        if (::link(tmp.c_str(), name.c_str()) == 0) {
            ::unlink(tmp.c_str());
            return;
        }
        if (errno != EEXIST) break;
    }
    ::unlink(tmp.c_str());
    m_log.PrintLog(2, "cache file for Idx=%u cannot be made", index);
}
