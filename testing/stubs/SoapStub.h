// A SOAP 1.1 web service on 127.0.0.1 for tests and the demo, standing in
// for the customer's MES service: each call is answered from a script (per
// method, a queue of result texts; when it is empty, "[1]no answer
// scripted"), wrapped as <Method>Response/<Method>Result in the envelope;
// or with a raw HTTP status and body; replies can be made slow, and a call
// can be left without a reply (the connection is closed after the status
// line and headers, before any body). Every request is recorded with its
// SOAPAction, its method and its parameters as the XML reader finds them.
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace httplib {
class Server;
}

class SoapStub {
public:
    struct Request {
        std::string path, soapAction, body, method;
        std::vector<std::pair<std::string, std::string>> params;
    };

    SoapStub();
    ~SoapStub();
    SoapStub(const SoapStub&) = delete;
    SoapStub& operator=(const SoapStub&) = delete;

    // Listens on 127.0.0.1 at a port the system chooses (or the one given).
    bool Start(uint16_t port = 0);
    void Stop();
    uint16_t Port() const { return m_port; }
    std::string Url(const std::string& path = "/Service.asmx") const;

    void Answer(const std::string& method, const std::string& resultText);
    // The next call of any method gets this status and body as they are.
    void AnswerRaw(int status, const std::string& body);
    // Every reply waits this long before it is sent (0: none).
    void SetDelay(int milliseconds);
    // The next call gets no reply: its connection closes before the body.
    void AnswerNothing();
    std::vector<Request> Requests() const;

private:
    std::unique_ptr<httplib::Server> m_server;
    std::thread m_thread;
    uint16_t m_port = 0;
    mutable std::mutex m_mx;
    std::map<std::string, std::deque<std::string>> m_script;
    std::deque<std::pair<int, std::string>> m_raw;
    int m_delayMs = 0;
    int m_silent = 0;
    std::vector<Request> m_requests;
};
