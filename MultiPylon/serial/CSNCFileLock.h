// One program's hold on an SNC file it issues serial numbers from: an
// exclusive flock on the file's companion "<file>.lock" in the same folder.
//
// The SNC file itself cannot carry the lock: every write of it goes to a
// temporary file that is renamed over it, so a lock on the file's inode
// would guard the old inode only, and the next program to open the path
// would find the new one unlocked. The companion is made once and never
// removed or renamed (removing it would let two programs lock two inodes
// of one name), so its inode stands for the SNC file's path for good.
//
// The kernel drops the lock when the descriptor is closed: when the hold
// is released or destroyed, and when the program ends in any way, a crash
// or kill -9 included. The descriptor is not inherited by programs this one
// starts (O_CLOEXEC), so a child outliving a crash holds nothing.
//
// flock belongs to the open file description: two holds in one process
// exclude each other as two programs do. A process keeps one hold per file
// (the project's generator host) and hands it on rather than taking the
// lock again (Holds).
#pragma once

#include <string>
#include <sys/types.h>

class CSNCFileLock {
public:
    enum class Result {
        kHeld,    // this hold has the file now
        kInUse,   // another hold (another program) has it
        kFailed,  // the companion cannot be made or locked (errno in error)
    };

    CSNCFileLock() = default;
    ~CSNCFileLock() { Release(); }
    CSNCFileLock(CSNCFileLock&& other) noexcept;
    CSNCFileLock& operator=(CSNCFileLock&& other) noexcept;
    CSNCFileLock(const CSNCFileLock&) = delete;
    CSNCFileLock& operator=(const CSNCFileLock&) = delete;

    // Takes the SNC file at path, without waiting; a hold of another file
    // is let go first.
    Result Take(const std::string& path, int* error = nullptr);
    bool Held() const { return m_fd >= 0; }
    // Whether this hold has the SNC file at path, however the path is
    // written (the companion's inode decides).
    bool Holds(const std::string& path) const;
    void Release();

    static std::string CompanionOf(const std::string& path) { return path + ".lock"; }

private:
    int m_fd = -1;
    dev_t m_dev = 0;
    ino_t m_ino = 0;
};
