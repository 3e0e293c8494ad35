/*
 * Reads the JSON answers of the key services and builds the texts sent back to them. The readers
 * share Parse, which accepts a text only as one whole JSON value and owns the tree through a smart
 * pointer, so early returns free it. A failed parse gives a null tree, which the cJSON type checks
 * treat as a wrong type, so it needs no test of its own.
 */
#include "WebAnswers.h"

#include <cjson/cJSON.h>

#include <memory>

namespace {

using Json = std::unique_ptr<cJSON, decltype(&cJSON_Delete)>;

Json Parse(const std::string& text)
{
    const char* end = nullptr;
    // Parsing by length needs no terminating zero. cJSON stops after the first value and reports
    // where, so the check below can refuse "{} x" yet accept trailing blanks and zero bytes.
    Json json(cJSON_ParseWithLengthOpts(text.data(), text.size(), &end, false), cJSON_Delete);
    if (!json) return json;
    // Only blanks may follow the value.
    const char* stop = text.data() + text.size();
    while (end && end < stop && (*end == ' ' || *end == '\t' || *end == '\r' || *end == '\n' || *end == '\0')) ++end;
    if (end != stop) json.reset();
    return json;
}

bool NotFalse(const cJSON* obj)
{
    const cJSON* success = cJSON_GetObjectItemCaseSensitive(obj, "Success");
    // A missing "Success" passes too, because cJSON_IsFalse answers no for null.
    return !cJSON_IsFalse(success);
}

bool Text(const cJSON* obj, const char* name, std::string& out)
{
    const cJSON* item = cJSON_GetObjectItemCaseSensitive(obj, name);
    if (!cJSON_IsString(item) || !item->valuestring) return false;
    out = item->valuestring;
    return true;
}

} // namespace

bool ParseTokenAnswer(const std::string& text, std::string& token)
{
    Json json = Parse(text);
    if (!cJSON_IsObject(json.get())) return false;
    const cJSON* success = cJSON_GetObjectItemCaseSensitive(json.get(), "Success");
    // Stricter than NotFalse: here "Success" must be present and be the boolean true.
    if (!cJSON_IsBool(success) || cJSON_IsFalse(success)) return false;
    return Text(json.get(), "Result", token) && !token.empty();
}

bool ParseBurnDataAnswer(const std::string& text, BurnData& out)
{
    Json json = Parse(text);
    if (!cJSON_IsObject(json.get()) || !NotFalse(json.get())) return false;
    const cJSON* result = cJSON_GetObjectItemCaseSensitive(json.get(), "Result");
    if (!cJSON_IsArray(result) || cJSON_GetArraySize(result) == 0) return false;
    const cJSON* first = cJSON_GetArrayItem(result, 0);
    if (!cJSON_IsObject(first)) return false;
    // Filled in locally so that the caller's record stays untouched unless each member is valid.
    BurnData b;
    if (!Text(first, "KeyType", b.keyType) || !Text(first, "HashCode", b.hashCode) ||
        !Text(first, "KeyName", b.keyName)) {
        return false;
    }
    const cJSON* mac = cJSON_GetObjectItemCaseSensitive(first, "IsFirstMac");
    if (!cJSON_IsBool(mac) || !Text(first, "TagName", b.tagName)) return false;
    b.isFirstMac = cJSON_IsTrue(mac);
    const cJSON* no = cJSON_GetObjectItemCaseSensitive(first, "SnCodeNo");
    // The range is checked before the cast because converting a double outside int32_t is
    // undefined. A fraction is cut off: 12.7 becomes 12.
    if (!cJSON_IsNumber(no) || no->valuedouble < INT32_MIN || no->valuedouble > INT32_MAX) return false;
    b.snCodeNo = int32_t(no->valuedouble);
    out = std::move(b);
    return true;
}

bool IsJsonText(const std::string& bytes)
{
    return Parse(bytes) != nullptr;
}

bool IsKeyAnswer(const std::string& text)
{
    Json json = Parse(text);
    return cJSON_IsObject(json.get()) && NotFalse(json.get()) &&
           cJSON_GetObjectItemCaseSensitive(json.get(), "Result") != nullptr;
}

std::string CompletionBody(const std::string& batchNo, const BurnData& burn)
{
    Json json(cJSON_CreateObject(), cJSON_Delete);
    cJSON_AddStringToObject(json.get(), "MoLotNo", batchNo.c_str());
    cJSON_AddStringToObject(json.get(), "BarCode", "");
    cJSON_AddNumberToObject(json.get(), "BarcodeNo", burn.snCodeNo);
    cJSON* types = cJSON_AddArrayToObject(json.get(), "KeyTypes");
    cJSON_AddItemToArray(types, cJSON_CreateString(burn.keyType.c_str()));
    char* printed = cJSON_Print(json.get());
    // cJSON_Print returns null on failure, which gives an empty body; its buffer is ours to
    // release.
    std::string text = printed ? printed : "";
    cJSON_free(printed);
    return text;
}

std::string UrlEncode(const std::string& value)
{
    static const char* hex = "0123456789ABCDEF";
    std::string out;
    // Unsigned, so that bytes from 0x80 up give valid table indexes. A space (0x20) becomes "%20",
    // and a multi-byte character gets one escape for each byte.
    for (unsigned char c : value) {
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
            c == '.' || c == '~') {
            out += char(c);
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}
