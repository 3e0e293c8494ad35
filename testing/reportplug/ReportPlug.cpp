// A customer report plug-in for the tests. Its configuration (the text of
// ReportConfig.json) says what it returns ("Result", default 0) and where it
// records its call ("RecordFile"): the JSON report path and configuration
// text it was given and what it read back from the report (the project
// name, the overall pass count, the sites' serial numbers).
#include "common/JsonText.h"
#include "common/abi/CustomReportApi.h"

#include <json/json.h>

#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>

#ifdef REPORTPLUG_NO_ENTRY
// Built without the entry: the host must refuse it.
extern "C" __attribute__((visibility("default"))) int QJ_SomethingElse(const char*, const char*) { return 0; }
#else
namespace {
bool Parse(const std::string& text, Json::Value& out)
{
    return ParseJsonText(text.data(), text.size(), out);
}
} // namespace

extern "C" __attribute__((visibility("default"))) int QJ_CreateCustomReport(const char* reportJsonPath,
                                                                            const char* configJsonText)
{
    if (!reportJsonPath || !configJsonText) return -7;
    Json::Value config;
    if (!Parse(configJsonText, config) || !config.isObject()) return -8;

    Json::Value record(Json::objectValue);
    record["JsonPath"] = reportJsonPath;
    record["Config"] = configJsonText;
    std::ifstream in(reportJsonPath, std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    Json::Value report;
    record["ReadBack"] = Parse(text, report) && report.isObject();
    if (record["ReadBack"].asBool()) {
        record["ProjectName"] = report["BasicInformation"]["ProjectName"];
        record["Pass"] = report["OverallStatistics"]["Pass"];
        for (const Json::Value& site : report["OverallStatistics"]["SiteStatistics"])
            record["Sites"].append(site["SiteSN"]);
    }
    if (config["RecordFile"].isString()) {
        std::ofstream out(config["RecordFile"].asString(), std::ios::binary | std::ios::trunc);
        Json::StreamWriterBuilder w;
        out << Json::writeString(w, record);
    }
    return config["Result"].isInt() ? config["Result"].asInt() : 0;
}
#endif
