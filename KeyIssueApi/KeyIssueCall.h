// One call of the key-issue client: a JSON body of string members in
// ascending byte order of their names, one HTTP request to the key-issue
// server, and the answer's envelope ("status", "payload") with the wanted
// reply members. Nothing is kept between calls.
#pragma once

#include <string>
#include <utility>
#include <vector>

struct cJSON;

namespace keyissue {

// Result codes of the exports.
constexpr int kOk = 0;
constexpr int kNoAnswer = -1;
constexpr int kBadAnswer = -2;
constexpr int kMemberMissing = -4;
constexpr int kRefused = -5;        // "status" "1"
constexpr int kRefusedOther = -18;  // "status" "2"

// Longest reply member an export copies out, its terminating zero included.
constexpr size_t kOutSize = 40960;

struct ServerAddress {
    std::string host = "127.0.0.1";
    int port = 9090;
    bool tls = false;     // the address was given as "https://host"
};

using Members = std::vector<std::pair<std::string, std::string>>;

// The body: an unformatted JSON object of string members sorted by name.
std::string BuildRequestBody(const Members& members);
// POST / GET on the server with a 60-second connection timeout: the HTTP
// status (-1 when no answer came) and the body.
int HttpPostJson(const ServerAddress& server, const std::string& path, const std::string& body, std::string& answer);
int HttpGet(const ServerAddress& server, const std::string& path, std::string& answer);
// The envelope of an answer: 0 with the payload (a document of its own the
// caller deletes), or -2, -5, -18.
int ParseEnvelope(const std::string& body, int httpStatus, cJSON** payload);
// Each named member's text (names looked up without regard to letter
// case): 0, -4 at the first missing or non-text member, -2 for a text that
// would not fit an output of kOutSize bytes.
int ExtractMembers(const cJSON* payload, const std::vector<std::string>& names, std::vector<std::string>& values);
// Body, request, envelope and members in one: 0 or the first failure.
int CallKeyServer(const ServerAddress& server, const Members& members, const std::string& path,
                  const std::vector<std::string>& names, std::vector<std::string>& values);
// The answer to "/getParentCardInfo" (GET) the same way.
int CallKeyServerGet(const ServerAddress& server, const std::string& path, const std::vector<std::string>& names,
                     std::vector<std::string>& values);

} // namespace keyissue
