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
    text += m_json;
    return 1;
}

int CChecksumExtInfo::BuildJson(CString& out) const
{
    if (!m_valid) return 0;
    out = m_json;
    return 1;
}
