/*
 * Builds and reads the JSON text that records a project's driver extensions. During creation
 * SetChip stores the folder and chip, from which the path of the XML feature file follows; the
 * algorithm list in that file decides the UIDSupport value that BuildExtJson writes. BuildExtJson
 * returns its text and leaves m_extJson alone, so the caller has to store it there before the
 * query methods can see it. Those methods parse m_extJson afresh at every call, so a changed text
 * takes effect at once.
 */
#include "CDrvExtData.h"
#include "HostLinkSetting.h"

#include "common/platform/AppDir.h"
#include "ChipInfoExt.h"
#include "common/JsonText.h"

#include <json/json.h>
#include "common/TinyXmlText.h"

#include <cstring>
#include <memory>

namespace {

// The text is stored with its terminating zero; JSON ends there.
bool ParseJson(const CString& text, Json::Value& root, CLogMsg* log)
{
    const char* begin = text.GetString();
    size_t len = std::strlen(begin);
    // An empty text is the normal state without extension data, so it is turned away before the
    // parser can log anything.
    if (len == 0) return false;
    // Valid JSON that is not an object, such as an array, is refused because the callers look up
    // members by name.
    return ParseJsonText(begin, len, root, log) && root.isObject();
}

// A member that is a whole number within 32 bits (booleans count as 0/1).
bool ReadU32(const Json::Value& v, bool allowNegative, uint32_t& out)
{
    if (v.isBool()) {
        out = v.asBool() ? 1 : 0;
        return true;
    }
    // JsonCpp also counts a real number without a fraction as integral, so 2.0 is read as 2.
    if (!v.isIntegral()) return false;
    if (v.isUInt64() && v.asUInt64() <= UINT32_MAX) {
        out = uint32_t(v.asUInt64());
        return true;
    }
    if (allowNegative && v.isInt64() && v.asInt64() >= INT32_MIN && v.asInt64() < 0) {
        // A negative number keeps its 32-bit pattern: -1 is stored as 0xFFFFFFFF.
        out = uint32_t(int32_t(v.asInt64()));
        return true;
    }
    return false;
}

} // namespace

void CDrvExtData::SetChip(const CString& folder, const ChipRecord& chip)
{
    m_folder = folder;
    m_chip = chip;
}

CString CDrvExtData::GetFeatureFilePath() const
{
    if (m_folder.IsEmpty()) return CString();
    std::string name = ToNativePath(m_chip.algoFile.str());
    // The name comes from the chip database or a project file.
    if (!IsBareFileName(name)) return CString();
    CString file(name);
    file.Replace(".ko", ".extdata");
    return PylonFolder(m_folder) + "/bin/" + file;
}

bool CDrvExtData::IsDriverUIDSupported() const
{
    CString path = GetFeatureFilePath();
    if (path.IsEmpty()) return false;
    TiXmlDocument doc;
    if (!LoadXmlFile(doc, path.GetString())) return false;
    TiXmlElement* features = doc.FirstChildElement();
    // The first top-level element may have another name, in which case its later siblings are
    // searched. A document without elements falls through to the null test below.
    if (features && std::strcmp(features->Value(), "DrvFeatures") != 0)
        features = features->NextSiblingElement("DrvFeatures");
    if (!features) return false;
    TiXmlElement* uid = features->FirstChildElement("UIDSupport");
    if (!uid) return false;
    const char* algo = uid->Attribute("Algo");
    if (!algo || !*algo) return false;
    IdList ids;
    if (!ParseIdList(algo, 1, ids)) return false;
    return IsInIdList(ids, m_chip.drvParam) != 0;
}

CString CDrvExtData::BuildExtJson() const
{
    Json::Value root(Json::objectValue);
    root["UIDSupport"] = IsDriverUIDSupported() ? 1 : 0;
    Json::StreamWriterBuilder w;
    w["indentation"] = "   ";
    return CString(Json::writeString(w, root));
}

int CDrvExtData::IsUIDSupported() const
{
    Json::Value root;
    if (!ParseJson(m_extJson, root, m_log)) return 0;
    const Json::Value& v = root["UIDSupport"];
    // A missing member reads as null and gives 0. A JSON true gives 0 too, since JsonCpp does not
    // count booleans as integral, unlike ReadU32, which takes them.
    return v.isIntegral() && v.asInt64() == 1 ? 1 : 0;
}

int CDrvExtData::GetUIDSetting(UidSetting& setting) const
{
    if (!IsUIDSupported()) return 0;
    Json::Value root;
    if (!ParseJson(m_extJson, root, m_log)) return 0;
    // Members are read into a local, so a failure at the last one cannot leave the caller with a
    // half-filled setting. SwapUnits is the one member that may not be negative.
    UidSetting read;
    if (!ReadU32(root["UIDEn"], true, read.UIDEn) || !ReadU32(root["UIDMODE"], true, read.UIDMODE) ||
        !ReadU32(root["ENDTYPE"], true, read.ENDTYPE) || !ReadU32(root["SwapUnits"], false, read.SwapUnits))
        return 0;
    setting = read;
    return 1;
}

int CDrvExtData::GetSecuritySolution(CString& name) const
{
    // Emptied first, so a return of 0 never leaves an older name behind.
    name.Empty();
    Json::Value root;
    if (!ParseJson(m_extJson, root, m_log) || !root.isMember("SecuritySolution")) return 0;
    const Json::Value& v = root["SecuritySolution"];
    if (!v.isString()) return 0;
    name = CString(v.asString());
    return 1;
}

void CDrvExtData::Reset()
{
    // The logger is not part of the project's data and stays set.
    m_extJson.Empty();
    m_folder.Empty();
    m_chip.Reset();
}
