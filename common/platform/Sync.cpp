/*
 * Builds events and counting semaphores from a mutex and a condition variable, and their
 * cross-process counterparts from flock and POSIX named semaphores. Waits report through WAIT_*
 * codes, and INFINITE selects the branch without a deadline. CNamedMutex fixes its path in the
 * constructor and from then on treats an open descriptor as the sign that it holds the lock.
 * CNamedSemaphore needs a successful Open before Release or Wait can succeed.
 */
#include "Sync.h"
#include "AppDir.h"

#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <semaphore.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

void CEvent::Set()
{
    std::lock_guard<std::mutex> l(m_mx);
    m_state = true;
    // A manual event stays set, so every waiter may pass; an automatic one is used up by a single
    // waiter, so waking more would gain nothing.
    if (m_manual) m_cv.notify_all(); else m_cv.notify_one();
}

void CEvent::Reset()
{
    std::lock_guard<std::mutex> l(m_mx);
    m_state = false;
}

bool CEvent::IsSet() const
{
    std::lock_guard<std::mutex> l(m_mx);
    return m_state;
}

uint32_t CEvent::Wait(uint32_t ms)
{
    std::unique_lock<std::mutex> l(m_mx);
    auto ready = [this] { return m_state; };
    if (ms == INFINITE) m_cv.wait(l, ready);
    else if (!m_cv.wait_for(l, std::chrono::milliseconds(ms), ready)) return WAIT_TIMEOUT;
    // Cleared under the same lock that saw it set, so one Set lets a single waiter through. A Set
    // made before the wait is kept in m_state and not lost.
    if (!m_manual) m_state = false;
    return WAIT_OBJECT_0;
}

bool CSemaphore::Release(long count, long* previous)
{
    std::lock_guard<std::mutex> l(m_mx);
    if (previous) *previous = m_count;
    // Comparing with m_max - count avoids overflowing a sum. With a maximum of 5 and a count of 4,
    // releasing 2 tests 4 > 3 and is refused, leaving the count at 4.
    if (count <= 0 || m_count > m_max - count) return false;
    m_count += count;
    m_cv.notify_all();
    return true;
}

uint32_t CSemaphore::Wait(uint32_t ms)
{
    std::unique_lock<std::mutex> l(m_mx);
    auto ready = [this] { return m_count > 0; };
    if (ms == INFINITE) m_cv.wait(l, ready);
    else if (!m_cv.wait_for(l, std::chrono::milliseconds(ms), ready)) return WAIT_TIMEOUT;
    --m_count;
    return WAIT_OBJECT_0;
}

static std::string SafeFileName(const std::string& name)
{
    std::string out;
    for (char c : name) {
        bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-' || c == '.';
        out += ok ? c : '_';
    }
    if (out.empty() || out == "." || out == "..") out = "_" + out;
    return out;
}

CNamedMutex::CNamedMutex(const std::string& name, const std::string& folder)
{
    std::string dir = folder;
    if (dir.empty()) {
        dir = AppDir() + "/data";
        ::mkdir(dir.c_str(), 0755);
        if (::access(dir.c_str(), W_OK) != 0) dir = "/run/lock";
    }
    m_path = dir + "/" + SafeFileName(name) + ".lock";
}

CNamedMutex::~CNamedMutex() { Unlock(); }

bool CNamedMutex::TryLock()
{
    // Holding is not counted: a repeated TryLock succeeds at once, and a single Unlock releases
    // the lock.
    if (m_fd >= 0) return true;
    int fd = ::open(m_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) {
        m_lastError = errno;
        return false;
    }
    // flock locks belong to the open file description, so a second open in
    // this same process is refused too, as a second process would be.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        // Saved before close(), which may change errno.
        m_lastError = errno;
        ::close(fd);
        return false;
    }
    m_lastError = 0;
    m_fd = fd;
    return true;
}

void CNamedMutex::Unlock()
{
    if (m_fd < 0) return;
    ::flock(m_fd, LOCK_UN);
    ::close(m_fd);
    m_fd = -1;
}

std::string CNamedSemaphore::SafeName(const std::string& name)
{
    std::string s = SafeFileName(name);
    for (auto& c : s) if (c == '.') c = '_';
    return "/" + s.substr(0, 200);
}

CNamedSemaphore::~CNamedSemaphore() { Close(); }

bool CNamedSemaphore::Open(const std::string& name, bool create, unsigned initial)
{
    Close();
    m_name = SafeName(name);
    sem_t* s;
    if (create) {
        ::sem_unlink(m_name.c_str());
        s = ::sem_open(m_name.c_str(), O_CREAT | O_EXCL, 0644, initial);
    } else {
        s = ::sem_open(m_name.c_str(), 0);
    }
    if (s == SEM_FAILED) return false;
    m_sem = s;
    return true;
}

bool CNamedSemaphore::Release() { return m_sem && ::sem_post(static_cast<sem_t*>(m_sem)) == 0; }

uint32_t CNamedSemaphore::Wait(uint32_t ms)
{
    if (!m_sem) return WAIT_FAILED;
    auto* s = static_cast<sem_t*>(m_sem);
    if (ms == INFINITE) {
        while (::sem_wait(s) != 0)
            if (errno != EINTR) return WAIT_FAILED;
        return WAIT_OBJECT_0;
    }
    timespec ts{};
    ::clock_gettime(CLOCK_REALTIME, &ts);
    ts.tv_sec += ms / 1000;
    ts.tv_nsec += long(ms % 1000) * 1000000L;
    // sem_timedwait rejects a tv_nsec of a full second or more. Waiting 1500 ms from 10.7 s first
    // gives 11 s and 1200000000 ns, which is carried to 12.2 s.
    if (ts.tv_nsec >= 1000000000L) { ts.tv_sec++; ts.tv_nsec -= 1000000000L; }
    // The deadline is absolute, so retrying after a signal does not lengthen the wait.
    while (::sem_timedwait(s, &ts) != 0) {
        if (errno == EINTR) continue;
        return errno == ETIMEDOUT ? WAIT_TIMEOUT : WAIT_FAILED;
    }
    return WAIT_OBJECT_0;
}

void CNamedSemaphore::Close()
{
    if (m_sem) ::sem_close(static_cast<sem_t*>(m_sem));
    m_sem = nullptr;
}

void CNamedSemaphore::Unlink()
{
    // Close leaves m_name in place, so the name can still be removed after closing.
    if (!m_name.empty()) ::sem_unlink(m_name.c_str());
}
