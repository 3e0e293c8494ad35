// What TavonTool keeps and writes, without any window: its two settings
// (Config.ini in the tool's folder, [Config] ReportSavePath and MultiPath)
// and ReportConfig.json in the ReportLib folder beside the main program,
// written with JsonCpp's styled writer through a temporary file renamed
// over the old one.
#pragma once

#include <json/json.h>

#include <ctime>
#include <string>

struct TavonFields {
    std::string materialNo, fileSoftwareVersion, workOrder, operatorId, extItem1, extItem2;
};

class CTavonConfig {
public:
    explicit CTavonConfig(std::string toolDir) : m_toolDir(std::move(toolDir)) {}

    std::string SettingsPath() const { return m_toolDir + "/Config.ini"; }
    void LoadSettings();
    bool SaveSettings() const;

    std::string multiPath;       // the main program's file
    std::string reportSavePath;  // the CSV folder

    // The main program is chosen by its file name: the last 10 characters
    // are "MultiPylon" in any letter case.
    static bool IsMultiPylonPath(const std::string& path);
    // The ReportLib folder beside the main program.
    static std::string ReportLibFolder(const std::string& programPath);
    // A text the CSV takes as one field: no comma, CR or LF (the CSV has no
    // quoting of its own).
    static bool IsCsvSafe(const std::string& text);
    static Json::Value Build(const TavonFields& fields, const std::string& csvFolder, std::time_t now);
    static std::string StyledText(const Json::Value& config);
    // Writes the file whole or not at all.
    static bool WriteFile(const std::string& path, const std::string& text);

private:
    std::string m_toolDir;
};
