#include "CChipCfgFiles.h"

#include "common/platform/AppDir.h"
#include "common/CSerial.h"
#include "common/PathText.h"
#include "common/ReturnCodes.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>
#include <utility>
#include <vector>

namespace {
// Removes the files of the folder (it holds no folders of its own), its lock
// file (of that name) last, then the folder: a removal cut short leaves a
// folder whose lock file is free, or an empty one, and a later sweep takes
// either. Links are removed as links.
void RemoveOwnFolder(const std::string& folder, const char* lockName = CChipCfgFiles::kLockName)
{
    if (DIR* d = ::opendir(folder.c_str())) {
        std::vector<std::string> names;
        while (dirent* e = ::readdir(d))
            if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0 &&
                std::strcmp(e->d_name, lockName) != 0)
                names.push_back(e->d_name);
        ::closedir(d);
        for (const std::string& name : names) ::unlink((folder + "/" + name).c_str());
    }
    ::unlink((folder + "/" + lockName).c_str());
    ::rmdir(folder.c_str());
}

// Whether the lock file open on fd, named path, was free and is still the
// file of that name now that it is held (not one that another program
// removed meanwhile with its folder). It stays held until fd is closed.
bool TakeLock(int fd, const std::string& path)
{
    struct stat held{}, named{};
    return ::flock(fd, LOCK_EX | LOCK_NB) == 0 && ::fstat(fd, &held) == 0 && ::lstat(path.c_str(), &named) == 0 &&
           held.st_dev == named.st_dev && held.st_ino == named.st_ino;
}

// Removes the folder with its lock file of that name held, when that lock
// file is there and free. Returns false when the folder has no such file.
bool SweepByLock(const std::string& folder, const char* lockName)
{
    const std::string lockPath = folder + "/" + lockName;
    const int fd = ::open(lockPath.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) return errno != ENOENT;
    if (TakeLock(fd, lockPath)) RemoveOwnFolder(folder, lockName);
    ::close(fd);
    return true;
}

// The own folders under tmp that programs left when they ended without
// removing them (killed, crashed, or tmp could not be changed then) are
// removed, each with its lock held meanwhile, so that two programs starting
// together do not both work on it:
// - a folder whose lock file is there and free (the lock file is held
//   before it gets its name);
// - an old folder (kLeftoverAgeSeconds) whose lock file is still under its
//   first name and free: its program was killed before it held it, or
//   between holding and naming it;
// - an old empty folder: its program was killed before it made its lock
//   file, or a sweep was killed after removing the lock file.
// A young folder without a held lock may be one a program is making, and an
// old one that holds other files but no lock file is no folder of ours: both
// stay.
void RemoveLeftovers(const std::string& tmp)
{
    DIR* d = ::opendir(tmp.c_str());
    if (!d) return;
    std::vector<std::string> folders;
    const size_t prefix = std::strlen(CChipCfgFiles::kOwnPrefix);
    while (dirent* e = ::readdir(d))
        if (std::strncmp(e->d_name, CChipCfgFiles::kOwnPrefix, prefix) == 0) folders.push_back(tmp + "/" + e->d_name);
    ::closedir(d);
    for (const std::string& folder : folders) {
        struct stat st{};
        if (::lstat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) continue;
        if (SweepByLock(folder, CChipCfgFiles::kLockName)) continue;
        // A time ahead of the clock (a file system whose clock differs) is young.
        if (st.st_mtime > std::time(nullptr) - CChipCfgFiles::kLeftoverAgeSeconds) continue;
        if (SweepByLock(folder, CChipCfgFiles::kNewLockName)) continue;
        // Removes only an empty folder: one that a program filled meanwhile stays.
        ::rmdir(folder.c_str());
    }
}
} // namespace

CChipCfgFiles::CChipCfgFiles() : m_tmpFolder(GetAppPath() + "/tmp") {}

CChipCfgFiles::CChipCfgFiles(LockMadeStep lockMade) : CChipCfgFiles()
{
    m_lockMade = std::move(lockMade);
}

CChipCfgFiles::~CChipCfgFiles()
{
    RemoveSpares();
    ReleaseOwnFolder();
}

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

void CChipCfgFiles::SetTmpFolder(const CString& folder)
{
    if (folder == m_tmpFolder) return;
    ReleaseOwnFolder();
    m_tmpFolder = folder;
}

void CChipCfgFiles::ReleaseOwnFolder()
{
    if (!m_ownFolder.IsEmpty()) RemoveOwnFolder(m_ownFolder.str());
    if (m_ownLock >= 0) ::close(m_ownLock);
    m_ownLock = -1;
    m_ownFolder.Empty();
}

CString CChipCfgFiles::OwnFolder()
{
    std::string unmade;
    return MakeOwnFolder(unmade);
}

CString CChipCfgFiles::MakeOwnFolder(std::string& unmade)
{
    struct stat st{};
    if (!m_ownFolder.IsEmpty()) {
        if (::stat(m_ownFolder.GetString(), &st) == 0 && S_ISDIR(st.st_mode)) return m_ownFolder;
        // Removed under the program (a clean-up of tmp): a new one is made.
        ReleaseOwnFolder();
    }
    if (m_tmpFolder.IsEmpty()) {
        unmade.clear();
        errno = ENOENT;
        return CString();
    }
    const std::string tmp = m_tmpFolder.str();
    if (::mkdir(tmp.c_str(), 0755) != 0 && errno != EEXIST) {
        const int err = errno;
        unmade = tmp;
        errno = err;
        return CString();
    }
    RemoveLeftovers(tmp);
    // Another program's sweep takes a folder being made only when its maker
    // stalled there for longer than kLeftoverAgeSeconds (stopped, swapped
    // out): the maker then finds its folder or lock file gone, or held by
    // the sweep, and makes another.
    const std::string pattern = tmp + "/" + kOwnPrefix + "XXXXXX";
    for (int attempt = 1;; ++attempt) {
        std::string folder = pattern;
        if (!::mkdtemp(folder.data())) {
            const int err = errno;
            unmade = pattern;
            errno = err;
            return CString();
        }
        const std::string fresh = folder + "/" + kNewLockName;
        const int fd = ::open(fresh.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
        int err = fd < 0 ? errno : 0;
        if (fd >= 0 && m_lockMade) m_lockMade(folder);
        // The lock file is held before it gets its name: a folder whose lock
        // file is there and free is a leftover, never one being made.
        if (fd >= 0 && (::flock(fd, LOCK_EX | LOCK_NB) != 0 ||
                        ::rename(fresh.c_str(), (folder + "/" + kLockName).c_str()) != 0))
            err = errno;
        if (err == 0) {
            m_ownLock = fd;
            m_ownFolder = CString(folder);
            return m_ownFolder;
        }
        if (fd >= 0) ::close(fd);
        RemoveOwnFolder(folder, kNewLockName);
        if ((err == ENOENT || err == EWOULDBLOCK) && attempt < 3) continue;
        unmade = folder;
        errno = err;
        return CString();
    }
}

void CChipCfgFiles::Failed(const CString& path, int error, bool folder)
{
    if (folder)
        PrintLog(LOG_ERROR, "Chip File Folder Error Name=%s, ErrMsg=%s", path.GetString(), std::strerror(error));
    else
        PrintLog(LOG_ERROR, "SaveTmp File Error Name=%s, ErrMsg=%s", path.GetString(), std::strerror(error));
    m_failure.path = path;
    m_failure.error = error;
    m_failure.folder = folder;
    m_failed = true;
}

bool CChipCfgFiles::TakeFailure(Failure& failure)
{
    if (!m_failed) return false;
    failure = m_failure;
    m_failure = Failure();
    m_failed = false;
    return true;
}

int CChipCfgFiles::PlaceFile(int slot, const CString& name, bool unwritten)
{
    std::string unmade;
    const CString folder = MakeOwnFolder(unmade);
    if (folder.IsEmpty()) {
        const int err = errno;
        Failed(CString(unmade), err, true);
        return rcode::project::kTempFileFailed;
    }
    m_files[slot] = folder + "/" + name;
    m_unwritten[slot] = unwritten;
    return rcode::kOk;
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
    return PlaceFile(slot, name, fileName.IsEmpty());
}

int CChipCfgFiles::SetOwnFile(int slot, const CString& name)
{
    if (slot < 0 || slot >= kSlots || !IsBareFileName(name.str()) || name.Find('\\') >= 0)
        return rcode::project::kRefused;
    return PlaceFile(slot, name, false);
}

bool CChipCfgFiles::IsTmpPath(const CString& path) const
{
    CString prefix = m_ownFolder + "/";
    if (m_ownFolder.IsEmpty() || path.GetLength() <= prefix.GetLength()) return false;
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

namespace {
// Temporary files smaller than this are deleted, not kept for reuse.
constexpr off_t kSpareMinSize = 1 << 20;
} // namespace

// Caller holds m_mapLock.
bool CChipCfgFiles::IsMappedLocked(dev_t dev, ino_t ino)
{
    std::erase_if(m_maps, [](const std::weak_ptr<const MappedFile>& w) { return w.expired(); });
    for (const auto& w : m_maps) {
        auto held = w.lock();
        if (held && held->Device() == dev && held->Inode() == ino) return true;
    }
    return false;
}

void CChipCfgFiles::RetireFiles()
{
    std::lock_guard<std::mutex> lock(m_mapLock);
    for (int slot = 0; slot < kSlots; ++slot) {
        const CString& path = m_files[slot];
        struct stat st{};
        // A file a download still maps keeps its bytes: it is deleted as
        // before, never written over.
        if (path.IsEmpty() || !IsTmpPath(path) || ::lstat(path.GetString(), &st) != 0 || !S_ISREG(st.st_mode) ||
            st.st_nlink != 1 || st.st_size < kSpareMinSize || IsMappedLocked(st.st_dev, st.st_ino))
            continue;
        CString spare;
        spare.Format("%s/.spare_%d", m_ownFolder.GetString(), slot);
        if (::rename(path.GetString(), spare.GetString()) != 0) continue;
        m_spares[slot] = spare;
        m_files[slot].Empty();
        m_unwritten[slot] = false;
    }
}

void CChipCfgFiles::RemoveSpares()
{
    std::lock_guard<std::mutex> lock(m_mapLock);
    for (auto& spare : m_spares) {
        if (!spare.IsEmpty()) ::unlink(spare.GetString());
        spare.Empty();
    }
}

CChipCfgFiles::TmpWrite& CChipCfgFiles::TmpWrite::operator=(TmpWrite&& other) noexcept
{
    if (this != &other) {
        Drop();
        m_slot = other.m_slot;
        m_fd = other.m_fd;
        m_err = other.m_err;
        m_reused = other.m_reused;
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
    {
        // A retired file of the slot is written over in place when nothing
        // has mapped it meanwhile and it still lies in the slot's folder.
        std::lock_guard<std::mutex> lock(m_mapLock);
        CString spare;
        std::swap(spare, m_spares[slot]);
        if (!spare.IsEmpty()) {
            const int fd = IsTmpPath(path) ? ::open(spare.GetString(), O_WRONLY | O_CLOEXEC | O_NOFOLLOW) : -1;
            struct stat st{};
            if (fd >= 0 && ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && !IsMappedLocked(st.st_dev, st.st_ino)) {
                w.m_fd = fd;
                w.m_tmp = spare.str();
                w.m_reused = true;
                return w;
            }
            if (fd >= 0) ::close(fd);
            ::unlink(spare.GetString());
        }
    }
    w.m_tmp = (slash > 0 ? path.Left(slash).str() : std::string(".")) + "/.tmp_XXXXXX";
    w.m_fd = path.IsEmpty() ? -1 : ::mkstemp(w.m_tmp.data());
    if (w.m_fd < 0) {
        w.m_err = path.IsEmpty() ? ENOENT : errno;
        Failed(path, w.m_err);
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
            Failed(m_files[w.m_slot], w.m_err);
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
    // A reused file ends where the new bytes end.
    if (w.m_reused && err == 0) {
        const off_t end = ::lseek(w.m_fd, 0, SEEK_CUR);
        if (end < 0 || ::ftruncate(w.m_fd, end) != 0) err = errno;
    }
    ::fchmod(w.m_fd, mode_t(mode));
    if (::close(w.m_fd) != 0 && err == 0) err = errno;
    w.m_fd = -1;
    if (keep && err == 0 && ::rename(w.m_tmp.c_str(), path.GetString()) != 0) err = errno;
    if (!keep || err != 0) ::unlink(w.m_tmp.c_str());
    w.m_slot = -1;
    if (err != 0) {
        // A failed write was logged when it happened.
        if (wasGood) Failed(path, err);
        return rcode::project::kTempFileFailed;
    }
    if (keep) m_unwritten[slot] = false;
    return rcode::kOk;
}

std::shared_ptr<const MappedFile> CChipCfgFiles::MapFile(const CString& path, MappedFile::Status* status, int* cause)
{
    for (int attempt = 0;; ++attempt) {
        int fd;
        do {
            fd = ::open(path.GetString(), O_RDONLY | O_CLOEXEC);
        } while (fd < 0 && errno == EINTR);
        if (fd < 0) {
            if (status) *status = MappedFile::MAP_OPEN_FAILED;
            if (cause) *cause = errno;
            return nullptr;
        }
        struct stat st{}, named{};
        std::shared_ptr<const MappedFile> file;
        std::unique_lock<std::mutex> lock(m_mapLock);
        const bool known = ::fstat(fd, &st) == 0;
        // A file retired for reuse between the open and the lock is written
        // over soon: the path's file now is the one to map.
        if (known && attempt < 3 &&
            (::stat(path.GetString(), &named) != 0 || named.st_dev != st.st_dev || named.st_ino != st.st_ino)) {
            lock.unlock();
            ::close(fd);
            continue;
        }
        std::erase_if(m_maps, [](const std::weak_ptr<const MappedFile>& w) { return w.expired(); });
        if (known) {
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
}
