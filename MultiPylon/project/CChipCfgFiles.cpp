#include "CChipCfgFiles.h"

#include "common/platform/AppDir.h"
#include "common/CSerial.h"
#include "common/PathText.h"
#include "common/ReturnCodes.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

CChipCfgFiles::CChipCfgFiles() : m_tmpFolder(GetAppPath() + "/tmp") {}

void CChipCfgFiles::Reset()
{
    for (auto& f : m_files) f.Empty();
    for (auto& u : m_unwritten) u = false;
}

int CChipCfgFiles::SetFile(int slot, const CString& path)
{
    if (slot >= 0 && slot < kSlots) {
        m_files[slot] = path;
        m_unwritten[slot] = false;
    }
    return 1;
}

CString CChipCfgFiles::GetFile(int slot) const
{
    return slot >= 0 && slot < kSlots && !m_unwritten[slot] ? m_files[slot] : CString();
}

int CChipCfgFiles::SetTmpFile(int slot, const CString& projName, const CString& fileName)
{
    if (slot < 0 || slot >= kSlots) return rcode::project::kRefused;
    CString name = projName + "_" + fileName;
    // Both parts must be bare names on their own too: "a_.." or a project
    // name ending in a separator would otherwise slip through as one name.
    if ((!fileName.IsEmpty() && !IsBareFileName(fileName.str())) || !IsBareFileName(projName.str()) ||
        !IsBareFileName(name.str()) ||
        fileName.Find('\\') >= 0 || projName.Find('\\') >= 0) {
        PrintLog(LOG_ERROR, "Chip File Name Refused: %s", fileName.GetString());
        return rcode::project::kRefused;
    }
    m_files[slot] = m_tmpFolder + "/" + name;
    m_unwritten[slot] = fileName.IsEmpty();
    return rcode::kOk;
}

bool CChipCfgFiles::IsTmpPath(const CString& path) const
{
    CString prefix = m_tmpFolder + "/";
    if (m_tmpFolder.IsEmpty() || path.GetLength() <= prefix.GetLength()) return false;
    if (path.Left(prefix.GetLength()) != prefix) return false;
    return IsBareFileName(path.Mid(prefix.GetLength()).str());
}

int CChipCfgFiles::DeleteFiles()
{
    for (auto& f : m_files) {
        if (!f.IsEmpty() && IsTmpPath(f)) std::remove(f.GetString());
        f.Empty();
    }
    for (auto& u : m_unwritten) u = false;
    return 1;
}

int CChipCfgFiles::SaveTmpFile(int slot, const CSerial& data, unsigned mode)
{
    if (slot < 0 || slot >= kSlots) return 0;
    const CString& path = m_files[slot];
    // The folder part by its last separator: a file name without an
    // extension ("<project>_") still gets its folder made.
    const int slash = path.ReverseFind('/');
    if (slash > 0) ::mkdir(path.Left(slash).GetString(), 0755);
    std::string tmp = (slash > 0 ? path.Left(slash).str() : std::string(".")) + "/.tmp_XXXXXX";
    int fd = path.IsEmpty() ? -1 : ::mkstemp(tmp.data());
    if (fd < 0) {
        PrintLog(LOG_ERROR, "SaveTmp File Error Name=%s, ErrMsg=%s", path.GetString(), std::strerror(errno));
        return rcode::project::kTempFileFailed;
    }
    const uint8_t* p = data.GetData();
    size_t left = data.GetLength();
    int err = 0;
    while (left > 0 && err == 0) {
        ssize_t n = ::write(fd, p, left);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            err = n < 0 ? errno : EIO;
            break;
        }
        p += n;
        left -= size_t(n);
    }
    ::fchmod(fd, mode_t(mode));
    if (::close(fd) != 0 && err == 0) err = errno;
    if (err == 0 && ::rename(tmp.c_str(), path.GetString()) != 0) err = errno;
    if (err != 0) {
        ::unlink(tmp.c_str());
        PrintLog(LOG_ERROR, "SaveTmp File Error Name=%s, ErrMsg=%s", path.GetString(), std::strerror(err));
        return rcode::project::kTempFileFailed;
    }
    m_unwritten[slot] = false;
    return rcode::kOk;
}

std::shared_ptr<const MappedFile> CChipCfgFiles::MapFile(const CString& path, MappedFile::Status* status, int* cause)
{
    int fd;
    do {
        fd = ::open(path.GetString(), O_RDONLY | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        if (status) *status = MappedFile::MAP_OPEN_FAILED;
        if (cause) *cause = errno;
        return nullptr;
    }
    struct stat st{};
    std::shared_ptr<const MappedFile> file;
    std::lock_guard<std::mutex> lock(m_mapLock);
    std::erase_if(m_maps, [](const std::weak_ptr<const MappedFile>& w) { return w.expired(); });
    if (::fstat(fd, &st) == 0) {
        for (const auto& w : m_maps) {
            auto held = w.lock();
            if (held && held->Device() == st.st_dev && held->Inode() == st.st_ino &&
                uint64_t(held->Size()) == uint64_t(st.st_size)) {
                file = std::move(held);
                break;
            }
        }
    }
    if (file) {
        if (status) *status = MappedFile::MAP_OK;
        if (cause) *cause = 0;
    } else {
        // Mapped under the lock: the other sites asking for the same file
        // meanwhile wait for this mapping instead of making their own.
        file = MappedFile::FromDescriptor(fd, status, cause);
        if (file) m_maps.push_back(file);
    }
    ::close(fd);
    return file;
}
