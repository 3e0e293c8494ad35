// A stand-in for the key-issue server on 127.0.0.1 (an ephemeral port):
// every path answers with the status and body scripted for it (404 with an
// empty body otherwise), a request whose body holds a scripted text with the
// answer scripted for that text, and every request is kept with its method,
// path, content type and body. The fourteen key-issue paths can be scripted
// by export name with the reply member each one answers.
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
    // Answers requests to path whose body contains match (rules are tried
    // in the order given, before the path's own script).
    void ScriptFor(const std::string& path, const std::string& match, int status, const std::string& body);

    // The reply member of a key-issue export ("getMacData" -> "macData"),
    // empty for a name that is none of the fourteen.
    static std::string ReplyMember(const std::string& exportName);
    // The export's path answers status "0" with its reply member set to
    // value (an empty value: the export's "empty" code, -7 for
    // getDefaultScpAuth); with match, only requests whose body holds it.
    void ScriptAnswer(const std::string& exportName, const std::string& value, const std::string& match = {});
    // getParentCardInfo (card name as UTF-8) and verifyPIN ("0" accepted).
    void ScriptParentCard(const std::string& cardName, const std::string& releaseId);
    void ScriptPinResult(const std::string& verifyResult);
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
    struct Rule {
        std::string path, match;
        int status;
        std::string body;
    };
    std::vector<Rule> m_rules;
    std::vector<Hit> m_hits;
};

} // namespace stubs
