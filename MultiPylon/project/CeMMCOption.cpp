/*
 * Holds the option data of an eMMC project and moves it between the project stream, the
 * programming device and the operator's log. SerialIn and Serial handle the stored form and
 * SerialToDevice builds a shorter one; in all three m_copySel chooses between a file list (0) and
 * a partition table (1). PrintChecksumReport prints what SerialIn loaded. Separately, OpenCIDLog
 * starts two text logs, to which LogCID and LogCmdResp append under m_logLock. The free functions
 * at the end convert partition names and zone sizes and scramble the key.
 */
#include "CeMMCOption.h"

#include "common/platform/AppDir.h"
#include "CBinFile.h"
#include "common/CSysLog.h"
#include "HostLinkSetting.h"
#include "common/platform/IniFile.h"
#include "common/JsonText.h"
#include "common/platform/MsgBoxHook.h"
#include "common/PathText.h"
#include "common/RemoteOutput.h"
#include "common/platform/TimeUtil.h"
#include "common/ReturnCodes.h"

#include <json/json.h>

#include <cstdarg>
#include <cstring>
#include <filesystem>
#include <memory>
#include <sstream>
#include <sys/stat.h>

namespace {
const char* const kZeroKeyQuestion = "The AuthKey in RPMB is all zero, are you sure to use this key?";

bool IsRegularFile(const CString& path)
{
    struct stat st {};
    return ::stat(path, &st) == 0 && S_ISREG(st.st_mode);
}

// Creates the log file's folder when it is missing, then the file itself
// (truncated); others may read it while it is open.
std::FILE* CreateLogFile(const CString& path)
{
    std::error_code ec;
    std::filesystem::path p(path.GetString());
    // With an error code the call does not throw; a folder that could not be made shows up as a
    // null file from fopen.
    if (p.has_parent_path()) std::filesystem::create_directories(p.parent_path(), ec);
    return std::fopen(path, "wb");
}

bool AllZero(const uint8_t* p, size_t n)
{
    for (size_t i = 0; i < n; ++i)
        if (p[i]) return false;
    return true;
}
} // namespace

uint32_t eMMCFileRecord::GetStartBlock() const
{
    // Lowest byte first, whatever the byte order of the host: 00 10 00 00 is block 0x1000.
    // SetStartBlock is the exact reverse.
    return uint32_t(bytes[0]) | uint32_t(bytes[1]) << 8 | uint32_t(bytes[2]) << 16 | uint32_t(bytes[3]) << 24;
}

void eMMCFileRecord::SetStartBlock(uint32_t block)
{
    for (int i = 0; i < 4; ++i) bytes[i] = uint8_t(block >> (8 * i));
}

void eMMCVerifyRecord::SerialIn(CSerial& in) { in >> partIndex >> VerifyEn >> kind >> checksum; }
void eMMCVerifyRecord::Serial(CSerial& out) const { out << partIndex << VerifyEn << kind << checksum; }

// Joins up to four bytes, lowest first, so 01 02 03 read with n = 3 gives 0x030201. Bytes beyond
// the end of the register image are left out and count as zero; SetMulti drops them in the same
// way.
uint32_t eMMCExtCSDConfig::GetMulti(uint32_t offset, int n) const
{
    uint32_t v = 0;
    for (int i = 0; i < n && offset + i < kSize; ++i) v |= uint32_t(bytes[offset + i]) << (8 * i);
    return v;
}

void eMMCExtCSDConfig::SetMulti(uint32_t offset, int n, uint32_t value)
{
    for (int i = 0; i < n && offset + i < kSize; ++i) bytes[offset + i] = uint8_t(value >> (8 * i));
}

CeMMCOption::CeMMCOption() { Reset(); }

CeMMCOption::~CeMMCOption() { CloseCIDLog(); }

// Formats into a fixed buffer, so a message longer than 2047 characters is cut. While m_capture is
// 1 the text is collected in m_captured with a line end and does not reach the log.
void CeMMCOption::PrintLog(int level, const char* fmt, ...)
{
    char text[2048];
    va_list ap;
    va_start(ap, fmt);
    int n = std::vsnprintf(text, sizeof text, fmt ? fmt : "", ap);
    va_end(ap);
    if (n < 0) return;
    if (m_capture == 1) {
        m_captured += text;
        m_captured += "\r\n";
        return;
    }
    // The finished text goes through "%s" because it may itself contain percent signs, which must
    // not be read as a format again.
    CLogMsg::PrintLog(level, "%s", text);
}

// Returns the option data to its empty state; the constructor uses it too. The CID and response
// logs, their counters and their format settings are left alone, so open logs stay open across a
// Reset.
void CeMMCOption::Reset()
{
    std::memset(m_seed, 0, sizeof m_seed);
    m_operation = 0;
    m_flags = 0;
    m_copySel = 0;
    m_fileCount = 0;
    m_files.clear();
    m_imageText.Empty();
    for (auto& p : m_partitions) p = eMMCPartitionEntry();
    std::memset(m_extCSDImage, 0, sizeof m_extCSDImage);
    m_extCSD = eMMCExtCSDConfig();
    std::memset(m_authKey, 0, sizeof m_authKey);
    m_driverParam = eMMCDriverParam();
    m_loaded = 0;
    m_fileChecksum = 0;
    m_fileListWord = 0;
    for (auto& v : m_verify) v = eMMCVerifyRecord();
    m_verifyPresent = 0;
    m_extCSDVerify = eMMCVerifyRecord();
    m_totalVerify = eMMCVerifyRecord();
    m_filesImports.Empty();
    m_extCSDCopy.Clear();
    m_capture = 0;
    m_captured.Empty();
}

// Reads the stored form in the order Serial writes it. Success is 1 here, while Serial reports it
// as rcode::kOk, and an unknown m_copySel gives 0. Members are overwritten as they are read, so
// after a failure the fields before the bad spot hold the new data.
int CeMMCOption::SerialIn(CSerial& in)
{
    try {
        m_loaded = 1;
        in.SerialOutBuff(eMMCDriverParam::kSize, m_driverParam.bytes);
        in.SerialOutBuff(kSeedSize, m_seed);
        in >> m_operation >> m_flags >> m_copySel;
        m_verifyPresent = 0;
        uint8_t scrambled[kKeySize];
        if (m_copySel == 0) {
            uint32_t count = 0;
            in >> m_fileListWord >> count;
            m_files.clear();
            m_fileCount = 0;
            // The count comes from the file: the records must be there before
            // anything is reserved for them.
            if (uint64_t(count) * eMMCFileRecord::kSize > in.GetLength()) {
                PrintLog(LOG_ERROR, "eMMC File Record Count %u Exceeds The Option Data", count);
                return rcode::kFailed;
            }
            m_files.resize(count);
            for (auto& r : m_files) in.SerialOutBuff(eMMCFileRecord::kSize, r.bytes);
            m_fileCount = count;
            in.SerialOutBuff(eMMCExtCSDConfig::kSize, m_extCSD.bytes);
            in.SerialOutBuff(kKeySize, scrambled);
            // The stream holds the key XORed with a pattern made from the seed, so the seed must
            // have been read before this point. The same call turns the key back.
            ScrambleAuthKey(m_seed, scrambled, m_authKey);
            in >> m_imageText;
            // A 16-bit sum over the records that wraps on overflow: 0xFFFF plus 2 gives 0x0001.
            uint16_t sum = 0;
            for (const auto& r : m_files) sum = uint16_t(sum + r.GetWord12());
            m_fileChecksum = sum;
        } else if (m_copySel == 1) {
            for (auto& p : m_partitions) in >> p.flags >> p.first >> p.second;
            in.SerialOutBuff(eMMCExtCSDConfig::kSize, m_extCSD.bytes);
            in.SerialOutBuff(kImageSize, m_extCSDImage);
            in.SerialOutBuff(kKeySize, scrambled);
            ScrambleAuthKey(m_seed, scrambled, m_authKey);
        } else {
            PrintLog(LOG_ERROR, "eMMC CopySel=%d Not Support", int(m_copySel));
            return 0;
        }
        std::memset(scrambled, 0, sizeof scrambled);

        // From here on the parts are optional, and what is left in the stream decides which are
        // present. The partition records are read only when the whole set fits. The two single
        // records are tested one by one, and a missing one is switched off, with its checksum set
        // to zero so that it adds nothing to the report's total.
        if (in.GetLength() >= kPartitions * eMMCVerifyRecord::kSize) {
            for (auto& v : m_verify) v.SerialIn(in);
            m_verifyPresent = 1;
        }
        if (in.GetLength() >= eMMCVerifyRecord::kSize) {
            m_extCSDVerify.SerialIn(in);
        } else {
            m_extCSDVerify.VerifyEn = 0;
            m_extCSDVerify.checksum = 0;
        }
        if (in.GetLength() >= eMMCVerifyRecord::kSize) {
            m_totalVerify.SerialIn(in);
        } else {
            m_totalVerify.VerifyEn = 0;
            m_totalVerify.checksum = 0;
        }
        if (in.GetLength() > 0) in >> m_filesImports;
        else m_filesImports.Empty();
    } catch (const CQJException&) {
        PrintLog(LOG_ERROR, "eMMC Option Data Is Damaged, It Is Shorter Than Its Fields");
        return rcode::kFailed;
    }
    return 1;
}

int CeMMCOption::Serial(CSerial& out) const
{
    try {
        out.SerialInBuff(eMMCDriverParam::kSize, m_driverParam.bytes);
        out.SerialInBuff(kSeedSize, m_seed);
        out << m_operation << m_flags << m_copySel;
        uint8_t scrambled[kKeySize];
        // Members keep the key in plain form; it is scrambled into a local so that saving does not
        // alter m_authKey.
        ScrambleAuthKey(m_seed, m_authKey, scrambled);
        if (m_copySel == 0) {
            out << m_fileListWord << uint32_t(m_files.size());
            for (const auto& r : m_files) out.SerialInBuff(eMMCFileRecord::kSize, r.bytes);
            out.SerialInBuff(eMMCExtCSDConfig::kSize, m_extCSD.bytes);
            out.SerialInBuff(kKeySize, scrambled);
            out << m_imageText;
        } else if (m_copySel == 1) {
            for (const auto& p : m_partitions) out << p.flags << p.first << p.second;
            out.SerialInBuff(eMMCExtCSDConfig::kSize, m_extCSD.bytes);
            out.SerialInBuff(kImageSize, m_extCSDImage);
            out.SerialInBuff(kKeySize, scrambled);
        } else {
            return rcode::project::kRefused;
        }
        // SerialIn tells the optional parts apart only by the bytes that remain, so they are
        // written as one block or not at all. The imports text comes last and depends on that
        // block: without the records before it, its bytes would be read as records.
        if (m_verifyPresent) {
            for (const auto& v : m_verify) v.Serial(out);
            m_extCSDVerify.Serial(out);
            m_totalVerify.Serial(out);
            if (!m_filesImports.IsEmpty()) out << m_filesImports;
        }
    } catch (const CQJException&) {
        return rcode::project::kRefused;
    }
    return rcode::kOk;
}

// Replaces the register data that GetExtCSDData hands out. Null data or a zero length leaves the
// copy empty, which makes GetExtCSDData turn to the file again.
int CeMMCOption::SetExtCSDConfig(const uint8_t* data, uint32_t length)
{
    m_extCSDCopy.Clear();
    if (data && length) m_extCSDCopy.SerialInBuff(length, data);
    return 0;
}

int CeMMCOption::ConfirmZeroKey()
{
    // A server has nobody to ask: an all-zero key is refused there.
    if (GetServerMode() != 0) {
        PrintLog(LOG_ERROR, "The AuthKey in RPMB is all zero, it is refused without an operator");
        return rcode::project::kZeroKeyRefused;
    }
    return MsgBox(MB_OKCANCEL | MB_ICONQUESTION, "%s", kZeroKeyQuestion) == IDOK ? rcode::kOk
                                                                              : rcode::project::kZeroKeyRefused;
}

// Builds the device's form of the options: no driver parameters, seed, image text or checksums,
// and the key as it is, because no seed goes along to unscramble it. The operation, layout and key
// checks all come before the first write, so a refusal by them leaves the stream untouched.
int CeMMCOption::SerialToDevice(CSerial& out)
{
    if (m_operation != 1) {
        PrintLog(LOG_ERROR, "Serial eMMC option to device error, Operation=%d is not support", int(m_operation));
        return rcode::project::kNotSupported;
    }
    if (m_copySel > 1) return rcode::project::kNotSupported;
    // An all-zero key is asked about in both layouts: programming it locks
    // the card's RPMB with a key anybody knows.
    if ((m_flags & FLAG_RPMB_KEY) && AllZero(m_authKey, kKeySize)) {
        int rc = ConfirmZeroKey();
        if (rc != 0) return rc;
    }
    try {
        out << m_operation << m_flags << m_copySel;
        if (m_copySel == 1) {
            // Only bit 0 of the partition flags goes to the device; Serial stores the whole word.
            for (const auto& p : m_partitions) out << uint32_t(p.flags & 1) << p.first << p.second;
            out.SerialInBuff(eMMCExtCSDConfig::kSize, m_extCSD.bytes);
            out.SerialInBuff(kImageSize, m_extCSDImage);
            out.SerialInBuff(kKeySize, m_authKey);
        } else {
            out << m_fileListWord << uint32_t(m_files.size());
            for (const auto& r : m_files) out.SerialInBuff(eMMCFileRecord::kSize, r.bytes);
            out.SerialInBuff(eMMCExtCSDConfig::kSize, m_extCSD.bytes);
            out.SerialInBuff(kKeySize, m_authKey);
        }
    } catch (const CQJException&) {
        PrintLog(LOG_ERROR, "Serial eMMC option to device error, the option data cannot be built");
        return rcode::project::kRefused;
    }
    return rcode::kOk;
}

int CeMMCOption::GetExtCSDData(CSerial& out)
{
    try {
        if (m_extCSDCopy.GetLength() > 0) {
            // Every site download needs the same bytes: they are copied, not consumed.
            out.SerialInBuff(m_extCSDCopy.GetLength(), m_extCSDCopy.GetData());
            return rcode::kOk;
        }
        CBinFile file;
        // A file that cannot be opened is no error: the result is kOk with nothing added to the
        // stream.
        if (!file.Open(PylonFolder(GetPylonPath()) + "/data/ExtCSD.cfg", CBinFile::modeRead)) return rcode::kOk;
        const uint64_t length = file.GetLength();
        // The stream takes a 32-bit length and one byte is added below, so the largest accepted
        // file is 0xFFFFFFFE bytes, which becomes 0xFFFFFFFF.
        if (length >= 0xFFFFFFFFull) return rcode::kFailed;
        // The extra byte stays zero and is sent too, so the data ends in a zero: a file of 100
        // bytes gives 101.
        std::vector<uint8_t> bytes(size_t(length) + 1, 0);
        if (file.Read(bytes.data(), size_t(length)) != length) return rcode::kFailed;
        out.SerialInBuff(uint32_t(bytes.size()), bytes.data());
    } catch (...) {
        return rcode::kFailed;
    }
    return rcode::kOk;
}

// Takes m_logLock itself, and a std::mutex must not be locked twice by one thread, so call it only
// without the lock held. The pointers are cleared, which makes a second call harmless and turns
// the log methods into no-ops.
void CeMMCOption::CloseCIDLog()
{
    std::lock_guard<std::mutex> l(m_logLock);
    if (m_cidLog) std::fclose(m_cidLog);
    if (m_respLog) std::fclose(m_respLog);
    m_cidLog = nullptr;
    m_respLog = nullptr;
}

int CeMMCOption::OpenCIDLog(const CString& projectName)
{
    SYSTEMTIME st;
    GetLocalTime(&st);
    CString timeText;
    timeText.Format("%d%02d%02d-%02d%02d%02d", st.wYear, st.wMonth, st.wDay, st.wHour, st.wMinute, st.wSecond);
    // Must stay ahead of the lock taken further down, since CloseCIDLog locks the same mutex. The
    // old logs are thus closed even when no new ones are opened.
    CloseCIDLog();

    const CString app = GetAppPath();
    const CString cfg = app + "/data/eMMCCfg.ini";
    // The settings file is also the switch for logging: without it no log is opened, and that
    // counts as success.
    if (!IsRegularFile(cfg)) return rcode::kOk;

    // The project name becomes part of a file name only.
    const CString name = CSysLog::FileNamePart(projectName);
    CString logDir = IniGetString(cfg, "Config", "LogDir", "./log");
    if (logDir.GetLength() > 260) logDir = logDir.Left(260);
    logDir = CString(ToNativePath(logDir.GetString()));
    CString cidPath;
    // An empty folder setting means the log folder under the application path, one that starts
    // with a dot is taken relative to that path, and anything else is used as it stands. The
    // default "./log" gives "<app>/./log/<name>-CID-<time>.txt".
    if (logDir.IsEmpty()) cidPath.Format("%s/log/%s-CID-%s.txt", app.GetString(), name.GetString(), timeText.GetString());
    else if (logDir[0] == '.')
        cidPath.Format("%s/%s/%s-CID-%s.txt", app.GetString(), logDir.GetString(), name.GetString(), timeText.GetString());
    else cidPath.Format("%s/%s-CID-%s.txt", logDir.GetString(), name.GetString(), timeText.GetString());

    CString respPath;
    respPath.Format("%s/log/Report/%s-CMDRESP-%s.txt", app.GetString(), name.GetString(), timeText.GetString());

    // The format settings, counters and file pointers change together under the lock, because
    // LogCID and LogCmdResp read them under it, possibly from another thread.
    std::lock_guard<std::mutex> l(m_logLock);
    m_msbFirst = IniGetInt(cfg, "Config", "MSBFirst", 1);
    m_delimiterSpace = IniGetInt(cfg, "Config", "DelimiterSpace", 1);
    m_psnOnly = IniGetInt(cfg, "Config", "PSNOnly", 1);
    m_cidCounter = 1;
    m_respCounter = 1;
    m_cidPath = cidPath;
    m_respPath = respPath;
    m_cidLog = CreateLogFile(cidPath);
    if (!m_cidLog) {
        CLogMsg::PrintLog(LOG_WARNING, "Create CID Log File Failed，Path:%s", cidPath.GetString());
        return rcode::kFailed;
    }
    // The CID log is already open here; if this second file fails, kFailed is returned but LogCID
    // goes on writing.
    m_respLog = CreateLogFile(respPath);
    if (!m_respLog) {
        CLogMsg::PrintLog(LOG_WARNING, "Create RESP Log File Failed，Path:%s", respPath.GetString());
        return rcode::kFailed;
    }
    return rcode::kOk;
}

// Builds one log line without its line end. It reads the format settings without locking, so the
// caller must hold m_logLock. With m_psnOnly, bytes 10 to 13, the product serial number of an eMMC
// CID, are the only ones shown: 12 34 56 78 prints in that order with m_msbFirst at 1 and as 78 56
// 34 12 otherwise.
CString CeMMCOption::FormatCID(const uint8_t* cid, uint32_t length, uint32_t counter) const
{
    CString line;
    line.Format(m_psnOnly == 1 ? "PSN[%08u]:\t" : "CID[%08u]:\t", counter);
    auto put = [&](uint8_t b) {
        CString hex;
        hex.Format(m_delimiterSpace == 1 ? "%02X " : "%02X", b);
        line += hex;
    };
    if (m_psnOnly == 1) {
        // Both tables need the same type and length: only then does the conditional in the loop
        // give an array that can be walked. Positions past the end of a short CID are skipped.
        static const int kMsb[] = {10, 11, 12, 13};
        static const int kLsb[] = {13, 12, 11, 10};
        for (int i : m_msbFirst == 1 ? kMsb : kLsb)
            if (uint32_t(i) < length) put(cid[i]);
    } else if (m_msbFirst == 1) {
        for (uint32_t i = 0; i < length; ++i) put(cid[i]);
    } else {
        for (uint32_t i = length; i > 0; --i) put(cid[i - 1]);
    }
    return line;
}

void CeMMCOption::WriteLogLine(std::FILE* fp, const CString& line)
{
    std::fwrite(line.GetString(), 1, size_t(line.GetLength()), fp);
    std::fwrite("\r\n", 1, 2, fp);
    // Flushed after every line, so the lines already written survive if the program ends abruptly.
    std::fflush(fp);
}

// Returns 0 whether or not a line was written. The counter moves only with a written line, so the
// numbers in the file have no gaps.
int CeMMCOption::LogCID(const uint8_t* data, uint32_t length)
{
    std::lock_guard<std::mutex> l(m_logLock);
    if (!m_cidLog || !data) return 0;
    WriteLogLine(m_cidLog, FormatCID(data, length, m_cidCounter));
    ++m_cidCounter;
    return 0;
}

// The payload has a 16-byte head whose first byte is the record count, then records of 17 bytes:
// 16 of CID and one status byte, where nonzero means OK. With 50 bytes and a count of 3, the
// records at 16 and 33 are written; the third would need 67 bytes and ends the loop.
int CeMMCOption::LogCmdResp(const uint8_t* data, uint32_t length)
{
    std::lock_guard<std::mutex> l(m_logLock);
    if (!m_respLog || !data || length < 16) return 0;
    const uint32_t count = data[0];
    // Only the records the payload really holds are written.
    for (uint32_t i = 0; i < count; ++i) {
        const uint64_t at = 16 + uint64_t(i) * 17;
        if (at + 17 > length) break;
        CString line = FormatCID(data + at, 16, m_respCounter);
        line += data[at + 16] ? "\t RespStatus: OK" : "\t RespStatus: NG";
        WriteLogLine(m_respLog, line);
        ++m_respCounter;
    }
    return 0;
}

// Prints nothing until SerialIn has been called. The lines go through this class's own PrintLog,
// so they can be captured instead of logged.
void CeMMCOption::PrintChecksumReport()
{
    if (m_loaded == 0) return;
    PrintFilesImportsInfo(m_filesImports, this);
    PrintLog(LOG_NORMAL, "---------------------Partition Checksum--------------------");
    CString name;
    for (const auto& v : m_verify) {
        eMMCPartitionIndexToName(v.partIndex, name);
        PrintLog(LOG_NORMAL, "[%-8s], VerifyEn:%d, Checksum:0x%08X", name.GetString(), int(v.VerifyEn), v.checksum);
    }
    if (m_extCSDVerify.VerifyEn)
        PrintLog(LOG_NORMAL, "[%-8s], VerifyEn:%d, Checksum:0x%08X", "ExtCSD", int(m_extCSDVerify.VerifyEn),
                 m_extCSDVerify.checksum);
    if (m_totalVerify.VerifyEn) {
        // The chip total is the data checksum plus that of the ExtCSD. It is a 32-bit sum and
        // wraps, so 0xFFFFFFFF plus 2 gives 1.
        const uint32_t chip = m_extCSDVerify.checksum + m_totalVerify.checksum;
        if (m_totalVerify.kind == eMMCVerifyRecord::kKindByteSum) {
            PrintLog(LOG_NORMAL, "Total Data ByteSum:0x%08X", m_totalVerify.checksum);
            PrintLog(LOG_NORMAL, "Total Chip ByteSum:0x%08X", chip);
        } else if (m_totalVerify.kind == eMMCVerifyRecord::kKindQJDSum) {
            PrintLog(LOG_NORMAL, "Total Data QJDSum:0x%08X", m_totalVerify.checksum);
            PrintLog(LOG_NORMAL, "Total Chip QJDSum:0x%08X", chip);
        } else {
            PrintLog(LOG_NORMAL, "%s", "");
        }
    }

    const uint8_t* x = m_extCSD.bytes;
    using C = eMMCExtCSDConfig;
    PrintLog(LOG_NORMAL, "-----------------------------ExtCSD------------------------");
    PrintLog(LOG_NORMAL, "ExtCSD[16]:%02Xh", m_driverParam.bytes[35]);
    PrintLog(LOG_NORMAL, "ExtCSD[53:52]:%04Xh", m_extCSD.GetMulti(C::EXT_PARTITIONS_ATTRIBUTE, 2));
    // The register number is only printed; the value comes from the offset beside it. Each pair
    // must therefore be kept in step by hand.
    static const struct { int reg; uint32_t off; } kSingles[] = {
        {134, C::SEC_BAD_BLK_MGMNT}, {155, C::PARTITION_SETTING_COMPLETED}, {156, C::PARTITIONS_ATTRIBUTE},
        {162, C::RST_n_FUNCTION}, {163, C::BKOPS_EN}, {167, C::WR_REL_SET}, {169, C::FW_CONFIG},
        {171, C::USER_WP}, {173, C::BOOT_WP}, {175, C::ERASE_GROUP_DEF}, {177, C::BOOT_BUS_CONDITIONS},
        {178, C::BOOT_CONFIG_PROT}, {179, C::PARTITION_CONFIG},
    };
    for (const auto& s : kSingles) PrintLog(LOG_NORMAL, "ExtCSD[%d]:%02Xh", s.reg, x[s.off]);

    // The bytes are stored lowest first and printed highest first, as the titles count them: 01 02
    // 03 appears as 030201h.
    auto multi = [&](const char* title, uint32_t off, int n) {
        CString line = title;
        for (int i = n - 1; i >= 0; --i) {
            CString hex;
            hex.Format("%02X", x[off + i]);
            line += hex;
        }
        line += "h";
        PrintLog(LOG_NORMAL, "%s", line.GetString());
    };
    multi("ExtCSD[139:136] ENH_START_ADDR: ", C::ENH_START_ADDR, 4);
    multi("ExtCSD[142:140] ENH_SIZE_MULT: ", C::ENH_SIZE_MULT, 3);
    multi("ExtCSD[145:143] GPP1_SIZE_MULT: ", C::GP_SIZE_MULT, 3);
    multi("ExtCSD[148:146] GPP2_SIZE_MULT: ", C::GP_SIZE_MULT + 3, 3);
    multi("ExtCSD[151:149] GPP3_SIZE_MULT: ", C::GP_SIZE_MULT + 6, 3);
    multi("ExtCSD[154:152] GPP4_SIZE_MULT: ", C::GP_SIZE_MULT + 9, 3);
    PrintLog(LOG_NORMAL, "ExtCSD[226] BOOT_SIZE_MULT: %02Xh", x[C::BOOT_SIZE_MULT]);

    PrintLog(LOG_NORMAL, "-----------------  Area Size Information  --------------------");
    const int32_t erase = x[C::HC_ERASE_GRP_SIZE];
    const int32_t wp = x[C::HC_WP_GRP_SIZE];
    // Size in MBytes is multiplier x erase group x write-protect group / 2, since one unit is 512
    // KBytes. A multiplier of 10 with groups 1 and 16 gives 80. A zero group size means no area
    // can be computed, and 0 is shown.
    auto area = [&](uint32_t off) -> int32_t {
        if (erase == 0 || wp == 0) return 0;
        // The multiplier is at most 2^24-1 and both factors at most 255:
        // computed wide, then cut to the 32 bits the report shows.
        return int32_t(int64_t(m_extCSD.GetMulti(off, 3)) * erase * wp / 2);
    };
    PrintLog(LOG_NORMAL, "Enhanced UserData Area Size: %d MBytes", area(C::ENH_SIZE_MULT));
    for (int i = 0; i < 4; ++i) PrintLog(LOG_NORMAL, "GPP%d Area Size: %d MBytes", i + 1, area(C::GP_SIZE_MULT + 3 * i));
    // The multiplier counts steps of 128 KBytes, so 32 gives 4096.
    PrintLog(LOG_NORMAL, "Boot Area Size: %d KBytes", int(x[C::BOOT_SIZE_MULT]) * 128);
    PrintLog(LOG_NORMAL, "--------------------------------------------------------------");
}

// Letter case does not matter. For an unknown name index is left as it was, so the caller must
// look at the return value.
int eMMCPartitionNameToIndex(const CString& name, uint8_t& index)
{
    static const struct { const char* name; uint8_t index; } kNames[] = {
        {"User", 0}, {"Boot1", 1}, {"Boot2", 2}, {"RPMB", 3}, {"GPP1", 4},
        {"GPP2", 5}, {"GPP3", 6}, {"GPP4", 7}, {"Enhanced", 9},
    };
    for (const auto& n : kNames) {
        if (name.CompareNoCase(n.name) == 0) {
            index = n.index;
            return rcode::kOk;
        }
    }
    return rcode::kFailed;
}

int eMMCPartitionIndexToName(int index, CString& name)
{
    static const char* const kNames[] = {"USER", "BOOT1", "BOOT2", "RPMB", "GPP1", "GPP2", "GPP3", "GPP4", "ExtCSD"};
    // The table needs an entry for each index up to EMMC_PART_EXTCSD; raising that constant
    // without adding a name would read past its end.
    if (index >= 0 && index <= EMMC_PART_EXTCSD) {
        name = kNames[index];
        return 1;
    }
    if (index == EMMC_PART_UNDEFINED) {
        name = "Undefined";
        return 1;
    }
    // An unknown index still fills in a name; only the 0 returned tells it from a real USER
    // partition.
    name = "USER";
    return 0;
}

// XORs each key byte with an inverted seed byte, the eight seed bytes repeating four times.
// Applying it twice restores the input, so one function serves both directions: with seed 0x0F,
// 0xAA becomes 0x5A, and 0x5A becomes 0xAA again. Input and output may be the same buffer.
void ScrambleAuthKey(const uint8_t seed[8], const uint8_t in[32], uint8_t out[32])
{
    for (int i = 0; i < 32; ++i) out[i] = uint8_t(in[i] ^ uint8_t(~seed[i % 8]));
}

// Stores the size as a count of 128-KByte steps in one register byte, hence the limit of 255: 4096
// KBytes is stored as 32. On refusal the register keeps its value and reason says why; on success
// reason is not touched.
int SetBootZoneSize(eMMCExtCSDConfig& cfg, uint32_t sizeKB, CString& reason)
{
    if (sizeKB % 128 != 0) {
        reason = "Sorry, the boot zone size must be multiple of 128KBytes";
        return 0;
    }
    if (sizeKB / 128 > 255) {
        reason = "Sorry, the maximum size of boot zone is 255x128KBytes";
        return 0;
    }
    cfg.bytes[eMMCExtCSDConfig::BOOT_SIZE_MULT] = uint8_t(sizeKB / 128);
    return 1;
}

int SetRPMBZoneSize(eMMCExtCSDConfig& cfg, uint32_t sizeKB, CString& reason)
{
    if (sizeKB % 128 != 0) {
        reason = "Sorry, the RPMB zone size must be multiple of 128KBytes";
        return 0;
    }
    // The byte could hold more, but the limit here is 128 steps, which is 16384 KBytes or 16
    // MBytes.
    if (sizeKB / 128 > 128) {
        reason = "Sorry, the maximum size of RPMB zone is 16MBytes";
        return 0;
    }
    cfg.bytes[eMMCExtCSDConfig::RPMB_SIZE_MULT] = uint8_t(sizeKB / 128);
    return 1;
}

// Reverses the area calculation of PrintChecksumReport. Both group sizes must already be in cfg,
// and partition counts from 0, so 0 is GPP1. With groups 1 and 16, 80 MBytes are 160 units and
// give a multiplier of 10; 81 MBytes leave a remainder of 2 and are refused.
int SetGPPZoneSize(eMMCExtCSDConfig& cfg, int partition, uint32_t sizeMB)
{
    if (partition < 0 || partition > 3) return 0;
    const uint32_t erase = cfg.bytes[eMMCExtCSDConfig::HC_ERASE_GRP_SIZE];
    const uint32_t wp = cfg.bytes[eMMCExtCSDConfig::HC_WP_GRP_SIZE];
    if (erase == 0 || wp == 0) return 0;
    // A size the groups do not divide, or one beyond the 24-bit multiplier,
    // is refused: a truncated partition would not hold what it was sized for.
    const uint64_t units = uint64_t(sizeMB) * 2;
    const uint64_t group = uint64_t(erase) * wp;
    if (units % group != 0 || units / group > 0xFFFFFF) return 0;
    const uint32_t mult = uint32_t(units / group);
    cfg.SetMulti(eMMCExtCSDConfig::GP_SIZE_MULT + 3 * uint32_t(partition), 3, mult);
    return 1;
}

CString GetPylonPath()
{
    HostLinkSetting setting;
    setting.Load();
    return setting.PylonPath;
}

// Lists the imported files named in the JSON text. It returns 1 in every case, because this
// information is optional and its absence must not stop the caller.
int PrintFilesImportsInfo(const CString& json, CLogMsg* log)
{
    if (!log) return 1;
    Json::Value root;
    if (json.IsEmpty() || !ParseJsonText(json, root, log)) {
        log->PrintLog(LOG_NORMAL, "No Files Imports Information Find, Ignore it");
        return 1;
    }
    // The object test must come first, as JsonCpp does not allow a lookup by name on an array or a
    // plain value.
    if (!root.isObject() || !root["InforSource"].isString() || root["InforSource"].asString() != "EMIMG") return 1;
    log->PrintLog(LOG_NORMAL, "-----------------------File Imports------------------------");
    const Json::Value& files = root["FilesImports"];
    if (!files.isArray()) return 1;
    for (const auto& f : files) {
        if (!f.isObject()) continue;
        // A missing or mistyped field falls back to index 0 or an empty path, so the entry is
        // still listed.
        const int index = f["Index"].isInt() ? f["Index"].asInt() : 0;
        const std::string path = f["Path"].isString() ? f["Path"].asString() : std::string();
        log->PrintLog(LOG_NORMAL, "FileIndex[%d] Path: %s", index, path.c_str());
    }
    return 1;
}
