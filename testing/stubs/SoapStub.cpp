/*
 * Plays a SOAP service on loopback. Each POST is parsed into its method and parameters and
 * recorded, then held back by the set delay, and finally dropped, answered with a raw reply or
 * answered with the next text queued for its method. The queues, the delay and the recorded
 * requests share one mutex, because the handler runs on the server's threads while the test
 * scripts and reads.
 */
#include "SoapStub.h"

#include "common/TinyXmlText.h"

#include <httplib.h>

#include <chrono>
#include <cstring>

namespace {

// Cuts the namespace prefix, so "soap:Body" and "s:Body" both compare as "Body" whatever prefix
// the client chose.
const char* Local(const char* name)
{
    const char* colon = std::strrchr(name, ':');
    return colon ? colon + 1 : name;
}

// Fills method and params from the first element inside Body. A body that lacks one leaves both
// empty, and the request is still recorded.
void ParseCall(const std::string& body, SoapStub::Request& r)
{
    TiXmlDocument doc;
    ParseXmlText(doc, body, TIXML_ENCODING_UTF8);
    const TiXmlElement* env = doc.RootElement();
    // Walks the envelope's children by name because a Header may stand before the Body.
    const TiXmlElement* b = env ? env->FirstChildElement() : nullptr;
    while (b && std::strcmp(Local(b->Value()), "Body") != 0) b = b->NextSiblingElement();
    const TiXmlElement* call = b ? b->FirstChildElement() : nullptr;
    if (!call) return;
    r.method = Local(call->Value());
    for (const TiXmlElement* p = call->FirstChildElement(); p; p = p->NextSiblingElement())
        r.params.emplace_back(Local(p->Value()), p->GetText() ? p->GetText() : "");
}

// For method "Add" the text ends up in AddResult inside AddResponse. The document owns each linked
// node and frees it, hence no delete; markup characters in the text are escaped when printed.
std::string Reply(const std::string& method, const std::string& text)
{
    TiXmlDocument doc;
    doc.LinkEndChild(new TiXmlDeclaration("1.0", "utf-8", ""));
    auto* env = new TiXmlElement("soap:Envelope");
    env->SetAttribute("xmlns:soap", "http://schemas.xmlsoap.org/soap/envelope/");
    doc.LinkEndChild(env);
    auto* body = new TiXmlElement("soap:Body");
    env->LinkEndChild(body);
    auto* resp = new TiXmlElement((method + "Response").c_str());
    resp->SetAttribute("xmlns", "http://tempuri.org/");
    body->LinkEndChild(resp);
    auto* result = new TiXmlElement((method + "Result").c_str());
    result->LinkEndChild(new TiXmlText(text.c_str()));
    resp->LinkEndChild(result);
    TiXmlPrinter printer;
    // Prints without indentation or line breaks, so no white space is added to the reply.
    printer.SetStreamPrinting();
    doc.Accept(&printer);
    return printer.CStr();
}

} // namespace

SoapStub::SoapStub() : m_server(std::make_unique<httplib::Server>()) {}

SoapStub::~SoapStub() { Stop(); }

bool SoapStub::Start(uint16_t port)
{
    m_server->Post(".*", [this](const httplib::Request& req, httplib::Response& res) {
        Request r;
        r.path = req.path;
        r.soapAction = req.get_header_value("SOAPAction");
        r.body = req.body;
        ParseCall(req.body, r);
        int delay = 0;
        bool silent = false;
        {
            // The lock ends before the delay, so a slow answer blocks neither other requests nor
            // the test's own calls. The request is recorded first and can be seen while its answer
            // is pending.
            std::lock_guard<std::mutex> l(m_mx);
            m_requests.push_back(r);
            delay = m_delayMs;
            if (m_silent > 0) {
                --m_silent;
                silent = true;
            }
        }
        if (delay > 0) std::this_thread::sleep_for(std::chrono::milliseconds(delay));
        // A dropped request takes nothing from the raw or method queues; those answers wait for
        // the next one.
        if (silent) {
            // A provider that gives nothing makes the server drop the connection.
            res.set_content_provider(
                64, "text/xml", [](size_t, size_t, httplib::DataSink&) { return false; });
            return;
        }
        std::lock_guard<std::mutex> l(m_mx);
        // Raw replies go out first, whatever method was called, and each is used once.
        if (!m_raw.empty()) {
            res.status = m_raw.front().first;
            res.set_content(m_raw.front().second, "text/xml; charset=utf-8");
            m_raw.pop_front();
            return;
        }
        std::string text = "[1]no answer scripted";
        // Answers leave in the order they were queued, one per call; after the last one the method
        // gets the default text again.
        auto& queue = m_script[r.method];
        if (!queue.empty()) {
            text = queue.front();
            queue.pop_front();
        }
        res.set_content(Reply(r.method, text), "text/xml; charset=utf-8");
    });
    if (port) {
        if (!m_server->bind_to_port("127.0.0.1", port)) return false;
        m_port = port;
    } else {
        const int p = m_server->bind_to_any_port("127.0.0.1");
        if (p <= 0) return false;
        m_port = uint16_t(p);
    }
    m_thread = std::thread([this] { m_server->listen_after_bind(); });
    // Waits about five seconds at most for the serving loop, since a stop issued before it runs
    // could be lost.
    for (int i = 0; i < 5000 && !m_server->is_running(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return true;
}

void SoapStub::Stop()
{
    if (m_thread.joinable()) {
        m_server->stop();
        m_thread.join();
    }
}

std::string SoapStub::Url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(m_port) + path; }

void SoapStub::Answer(const std::string& method, const std::string& resultText)
{
    std::lock_guard<std::mutex> l(m_mx);
    m_script[method].push_back(resultText);
}

void SoapStub::AnswerRaw(int status, const std::string& body)
{
    std::lock_guard<std::mutex> l(m_mx);
    m_raw.emplace_back(status, body);
}

void SoapStub::SetDelay(int milliseconds)
{
    std::lock_guard<std::mutex> l(m_mx);
    m_delayMs = milliseconds;
}

void SoapStub::AnswerNothing()
{
    std::lock_guard<std::mutex> l(m_mx);
    // Calls add up: two of them drop the next two requests.
    ++m_silent;
}

std::vector<SoapStub::Request> SoapStub::Requests() const
{
    std::lock_guard<std::mutex> l(m_mx);
    return m_requests;
}
