#include "CChecksumExtInfo.h"

#include <json/json.h>

#include <memory>

int CChecksumExtInfo::Parse(const CString& json)
{
    Json::Value root;
    Json::CharReaderBuilder builder;
    std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    const char* p = json.GetString();
    if (!reader->parse(p, p + json.GetLength(), &root, nullptr) || !root.isObject()) return 0;
    m_json = json;
    return 1;
}

int CChecksumExtInfo::AppendShowText(CString& text) const
{
    if (!m_valid) return 0;
    // Until the plug-in's pairs are taken apart from its text, the whole
    // text stands in for them.
    if (m_items.empty()) {
        text += m_json;
        return 1;
    }
    text += "   (";
    for (const auto& [name, value] : m_items) text += "[" + name + ":" + value + "]";
    text += ")";
    return 1;
}

int CChecksumExtInfo::BuildJson(CString& out) const
{
    if (!m_valid) return 0;
    out = m_json;
    return 1;
}
