// A small FTP server for tests and the demo: one user, passive mode, binary
// downloads of the files below one folder (SIZE and RETR), on 127.0.0.1 at a
// port the system chooses. Each session runs on its own thread.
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

private:
    void AcceptLoop();
    void Session(int fd);
    void Record(const std::string& line);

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
