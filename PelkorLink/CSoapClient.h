// Our SOAP 1.1 client for the customer's MES web service: one remote call
// is one HTTP POST of an envelope (prefix "soap") whose body holds the
// method's element in the service's namespace with one child element per
// parameter, in order; the reply's result element (the first element of the
// method's response element) gives the reply text. Every text is escaped
// by the XML writer; the reply is read by the XML reader, never by hand.
#pragma once

#include <string>
#include <utility>
#include <vector>

class CSoapClient {
public:
    using Params = std::vector<std::pair<std::string, std::string>>;

    // What went wrong in a call: the endpoint is not a http:// address or
    // cannot be reached, or the request could not be sent and answered.
    enum class Failure { None, Connect, Send };

    // The envelope of one call.
    static std::string Envelope(const std::string& nameSpace, const std::string& method, const Params& params);
    // The text of the result element of a reply envelope; false when the
    // reply has none (not XML, a SOAP fault, an empty body).
    static bool ResultText(const std::string& xml, std::string& text);

    // Posts the call with SOAPAction = namespace + method and gives the
    // result text in reply (empty on any failure).
    static Failure Call(const std::string& url, const std::string& nameSpace, const std::string& method,
                        const Params& params, std::string& reply);
};
