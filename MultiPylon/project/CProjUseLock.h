// Keeps the project still while site jobs use it. A job holds the project
// shared from its start to its end, so everything it reads of the project
// (name, chip data, options, serial-number host) is the project it started
// with; a load or a reset holds it exclusively and so waits for the running
// jobs. A waiting load goes before jobs that start after it: with many sites
// the jobs overlap all the time and a load would otherwise never get in.
//
// Holds are per thread and nest: a job that reaches code taking the shared
// hold again does not wait behind a queued load, and a load that resets the
// project takes no second exclusive hold. A thread that holds the project
// shared and asks for the exclusive hold (a job loading a project itself)
// cannot wait for its own job; it is let through and counted (UnsafeLoads).
#pragma once

#include <pthread.h>

#include <atomic>

class CProjUseLock {
public:
    CProjUseLock();
    ~CProjUseLock();
    CProjUseLock(const CProjUseLock&) = delete;
    CProjUseLock& operator=(const CProjUseLock&) = delete;

    void lock_shared();
    void unlock_shared();
    void lock();
    void unlock();

    // Exclusive holds asked for by a thread that held the project shared.
    int UnsafeLoads() const { return m_unsafe.load(); }

private:
    struct Depth {
        int shared = 0;
        int exclusive = 0;
        bool passed = false;   // the exclusive hold was let through, not taken
    };
    Depth& Mine();

    pthread_rwlock_t m_lock;
    std::atomic<int> m_unsafe{0};
};
