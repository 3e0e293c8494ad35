/*
 * Starts one of three security solutions by name and answers the requests that depend on them. A
 * typical handler checks that its part is ready, decodes the payload through CSerial, calls the
 * bound library or uses stored state, and packs the result into a zero-padded block of replySize
 * bytes. Handlers that call a solution's library hold a lock of that part meanwhile.
 * HandleGetDeviceCertViaCSR leaves the serial numbers that HandlegetDeviceCertSN later hands out,
 * so these two must run in that order for a socket. The signing request stands apart and loads its
 * own library.
 */
#include "CSecuritySolution.h"

#include "KeyReleaseTable.h"
#include "SecHex.h"

#include "common/CQJException.h"
#include "common/CSerial.h"
#include "common/PathText.h"
#include "common/ReturnCodes.h"
#include "common/abi/RSASignApi.h"
#include "common/platform/DynLib.h"

#include <openssl/sha.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <ctime>

namespace {

// Logs a handler's line with its result on every way out, an exception
// included (then with the byte stream's code).
class RtnLine {
public:
    // The format is kept as a pointer, so it must outlive the object, as a string literal does,
    // and it must take exactly one int.
    RtnLine(CLogMsg& log, const char* fmt) : m_log(log), m_fmt(fmt) {}
    ~RtnLine() { m_log.PrintLog(LOG_NORMAL, m_fmt, rtn); }
    RtnLine(const RtnLine&) = delete;
    RtnLine& operator=(const RtnLine&) = delete;
    // The value logged when an exception leaves before a result is set. The handlers write "return
    // line.rtn = ..." so that the logged and the returned code agree.
    int rtn = rcode::security::kShortPayload;

private:
    CLogMsg& m_log;
    const char* m_fmt;
};

// n bytes of the stream; a count beyond the unread bytes fails the stream
// before anything is allocated.
std::vector<uint8_t> TakeBytes(CSerial& stream, uint32_t n)
{
    // The count comes from the request: 0xFFFFFFFF with ten bytes left must not reach the vector's
    // allocation.
    if (n > stream.GetLength()) stream.SerialOutBuff(n, nullptr);   // throws
    std::vector<uint8_t> bytes(n);
    if (n) stream.SerialOutBuff(n, bytes.data());
    return bytes;
}

// An item count of 0 leaves nothing to answer: a byte-stream failure.
uint8_t TakeItemCount(CSerial& stream, CLogMsg& log)
{
    // One byte wide, so a request names at most 255 items and a uint8_t loop index below count
    // cannot wrap.
    uint8_t count = 0;
    stream >> count;
    if (count == 0) {
        log.PrintLog(LOG_ERROR, "Security Request Error: Item Count Is 0");
        throw CQJException();
    }
    return count;
}

// Hashes the certificate with SHA-256 and compares the hex digits without regard to case. A null
// checksum never matches.
bool ChecksumMatches(const uint8_t* cert, uint32_t length, const char* checksum)
{
    uint8_t digest[SHA256_DIGEST_LENGTH];
    SHA256(cert, length, digest);
    const std::string hex = SecBytesToHex(digest, sizeof digest);
    return checksum && strcasecmp(hex.c_str(), checksum) == 0;
}

// The 40,960-byte buffer a key-issue export copies its answer into.
constexpr size_t kKeyIssueAnswer = KEYISSUE_OUT_SIZE;
// The buffer a chip key is received into.
constexpr uint32_t kChipKeyBuffer = CHIPKEY_KEY_SIZE;

// The batch number as the log shows it: first and last character, the rest
// masked (all masked when that would show it whole).
std::string MaskedToken(const CString& token)
{
    const std::string t = token.str();
    // "AB1234" shows as "A****4", while "AB" shows as "**".
    if (t.size() <= 2) return std::string(t.size(), '*');
    return t.front() + std::string(t.size() - 2, '*') + t.back();
}

std::tm LocalNow()
{
    const std::time_t now = std::time(nullptr);
    std::tm tm{};
    // Fills the caller's own structure; localtime would share a static one between threads.
    localtime_r(&now, &tm);
    return tm;
}

constexpr uint32_t kCertSerialAt = 72;
// A SHA-256 digest has 32 bytes, which makes 64 hex digits.
constexpr uint32_t kChecksumField = 64;

} // namespace

CSecuritySolution::CSecuritySolution(CLogMsg& log) : m_log(log), m_xpb(log), m_keyIssue(log), m_chipKey(log) {}

CSecuritySolution::~CSecuritySolution() { Unload(); }

// Has to be set before Init for the solution "Mirvak", whose card check looks this name up in the
// chip list.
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
        // In each branch && keeps the second step from running on a library that was not bound. A
        // name that matches no branch leaves started false and ends as kNotStarted.
        started = m_xpb.AttachDll() == rcode::security::kBound && m_xpb.DoInitOnce() == 0;
    } else if (name.CompareNoCase("Mirvak") == 0) {
        // ChipName() returns a copy and drops the text lock first, so the lock is not held while
        // the check waits for the operator.
        started = m_keyIssue.AttachDll() == rcode::security::kBound && m_keyIssue.VerifyParentCard(ChipName()) == 0;
    } else if (name.CompareNoCase("QUARVEN_MET") == 0) {
        started = m_chipKey.AttachDll() == rcode::security::kBound && m_chipKey.InitSdk() == 0;
    }
    const int rtn = started ? rcode::security::kStarted : rcode::security::kNotStarted;
    if (started) m_ready = 1;
    {
        // The name is stored whatever the result: SolutionName() tells which solution was asked
        // for, the return value whether it started.
        std::lock_guard<std::mutex> l(m_textLock);
        m_solutionName = name;
    }
    m_log.PrintLog(LOG_NORMAL, "Run Init, Rtn = %d", rtn);
    return rtn;
}

int CSecuritySolution::Unload()
{
    // The parts are released without asking which one was started, so a library left bound by a
    // failed Init is freed as well. For the key-issue and chip-key parts this waits until the
    // requests holding their locks are done.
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
    // An empty serial number names no socket and is ignored. The lock below is the one the
    // certificate handlers hold while they use a device's record.
    if (siteSN.IsEmpty()) return;
    std::lock_guard<std::mutex> l(m_xpb.Lock());
    m_xpb.Device(siteSN.GetString());
}

bool CSecuritySolution::GetInitIsOK(SecureSolution solution)
{
    // Two parts answer with their ready flag here; every other value gives false.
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

// Joins header and items in one block of exactly replySize bytes, where the space they leave stays
// zero. On success the block passes to reply and is not freed here. On failure reply is untouched,
// so a caller can still undo its own step.
int CSecuritySolution::Answer(const CSerial& header, const CSerial& items, uint32_t replySize, CMDMSG* reply)
{
    // Added in 64 bits, so two large lengths cannot wrap round to a small sum that passes the
    // test.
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

// Each item is answered on its own: a library failure becomes status 0xFFFF with length 0 under
// that item's tag, and the loop goes on. Once the opening checks pass, only data beyond the answer
// cap, a reply that cannot be built or a byte-stream failure ends the whole request.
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
        // An item is a tag, a 4-byte key length, the key, a 2-byte uid length and the uid. Nothing
        // else marks the borders, so the reads must keep this order.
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
        // Length 0 counts as success even with a null pointer; a length without a pointer is
        // answered as a failed item.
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
    // The length field counts what follows it, not its own four bytes. One item with 100 bytes of
    // data takes 1 + 2 + 4 + 100 = 107 bytes, and with the count byte the field reads 108.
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
    // Held to the end of the handler, so copying the device's record below and writing it back act
    // as one step. It is taken after the use lock, the same order as in HandlegetDeviceCertSN.
    std::lock_guard<std::mutex> l(m_xpb.Lock());
    const uint8_t count = TakeItemCount(request, m_log);
    // A record holds eight socket positions.
    if (count > DeviceCertRecord::kSlots) {
        m_log.PrintLog(LOG_ERROR, "getDeviceCertViaCSR: %u Items, At Most %d", count, DeviceCertRecord::kSlots);
        return line.rtn = rcode::security::kFailed;
    }
    // A working copy: the new serial numbers gather here, so an item refused inside the loop
    // leaves the stored record as it was.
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
        // An empty uid ends the request before the library is asked, whereas HandleGetTBSData
        // passes one on.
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
        // The copy of the serial number below reads up to byte 81, so at least 72 + 10 = 82 bytes
        // are needed. A checksum of more than 64 characters would overrun the field it is copied
        // into.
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
        // The checksum's real length goes out ahead of it because the field is always 64 bytes
        // wide, with zeros after a shorter text.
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

// Serial numbers are matched by position, not by tag: item i gets the one kept for item i of the
// certificate request, so both requests must list the sockets in the same order. A position
// already handed out is answered with ten zero bytes and status 0.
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
        // The bytes are not used, but reading them brings the stream to the next tag, and a length
        // beyond the payload still fails the request.
        TakeBytes(request, n);
    }
    CSerial items;
    {
        std::lock_guard<std::mutex> l(m_xpb.Lock());
        DeviceCertRecord& record = m_xpb.Device(siteSN.GetString());
        // Copy, clearing and a possible restore all happen under the lock, so no other request
        // sees numbers cleared for an answer that was not built.
        const DeviceCertRecord before = record;
        for (uint8_t i = 0; i < count; ++i) {
            items << tags[i] << uint16_t(0) << uint32_t(DeviceCertRecord::kSerialSize);
            items.SerialInBuff(DeviceCertRecord::kSerialSize, record.serial[i]);
            // Each serial number is handed out once.
            std::memset(record.serial[i], 0, DeviceCertRecord::kSerialSize);
        }
        CSerial header;
        // An item takes 17 bytes: tag 1, status 2, length 4 and serial number 10. Two items give 1
        // + 34 = 35.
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
    // The reply carries the parts in this order and without tags, so the position alone tells them
    // apart.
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
    // The 6 stands for the three 2-byte lengths: parts of 500, 300 and 0 bytes give 806.
    header << uint32_t(6 + total);
    return line.rtn = Answer(header, items, replySize, reply);
}

// One routine serves every code in the key-release table: the row gives the number of fields, the
// library call and the log lines. An item is a tag followed by that many fields, each with a
// 2-byte length. The fields go to the library as hex text, and its hex answer goes back as bytes.
int CSecuritySolution::HandleKeyRelease(uint32_t code, const uint8_t* data, uint32_t length, uint32_t replySize,
                                        CMDMSG* reply)
{
    const KeyReleaseRow* row = FindKeyReleaseRow(code);
    if (!row) return rcode::security::kFailed;
    // Every failure but a byte-stream one (which ends the request on its own
    // way) closes with the row's final line.
    auto fail = [&](const char* line) {
        // Null when the cause is already logged or has no line of its own.
        if (line) m_log.PrintLog(LOG_ERROR, "%s", line);
        m_log.PrintLog(LOG_ERROR, "run %s  failed", row->handler);
        return rcode::security::kFailed;
    };
    // Taken before Ready() is tested: Release needs this lock exclusively, so the library cannot
    // be freed between the test and the calls below.
    std::shared_lock<std::shared_mutex> use(m_keyIssue.UseLock());
    // The size is read as signed, so 0x80000000 and above are refused just like 0.
    if (!data || length == 0 || !m_keyIssue.Ready() || int32_t(replySize) <= 0) return fail(nullptr);
    CSerial request(data, length);
    const uint8_t count = TakeItemCount(request, m_log);
    std::vector<char> answer(kKeyIssueAnswer);
    std::vector<uint8_t> answerBytes;
    CSerial items;
    for (uint8_t i = 0; i < count; ++i) {
        uint8_t tag = 0;
        request >> tag;
        std::vector<std::string> fields(size_t(row->fieldCount));
        for (int f = 0; f < row->fieldCount; ++f) {
            uint16_t n = 0;
            request >> n;
            const std::vector<uint8_t> field = TakeBytes(request, n);
            fields[size_t(f)] = SecBytesToHex(field.data(), n);
        }
        // Judged only after all fields of the item are read; the first empty one decides the
        // message, and field 0 has its own.
        for (int f = 0; f < row->fieldCount; ++f)
            if (fields[size_t(f)].empty()) return fail(f == 0 ? row->firstFieldLine : row->laterFieldLine);
        // The buffer serves all items. Without this a short answer that lacks its terminator would
        // run on into the previous item's text.
        std::fill(answer.begin(), answer.end(), 0);
        const int rc = row->call(m_keyIssue, fields, answer.data());
        // For rows that allow it, -7 is an answer and not a failure: the item is just the tag and
        // the 2-byte status 7, with no length after it, and the loop goes on.
        if (rc == -7 && row->statusItemOn7) {
            items << tag << uint16_t(7);
        } else if (rc != 0) {
            // The arguments must fit the row's format text, so change both together. Fields prints
            // three texts and needs a row with at least three fields. ChipAndLengths prints the
            // second field, and the third if there is one, only as a length, counted in hex digits
            // and so twice the byte count.
            switch (row->exportKind) {
            case ExportLine::Plain: m_log.PrintLog(LOG_ERROR, "%s", row->exportLine); break;
            case ExportLine::Fields:
                m_log.PrintLog(LOG_ERROR, row->exportLine, fields[0].c_str(), fields[1].c_str(), fields[2].c_str(), rc);
                break;
            case ExportLine::ChipAndLengths:
                if (row->fieldCount == 4)
                    m_log.PrintLog(LOG_ERROR, row->exportLine, fields[0].c_str(), fields[1].size(), fields[2].size(),
                                   fields[3].c_str(), rc);
                else if (row->fieldCount == 3)
                    m_log.PrintLog(LOG_ERROR, row->exportLine, fields[0].c_str(), fields[1].size(), fields[2].size(), rc);
                else
                    m_log.PrintLog(LOG_ERROR, row->exportLine, fields[0].c_str(), fields[1].size(), rc);
                break;
            }
            return fail(nullptr);
        } else {
            // Keeps strlen inside the buffer even when the library filled it to the end.
            answer.back() = 0;
            const size_t textLength = std::strlen(answer.data());
            if (textLength == 0) return fail(row->emptyLine);
            // Two digits make a byte: 64 digits give 32 bytes, while 63 cannot be split.
            if (textLength % 2) return fail(row->sizeLine);
            answerBytes.assign(textLength / 2, 0);
            if (HexTextToBytes(answer.data(), uint32_t(answerBytes.size()), answerBytes.data()) < 0) {
                // The answer is key material: only its length is shown.
                m_log.PrintLog(LOG_ERROR, "Illegal char is found, string = %zu, please check it out", textLength);
                return fail(nullptr);
            }
            // The buffer holds at most 40,958 digits of even length, so the count stays within
            // 20,479 and fits the 2-byte field.
            items << tag << uint16_t(0) << uint16_t(answerBytes.size());
            items.SerialInBuff(uint32_t(answerBytes.size()), answerBytes.data());
        }
        // No answer can grow past the cap: no further chip's material is
        // asked for once it did.
        if (5 + items.GetLength() > kSecMaxAnswer) return fail("there is more than 1024 byte, please check it out");
    }
    CSerial header;
    header << uint32_t(1 + items.GetLength()) << count;
    if (header.GetLength() + items.GetLength() > kSecMaxAnswer)
        return fail("there is more than 1024 byte, please check it out");
    if (Answer(header, items, replySize, reply) != 0) return fail(nullptr);
    return 0;
}

int CSecuritySolution::HandleGetSpecData(uint32_t replySize, CMDMSG* reply)
{
    auto fail = [&](const char* line) {
        if (line) m_log.PrintLog(LOG_ERROR, "%s", line);
        m_log.PrintLog(LOG_ERROR, "run HandleGetSpecData  failed");
        return rcode::security::kFailed;
    };
    // This request uses only the stored release id and the clock and calls nothing in the library,
    // so it does not take the use lock.
    if (int32_t(replySize) <= 0 || !m_keyIssue.Ready()) return fail(nullptr);
    const CString releaseId = m_keyIssue.ReleaseId();
    const int length = releaseId.GetLength();
    const uint32_t n = uint32_t(length) / 2;
    // n is 0 for an empty id and also for a single digit, since 1 / 2 rounds down.
    if (n == 0 || length % 2) {
        m_log.PrintLog(LOG_ERROR, "the size of releaseid is not correct, len= %d", length);
        return fail(nullptr);
    }
    std::vector<uint8_t> id(n);
    if (HexTextToBytes(releaseId.GetString(), n, id.data()) < 0) {
        m_log.PrintLog(LOG_ERROR, "Illegal char is found, string = %d, please check it out", length);
        return fail(nullptr);
    }
    const std::tm tm = LocalNow();
    char stamp[80] = {};
    // A four-digit year and five two-digit parts make 14 characters, the length sent below; the
    // terminator is not sent.
    std::snprintf(stamp, sizeof stamp, "%d%02d%02d%02d%02d%02d", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
                  tm.tm_hour, tm.tm_min, tm.tm_sec);
    CSerial header, items;
    // The 18 is two 2-byte lengths plus the 14 characters of the stamp: an id of 16 bytes gives
    // 34.
    header << uint32_t(n + 18);
    items << uint16_t(n);
    items.SerialInBuff(n, id.data());
    items << uint16_t(14);
    items.SerialInBuff(14, stamp);
    if (Answer(header, items, replySize, reply) != 0) return fail(nullptr);
    return 0;
}

int CSecuritySolution::HandleGetProductData(uint32_t replySize, CMDMSG* reply)
{
    // A length of 4 bytes, the serial number in 32, the date in 8 and the validity in 8. The
    // length field therefore reads 48.
    constexpr uint32_t kBlock = 52;
    auto fail = [&] {
        m_log.PrintLog(LOG_ERROR, "run HandleGetProductData  failed");
        return rcode::security::kFailed;
    };
    if (int32_t(replySize) <= 0 || !m_keyIssue.Ready()) return fail();
    // Reading, answering and advancing are one step: two requests never get
    // the same serial number and no advance is lost.
    const int rc = m_keyIssue.TakeProductStep([&](const ProductStep& step) {
        // Tested inside the step: false leaves serial number and validity where they are, so a
        // reply that is too small uses none up.
        if (replySize < kBlock) return false;
        const std::tm tm = LocalNow();
        char date[48] = {};
        std::snprintf(date, sizeof date, "%d%02d%02d", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday);
        uint8_t serial[32] = {}, day[8] = {}, validity[8] = {};
        // The fields have a fixed width: a shorter text is followed by zero bytes, a longer one is
        // cut, and one that fills its field has no terminator. The cut affects the reply only, not
        // the stored number.
        std::memcpy(serial, step.serialNumber.GetString(), std::min<size_t>(32, size_t(step.serialNumber.GetLength())));
        std::memcpy(day, date, std::min<size_t>(8, std::strlen(date)));
        std::memcpy(validity, step.validity.GetString(), std::min<size_t>(8, size_t(step.validity.GetLength())));
        CSerial header, items;
        header << uint32_t(kBlock - 4);
        items.SerialInBuff(32, serial);
        items.SerialInBuff(8, day);
        items.SerialInBuff(8, validity);
        return Answer(header, items, replySize, reply) == 0;
    });
    return rc == 0 ? 0 : fail();
}

// Every return gives 0, so the result does not tell whether keys were delivered. The early returns
// leave reply untouched; later stops send a block of zeros, and even the keys already drawn for
// earlier items are then left out.
int CSecuritySolution::HandleGetQuarvKey(const uint8_t* data, uint32_t length, uint32_t replySize, CMDMSG* reply,
                                         const CString& siteSN)
{
    // Held for the whole request, so Release waits until the last library call is done.
    std::lock_guard<std::mutex> l(m_chipKey.Lock());
    if (!data || length == 0 || !m_chipKey.Ready()) return 0;
    if (replySize == 0) {
        m_log.PrintLog(LOG_ERROR, "RespDataSize is less than zero");
        return 0;
    }
    if (siteSN.IsEmpty()) {
        m_log.PrintLog(LOG_ERROR, "get DevSN failed");
        return 0;
    }
    // From here the request is answered with a block of the reply size; a
    // stop leaves it all zero, so its length field reads 0.
    std::vector<uint8_t> block(replySize, 0);
    const auto answer = [&] {
        auto* out = static_cast<uint8_t*>(std::malloc(replySize));
        if (!out) return 0;
        std::memcpy(out, block.data(), replySize);
        reply->pData = out;
        reply->dwDataLen = replySize;
        reply->bDataLent = 0;
        reply->byStatus = 0;
        return 0;
    };
    // BatchNo() would lock the mutex this thread already holds, hence the variant for callers that
    // have it.
    const CString token = m_chipKey.BatchNoLocked();
    CSerial request(data, length);
    const uint8_t count = TakeItemCount(request, m_log);
    CSerial items;
    std::vector<uint8_t> key(kChipKeyBuffer);
    // The library is given the position in the request as the slot; the tag is only echoed in the
    // answer.
    for (uint8_t slot = 0; slot < count; ++slot) {
        uint8_t tag = 0;
        uint32_t randomLength = 0;
        request >> tag >> randomLength;
        const std::vector<uint8_t> random = TakeBytes(request, randomLength);
        uint16_t uidLength = 0;
        request >> uidLength;
        const std::vector<uint8_t> uid = TakeBytes(request, uidLength);

        // Starts at 0, so a missing entry point reads as no keys left and stops the request.
        unsigned int left = 0;
        if (m_chipKey.getEncryptKeyCount) m_chipKey.getEncryptKeyCount(token.GetString(), &left);
        m_log.PrintLog(LOG_WARNING, "KeyCount: there were %u pcs remaining", left);
        if (left == 0) {
            m_log.PrintLog(LOG_ERROR, "there is no key left, please check");
            return answer();
        }
        const std::string randomText = SecBytesToHex(random.data(), randomLength);
        if (randomText.empty()) {
            m_log.PrintLog(LOG_ERROR, "String to hex transfer failed, please check");
            return answer();
        }
        // Clears the previous chip's key, so none of it remains behind a shorter one.
        std::fill(key.begin(), key.end(), 0);
        unsigned int keyLength = 0;
        const int rc = m_chipKey.getSyncChipEncryptKey
                           ? m_chipKey.getSyncChipEncryptKey(siteSN.GetString(), slot, token.GetString(), uid.data(),
                                                             uidLength, random.data(), randomLength, key.data(),
                                                             &keyLength)
                           : 0;
        // This also catches a missing entry point, where rc is 0 and keyLength was never set.
        if (rc == 0 && keyLength == 0) {
            m_log.PrintLog(LOG_ERROR, "String to hex transfer failed, please check");
            return answer();
        }
        m_log.PrintLog(LOG_NORMAL,
                       "run GetSyncChipEncryptKey end, InPutToken=%s, UniqueIDLen =%d, RandomVLen=%d, "
                       "FunctionRtn =%d,  Random=%s",
                       MaskedToken(token).c_str(), int(uidLength), int(randomLength), rc, randomText.c_str());
        if (rc != 0) {
            // Asked with the lock still held, so no other key request comes between the failed
            // call and its error code.
            const int error = m_chipKey.getLastErrorCode ? m_chipKey.getLastErrorCode() : -1;
            m_log.PrintLog(LOG_ERROR, "run GetSyncChipEncryptKey failed, nErrCode =%d", error);
            return answer();
        }
        // A key the buffer cannot hold is never read past it.
        if (keyLength > kChipKeyBuffer) {
            m_log.PrintLog(LOG_ERROR, "the key of %u bytes does not fit the %u-byte buffer", keyLength,
                           kChipKeyBuffer);
            return answer();
        }
        // Seven bytes precede the key: tag 1, status 2, length 4. A 16-byte key makes an item of
        // 23 bytes, and as the only one it gives a length field of 24.
        items << tag << uint16_t(0) << uint32_t(keyLength);
        items.SerialInBuff(keyLength, key.data());
        // The 5 is the header still to come, a 4-byte length and the count byte. Testing here
        // stops the loop before another key is drawn.
        if (5 + items.GetLength() > kSecMaxAnswer) {
            m_log.PrintLog(LOG_ERROR, "there is more than 1024 byte, please check it out");
            return answer();
        }
    }
    CSerial header;
    header << uint32_t(1 + items.GetLength()) << count;
    const uint32_t total = header.GetLength() + items.GetLength();
    if (total > kSecMaxAnswer) {
        m_log.PrintLog(LOG_ERROR, "there is more than 1024 byte, please check it out");
        return answer();
    }
    // An answer larger than the reply is not cut: nothing has been copied yet, so the block goes
    // out all zero.
    if (total > replySize) return answer();
    std::memcpy(block.data(), header.GetData(), header.GetLength());
    std::memcpy(block.data() + header.GetLength(), items.GetData(), items.GetLength());
    return answer();
}

// Works without a started solution: the signing library is loaded for this one call, and the local
// guard frees it on every return after that. The pointer from GetProc must therefore not be kept.
int CSecuritySolution::HandleGetRSAData(const uint8_t* data, uint32_t length, uint32_t replySize, CMDMSG* reply)
{
    const CString path = GetAppPath() + "/thirdparty/RSASign.so";
    HMODULE module = LoadLibrary(path.GetString());
    if (!module) return rcode::security::kSignerMissing;
    struct Unload {
        HMODULE m;
        ~Unload() { FreeLibrary(m); }
    } unload{module};
    auto sign = GetProc<RSASignGetRSADataFn>(module, "QJ_GetRSAData");
    if (!sign) return rcode::security::kSignerMissing;
    // At least one byte is requested, because calloc may return null for size 0 and that would
    // look like a lack of memory.
    auto* out = static_cast<uint8_t*>(std::calloc(replySize ? replySize : 1, 1));
    if (!out) return rcode::security::kSignerNoMemory;
    static const uint8_t kNone = 0;
    // A request without data still gives the library a non-null pointer.
    const int rc = sign(data ? data : &kNone, out, length, replySize);
    // With a reply size of 0 there is nothing to hand over, so the buffer is freed even after a
    // success. Otherwise it passes to reply.
    if (rc != 0 || replySize == 0) {
        std::free(out);
        return rc;
    }
    reply->pData = out;
    reply->dwDataLen = replySize;
    reply->bDataLent = 0;
    reply->byStatus = 0;
    return 0;
}
