// The key-issue server's answer bodies: the envelope and the reply members
// an export looks for.
#include "KeyIssueCall.h"

#include <cjson/cJSON.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > (1u << 20)) return 0;
    const std::string body(reinterpret_cast<const char*>(data), size);
    cJSON* payload = nullptr;
    const int rc = keyissue::ParseEnvelope(body, 200, &payload);
    // A refused envelope must leave payload null, because the cJSON_Delete below runs just for a
    // result of 0.
    if (rc != 0 && payload) std::abort();
    if (rc == 0) {
        std::vector<std::string> values;
        // When the extraction succeeds, each value must be shorter than kOutSize; one exactly that
        // long already aborts.
        if (keyissue::ExtractMembers(payload, {"macData", "releaseId"}, values) == 0)
            for (const auto& v : values)
                if (v.size() >= keyissue::kOutSize) std::abort();
        cJSON_Delete(payload);
    }
    return 0;
}
