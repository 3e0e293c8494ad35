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
    TmpWrite w = BeginTmpFile(slot);
    AppendTmpFile(w, data.GetData(), data.GetLength());
    return FinishTmpFile(w, true, mode);
}

CChipCfgFiles::TmpWrite& CChipCfgFiles::TmpWrite::operator=(TmpWrite&& other) noexcept
{
    if (this != &other) {
        Drop();
        m_slot = other.m_slot;
        m_fd = other.m_fd;
        m_err = other.m_err;
        m_tmp = std::move(other.m_tmp);
        other.m_slot = -1;
        other.m_fd = -1;
        other.m_tmp.clear();
    }
    return *this;
}

void CChipCfgFiles::TmpWrite::Drop()
{
    if (m_fd >= 0) {
        ::close(m_fd);
        ::unlink(m_tmp.c_str());
    }
    m_fd = -1;
    m_slot = -1;
}

CChipCfgFiles::TmpWrite CChipCfgFiles::BeginTmpFile(int slot)
{
    TmpWrite w;
    if (slot < 0 || slot >= kSlots) return w;
    w.m_slot = slot;
    const CString& path = m_files[slot];
    // The folder part by its last separator: a file name without an
    // extension ("<project>_") still gets its folder made.
    const int slash = path.ReverseFind('/');
    if (slash > 0) ::mkdir(path.Left(slash).GetString(), 0755);
    w.m_tmp = (slash > 0 ? path.Left(slash).str() : std::string(".")) + "/.tmp_XXXXXX";
    w.m_fd = path.IsEmpty() ? -1 : ::mkstemp(w.m_tmp.data());
    if (w.m_fd < 0) {
        w.m_err = path.IsEmpty() ? ENOENT : errno;
        PrintLog(LOG_ERROR, "SaveTmp File Error Name=%s, ErrMsg=%s", path.GetString(), std::strerror(w.m_err));
    }
    return w;
}

void CChipCfgFiles::AppendTmpFile(TmpWrite& w, const void* data, size_t length)
{
    if (w.m_fd < 0 || w.m_err != 0) return;
    const uint8_t* p = static_cast<const uint8_t*>(data);
    while (length > 0) {
        const ssize_t n = ::write(w.m_fd, p, length);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            w.m_err = n < 0 ? errno : EIO;
            PrintLog(LOG_ERROR, "SaveTmp File Error Name=%s, ErrMsg=%s", m_files[w.m_slot].GetString(),
                     std::strerror(w.m_err));
            return;
        }
        p += n;
        length -= size_t(n);
    }
}

int CChipCfgFiles::FinishTmpFile(TmpWrite& w, bool keep, unsigned mode)
{
    if (w.m_slot < 0) return rcode::kOk;
    if (w.m_fd < 0) {
        w.Drop();
        return rcode::project::kTempFileFailed;
    }
    const CString path = m_files[w.m_slot];
    const int slot = w.m_slot;
    int err = w.m_err;
    const bool wasGood = err == 0;
    ::fchmod(w.m_fd, mode_t(mode));
    if (::close(w.m_fd) != 0 && err == 0) err = errno;
    w.m_fd = -1;
    if (keep && err == 0 && ::rename(w.m_tmp.c_str(), path.GetString()) != 0) err = errno;
    if (!keep || err != 0) ::unlink(w.m_tmp.c_str());
    w.m_slot = -1;
    if (err != 0) {
        // A failed write was logged when it happened.
        if (wasGood) PrintLog(LOG_ERROR, "SaveTmp File Error Name=%s, ErrMsg=%s", path.GetString(), std::strerror(err));
        return rcode::project::kTempFileFailed;
    }
    if (keep) m_unwritten[slot] = false;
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
