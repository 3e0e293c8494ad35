/*
 * Parses under a nesting limit and turns whatever the parser throws into a false return; a plain
 * syntax error returns from inside the try block unlogged, while a throw goes on to the logged
 * exit.
 */
#include "JsonText.h"

#include "common/CLogMsg.h"

#include <exception>
#include <memory>
#include <new>

bool ParseJsonText(const char* text, size_t length, Json::Value& root, CLogMsg* log, std::string* error,
                   bool failIfExtra)
{
    root = Json::Value();
    if (!text) text = "";
    std::string why;
    try {
        Json::CharReaderBuilder builder;
        builder["stackLimit"] = kJsonNestingLimit;
        builder["failIfExtra"] = failIfExtra;
        std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
        if (reader->parse(text, text + length, &root, &why)) return true;
        // The parser may have filled part of root before it failed.
        root = Json::Value();
        if (error) *error = why;
        return false;
    } catch (const std::exception& e) {
        why = e.what();
    } catch (...) {
        why = "unknown failure";
    }
    root = Json::Value();
    if (log) log->PrintLog(LOG_ERROR, "JSON Text Refused (%zu Bytes): %s", length, why.c_str());
    if (error) *error = why;
    return false;
}
