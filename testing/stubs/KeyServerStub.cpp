/*
 * Answers HTTP requests on loopback from what the test has scripted. One handler takes every GET
 * and POST, keeps the request, and picks the answer from the body rules first, then from the
 * path's script, then 404. The helpers for single exports build the JSON text and store it through
 * the same two scripting calls. Scripts, rules and kept requests share one mutex, so a test may
 * change answers while the server runs.
 */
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
            bool ruled = false;
            // The first rule that fits wins, so a narrow match must be added before a wider one.
            // An empty match fits every body.
            for (const Rule& r : m_rules)
                if (r.path == req.path && req.body.find(r.match) != std::string::npos) {
                    answer = {r.status, r.body};
                    ruled = true;
                    break;
                }
            // A scripted answer is not used up; it serves each later request to the path until it
            // is replaced.
            auto it = m_script.find(req.path);
            if (!ruled && it != m_script.end()) answer = it->second;
        }
        res.status = answer.first;
        res.set_content(answer.second, "application/json");
    };
    m_server->Get(".*", serve);
    m_server->Post(".*", serve);
    // Binding apart from serving makes the port known, and a bind failure visible, before the
    // thread exists.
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
    // The check lets Stop run twice, or without a successful Start, as happens when the destructor
    // follows an explicit Stop.
    if (m_thread.joinable()) {
        m_server->stop();
        m_thread.join();
    }
}

void KeyServerStub::Script(const std::string& path, int status, const std::string& body)
{
    std::lock_guard<std::mutex> l(m_mx);
    // A second script for the same path replaces the first, whereas ScriptFor adds to its list.
    m_script[path] = {status, body};
}

void KeyServerStub::ScriptFor(const std::string& path, const std::string& match, int status, const std::string& body)
{
    std::lock_guard<std::mutex> l(m_mx);
    m_rules.push_back({path, match, status, body});
}

std::string KeyServerStub::ReplyMember(const std::string& exportName)
{
    // getParentCardInfo and verifyPIN are not in the table and give an empty name; they have
    // scripting methods of their own below.
    static const std::map<std::string, std::string> kMembers = {
        {"getDefaultScpAuth", "defaultScpAuthData"},
        {"getUpdateScpKey", "updateScpKeyData"},
        {"getDiversifyScpAuth", "diversifyScpAuthData"},
        {"getRootExternalAuthKey", "rootExternalAuthKeyData"},
        {"getRootInternalAuthKey", "rootInternalAuthKeyData"},
        {"getRootTransferKey", "rootTransferKeyData"},
        {"getSubExternalAuthKey", "subExternalAuthKeyData"},
        {"getSubInternalAuthKey", "subInternalAuthKeyData"},
        {"getSubTransferKey", "subTransferKeyData"},
        {"getEncryptFileData", "cipherText"},
        {"getDecryptFileData", "plainText"},
        {"getMacData", "macData"},
    };
    auto it = kMembers.find(exportName);
    return it == kMembers.end() ? std::string() : it->second;
}

void KeyServerStub::ScriptAnswer(const std::string& exportName, const std::string& value, const std::string& match)
{
    // For getMacData and "AB" the body is {"status":"0","payload":{"macData":"AB"}}. The value
    // goes in unescaped, so a quote or backslash in it must already be escaped.
    const std::string body = Envelope("0", "{\"" + ReplyMember(exportName) + "\":\"" + value + "\"}");
    if (match.empty())
        Script("/" + exportName, 200, body);
    else
        ScriptFor("/" + exportName, match, 200, body);
}

void KeyServerStub::ScriptParentCard(const std::string& cardName, const std::string& releaseId)
{
    Script("/getParentCardInfo", 200,
           Envelope("0", "{\"cardName\":\"" + cardName + "\",\"releaseId\":\"" + releaseId + "\"}"));
}

void KeyServerStub::ScriptPinResult(const std::string& verifyResult)
{
    Script("/verifyPIN", 200, Envelope("0", "{\"verifyResult\":\"" + verifyResult + "\"}"));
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
