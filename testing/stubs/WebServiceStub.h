// A stand-in for the web services of the generator plug-ins on 127.0.0.1
// (an ephemeral port), over HTTP or HTTPS. Every path answers with the
// answers scripted for it, in turn (the last one repeats), each after its
// delay; unscripted paths answer 404. Every request is kept with its
// method, full target, headers and body.
//
// With HTTPS the stub serves a certificate for 127.0.0.1 that it makes at
// start; a test trusts it by pointing SSL_CERT_FILE at CertFile().
#pragma once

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

namespace stubs {

class WebServiceStub {
public:
    // certName: the host name or address the certificate is made for.
    explicit WebServiceStub(bool https, const std::string& certName = "127.0.0.1");
    ~WebServiceStub();
    WebServiceStub(const WebServiceStub&) = delete;
    WebServiceStub& operator=(const WebServiceStub&) = delete;

    // Listens (on the port, 0: an ephemeral one) and serves on a thread of
    // its own; false when it cannot bind or the certificate cannot be made.
    bool Start(int port = 0);
    void Stop();
    int Port() const { return m_port; }
    // "127.0.0.1:<port>", as the plug-ins' settings name a server.
    std::string HostPort() const { return "127.0.0.1:" + std::to_string(m_port); }
    const std::string& CertFile() const { return m_certFile; }

    // Appends an answer for the path (without query).
    void Script(const std::string& path, int status, const std::string& body, int delayMs = 0);
    void ClearScript();

    struct Hit {
        std::string method, target, body;
        std::map<std::string, std::string> headers;
    };
    std::vector<Hit> Hits() const;
    std::vector<Hit> HitsOf(const std::string& path) const;

private:
    struct Answer {
        int status;
        std::string body;
        int delayMs;
    };
    bool m_https;
    std::string m_certName;
    std::string m_dir, m_certFile, m_keyFile;
    std::unique_ptr<httplib::Server> m_server;
    std::thread m_thread;
    int m_port = 0;
    mutable std::mutex m_mx;
    std::map<std::string, std::deque<Answer>> m_script;
    std::vector<Hit> m_hits;
};

// Writes a fresh key and a self-signed certificate for the name (an IPv4
// address or a host name, put in the subject alternative names) as PEM
// files; false on failure.
bool MakeSelfSignedCert(const std::string& name, const std::string& certFile, const std::string& keyFile);

// Accepts TCP connections on 127.0.0.1 (an ephemeral port) and keeps the
// bytes received on each until the peer closes.
class TcpSink {
public:
    TcpSink();
    ~TcpSink();
    TcpSink(const TcpSink&) = delete;
    TcpSink& operator=(const TcpSink&) = delete;
    bool Start(int port = 0);
    void Stop();
    int Port() const { return m_port; }
    std::vector<std::string> Received() const;
    // Waits until n connections have closed; false after the time-out.
    bool WaitFor(size_t n, int timeoutMs) const;

private:
    void Serve();
    int m_listen = -1;
    int m_wake[2] = {-1, -1};
    int m_port = 0;
    std::thread m_thread;
    mutable std::mutex m_mx;
    std::vector<std::string> m_received;
};

} // namespace stubs
