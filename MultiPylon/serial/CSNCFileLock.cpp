/*
 * Takes and gives up an exclusive lock on the companion file of a path. Take opens the companion,
 * locks it without waiting and records its device and inode, which Holds later compares with what
 * a path leads to. The open descriptor is the hold, so a move must leave it with one object only.
 */
#include "CSNCFileLock.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

CSNCFileLock::CSNCFileLock(CSNCFileLock&& other) noexcept
    : m_fd(other.m_fd), m_dev(other.m_dev), m_ino(other.m_ino)
{
    other.m_fd = -1;
}

CSNCFileLock& CSNCFileLock::operator=(CSNCFileLock&& other) noexcept
{
    if (this != &other) {
        // The hold this object had is let go before the new descriptor overwrites it, or that
        // descriptor would stay open and locked.
        Release();
        m_fd = other.m_fd;
        m_dev = other.m_dev;
        m_ino = other.m_ino;
        other.m_fd = -1;
    }
    return *this;
}

CSNCFileLock::Result CSNCFileLock::Take(const std::string& path, int* error)
{
    Release();
    const std::string companion = CompanionOf(path);
    int fd = ::open(companion.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    // A companion another user made may be read-only to this one: a lock
    // needs no write access.
    if (fd < 0 && (errno == EACCES || errno == EROFS)) fd = ::open(companion.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        if (error) *error = errno;
        return Result::kFailed;
    }
    int r;
    // A signal can interrupt flock, which is then simply tried again.
    do {
        r = ::flock(fd, LOCK_EX | LOCK_NB);
    } while (r != 0 && errno == EINTR);
    struct stat st {};
    if (r != 0 || ::fstat(fd, &st) != 0) {
        // Saved before close, which may change errno.
        const int err = errno;
        ::close(fd);
        if (err == EWOULDBLOCK) return Result::kInUse;
        if (error) *error = err;
        return Result::kFailed;
    }
    m_fd = fd;
    m_dev = st.st_dev;
    m_ino = st.st_ino;
    return Result::kHeld;
}

bool CSNCFileLock::Holds(const std::string& path) const
{
    if (m_fd < 0) return false;
    struct stat st {};
    return ::stat(CompanionOf(path).c_str(), &st) == 0 && st.st_dev == m_dev && st.st_ino == m_ino;
}

void CSNCFileLock::Release()
{
    if (m_fd < 0) return;
    // Closing the only descriptor of the open file description drops the lock.
    ::close(m_fd);
    m_fd = -1;
}
