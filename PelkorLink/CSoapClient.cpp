/*
 * Builds a SOAP envelope, posts it over HTTP and takes the result text out of the answer. Call
 * drives the other two: it splits the address, sends what Envelope builds and hands the body to
 * ResultText. No state is kept between calls, and each call makes its own client. A reply without
 * a result still counts as Failure::None, so callers have to look at the reply text as well.
 */
#include "CSoapClient.h"

#include <httplib.h>
#include "common/TinyXmlText.h"

#include <cstring>
#include <memory>

namespace {

// The local part of an element name ("soap:Body" -> "Body").
const char* Local(const char* name)
{
    const char* colon = std::strrchr(name, ':');
    return colon ? colon + 1 : name;
}

// Compares names without their prefix, as a service may choose its own; a null parent gives null.
const TiXmlElement* Child(const TiXmlElement* parent, const char* local)
{
    for (const TiXmlElement* e = parent ? parent->FirstChildElement() : nullptr; e; e = e->NextSiblingElement())
        if (std::strcmp(Local(e->Value()), local) == 0) return e;
    return nullptr;
}

// Every text below the element, in document order (a result may come
// split into several text and CDATA nodes).
void CollectText(const TiXmlNode* node, std::string& out, int depth = 0)
{
    // Limits the recursion on a deeply nested reply; text below that depth is left out.
    if (depth > 64) return;
    for (const TiXmlNode* n = node->FirstChild(); n; n = n->NextSibling()) {
        if (n->ToText()) out += n->Value();
        else if (n->ToElement()) CollectText(n, out, depth + 1);
    }
}

} // namespace

std::string CSoapClient::Envelope(const std::string& nameSpace, const std::string& method, const Params& params)
{
    TiXmlDocument doc;
    // LinkEndChild hands each node to its parent, so the document frees the whole tree and nothing
    // is deleted here.
    doc.LinkEndChild(new TiXmlDeclaration("1.0", "utf-8", ""));
    auto* env = new TiXmlElement("soap:Envelope");
    env->SetAttribute("xmlns:soap", "http://schemas.xmlsoap.org/soap/envelope/");
    doc.LinkEndChild(env);
    auto* body = new TiXmlElement("soap:Body");
    env->LinkEndChild(body);
    auto* call = new TiXmlElement(method.c_str());
    call->SetAttribute("xmlns", nameSpace.c_str());
    body->LinkEndChild(call);
    for (const auto& [name, value] : params) {
        auto* p = new TiXmlElement(name.c_str());
        p->LinkEndChild(new TiXmlText(value.c_str()));
        call->LinkEndChild(p);
    }
    TiXmlPrinter printer;
    // Stream printing adds no indentation or line breaks.
    printer.SetStreamPrinting();
    doc.Accept(&printer);
    return printer.CStr();
}

bool CSoapClient::ResultText(const std::string& xml, std::string& text)
{
    text.clear();
    TiXmlDocument doc;
    if (!ParseXmlText(doc, xml, TIXML_ENCODING_UTF8)) return false;
    const TiXmlElement* env = doc.RootElement();
    if (!env || std::strcmp(Local(env->Value()), "Envelope") != 0) return false;
    const TiXmlElement* body = Child(env, "Body");
    // The response element is taken by position, not by name; only "Fault" is turned away.
    const TiXmlElement* response = body ? body->FirstChildElement() : nullptr;
    if (!response || std::strcmp(Local(response->Value()), "Fault") == 0) return false;
    const TiXmlElement* result = response->FirstChildElement();
    if (!result) return false;
    CollectText(result, text);
    return true;
}

CSoapClient::Failure CSoapClient::Call(const std::string& url, const std::string& nameSpace, const std::string& method,
                                       const Params& params, std::string& reply)
{
    reply.clear();
    // http://host[:port][/path]
    const std::string scheme = "http://";
    if (url.compare(0, scheme.size(), scheme) != 0) return Failure::Connect;
    const size_t slash = url.find('/', scheme.size());
    const std::string host = url.substr(0, slash);
    const std::string path = slash == std::string::npos ? "/" : url.substr(slash);
    if (host.size() <= scheme.size()) return Failure::Connect;

    httplib::Client client(host);
    client.set_connection_timeout(5);
    client.set_read_timeout(30);
    client.set_write_timeout(10);
    const httplib::Headers headers = {{"SOAPAction", "\"" + nameSpace + method + "\""}};
    auto res = client.Post(path, headers, Envelope(nameSpace, method, params), "text/xml; charset=utf-8");
    // Only a failed connection counts as Connect; other errors, such as a read timeout, are
    // reported as Send.
    if (!res) return res.error() == httplib::Error::Connection ? Failure::Connect : Failure::Send;
    // A fault comes with status 500 and has no result: the reply stays empty.
    ResultText(res->body, reply);
    return Failure::None;
}
