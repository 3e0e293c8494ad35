// A test that must use one of the system's fixed loopback ports (the
// automation application's 64100, with the program's 64101 beside it)
// holds this lock while it runs: two test runs on one machine (a sanitizer
// suite beside a plain one) then take turns at the port instead of one
// finding it taken by the other. The lock is a file lock, released when
// the process ends however it ends.
#pragma once

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <string>

namespace support {

class FixedPortLock {
public:
    explicit FixedPortLock(int port)
    {
        const std::string path =
            (std::filesystem::temp_directory_path() / ("multipylon-port-" + std::to_string(port) + ".lock")).string();
        m_fd = ::open(path.c_str(), O_CREAT | O_RDWR | O_CLOEXEC, 0666);
        if (m_fd < 0) return;
        while (::flock(m_fd, LOCK_EX) != 0 && errno == EINTR) {
        }
    }
    ~FixedPortLock()
    {
        if (m_fd >= 0) ::close(m_fd);
    }
    FixedPortLock(const FixedPortLock&) = delete;
    FixedPortLock& operator=(const FixedPortLock&) = delete;

private:
    int m_fd = -1;
};

} // namespace support
