/*
 * Ties the TCP server to the serial-number database, the data file and the logs. Start checks the
 * files, reads the settings, builds the slot pool and installs the handlers before the server
 * listens. From then on HandleSN and HandleGetPara run on the server's receiver threads and
 * overwrite the request frame with its reply, which the server sends. m_checkLock guards the
 * database and both paths; it is not recursive, so code holding it must not call DatabasePath or
 * DataFilePath.
 */
#include "CNumberHubCore.h"

#include "NumberHubConfig.h"

#include "common/CSerial.h"
#include "common/platform/TimeUtil.h"

#include <cstdio>
#include <memory>
#include <optional>
#include <sys/stat.h>

namespace {
bool IsFile(const CString& path)
{
    struct stat st;
    return !path.IsEmpty() && ::stat(path.GetString(), &st) == 0 && S_ISREG(st.st_mode);
}

// A decimal number that fits 32 bits, nothing else.
std::optional<uint32_t> ParseToken(const std::string& token)
{
    // At most ten characters keep v below 10^10, so the 64-bit sum cannot overflow; 4294967295
    // passes and 4294967296 fails the last test. Leading zeros count towards the ten.
    if (token.empty() || token.size() > 10) return std::nullopt;
    uint64_t v = 0;
    for (char c : token) {
        if (c < '0' || c > '9') return std::nullopt;
        v = v * 10 + uint64_t(c - '0');
    }
    if (v > 0xFFFFFFFFull) return std::nullopt;
    return uint32_t(v);
}
} // namespace

// The threads must be joined before the members go: m_db and m_checkLock are declared after
// m_server, so they are destroyed before it, and a running handler would still use them.
CNumberHubCore::~CNumberHubCore() { Stop(); }

int CNumberHubCore::OpenLogFile(const CString& programFolder)
{
    SYSTEMTIME st;
    CLogMsg::LogLocalTime(&st);
    CString path;
    path.Format("%s/log/%d%02d%02d_%02d%02d%02d.txt", programFolder.GetString(), st.wYear, st.wMonth, st.wDay,
                st.wHour, st.wMinute, st.wSecond);
    return m_logFile.Open(path);
}

int CNumberHubCore::OpenDatabase(const CString& path)
{
    // Held across the open so that no check runs on a handle being closed. The path is kept even
    // when the open fails.
    std::lock_guard<std::mutex> l(m_checkLock);
    m_dbPath = path;
    return m_db.Open(path);
}

void CNumberHubCore::SetDataFile(const CString& path)
{
    std::lock_guard<std::mutex> l(m_checkLock);
    m_dataPath = path;
}

CString CNumberHubCore::DatabasePath() const
{
    std::lock_guard<std::mutex> l(m_checkLock);
    return m_dbPath;
}

CString CNumberHubCore::DataFilePath() const
{
    std::lock_guard<std::mutex> l(m_checkLock);
    return m_dataPath;
}

const char* CNumberHubCore::StartMessage(StartResult result)
{
    switch (result) {
    case StartResult::InvalidFiles: return "SNBin or SNDB file are invalid, please check it";
    case StartResult::NoConfig: return "找不到Config.ini配置文件，请检查！";
    case StartResult::PoolTooSmall: return "ThreadCnt 不能低于5！请合理配置";
    case StartResult::Failed: return "启动服务器失败";
    default: return "";
    }
}

CNumberHubCore::StartResult CNumberHubCore::Start(const CString& configPath)
{
    if (!IsFile(DatabasePath()) || !IsFile(DataFilePath())) return StartResult::InvalidFiles;
    if (!IsFile(configPath)) return StartResult::NoConfig;
    NumberHubConfig cfg = NumberHubConfig::Read(configPath);
    // CreateThreadPool refuses while the server runs, so a restart stops it first. PoolTooSmall
    // therefore leaves the server stopped.
    m_server.Stop();
    if (!m_server.CreateThreadPool(cfg.threadCnt)) return StartResult::PoolTooSmall;
    if (m_window) m_window->log(0, "开始启动服务器");
    m_logFile.PrintLog(0, "开始启动服务器");
    m_server.SetLog(m_window);
    m_server.SetCheckHandler([this](PackTransData& f) { return HandleSN(f); });
    m_server.SetParaHandler([this](PackTransData& f) { return HandleGetPara(f); });
    m_server.SetLogTextHandler([this](const CString& t) { OnServerLog(t); });
    if (m_server.Start(cfg.port, cfg.ip) != 0) {
        m_server.Stop();
        if (m_window) m_window->log(2, "启动服务器失败 %s", m_server.GetLastError().GetString());
        m_logFile.PrintLog(2, "启动服务器失败 %s", m_server.GetLastError().GetString());
        return StartResult::Failed;
    }
    if (m_window) m_window->log(0, "启动服务器成功");
    m_logFile.PrintLog(0, "启动服务器成功");
    return StartResult::Started;
}

void CNumberHubCore::Stop() { m_server.Stop(); }

void CNumberHubCore::OnServerLog(const CString& text) { m_logFile.PrintLog(0, "%s", text.GetString()); }

bool CNumberHubCore::HandleSN(PackTransData& frame)
{
    std::lock_guard<std::mutex> l(m_checkLock);
    const std::string text = frame.PayloadText().GetString();
    if (m_window) m_window->log(0, "recv src=%s", text.c_str());
    m_logFile.PrintLog(0, "recv src=%s", text.c_str());

    // Each non-empty piece before a bar makes one entry and so one answer. "1000|x||1001|" gives
    // 1000, an entry without a number, and 1001; if both numbers are marked now, the reply is
    // "1|0|1|".
    std::vector<std::optional<uint32_t>> numbers;
    size_t pos = 0;
    for (;;) {
        size_t bar = text.find('|', pos);
        if (bar == std::string::npos) break;
        if (bar > pos) numbers.push_back(ParseToken(text.substr(pos, bar - pos)));
        pos = bar + 1;
    }
    std::string reply;
    for (int r : m_db.CheckAndMark(numbers)) reply += std::to_string(r) + "|";

    if (m_window) m_window->log(0, "==HandleSN=SEND_SN_CHECK_RET_S2C===%s", reply.c_str());
    m_logFile.PrintLog(0, " ==HandleSN=SEND_SN_CHECK_RET_S2C===%s=", reply.c_str());
    frame.Set(frame.tag, SEND_SN_CHECK_RET_S2C, reply.data(), uint32_t(reply.size()));
    return true;
}

bool CNumberHubCore::HandleGetPara(PackTransData& frame)
{
    const CString path = DataFilePath();
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> f(std::fopen(path.GetString(), "rb"), &std::fclose);
    if (!f) {
        m_logFile.PrintLog(2, "打开文件失败，请确认合法:%s", path.GetString());
        return false;
    }
    struct stat st;
    uint8_t header[256];
    if (::fstat(fileno(f.get()), &st) != 0 || std::fread(header, 1, sizeof header, f.get()) != sizeof header) {
        m_logFile.PrintLog(2, "%s: the data file has no whole header", path.GetString());
        return false;
    }
    // Bytes 16 to 31 of the header hold the info's offset and then its length, 8 bytes each.
    CSerial h(header + 16, 16);
    uint64_t offset = 0, length = 0;
    h >> offset >> length;
    const uint64_t size = uint64_t(st.st_size);
    // offset is tested before the subtraction so that size - offset cannot wrap. In a 364-byte
    // file, offset 256 with length 100 passes (100 <= 108), while offset 400 is refused by the
    // second test.
    if (length > kSNPayloadMax || offset > size || length > size - offset) {
        m_logFile.PrintLog(2, "%s: info at %llu, %llu bytes, is outside the file (%llu bytes) or the frame",
                           path.GetString(), (unsigned long long)offset, (unsigned long long)length,
                           (unsigned long long)size);
        return false;
    }
    std::vector<uint8_t> info(length);
    // A length of 0 skips fread and gives a reply without payload.
    if (std::fseek(f.get(), long(offset), SEEK_SET) != 0 ||
        (length && std::fread(info.data(), 1, length, f.get()) != length)) {
        m_logFile.PrintLog(2, "%s: the info cannot be read", path.GetString());
        return false;
    }
    return frame.Set(frame.tag, SEND_PARA_S2C, info.data(), uint32_t(length));
}
