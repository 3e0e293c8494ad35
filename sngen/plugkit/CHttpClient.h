// The generator plug-ins' HTTP and HTTPS client: one object per exchange,
// no connection kept between requests. HTTPS verifies the server's chain and
// host name against the system's trust (OpenSSL's default paths, which
// SSL_CERT_FILE and SSL_CERT_DIR can replace).
//
// Results: 0 the whole response was read (whatever the HTTP status), 1
// failure (not an HTTP or HTTPS URL, connection, certificate, send or read
// failure), 2 time-out.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

struct HttpTimeouts {
    std::chrono::milliseconds connect{5000};
    std::chrono::milliseconds transfer{15000};
};

class CHttpClient {
public:
    enum { kOk = 0, kFailed = 1, kTimeout = 2 };
    using Timeouts = HttpTimeouts;

    struct Url {
        bool https = false;
        std::string host;
        int port = 0;
        std::string target;   // path and query, at least "/"
    };
    // False for any scheme but http and https, or a URL without a host.
    static bool SplitUrl(const std::string& url, Url& out);

    // The header set used when the caller gives none, one "Name: value" per line.
    static const char* const kDefaultHeaders;

    explicit CHttpClient(Timeouts timeouts = Timeouts());
    virtual ~CHttpClient() = default;

    // header: "Name: value" lines separated by CR LF, or null for the
    // default set. The response text is the body up to the first zero byte
    // of each 1024-byte piece, converted from UTF-8 to the local code page.
    int Request(const std::string* header, const std::string& body, const std::string& verb,
                const std::string& url, std::string& response);
    // GET keeping the exact body bytes as well.
    int Download(const std::string* header, const std::string& body, const std::string& url,
                 std::string& response, std::vector<uint8_t>& bytes);
    // GET with the default headers and no body.
    int Get(const std::string& url, std::string& response);

private:
    int Send(const std::string* header, const std::string& body, const std::string& verb, const std::string& url,
             std::string& response, std::vector<uint8_t>* bytes);
    Timeouts m_timeouts;
};
