// The answers of the web-key services, read with cJSON. Every reader takes
// the whole text and is false for anything it cannot use.
#pragma once

#include <cstdint>
#include <string>

// What GetBurnData names for one key of the batch.
struct BurnData {
    std::string keyType, hashCode, keyName, tagName;
    bool isFirstMac = false;
    int32_t snCodeNo = 0;
};

// {"Success":true,"Result":"<token>"}: the token ("Success" false fails,
// its "Error" text is not used).
bool ParseTokenAnswer(const std::string& text, std::string& token);
// {"Success":...,"Result":[{KeyType, HashCode, KeyName, IsFirstMac,
// TagName, SnCodeNo}, ...]}: the first element, each member required.
bool ParseBurnDataAnswer(const std::string& text, BurnData& out);
// True when the bytes as a whole are one JSON value.
bool IsJsonText(const std::string& bytes);
// A JSON key answer: an object whose "Success" is not false and which has "Result".
bool IsKeyAnswer(const std::string& text);
// The body of the completion report, in cJSON's formatted layout.
std::string CompletionBody(const std::string& batchNo, const BurnData& burn);
// Percent-encoding of a query value (RFC 3986 unreserved characters stay).
std::string UrlEncode(const std::string& value);
