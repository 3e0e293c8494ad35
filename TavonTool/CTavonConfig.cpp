/*
 * Keeps two paths that persist in an ini file and turns the entered texts into a JSON report
 * configuration. The generating functions are static and read none of the stored settings: the
 * caller checks its texts, builds the JSON tree, renders it to a string and then writes that
 * string under the folder derived from the program's path.
 */
#include "CTavonConfig.h"

#include "common/platform/IniFile.h"

#include <strings.h>

void CTavonConfig::LoadSettings()
{
    CIniFile ini;
    ini.Load(SettingsPath());
    reportSavePath = ini.Get("Config", "ReportSavePath", "");
    multiPath = ini.Get("Config", "MultiPath", "");
}

bool CTavonConfig::SaveSettings() const
{
    CIniFile ini;
    if (!ini.LoadForRewrite(SettingsPath())) return false;
    ini.Set("Config", "ReportSavePath", reportSavePath);
    ini.Set("Config", "MultiPath", multiPath);
    return ini.Save(SettingsPath());
}

bool CTavonConfig::IsMultiPylonPath(const std::string& path)
{
    static const std::string name = "MultiPylon";
    // The length test keeps the pointer from starting before the text. "/x/multipylon" has 13
    // characters, so the comparison starts at offset 3.
    return path.size() >= name.size() && strcasecmp(path.c_str() + path.size() - name.size(), name.c_str()) == 0;
}

std::string CTavonConfig::ReportLibFolder(const std::string& programPath)
{
    std::string p = programPath;
    for (char& c : p)
        if (c == '\\') c = '/';
    const size_t slash = p.rfind('/');
    // "C:\mp\MultiPylon" gives "C:/mp/ReportLib"; a bare "MultiPylon" has no slash and gives
    // "./ReportLib".
    return (slash == std::string::npos ? std::string(".") : p.substr(0, slash)) + "/ReportLib";
}

bool CTavonConfig::IsCsvSafe(const std::string& text) { return text.find_first_of(",\r\n") == std::string::npos; }

Json::Value CTavonConfig::Build(const TavonFields& f, const std::string& csvFolder, std::time_t now)
{
    std::tm tm{};
    localtime_r(&now, &tm);
    char time[64];
    // tm counts years from 1900 and months from 0, so year 124, month 2, day 5 prints as
    // 2024/03/05.
    std::snprintf(time, sizeof time, "%d/%02d/%02d_%02d:%02d:%02d", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
                  tm.tm_hour, tm.tm_min, tm.tm_sec);
    Json::Value root(Json::objectValue);
    root["DataTime"] = time;
    root["SoftwareVersion"] = "1.0.0";
    root["CustomName"] = "Tavon";
    root["DestFileFormat"] = "csv";
    root["DestSavePath"] = csvFolder;
    Json::Value& cfg = root["Config"];
    cfg["OperatorID"] = f.operatorId;
    cfg["MaterialNo"] = f.materialNo;
    cfg["WorkOrder"] = f.workOrder;
    cfg["FileSoftwareVersion"] = f.fileSoftwareVersion;
    cfg["ExtItem1"] = f.extItem1;
    cfg["ExtItem2"] = f.extItem2;
    return root;
}

std::string CTavonConfig::StyledText(const Json::Value& config)
{
    // The writer escapes double quotes, so a text containing them needs no check beforehand.
    Json::StyledWriter writer;
    return writer.write(config);
}

bool CTavonConfig::WriteFile(const std::string& path, const std::string& text) { return WriteFileAtomic(path, text); }
