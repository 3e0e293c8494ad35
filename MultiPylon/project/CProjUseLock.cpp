/*
 * Wraps one pthread read-write lock with per-thread counts, so that nested holds of a thread do
 * not reach the lock again. The counts live in thread-local storage, one entry per lock object, so
 * each hold must be released on the thread that took it.
 */
#include "CProjUseLock.h"

#include <map>

CProjUseLock::CProjUseLock()
{
    pthread_rwlockattr_t attr;
    pthread_rwlockattr_init(&attr);
    // In glibc the plain writer-preferring kind still lets readers pass; this kind makes new
    // readers queue behind a waiting writer.
    pthread_rwlockattr_setkind_np(&attr, PTHREAD_RWLOCK_PREFER_WRITER_NONRECURSIVE_NP);
    pthread_rwlock_init(&m_lock, &attr);
    pthread_rwlockattr_destroy(&attr);
}

CProjUseLock::~CProjUseLock() { pthread_rwlock_destroy(&m_lock); }

CProjUseLock::Depth& CProjUseLock::Mine()
{
    thread_local std::map<const CProjUseLock*, Depth> depths;
    return depths[this];
}

void CProjUseLock::lock_shared()
{
    Depth& d = Mine();
    // Within a load the project is this thread's already.
    if (d.shared++ == 0 && d.exclusive == 0) pthread_rwlock_rdlock(&m_lock);
}

void CProjUseLock::unlock_shared()
{
    Depth& d = Mine();
    if (--d.shared == 0 && d.exclusive == 0) pthread_rwlock_unlock(&m_lock);
}

void CProjUseLock::lock()
{
    Depth& d = Mine();
    if (d.exclusive++ != 0) return;
    if (d.shared != 0) {
        d.passed = true;
        ++m_unsafe;
        return;
    }
    pthread_rwlock_wrlock(&m_lock);
}

void CProjUseLock::unlock()
{
    Depth& d = Mine();
    if (--d.exclusive != 0) return;
    if (d.passed) {
        d.passed = false;
        return;
    }
    pthread_rwlock_unlock(&m_lock);
}
