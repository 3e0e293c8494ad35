/*
 * Builds a binary file of serial-number records and a database with one row per record.
 * CreateDestFile replaces both files, lets BuildSNInfo take the info text and the expected group
 * count from a sample record of the host, and writes header and info. BuildSNData then puts each
 * record behind the last one, has UpdateHeader rewrite the header, and inserts the row. The byte
 * counter m_appended links these steps: it places the next record and enters the row's location.
 * CreateDestFile has to come first, because BuildSNData returns at once without an open file.
 */
#include "CBuildSNDataFile.h"

#include "CMultiChipSN.h"
#include "CSNRecord.h"
#include "SNInfoJson.h"
#include "SNServerRequests.h"

#include "common/CSerial.h"
#include "common/Checksum.h"

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <filesystem>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
// Turns Windows separators into the ones POSIX calls understand: "a\b" becomes "a/b".
std::string Native(const CString& path)
{
    std::string s = path.str();
    for (char& c : s)
        if (c == '\\') c = '/';
    return s;
}

bool Exists(const std::string& path)
{
    struct stat st{};
    return ::stat(path.c_str(), &st) == 0;
}
} // namespace

CBuildSNDataFile::CBuildSNDataFile(CMultiChipSN& host) : m_host(host) {}

CBuildSNDataFile::~CBuildSNDataFile() { Close(); }

void CBuildSNDataFile::Close()
{
    if (m_fd >= 0) ::close(m_fd);
    m_fd = -1;
}

// pwrite may take fewer bytes than asked, so the loop goes on behind what was written, and a call
// interrupted by a signal is repeated with the same bytes. The offset is passed in, so the
// descriptor's own position plays no part. A zero length succeeds without a call.
bool CBuildSNDataFile::WriteAt(uint64_t offset, const void* data, size_t length)
{
    const auto* p = static_cast<const uint8_t*>(data);
    while (length > 0) {
        const ssize_t n = ::pwrite(m_fd, p, length, off_t(offset));
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        p += n;
        offset += uint64_t(n);
        length -= size_t(n);
    }
    return true;
}

int CBuildSNDataFile::CreateDestFile(SNDataFileDesc desc)
{
    PrintLog(1, "run CreateDestFile");
    const std::string bin = Native(desc.PathName) + ".bin";
    const std::string db = Native(desc.PathName) + ".db";
    std::lock_guard<std::mutex> l(m_lock);
    // A program folder without the data file's folder gets it here.
    std::error_code ec;
    const std::filesystem::path folder = std::filesystem::path(bin).parent_path();
    if (!folder.empty()) std::filesystem::create_directories(folder, ec);
    if (Exists(bin)) {
        Close();
        ::unlink(bin.c_str());
    }
    m_fd = ::open(bin.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (m_fd < 0) {
        PrintLog(2, "Creat SNBin Failed!");
        return 0;
    }
    m_binPath = bin;
    if (Exists(db)) {
        m_db.Close();
        ::unlink(db.c_str());
    }
    if (m_db.Create(CString(db)) != 0) {
        PrintLog(2, "Creat SNDB Failed, please retry!");
        // Without its database the binary file goes as well, and BuildSNData then finds nothing
        // open.
        Close();
        ::unlink(bin.c_str());
        return 0;
    }
    m_info.Empty();
    m_header.dataBytes = 0;
    if (BuildSNInfo() != 0) {
        PrintLog(2, "Get SNGenInfo Failed! please retry");
        return 0;
    }
    m_header.infoLength = m_info.GetLength();
    m_header.dataBytes = 0;
    m_rowBase = uint64_t(m_info.GetLength()) + 257;
    m_dataTotal = 0;
    m_appended = 0;
    uint8_t image[SNBinHeader::kSize];
    m_header.Write(image);
    // The info text is skipped when empty. The length is set to exactly header plus info, where
    // the first record goes, and fsync comes before the server hears of the file.
    if (!WriteAt(0, image, sizeof image) ||
        (m_info.GetLength() && !WriteAt(SNBinHeader::kSize, m_info.GetString(), m_info.GetLength())) ||
        ::ftruncate(m_fd, off_t(SNBinHeader::kSize + m_info.GetLength())) != 0 || ::fsync(m_fd) != 0) {
        PrintLog(2, "Creat SNBin Failed!");
        Close();
        ::unlink(bin.c_str());
        return 0;
    }
    // The server makes its copy of the file from the same description.
    SendCreateFileCMDToServer(image, desc, m_info);
    PrintLog(1, "run CreateDestFile over, ret= %d ", 1);
    return 1;
}

// The record is a sample: QuerySN does not move the program index, so the same number can still go
// to a socket. Its length goes into the header, and its group count becomes the one BuildSNData
// demands of later records.
int CBuildSNDataFile::BuildSNInfo()
{
    const uint32_t index = m_host.GetProgramIndex();
    CSerial record;
    if (m_host.QuerySN(index, record) <= 0) {
        PrintLog(2, "GetSN Failed, CurSNIdx=%d ", int(index));
        return -2;
    }
    m_header.recordLength = record.GetLength();
    CSNRecord walked;
    if (!walked.Read(record.GetData(), record.GetLength())) {
        PrintLog(2, "GetSN Failed, CurSNIdx=%d ", int(index));
        return -2;
    }
    m_groups = uint32_t(walked.Groups().size());
    PrintLog(0, "Curr sn group =%d ", int(m_groups));
    int g = 0;
    for (const CSNRecord::Group& group : walked.Groups())
        PrintLog(0, "SN group idx =%d, AddressStart=0x%" PRIX64 ", Size=%u", g++, group.address, group.size);
    m_info = SNInfoJson(m_uidEn, walked.Groups());
    if (m_info.IsEmpty()) return -2;
    return 0;
}

// Runs after the record itself is written, so the header does not count bytes whose write failed.
// Two records of 40 bytes leave dataBytes at 80. A failure here is logged and the append goes on.
void CBuildSNDataFile::UpdateHeader(uint32_t size)
{
    m_dataTotal += size;
    m_header.dataBytes = m_dataTotal;
    uint8_t image[SNBinHeader::kSize];
    m_header.Write(image);
    if (!WriteAt(0, image, sizeof image) || ::fdatasync(m_fd) != 0)
        PrintLog(2, "Update SNBin header failed, DataTotal=%u", m_dataTotal);
}

int CBuildSNDataFile::BuildSNData(SNDataItem& item)
{
    std::lock_guard<std::mutex> l(m_lock);
    if (m_fd < 0) return 0;
    if (item.block1.empty()) {
        PrintLog(2, "Build SNData Failed, size cann't be less than 0");
        return 0;
    }
    const uint32_t length = uint32_t(item.block1.size());
    uint32_t groups = 0;
    // The record opens with its group count, lowest byte first: 02 00 00 00 gives 2. The size test
    // in the loop keeps a record shorter than four bytes from being read past its end; the length
    // check below then refuses it.
    for (int i = 0; i < 4 && size_t(i) < item.block1.size(); ++i) groups |= uint32_t(item.block1[size_t(i)]) << (8 * i);
    if (length < 4 || groups != m_groups) {
        PrintLog(2, "the group of SN is not matched, DesireGroups=%d, CurGroups=%d", int(m_groups), int(groups));
        return 0;
    }
    const uint64_t at = SNBinHeader::kSize + m_header.infoLength + m_appended;
    if (!WriteAt(at, item.block1.data(), length)) {
        PrintLog(2, "Build SNData Failed, write at %" PRIu64 " failed", at);
        return 0;
    }
    m_appended += length;
    UpdateHeader(length);
    SNTableRecord row = item.info;
    row.SNLocation = item.info.SNLocation + m_rowBase + m_appended;
    row.SNLen = length;
    // The UID is blanked in the database's copy of the row; item.info keeps its own.
    row.UID.Empty();
    row.SNT = Crc32Stream(item.block1.data(), length);
    // The server's copy of the row (PDU 0x41) carries the values written here.
    item.info.SNT = row.SNT;
    item.info.SNLocation = row.SNLocation;
    item.info.SNLen = row.SNLen;
    m_db.InsertRow(row);
    return 0;
}
