/*
 * Sends one HTTP or HTTPS request and turns the answer into local text. Request, Download and Get
 * differ only in what they hand to Send, which splits the URL, sets up a fresh httplib client,
 * adds the headers, sends, and maps the library's error to one of the result codes. The time-outs
 * are the only state kept between calls. Send clears the response first, so a failed call leaves
 * it empty.
 */
#include "CHttpClient.h"

#include "common/platform/CodePage.h"

#include <httplib.h>

#include <algorithm>
#include <cctype>
#include <cstring>

const char* const CHttpClient::kDefaultHeaders =
    "Accept: *,*/*\r\nAccept-Language: zh-cn\r\nContent-Type: application/x-www-form-urlencoded\r\n"
    "Accept-Encoding: gzip, deflate";

namespace {

// "Name: value" lines; a header already present is not added again.
void AddHeaders(const std::string& text, httplib::Headers& headers)
{
    size_t pos = 0;
    while (pos <= text.size()) {
        // Lines are cut at LF and a CR before it is dropped, so CR LF and bare LF both work. A
        // line without a colon, or with nothing before it, is skipped.
        size_t end = text.find('\n', pos);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(pos, end - pos);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        const size_t colon = line.find(':');
        if (colon != std::string::npos && colon > 0) {
            std::string name = line.substr(0, colon);
            size_t v = colon + 1;
            while (v < line.size() && line[v] == ' ') ++v;
            // Names are compared without case, so of "Accept" and "accept" the first one stays.
            const bool present = std::any_of(headers.begin(), headers.end(), [&](const auto& h) {
                return strcasecmp(h.first.c_str(), name.c_str()) == 0;
            });
            if (!present) headers.emplace(name, line.substr(v));
        }
        pos = end + 1;
    }
}

} // namespace

CHttpClient::CHttpClient(Timeouts timeouts) : m_timeouts(timeouts) {}

bool CHttpClient::SplitUrl(const std::string& url, Url& out)
{
    // The host is filled in last, so after a false return it is empty even if other members are
    // set.
    out = Url{};
    const size_t sep = url.find("://");
    if (sep == std::string::npos) return false;
    std::string scheme = url.substr(0, sep);
    std::transform(scheme.begin(), scheme.end(), scheme.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    if (scheme == "https") {
        out.https = true;
    } else if (scheme != "http") {
        return false;
    }
    const std::string rest = url.substr(sep + 3);
    // For "host:8443?x=1" the authority is "host:8443", the target "?x=1" becomes "/?x=1", and the
    // port is then cut off the host.
    const size_t slash = rest.find_first_of("/?");
    std::string authority = rest.substr(0, slash);
    out.target = slash == std::string::npos ? "/" : rest.substr(slash);
    if (out.target[0] == '?') out.target.insert(out.target.begin(), '/');
    out.port = out.https ? 443 : 80;
    const size_t colon = authority.rfind(':');
    if (colon != std::string::npos && authority.find(']') == std::string::npos) {
        const std::string port = authority.substr(colon + 1);
        // Five digits at most keep std::stoi from overflowing; 99999 passes here and is refused by
        // the range check below.
        if (port.empty() || port.size() > 5 || !std::all_of(port.begin(), port.end(), ::isdigit)) return false;
        out.port = std::stoi(port);
        authority.resize(colon);
    }
    if (authority.empty() || out.port <= 0 || out.port > 65535) return false;
    out.host = authority;
    return true;
}

int CHttpClient::Request(const std::string* header, const std::string& body, const std::string& verb,
                         const std::string& url, std::string& response)
{
    return Send(header, body, verb, url, response, nullptr);
}

int CHttpClient::Download(const std::string* header, const std::string& body, const std::string& url,
                          std::string& response, std::vector<uint8_t>& bytes)
{
    bytes.clear();
    return Send(header, body, "GET", url, response, &bytes);
}

int CHttpClient::Get(const std::string& url, std::string& response)
{
    return Send(nullptr, std::string(), "GET", url, response, nullptr);
}

int CHttpClient::Send(const std::string* header, const std::string& body, const std::string& verb,
                      const std::string& url, std::string& response, std::vector<uint8_t>* bytes)
{
    response.clear();
    Url u;
    if (!SplitUrl(url, u)) return kFailed;

    const std::string base = (u.https ? "https://" : "http://") + u.host + ":" + std::to_string(u.port);
    httplib::Client client(base);
    if (!client.is_valid()) return kFailed;
    client.set_connection_timeout(m_timeouts.connect);
    client.set_read_timeout(m_timeouts.transfer);
    client.set_write_timeout(m_timeouts.transfer);
    client.enable_server_certificate_verification(true);
    client.set_keep_alive(false);
    // A redirect is not followed: the 3xx answer counts as kOk and its own body is the response.
    client.set_follow_location(false);

    httplib::Request req;
    req.method = verb;
    req.path = u.target;
    AddHeaders(header ? *header : std::string(kDefaultHeaders), req.headers);
    req.body = body;

    httplib::Response res;
    httplib::Error error = httplib::Error::Success;
    const auto started = std::chrono::steady_clock::now();
    if (!client.send(req, res, error)) {
        if (error == httplib::Error::ConnectionTimeout) return kTimeout;
        // A Read or Write error can mean a broken connection or an expired wait, so the elapsed
        // time decides: with the default 15000 ms, an error after 200 ms is kFailed and one after
        // 15100 ms is kTimeout.
        if ((error == httplib::Error::Read || error == httplib::Error::Write) &&
            std::chrono::steady_clock::now() - started >= m_timeouts.transfer) {
            return kTimeout;
        }
        return kFailed;
    }
    // The text keeps each 1024-byte piece up to its first zero byte.
    std::string text;
    // A 1500-byte body with a zero at offset 100 gives 100 bytes from the first piece and all 476
    // from the second.
    for (size_t pos = 0; pos < res.body.size(); pos += 1024) {
        const size_t n = std::min<size_t>(1024, res.body.size() - pos);
        const void* zero = std::memchr(res.body.data() + pos, 0, n);
        text.append(res.body.data() + pos, zero ? size_t(static_cast<const char*>(zero) - res.body.data() - pos) : n);
    }
    if (bytes) bytes->assign(res.body.begin(), res.body.end());
    // Text that cannot be converted is handed over unconverted; the exchange itself still counts
    // as kOk.
    if (!cp::Utf8ToLocal(text, response)) response = text;
    return kOk;
}
