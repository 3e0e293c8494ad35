// Helpers of the connector's tests: free loopback ports, a recording event
// sink, the trace read back from a file, and the scripted stand-in server.
#pragma once

#include "common/abi/IConnectorCtl.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace ctltest {

// A file that cannot be opened gives an empty string and no error, so a missing log shows up as a
// text not found.
inline std::string ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// The search goes on one character after each hit, so overlapping hits count too: "aa" is in "aaa"
// twice.
inline size_t Count(const std::string& text, const std::string& what)
{
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

// Depends on the working directory: the tests have to be started in the folder that holds
// FakePylonServer.
inline std::string TestsDir() { return std::filesystem::current_path().string(); }
inline std::string FakeServerPath() { return TestsDir() + "/FakePylonServer"; }

struct EventCall {
    std::string name;
    std::vector<uint8_t> data;
    uint16_t vt = 0;
};

// Records every event; answers with the code and bytes set for a name.
class RecordingEvents : public connector::IConnectorCtlEvents {
public:
    // May run on another thread than the test's, hence the lock. Without an answer set for the
    // name, code and out stay as the caller passed them.
    void ClientDoCmd(const char* strCmd, connector::QjVariant* in, long* code, connector::QjVariant* out) override
    {
        std::lock_guard<std::mutex> l(m_mx);
        m_calls.push_back({strCmd, in->bytes, in->vt});
        auto it = m_answers.find(strCmd);
        if (it != m_answers.end()) {
            *code = it->second.first;
            // An answer without bytes sets the code alone and leaves out untouched.
            if (!it->second.second.empty())
                *out = connector::QjVariant::Bytes(it->second.second.data(), it->second.second.size());
        }
        m_cv.notify_all();
    }
    void Answer(const std::string& name, long code, std::vector<uint8_t> bytes)
    {
        std::lock_guard<std::mutex> l(m_mx);
        m_answers[name] = {code, std::move(bytes)};
    }
    // Returns copies, so the test can walk through them unlocked while further events arrive.
    std::vector<EventCall> Named(const std::string& name)
    {
        std::lock_guard<std::mutex> l(m_mx);
        std::vector<EventCall> out;
        for (const auto& c : m_calls)
            if (c.name == name) out.push_back(c);
        return out;
    }
    // Waits for at least n events of the name, counting those that came before the call; false
    // when the time runs out first.
    bool WaitCount(const std::string& name, size_t n, int ms = 30000)
    {
        std::unique_lock<std::mutex> l(m_mx);
        return m_cv.wait_for(l, std::chrono::milliseconds(ms), [&] {
            size_t k = 0;
            for (const auto& c : m_calls)
                if (c.name == name) ++k;
            return k >= n;
        });
    }

private:
    std::mutex m_mx;
    std::condition_variable m_cv;
    std::vector<EventCall> m_calls;
    std::map<std::string, std::pair<long, std::vector<uint8_t>>> m_answers;
};

} // namespace ctltest
