// A stand-in for the key-issue server on 127.0.0.1 (an ephemeral port):
// every path answers with the status and body scripted for it (404 with an
// empty body otherwise), and every request is kept with its method, path,
// content type and body.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace httplib {
class Server;
}

namespace stubs {

class KeyServerStub {
public:
    KeyServerStub();
    ~KeyServerStub();
    KeyServerStub(const KeyServerStub&) = delete;
    KeyServerStub& operator=(const KeyServerStub&) = delete;

    // Listens and serves on a thread of its own; false when it cannot bind.
    bool Start();
    void Stop();
    int Port() const { return m_port; }

    void Script(const std::string& path, int status, const std::string& body);
    // The envelope {"status":..., "payload":...} with the payload's JSON
    // text as given (empty: no payload member).
    static std::string Envelope(const std::string& status, const std::string& payloadJson);

    struct Hit {
        std::string method, path, contentType, body;
    };
    std::vector<Hit> Hits() const;

private:
    std::unique_ptr<httplib::Server> m_server;
    std::thread m_thread;
    int m_port = 0;
    mutable std::mutex m_mx;
    std::map<std::string, std::pair<int, std::string>> m_script;
    std::vector<Hit> m_hits;
};

} // namespace stubs
