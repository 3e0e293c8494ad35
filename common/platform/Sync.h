// Locks and signals standing in for the Windows ones the program's code uses:
// critical section (recursive), event (manual or automatic reset), counting
// semaphore, named mutex (a lock file, so it also holds across processes)
// and named semaphore (POSIX, across processes).
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>

constexpr uint32_t INFINITE = 0xFFFFFFFFu;
constexpr uint32_t WAIT_OBJECT_0 = 0;
constexpr uint32_t WAIT_TIMEOUT = 258;
constexpr uint32_t WAIT_FAILED = 0xFFFFFFFFu;

class CCriticalSection {
public:
    void Lock() { m_mx.lock(); }
    bool TryLock() { return m_mx.try_lock(); }
    void Unlock() { m_mx.unlock(); }
    // For std::lock_guard / std::unique_lock.
    void lock() { m_mx.lock(); }
    bool try_lock() { return m_mx.try_lock(); }
    void unlock() { m_mx.unlock(); }
private:
    std::recursive_mutex m_mx;
};

class CEvent {
public:
    explicit CEvent(bool manualReset = false, bool initialState = false)
        : m_manual(manualReset), m_state(initialState) {}
    void Set();
    void Reset();
    // WAIT_OBJECT_0 when signalled, WAIT_TIMEOUT otherwise.
    uint32_t Wait(uint32_t ms = INFINITE);
    bool IsSet() const;
private:
    mutable std::mutex m_mx;
    std::condition_variable m_cv;
    bool m_manual;
    bool m_state;
};

class CSemaphore {
public:
    explicit CSemaphore(long initial = 0, long maximum = 0x7FFFFFFF) : m_count(initial), m_max(maximum) {}
    // false when the release would pass the maximum.
    bool Release(long count = 1, long* previous = nullptr);
    uint32_t Wait(uint32_t ms = INFINITE);
private:
    std::mutex m_mx;
    std::condition_variable m_cv;
    long m_count;
    long m_max;
};

// A mutex that one process holds by name: an flock on a lock file under the
// program's data/ folder (or an explicit folder). A second holder, in this
// process or another, is refused while the first holds it.
class CNamedMutex {
public:
    explicit CNamedMutex(const std::string& name, const std::string& folder = std::string());
    ~CNamedMutex();
    CNamedMutex(const CNamedMutex&) = delete;
    CNamedMutex& operator=(const CNamedMutex&) = delete;
    // true when this object now holds the lock.
    bool TryLock();
    void Unlock();
    bool IsHeld() const { return m_fd >= 0; }
    const std::string& Path() const { return m_path; }
    // errno of the last TryLock that failed: EWOULDBLOCK when another
    // holder has the lock, anything else when the lock file cannot be had.
    int LastError() const { return m_lastError; }
private:
    std::string m_path;
    int m_fd = -1;
    int m_lastError = 0;
};

// A POSIX named semaphore; the name is made safe ("/" + letters, digits, _ -).
class CNamedSemaphore {
public:
    CNamedSemaphore() = default;
    ~CNamedSemaphore();
    CNamedSemaphore(const CNamedSemaphore&) = delete;
    CNamedSemaphore& operator=(const CNamedSemaphore&) = delete;
    // Creates (or opens) the semaphore with the initial count; a stale one
    // left by a dead process is removed first when create is true.
    bool Open(const std::string& name, bool create, unsigned initial = 0);
    bool Release();
    uint32_t Wait(uint32_t ms = INFINITE);
    void Close();
    void Unlink();
    static std::string SafeName(const std::string& name);
private:
    void* m_sem = nullptr;
    std::string m_name;
};
