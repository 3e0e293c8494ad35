/*
 * Reads checksum name/value pairs from a plug-in's JSON and writes them out again, as JSON or as a
 * one-line display text. The reader turns values of other JSON types into text, so the writer
 * deals in strings alone: a Value of 5 comes in as a number and leaves as "5".
 */
#include "ChecksumExtJson.h"

#include "common/JsonText.h"

#include <json/json.h>

#include <memory>

namespace {
CString MemberText(const Json::Value& item, const char* key)
{
    // JsonCpp refuses a key lookup on a text, number or array, so an entry that is no object gives
    // empty text.
    if (!item.isObject()) return CString();
    const Json::Value& v = item[key];
    if (v.isString()) return CString(v.asString());
    if (v.isNull()) return CString();
    // Numbers and flags are shown as they are written.
    Json::StreamWriterBuilder w;
    w["indentation"] = "";
    return CString(Json::writeString(w, v));
}
} // namespace

CString StyledJson(const Json::Value& root)
{
    Json::StreamWriterBuilder w;
    w["indentation"] = "   ";
    return CString(Json::writeString(w, root));
}

int ParseChecksumToShow(const CString& json, ChecksumPairList& pairs, CLogMsg* log)
{
    pairs.clear();
    Json::Value root;
    if (!ParseJsonText(json, root, log) || !root.isObject()) return 0;
    if (!root.isMember("ChecksumToShow")) return 0;
    const Json::Value& list = root["ChecksumToShow"];
    // A null key counts as an empty list, a success.
    if (list.isNull()) return 1;
    if (!list.isArray()) return 0;
    for (const auto& item : list) pairs.emplace_back(MemberText(item, "Name"), MemberText(item, "Value"));
    return 1;
}

CString BuildChecksumExtendText(const ChecksumPairList& pairs)
{
    if (pairs.empty()) return CString("{\r\n \"ChecksumExtend\":[]\r\n}");
    Json::Value list(Json::arrayValue);
    for (const auto& [name, value] : pairs) {
        Json::Value item(Json::objectValue);
        item["Name"] = name.str();
        item["Value"] = value.str();
        list.append(item);
    }
    Json::Value root(Json::objectValue);
    root["ChecksumExtend"] = list;
    return StyledJson(root);
}

CString ChecksumShowText(const ChecksumPairList& pairs)
{
    CString text("   (");
    // Pairs A=1 and B=2 give "   ([A:1][B:2])"; no pairs give "   ()".
    for (const auto& [name, value] : pairs) text.AppendFormat("[%s:%s]", name.GetString(), value.GetString());
    text += ")";
    return text;
}
