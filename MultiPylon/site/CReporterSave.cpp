// The report of a finished task: the HTML report (or a section of the run
// log), then optionally the JSON report and the customer report plug-in
// that ReportLib/ReportConfig.json names. The configuration is one-shot:
// after a successful plug-in run it is deleted.
#include "CReporter.h"
#include "ReportFormat.h"

#include "common/CHtmlLogWriter.h"
#include "common/CLogMsg.h"
#include "common/JsonText.h"
#include "common/PathText.h"
#include "common/ReturnCodes.h"
#include "common/abi/CustomReportApi.h"
#include "common/platform/DynLib.h"
#include "common/platform/IniFile.h"
#include "devlink/CDevMng.h"

#include <json/json.h>

#include <cstdarg>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <system_error>

namespace {
// Configurations are a few hundred bytes; a bigger file is not read.
constexpr uintmax_t kConfigLimit = 1u << 20;

// A plug-in name from the configuration is a bare file name.
bool IsBareName(const std::string& name)
{
    return !name.empty() && name.find('/') == std::string::npos && name.find('\\') == std::string::npos &&
           name.find("..") == std::string::npos;
}

struct LibraryGuard {
    HMODULE module = nullptr;
    ~LibraryGuard()
    {
        if (module) FreeLibrary(module);
    }
};
} // namespace

void CReporter::SaveLog(int level, const char* fmt, ...) const
{
    char text[2048];
    va_list ap;
    va_start(ap, fmt);
    std::vsnprintf(text, sizeof text, fmt, ap);
    va_end(ap);
    CDevMng* devices;
    {
        std::lock_guard<std::mutex> l(m_sourceLock);
        devices = m_devices;
    }
    if (devices) devices->PrintLog(level, "%s", text);
    else Log(level, "%s", text);
}

int CReporter::AutoSaveReport(CString& path, const CString& projectTitle, int autoSave, int saveAlone, int saveFormat)
{
    path.Empty();
    if (autoSave == 0) return rcode::report::kNotSaved;
    if (saveAlone == 0) {
        std::shared_ptr<CHtmlLogWriter> runLog = CLogMsg::GetRunLogWriter();
        if (!runLog || !runLog->IsOpen()) return rcode::report::kWriteFailed;
        WriteHtmlLogSection(*runLog);
        return rcode::kOk;
    }

    const std::string app = GetAppPath().str();
    const std::string folder = app + "/log/Report";
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    // One time names both files of the save: a reader finds the JSON beside
    // its HTML however long the HTML took.
    const std::string base = folder + "/" + projectTitle.str() + "_Report[" + ReportFileTime(Now()) + "]";
    path = CString(base + ".html");
    int result = SaveHtmlReport(path);
    if (saveFormat != 1) return result;

    std::string json;
    GetReportJson(json);
    const std::string jsonPath = base + ".json";
    // Written whole under a temporary name and renamed: the plug-in and any
    // other reader never see half a report.
    if (!WriteFileAtomic(jsonPath, json)) return rcode::report::kWriteFailed;

    const std::string configPath = app + "/ReportLib/ReportConfig.json";
    if (!std::filesystem::exists(configPath, ec)) {
        SaveLog(LOG_WARNING, "ReportConfig.json Not Exist");
        return rcode::report::kNoConfig;
    }
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(configPath.c_str(), "rbe"), &std::fclose);
    if (!file) return rcode::report::kConfigOpenFailed;
    const uintmax_t size = std::filesystem::file_size(configPath, ec);
    if (ec) return rcode::report::kConfigOpenFailed;
    if (size > kConfigLimit) return rcode::report::kConfigTooLarge;
    std::string config(size_t(size), '\0');
    const size_t got = std::fread(config.data(), 1, config.size(), file.get());
    config.resize(got);
    file.reset();

    Json::Value root;
    std::string why;
    if (!ParseJsonText(config.data(), config.size(), root, nullptr, &why)) {
        SaveLog(LOG_ERROR, "ReportConfig.json is no JSON text: %s", why.c_str());
        return rcode::report::kConfigNotJson;
    }

    const std::string name = root.isObject() && root["CustomName"].isString() ? root["CustomName"].asString() : "";
    if (!IsBareName(name)) {
        SaveLog(LOG_ERROR, "Report plug-in name is not a bare file name: %s", name.c_str());
        return rcode::report::kPluginNotLoaded;
    }
    LibraryGuard lib;
    lib.module = LoadLibrary((app + "/ReportLib/" + name + ".so").c_str());
    if (!lib.module) return rcode::report::kPluginNotLoaded;
    auto create = GetProc<QJ_CreateCustomReportFn>(lib.module, QJ_CUSTOM_REPORT_ENTRY);
    if (!create) return rcode::report::kPluginNoEntry;
    const int rc = create(jsonPath.c_str(), config.c_str());
    if (rc == 0) {
        std::filesystem::remove(configPath, ec);
        SaveLog(LOG_WARNING, "Report Save Success, Report=%s", jsonPath.c_str());
        return rcode::kOk;
    }
    SaveLog(LOG_ERROR, "Report Save Failed, Report=%s", jsonPath.c_str());
    return rc;
}
