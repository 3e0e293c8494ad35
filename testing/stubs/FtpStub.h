// A small FTP server for tests and the demo: one user, active (PORT) and
// passive mode, binary downloads of the files below one folder (SIZE and
// RETR), on 127.0.0.1 at a port the system chooses. Each session runs on its
// own thread. Tests can make it lie about sizes and connect its active data
// connections from another loopback address.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class FtpStub {
public:
    FtpStub() = default;
    ~FtpStub() { Stop(); }
    FtpStub(const FtpStub&) = delete;
    FtpStub& operator=(const FtpStub&) = delete;

    // Listens on 127.0.0.1, port 0 (chosen by the system); false on failure.
    bool Start(const std::string& root, const std::string& user, const std::string& password);
    void Stop();
    uint16_t Port() const { return m_port; }
    // Commands received, in order (the password shown as "PASS ****").
    std::vector<std::string> Commands() const;
    // SIZE answers this many bytes for every file (negative: the real size).
    void SetAnnouncedSize(int64_t size) { m_announcedSize = size; }
    // Active data connections start from this loopback address (default
    // 127.0.0.1, the control connection's).
    void SetActiveSource(const std::string& address);

private:
    void AcceptLoop();
    void Session(int fd);
    void Record(const std::string& line);
    std::string ActiveSource();

    std::atomic<int64_t> m_announcedSize{-1};
    std::mutex m_sourceMx;
    std::string m_activeSource = "127.0.0.1";
    std::string m_root;
    std::string m_user;
    std::string m_password;
    int m_listen = -1;
    uint16_t m_port = 0;
    std::atomic<bool> m_stop{false};
    std::thread m_acceptThread;
    std::mutex m_mx;
    std::vector<std::thread> m_sessions;
    std::vector<int> m_sessionFds;
    std::vector<std::string> m_commands;
};
