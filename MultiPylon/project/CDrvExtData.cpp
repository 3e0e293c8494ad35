#include "CDrvExtData.h"

#include <json/json.h>

#include <memory>

namespace {
bool ParseJson(const CString& text, Json::Value& root)
{
    if (text.IsEmpty()) return false;
    Json::CharReaderBuilder b;
    std::unique_ptr<Json::CharReader> r(b.newCharReader());
    std::string errs;
    const char* begin = text.GetString();
    return r->parse(begin, begin + text.GetLength(), &root, &errs) && root.isObject();
}

bool IsIntegral(const Json::Value& v) { return v.isIntegral() || v.isDouble() || v.isBool(); }
} // namespace

int CDrvExtData::IsUIDSupported() const
{
    Json::Value root;
    if (!ParseJson(m_extJson, root)) return 0;
    const Json::Value& v = root["UIDSupport"];
    return IsIntegral(v) && v.asInt64() == 1 ? 1 : 0;
}

int CDrvExtData::GetUIDSetting(UidSetting& setting) const
{
    if (!IsUIDSupported()) return 0;
    Json::Value root;
    if (!ParseJson(m_extJson, root)) return 0;
    for (const char* key : {"UIDEn", "UIDMODE", "ENDTYPE", "SwapUnits"})
        if (!IsIntegral(root[key])) return 0;
    setting.UIDEn = uint32_t(root["UIDEn"].asInt64());
    setting.UIDMODE = uint32_t(root["UIDMODE"].asInt64());
    setting.ENDTYPE = uint32_t(root["ENDTYPE"].asInt64());
    setting.SwapUnits = uint32_t(root["SwapUnits"].asUInt64());
    return 1;
}
