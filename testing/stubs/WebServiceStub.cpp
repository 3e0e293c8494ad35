/*
 * Answers HTTP or HTTPS requests from a script and collects raw TCP uploads, both on loopback.
 * Start builds the server, binds it and runs its listen loop on a thread; the handler there
 * records the request and picks the answer under m_mx, which Script, ClearScript and Hits also
 * take, so a test can script and inspect while the server runs. With HTTPS, a fresh key and
 * certificate go into a temporary folder that lasts until the destructor. The TCP sink serves one
 * connection at a time, and Stop wakes its thread through a pipe.
 */
#include "WebServiceStub.h"

#include <httplib.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509v3.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

namespace stubs {

bool MakeSelfSignedCert(const std::string& name, const std::string& certFile, const std::string& keyFile)
{
    EVP_PKEY* key = EVP_EC_gen("P-256");
    X509* cert = X509_new();
    bool ok = key && cert;
    if (ok) {
        // The mask keeps 31 bits, so the serial is non-negative and fits a long on every platform.
        ASN1_INTEGER_set(X509_get_serialNumber(cert), long(std::chrono::steady_clock::now().time_since_epoch().count() & 0x7fffffff));
        // The version field counts from zero: 2 means X.509 v3, which the extensions below need.
        X509_set_version(cert, 2);
        // Starting an hour back tolerates small clock differences; the certificate expires 24
        // hours after it is made.
        X509_gmtime_adj(X509_getm_notBefore(cert), -3600);
        X509_gmtime_adj(X509_getm_notAfter(cert), 24 * 3600);
        X509_set_pubkey(cert, key);
        X509_NAME* subject = X509_get_subject_name(cert);
        X509_NAME_add_entry_by_txt(subject, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(name.c_str()), -1, -1, 0);
        X509_set_issuer_name(cert, subject);
        in_addr addr{};
        const std::string san = (inet_pton(AF_INET, name.c_str(), &addr) == 1 ? "IP:" : "DNS:") + name;
        X509V3_CTX ctx;
        X509V3_set_ctx_nodb(&ctx);
        X509V3_set_ctx(&ctx, cert, cert, nullptr, nullptr, 0);
        for (auto [nid, value] : {std::pair{NID_subject_alt_name, san.c_str()},
                                  std::pair{NID_basic_constraints, "critical,CA:TRUE"}}) {
            X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
            // X509_add_ext stores a copy, so the extension is freed here in either case; after a
            // first failure nothing more is added.
            ok = ok && ext && X509_add_ext(cert, ext, -1) == 1;
            X509_EXTENSION_free(ext);
        }
        // Signing comes last because the signature covers all fields and extensions set above. It
        // returns the signature's size, hence the test for more than 0.
        ok = ok && X509_sign(cert, key, EVP_sha256()) > 0;
    }
    if (ok) {
        FILE* c = std::fopen(certFile.c_str(), "wb");
        FILE* k = std::fopen(keyFile.c_str(), "wb");
        ok = c && k && PEM_write_X509(c, cert) == 1 &&
             PEM_write_PrivateKey(k, key, nullptr, nullptr, 0, nullptr, nullptr) == 1;
        if (c) std::fclose(c);
        if (k) std::fclose(k);
    }
    X509_free(cert);
    EVP_PKEY_free(key);
    return ok;
}

WebServiceStub::WebServiceStub(bool https, const std::string& certName) : m_https(https), m_certName(certName) {}

WebServiceStub::~WebServiceStub()
{
    Stop();
    if (!m_dir.empty()) {
        // The error_code overload keeps a failed removal from throwing out of the destructor.
        std::error_code ec;
        std::filesystem::remove_all(m_dir, ec);
    }
}

bool WebServiceStub::Start(int port)
{
    if (m_https) {
        const char* tmp = std::getenv("TMPDIR");
        std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/webstub-XXXXXX";
        // mkdtemp writes the final name over the X's, so it needs a writable, zero-terminated
        // buffer.
        std::vector<char> buf(pattern.begin(), pattern.end());
        buf.push_back('\0');
        if (!::mkdtemp(buf.data())) return false;
        m_dir = buf.data();
        m_certFile = m_dir + "/cert.pem";
        m_keyFile = m_dir + "/key.pem";
        if (!MakeSelfSignedCert(m_certName, m_certFile, m_keyFile)) return false;
        m_server = std::make_unique<httplib::SSLServer>(m_certFile.c_str(), m_keyFile.c_str());
    } else {
        m_server = std::make_unique<httplib::Server>();
    }
    if (!m_server->is_valid()) return false;
    auto serve = [this](const httplib::Request& req, httplib::Response& res) {
        Answer answer{404, std::string(), 0};
        {
            std::lock_guard<std::mutex> l(m_mx);
            Hit hit{req.method, req.target, req.body, {}};
            // A map holds one value per name, so of a repeated header the last one read stays.
            // Lookups in it are case-sensitive.
            for (const auto& [k, v] : req.headers) hit.headers[k] = v;
            m_hits.push_back(std::move(hit));
            // The script is keyed by the path without the query, while the hit keeps the full
            // target.
            auto it = m_script.find(req.path);
            if (it != m_script.end() && !it->second.empty()) {
                answer = it->second.front();
                // The last answer is never removed: with 500 and then 200 scripted, the replies
                // are 500, 200, 200 and so on.
                if (it->second.size() > 1) it->second.pop_front();
            }
        }
        // Sleeping outside the lock lets other requests, Script and Hits go on during a slow
        // answer.
        if (answer.delayMs > 0) std::this_thread::sleep_for(std::chrono::milliseconds(answer.delayMs));
        res.status = answer.status;
        res.set_content(answer.body, "text/plain");
    };
    m_server->Get(".*", serve);
    m_server->Post(".*", serve);
    if (port > 0) {
        if (!m_server->bind_to_port("127.0.0.1", port)) return false;
        m_port = port;
    } else {
        m_port = m_server->bind_to_any_port("127.0.0.1");
        if (m_port <= 0) return false;
    }
    // The port is already bound here. The wait below holds Start back until the loop runs, so that
    // a Stop right afterwards finds a running server to stop.
    m_thread = std::thread([this] { m_server->listen_after_bind(); });
    while (!m_server->is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return true;
}

void WebServiceStub::Stop()
{
    // A joined thread is no longer joinable, so the destructor may call this again after an
    // explicit Stop.
    if (m_thread.joinable()) {
        m_server->stop();
        m_thread.join();
    }
}

void WebServiceStub::Script(const std::string& path, int status, const std::string& body, int delayMs)
{
    std::lock_guard<std::mutex> l(m_mx);
    m_script[path].push_back({status, body, delayMs});
}

void WebServiceStub::ClearScript()
{
    std::lock_guard<std::mutex> l(m_mx);
    m_script.clear();
}

std::vector<WebServiceStub::Hit> WebServiceStub::Hits() const
{
    std::lock_guard<std::mutex> l(m_mx);
    return m_hits;
}

std::vector<WebServiceStub::Hit> WebServiceStub::HitsOf(const std::string& path) const
{
    std::vector<Hit> out;
    for (const Hit& h : Hits()) {
        // Without a '?', find gives npos and substr keeps the whole target; "/mac?id=1" is cut to
        // "/mac".
        if (h.target.substr(0, h.target.find('?')) == path) out.push_back(h);
    }
    return out;
}

TcpSink::TcpSink() = default;

TcpSink::~TcpSink() { Stop(); }

bool TcpSink::Start(int port)
{
    m_listen = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (m_listen < 0 || ::pipe(m_wake) != 0) return false;
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(uint16_t(port));
    const int on = 1;
    ::setsockopt(m_listen, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    socklen_t len = sizeof a;
    if (::bind(m_listen, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(m_listen, 16) != 0 ||
        ::getsockname(m_listen, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
        return false;
    }
    m_port = ntohs(a.sin_port);
    m_thread = std::thread([this] { Serve(); });
    return true;
}

void TcpSink::Serve()
{
    for (;;) {
        pollfd fds[2] = {{m_listen, POLLIN, 0}, {m_wake[0], POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0) continue;
        // The wake byte is never read, so the pipe stays readable: it first breaks the receive
        // loop below, if that is running, and then ends the thread here.
        if (fds[1].revents) return;
        const int fd = ::accept(m_listen, nullptr, nullptr);
        if (fd < 0) continue;
        std::string data;
        char buf[4096];
        for (;;) {
            pollfd p[2] = {{fd, POLLIN, 0}, {m_wake[0], POLLIN, 0}};
            // Five seconds without data also end the connection; what came before is kept.
            if (::poll(p, 2, 5000) <= 0 || p[1].revents) break;
            const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
            if (n <= 0) break;
            data.append(buf, size_t(n));
        }
        ::close(fd);
        std::lock_guard<std::mutex> l(m_mx);
        // A connection that sent nothing adds an empty string, so WaitFor counts it too.
        m_received.push_back(std::move(data));
    }
}

void TcpSink::Stop()
{
    if (m_thread.joinable()) {
        const char c = 0;
        (void)!::write(m_wake[1], &c, 1);
        m_thread.join();
    }
    // The descriptors are closed only after the join, as the thread polls them. Setting them to -1
    // makes a repeated Stop harmless, and this also cleans up after a Start that failed halfway.
    for (int* fd : {&m_listen, &m_wake[0], &m_wake[1]}) {
        if (*fd >= 0) ::close(*fd);
        *fd = -1;
    }
}

std::vector<std::string> TcpSink::Received() const
{
    std::lock_guard<std::mutex> l(m_mx);
    return m_received;
}

bool TcpSink::WaitFor(size_t n, int timeoutMs) const
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (std::chrono::steady_clock::now() < end) {
        if (Received().size() >= n) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // One last look after the deadline; with a time-out of 0 it is the only one.
    return Received().size() >= n;
}

} // namespace stubs
