#include "CSecuritySolution.h"

#include "SecHex.h"

#include "common/CQJException.h"
#include "common/CSerial.h"
#include "common/ReturnCodes.h"

#include <openssl/sha.h>

#include <cstdlib>
#include <cstring>

namespace {

// Logs a handler's line with its result on every way out, an exception
// included (then with the byte stream's code).
class RtnLine {
public:
    RtnLine(CLogMsg& log, const char* fmt) : m_log(log), m_fmt(fmt) {}
    ~RtnLine() { m_log.PrintLog(LOG_NORMAL, m_fmt, rtn); }
    RtnLine(const RtnLine&) = delete;
    RtnLine& operator=(const RtnLine&) = delete;
    int rtn = rcode::security::kShortPayload;

private:
    CLogMsg& m_log;
    const char* m_fmt;
};

// n bytes of the stream; a count beyond the unread bytes fails the stream
// before anything is allocated.
std::vector<uint8_t> TakeBytes(CSerial& stream, uint32_t n)
{
    if (n > stream.GetLength()) stream.SerialOutBuff(n, nullptr);   // throws
    std::vector<uint8_t> bytes(n);
    if (n) stream.SerialOutBuff(n, bytes.data());
    return bytes;
}

// An item count of 0 leaves nothing to answer: a byte-stream failure.
uint8_t TakeItemCount(CSerial& stream, CLogMsg& log)
{
    uint8_t count = 0;
    stream >> count;
    if (count == 0) {
        log.PrintLog(LOG_ERROR, "Security Request Error: Item Count Is 0");
        throw CQJException();
    }
    return count;
}

bool ChecksumMatches(const uint8_t* cert, uint32_t length, const char* checksum)
{
    uint8_t digest[SHA256_DIGEST_LENGTH];
    SHA256(cert, length, digest);
    const std::string hex = SecBytesToHex(digest, sizeof digest);
    return checksum && strcasecmp(hex.c_str(), checksum) == 0;
}

constexpr uint32_t kCertSerialAt = 72;
constexpr uint32_t kChecksumField = 64;

} // namespace

CSecuritySolution::CSecuritySolution(CLogMsg& log) : m_log(log), m_xpb(log), m_keyIssue(log), m_chipKey(log) {}

CSecuritySolution::~CSecuritySolution() { Unload(); }

void CSecuritySolution::SetChipName(const CString& name)
{
    std::lock_guard<std::mutex> l(m_textLock);
    m_chipName = name;
}

CString CSecuritySolution::ChipName() const
{
    std::lock_guard<std::mutex> l(m_textLock);
    return m_chipName;
}

CString CSecuritySolution::SolutionName() const
{
    std::lock_guard<std::mutex> l(m_textLock);
    return m_solutionName;
}

int CSecuritySolution::Init(const CString& name)
{
    {
        std::lock_guard<std::mutex> l(m_textLock);
        m_solutionName.Empty();
    }
    bool started = false;
    if (name.CompareNoCase("VOZODI") == 0) {
        started = m_xpb.AttachDll() == rcode::security::kBound && m_xpb.DoInitOnce() == 0;
    } else if (name.CompareNoCase("Mirvak") == 0) {
        // The key-issue library binds; the mother-card and PIN check that
        // would start the part is not available, so the solution does not
        // start.
        if (m_keyIssue.AttachDll() == rcode::security::kBound)
            m_log.PrintLog(LOG_ERROR, "The Key-Release Check Is Not Available, \"%s\" Is Not Started",
                           name.GetString());
    } else if (name.CompareNoCase("QUARVEN_MET") == 0) {
        started = m_chipKey.AttachDll() == rcode::security::kBound && m_chipKey.InitSdk() == 0;
    }
    const int rtn = started ? rcode::security::kStarted : rcode::security::kNotStarted;
    if (started) m_ready = 1;
    {
        std::lock_guard<std::mutex> l(m_textLock);
        m_solutionName = name;
    }
    m_log.PrintLog(LOG_NORMAL, "Run Init, Rtn = %d", rtn);
    return rtn;
}

int CSecuritySolution::Unload()
{
    m_ready = 0;
    m_xpb.Release();
    m_keyIssue.Release();
    m_chipKey.Release();
    std::lock_guard<std::mutex> l(m_textLock);
    m_solutionName.Empty();
    return 0;
}

void CSecuritySolution::AddDevice(const CString& siteSN)
{
    if (siteSN.IsEmpty()) return;
    std::lock_guard<std::mutex> l(m_xpb.Lock());
    m_xpb.Device(siteSN.GetString());
}

bool CSecuritySolution::GetInitIsOK(SecureSolution solution)
{
    switch (solution) {
    case SecureSolution::Vozodi: return m_xpb.Ready();
    case SecureSolution::QuarvenMet: return m_chipKey.Ready();
    default: return false;
    }
}

int CSecuritySolution::WriteProgrammingRecord(const CString& siteSN, int result, const CString& socketName)
{
    return m_xpb.WriteProgrammingRecord(result, siteSN, socketName);
}

int CSecuritySolution::ReportKeyBurnResult(const CString& id, int slot, int result)
{
    return m_chipKey.ReportKeyBurnResult(id, slot, result);
}

int CSecuritySolution::Answer(const CSerial& header, const CSerial& items, uint32_t replySize, CMDMSG* reply)
{
    const uint64_t total = uint64_t(header.GetLength()) + items.GetLength();
    if (total > kSecMaxAnswer || total > replySize || replySize == 0) return rcode::security::kFailed;
    auto* block = static_cast<uint8_t*>(std::calloc(replySize, 1));
    if (!block) return rcode::security::kFailed;
    if (header.GetLength()) std::memcpy(block, header.GetData(), header.GetLength());
    if (items.GetLength()) std::memcpy(block + header.GetLength(), items.GetData(), items.GetLength());
    reply->pData = block;
    reply->dwDataLen = replySize;
    reply->bDataLent = 0;
    reply->byStatus = 0;
    return 0;
}

int CSecuritySolution::HandleGetTBSData(const uint8_t* data, uint32_t length, uint32_t replySize, CMDMSG* reply)
{
    RtnLine line(m_log, "Run HandleGetTBSData, Rtn = %d");
    std::shared_lock<std::shared_mutex> use(m_xpb.UseLock());
    if (!data || length == 0 || !m_xpb.Ready() || replySize == 0) return line.rtn = rcode::security::kFailed;
    CSerial request(data, length);
    const uint8_t count = TakeItemCount(request, m_log);
    CSerial items;
    for (uint8_t i = 0; i < count; ++i) {
        uint8_t tag = 0;
        uint32_t keyLength = 0;
        request >> tag >> keyLength;
        const std::vector<uint8_t> key = TakeBytes(request, keyLength);
        uint16_t uidLength = 0;
        request >> uidLength;
        const std::vector<uint8_t> uid = TakeBytes(request, uidLength);
        const std::string uidText = SecBytesToHex(uid.data(), uint32_t(uid.size()));
        uint8_t* tbs = nullptr;
        uint32_t tbsLength = 0;
        const int got =
            m_xpb.getTBSData ? m_xpb.getTBSData(key.data(), keyLength, uidText.c_str(), &tbs, &tbsLength) : -1;
        // No answer carries more than kSecMaxAnswer bytes: a longer block
        // is never read.
        if (got == 0 && tbsLength > kSecMaxAnswer) return line.rtn = rcode::security::kFailed;
        items << tag;
        if (got == 0 && (tbs || tbsLength == 0)) {
            items << uint16_t(0) << tbsLength;
            if (tbsLength) items.SerialInBuff(tbsLength, tbs);
        } else {
            items << uint16_t(0xFFFF) << uint32_t(0);
        }
        // No answer can grow past the cap: stop building once it did.
        if (items.GetLength() > kSecMaxAnswer) return line.rtn = rcode::security::kFailed;
    }
    CSerial header;
    header << uint32_t(1 + items.GetLength()) << count;
    return line.rtn = Answer(header, items, replySize, reply);
}

int CSecuritySolution::HandleGetDeviceCertViaCSR(const uint8_t* data, uint32_t length, uint32_t replySize,
                                                 CMDMSG* reply, const CString& siteSN)
{
    RtnLine line(m_log, "Run HandleGetDeviceCertViaCSR, Rtn = %d");
    std::shared_lock<std::shared_mutex> use(m_xpb.UseLock());
    if (!data || length == 0 || !m_xpb.Ready() || replySize == 0) return line.rtn = rcode::security::kFailed;
    CSerial request(data, length);
    std::lock_guard<std::mutex> l(m_xpb.Lock());
    const uint8_t count = TakeItemCount(request, m_log);
    // A record holds eight socket positions.
    if (count > DeviceCertRecord::kSlots) {
        m_log.PrintLog(LOG_ERROR, "getDeviceCertViaCSR: %u Items, At Most %d", count, DeviceCertRecord::kSlots);
        return line.rtn = rcode::security::kFailed;
    }
    DeviceCertRecord issued = m_xpb.Device(siteSN.GetString());
    CSerial items;
    for (uint8_t i = 0; i < count; ++i) {
        uint8_t tag = 0;
        uint32_t format = 0, csrLength = 0;
        request >> tag >> format >> csrLength;
        const std::vector<uint8_t> csr = TakeBytes(request, csrLength);
        uint16_t uidLength = 0;
        request >> uidLength;
        const std::vector<uint8_t> uid = TakeBytes(request, uidLength);
        const std::string uidText = SecBytesToHex(uid.data(), uint32_t(uid.size()));
        if (uidText.empty() || !m_xpb.getDeviceCertViaCSR) return line.rtn = rcode::security::kFailed;
        uint8_t* cert = nullptr;
        uint32_t certLength = 0;
        char* checksum = nullptr;
        const int got = m_xpb.getDeviceCertViaCSR(format, csr.data(), csrLength, uidText.c_str(), &cert,
                                                  &certLength, &checksum);
        if (got != 0 || !cert) return line.rtn = rcode::security::kFailed;
        // The certificate carries its serial number at bytes 72 to 81, and
        // it goes out only when it matches its checksum.
        const size_t sumLength = checksum ? std::strlen(checksum) : 0;
        if (certLength < kCertSerialAt + DeviceCertRecord::kSerialSize || certLength > kSecMaxAnswer ||
            sumLength == 0 || sumLength > kChecksumField) {
            m_log.PrintLog(LOG_ERROR, "getDeviceCertViaCSR: Certificate Of %u Bytes Or Checksum Of %zu Refused",
                           certLength, sumLength);
            return line.rtn = rcode::security::kFailed;
        }
        if (!ChecksumMatches(cert, certLength, checksum)) {
            m_log.PrintLog(LOG_ERROR, "getDeviceCertViaCSR: Certificate Does Not Match Its Checksum");
            return line.rtn = rcode::security::kFailed;
        }
        std::memcpy(issued.serial[i], cert + kCertSerialAt, DeviceCertRecord::kSerialSize);
        uint8_t field[kChecksumField] = {};
        std::memcpy(field, checksum, sumLength);
        items << tag << uint16_t(0) << uint8_t(1) << uint8_t(sumLength);
        items.SerialInBuff(kChecksumField, field);
        items << certLength;
        items.SerialInBuff(certLength, cert);
        if (items.GetLength() > kSecMaxAnswer) return line.rtn = rcode::security::kFailed;
    }
    CSerial header;
    header << uint32_t(1 + items.GetLength()) << count;
    line.rtn = Answer(header, items, replySize, reply);
    // The serial numbers are kept for the getDeviceCertSN that follows.
    m_xpb.Device(siteSN.GetString()) = issued;
    return line.rtn;
}

int CSecuritySolution::HandlegetDeviceCertSN(const uint8_t* data, uint32_t length, uint32_t replySize,
                                             CMDMSG* reply, const CString& siteSN)
{
    RtnLine line(m_log, "Run HandlegetDeviceCertSN, Rtn = %d");
    std::shared_lock<std::shared_mutex> use(m_xpb.UseLock());
    if (!data || length == 0 || !m_xpb.Ready() || replySize == 0) return line.rtn = rcode::security::kFailed;
    CSerial request(data, length);
    const uint8_t count = TakeItemCount(request, m_log);
    if (count > DeviceCertRecord::kSlots) {
        m_log.PrintLog(LOG_ERROR, "getDeviceCertSN: %u Items, At Most %d", count, DeviceCertRecord::kSlots);
        return line.rtn = rcode::security::kFailed;
    }
    std::vector<uint8_t> tags(count);
    for (uint8_t i = 0; i < count; ++i) {
        uint16_t n = 0;
        request >> tags[i] >> n;
        TakeBytes(request, n);
    }
    CSerial items;
    {
        std::lock_guard<std::mutex> l(m_xpb.Lock());
        DeviceCertRecord& record = m_xpb.Device(siteSN.GetString());
        const DeviceCertRecord before = record;
        for (uint8_t i = 0; i < count; ++i) {
            items << tags[i] << uint16_t(0) << uint32_t(DeviceCertRecord::kSerialSize);
            items.SerialInBuff(DeviceCertRecord::kSerialSize, record.serial[i]);
            // Each serial number is handed out once.
            std::memset(record.serial[i], 0, DeviceCertRecord::kSerialSize);
        }
        CSerial header;
        header << uint32_t(1 + 17 * count) << count;
        line.rtn = Answer(header, items, replySize, reply);
        // An answer that does not go out hands nothing out.
        if (line.rtn != 0) record = before;
    }
    return line.rtn;
}

int CSecuritySolution::HandlegetCACertChain(uint32_t replySize, CMDMSG* reply)
{
    RtnLine line(m_log, "Run HandlegetCACertChain, Rtn = %d");
    std::shared_lock<std::shared_mutex> use(m_xpb.UseLock());
    if (!m_xpb.Ready() || replySize == 0) return line.rtn = rcode::security::kFailed;
    CSerial items;
    uint32_t total = 0;
    for (int item : {1, 0, 2}) {
        const std::vector<char>& text = m_xpb.CaChain(item);
        const std::string digits = KeepHexDigits(text.empty() ? "" : text.data());
        SecHexBuffer bytes;
        const int n = SecHexToBytes(digits.c_str(), bytes);
        if (n < 0) return line.rtn = rcode::security::kFailed;
        items << uint16_t(n);
        if (n) items.SerialInBuff(uint32_t(n), bytes.data());
        total += uint32_t(n);
    }
    CSerial header;
    header << uint32_t(6 + total);
    return line.rtn = Answer(header, items, replySize, reply);
}
