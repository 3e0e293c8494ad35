#include "KeyServerStub.h"

#include <httplib.h>

#include <chrono>

namespace stubs {

KeyServerStub::KeyServerStub() : m_server(std::make_unique<httplib::Server>()) {}

KeyServerStub::~KeyServerStub() { Stop(); }

bool KeyServerStub::Start()
{
    auto serve = [this](const httplib::Request& req, httplib::Response& res) {
        std::pair<int, std::string> answer{404, std::string()};
        {
            std::lock_guard<std::mutex> l(m_mx);
            m_hits.push_back({req.method, req.path, req.get_header_value("Content-Type"), req.body});
            auto it = m_script.find(req.path);
            if (it != m_script.end()) answer = it->second;
        }
        res.status = answer.first;
        res.set_content(answer.second, "application/json");
    };
    m_server->Get(".*", serve);
    m_server->Post(".*", serve);
    m_port = m_server->bind_to_any_port("127.0.0.1");
    if (m_port <= 0) return false;
    m_thread = std::thread([this] { m_server->listen_after_bind(); });
    // A stop before the serving loop runs would be lost (and the join would
    // wait forever): wait until it runs.
    while (!m_server->is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return true;
}

void KeyServerStub::Stop()
{
    if (m_thread.joinable()) {
        m_server->stop();
        m_thread.join();
    }
}

void KeyServerStub::Script(const std::string& path, int status, const std::string& body)
{
    std::lock_guard<std::mutex> l(m_mx);
    m_script[path] = {status, body};
}

std::string KeyServerStub::Envelope(const std::string& status, const std::string& payloadJson)
{
    std::string text = "{\"status\":\"" + status + "\"";
    if (!payloadJson.empty()) text += ",\"payload\":" + payloadJson;
    return text + "}";
}

std::vector<KeyServerStub::Hit> KeyServerStub::Hits() const
{
    std::lock_guard<std::mutex> l(m_mx);
    return m_hits;
}

} // namespace stubs
