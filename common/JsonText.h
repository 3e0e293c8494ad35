// The one place where a JSON text from a file, a peer or a setting is
// parsed. JsonCpp throws when a text nests deeper than its stack limit (and
// on a few other damaged inputs); here every such throw becomes a failed
// parse with a log line, so that a hostile text costs the reader its own
// failure code and never the program.
#pragma once

#include "common/platform/CString.h"

#include <json/json.h>

#include <cstddef>
#include <string>

class CLogMsg;

// Arrays and objects nested deeper than this are refused.
constexpr int kJsonNestingLimit = 1000;

// Parses [text, text + length) into root. False (root null) when the text is
// not one JSON value (with failIfExtra also when something follows it); error, when
// given, says why. A text that makes the parser throw (nesting deeper than
// kJsonNestingLimit) is logged at error level through log, when given.
bool ParseJsonText(const char* text, size_t length, Json::Value& root, CLogMsg* log = nullptr,
                   std::string* error = nullptr, bool failIfExtra = false);
// The same over the whole text.
inline bool ParseJsonText(const CString& text, Json::Value& root, CLogMsg* log = nullptr)
{
    return ParseJsonText(text.GetString(), size_t(text.GetLength()), root, log);
}
