/*
 * Turns a list of named strings into one HTTP exchange with the key server and the reply into
 * plain strings. CallKeyServer and CallKeyServerGet differ only in how they send; both hand the
 * HTTP status and the body to Finish, which opens the envelope, extracts the wanted members and
 * frees the payload. A failure at any stage ends the call with its own result code. A new client
 * is made for each request, so calls share no connection or other state.
 */
#include "KeyIssueCall.h"

#include <httplib.h>

#include <cjson/cJSON.h>

#include <algorithm>
#include <memory>

namespace keyissue {

namespace {
constexpr time_t kConnectTimeoutSec = 60;

// Lets unique_ptr free a cJSON tree on each return path, early ones included.
struct JsonDeleter {
    void operator()(cJSON* p) const { cJSON_Delete(p); }
};
using JsonPtr = std::unique_ptr<cJSON, JsonDeleter>;

std::unique_ptr<httplib::Client> MakeClient(const ServerAddress& server)
{
    const std::string url = std::string(server.tls ? "https://" : "http://") + server.host + ":" +
                            std::to_string(server.port);
    auto client = std::make_unique<httplib::Client>(url);
    client->set_connection_timeout(kConnectTimeoutSec, 0);
    return client;
}

int Answer(const httplib::Result& result, std::string& answer)
{
    // A false result means that no HTTP response arrived. The -1 cannot be mistaken for an HTTP
    // status, and Finish turns it into kNoAnswer.
    if (!result) return -1;
    answer = result->body;
    return result->status;
}
} // namespace

std::string BuildRequestBody(const Members& members)
{
    Members sorted = members;
    // std::string compares bytes as unsigned values, so upper case sorts before lower case: "PIN"
    // (0x50) comes before "chipId" (0x63). The stable sort keeps members of equal name in the
    // order given.
    std::stable_sort(sorted.begin(), sorted.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    JsonPtr root(cJSON_CreateObject());
    if (!root) return std::string();
    for (const auto& [name, value] : sorted) cJSON_AddItemToObject(root.get(), name.c_str(), cJSON_CreateString(value.c_str()));
    char* text = cJSON_PrintUnformatted(root.get());
    if (!text) return std::string();
    std::string body(text);
    cJSON_free(text);
    return body;
}

int HttpPostJson(const ServerAddress& server, const std::string& path, const std::string& body, std::string& answer)
{
    auto client = MakeClient(server);
    return Answer(client->Post(path.c_str(), body, "application/json"), answer);
}

int HttpGet(const ServerAddress& server, const std::string& path, std::string& answer)
{
    auto client = MakeClient(server);
    return Answer(client->Get(path.c_str()), answer);
}

int ParseEnvelope(const std::string& body, int httpStatus, cJSON** payload)
{
    *payload = nullptr;
    if (httpStatus != 200) return kBadAnswer;
    JsonPtr root(cJSON_ParseWithLength(body.data(), body.size()));
    if (!root) return kBadAnswer;
    // cJSON_GetStringValue gives null for a missing item and for one that is not a string, so a
    // numeric status 0 is a bad answer, not a success.
    const char* status = cJSON_GetStringValue(cJSON_GetObjectItem(root.get(), "status"));
    if (!status) return kBadAnswer;
    const std::string code(status);
    if (code == "1") return kRefused;
    if (code == "2") return kRefusedOther;
    if (code != "0") return kBadAnswer;
    const cJSON* member = cJSON_GetObjectItem(root.get(), "payload");
    if (!member) return kBadAnswer;
    // The payload becomes a document of its own.
    char* text = cJSON_PrintUnformatted(member);
    if (!text) return kBadAnswer;
    // root is freed on return and its payload with it, so the text is parsed again into a tree
    // that the caller can own.
    cJSON* doc = cJSON_Parse(text);
    cJSON_free(text);
    if (!doc) return kBadAnswer;
    *payload = doc;
    return kOk;
}

int ExtractMembers(const cJSON* payload, const std::vector<std::string>& names, std::vector<std::string>& values)
{
    values.clear();
    for (const std::string& name : names) {
        // The order of values follows names, which lets callers pick their results by position.
        const char* text = cJSON_GetStringValue(cJSON_GetObjectItem(payload, name.c_str()));
        if (!text) return kMemberMissing;
        std::string value(text);
        // The caller's output holds the text with its terminating zero.
        if (value.size() >= kOutSize) return kBadAnswer;
        values.push_back(std::move(value));
    }
    return kOk;
}

namespace {
int Finish(int httpStatus, const std::string& answer, const std::vector<std::string>& names,
           std::vector<std::string>& values)
{
    // Must come before ParseEnvelope, which would report the -1 as kBadAnswer.
    if (httpStatus == -1) return kNoAnswer;
    cJSON* payload = nullptr;
    int rc = ParseEnvelope(answer, httpStatus, &payload);
    if (rc != kOk) return rc;
    rc = ExtractMembers(payload, names, values);
    // The values are copies, so the payload can go whether or not the extraction succeeded.
    cJSON_Delete(payload);
    return rc;
}
} // namespace

int CallKeyServer(const ServerAddress& server, const Members& members, const std::string& path,
                  const std::vector<std::string>& names, std::vector<std::string>& values)
{
    std::string answer;
    const int status = HttpPostJson(server, path, BuildRequestBody(members), answer);
    return Finish(status, answer, names, values);
}

int CallKeyServerGet(const ServerAddress& server, const std::string& path, const std::vector<std::string>& names,
                     std::vector<std::string>& values)
{
    std::string answer;
    const int status = HttpGet(server, path, answer);
    return Finish(status, answer, names, values);
}

} // namespace keyissue
