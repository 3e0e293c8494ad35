// Program jobs on four simulated sites, then another project load: the
// finished task's HTML and JSON reports in log/Report hold what the
// simulator did, and the customer plug-in got the JSON report.
#include "support/SiteJobTestUtil.h"

#include "support/LogCapture.h"

#include <gtest/gtest.h>
#include <json/json.h>

#include <cinttypes>
#include <filesystem>

namespace fs = std::filesystem;

namespace {

Json::Value ReadJson(const std::string& path)
{
    const std::string text = support::ReadFile(path);
    Json::Value v;
    Json::CharReaderBuilder b;
    std::unique_ptr<Json::CharReader> r(b.newCharReader());
    std::string errors;
    EXPECT_TRUE(r->parse(text.data(), text.data() + text.size(), &v, &errors)) << path << errors;
    return v;
}

std::string Hex16(uint64_t v)
{
    char b[32];
    std::snprintf(b, sizeof b, "%016" PRIX64, v);
    return b;
}

TEST(ReportEndToEnd, ProjectChangeSavesTheReportOfTheFinishedTask)
{
    DemoProjectFolder project("reporte2e");
    ASSERT_TRUE(project.Ok()) << project.made << " " << project.loaded;
    support::LogCapture logs;
    CReporter::GetInstance().Clear();
    GDevMng().m_cfg.ReportAutoSave = 1;

    progsim::Simulator sim;
    progsim::SimConfig cfg = progsim::SimConfig::Loopback(4);
    std::string error;
    ASSERT_TRUE(sim.Start(cfg, &error)) << error;
    std::vector<std::unique_ptr<JobSite>> sites;
    for (int i = 0; i < 4; ++i) {
        sites.push_back(std::make_unique<JobSite>());
        ASSERT_EQ(sites.back()->Open(sim.Site(size_t(i))), 0) << i;
    }
    sim.Site(2).FailSocket(4, 0x2074);
    for (int round = 0; round < 2; ++round)
        for (auto& s : sites) ASSERT_GE(s->Run(66), 0);

    // The next task: JSON reports on, the test plug-in configured.
    const char* bin = std::getenv("MP_BIN_DIR");
    const std::string binDir = bin ? bin : AppDir() + "/../bin";
    fs::create_directories(project.path + "/ReportLib");
    fs::copy_file(binDir + "/ReportLib/ReportPlug.so", project.path + "/ReportLib/ReportPlug.so");
    const std::string record = project.path + "/record.json";
    support::WriteFile(project.path + "/ReportLib/ReportConfig.json",
                       "{\"CustomName\": \"ReportPlug\", \"RecordFile\": \"" + record + "\"}");
    support::WriteFile(project.path + "/MultiCfg.ini",
                       "[Buffer]\nBuffPath=" + project.path + "/buf\n[Log]\nReportSaveFormat=1\n");
    ASSERT_EQ(GProjInfo().LoadProjectFile(CString(project.path + "/flash.pyj")), 0);

    std::string html, json;
    for (const auto& e : fs::directory_iterator(project.path + "/log/Report")) {
        const std::string name = e.path().filename().string();
        ASSERT_EQ(name.rfind("flash_Report[", 0), 0u) << name;
        (e.path().extension() == ".html" ? html : json) = e.path().string();
    }
    ASSERT_FALSE(html.empty());
    ASSERT_FALSE(json.empty());
    EXPECT_TRUE(logs.Has("Save Report Pass   " + html));
    EXPECT_EQ(ReadJson(record)["JsonPath"].asString(), json);
    EXPECT_FALSE(fs::exists(project.path + "/ReportLib/ReportConfig.json"));

    const Json::Value doc = ReadJson(json);
    EXPECT_EQ(doc["BasicInformation"]["ProjectName"].asString(), project.path + "/flash.pyj");
    EXPECT_EQ(doc["OverallStatistics"]["Pass"].asUInt(), 4u * 8 * 2 - 2);
    EXPECT_EQ(doc["OverallStatistics"]["Fail"].asUInt(), 2u);
    const Json::Value& list = doc["OverallStatistics"]["SiteStatistics"];
    ASSERT_EQ(list.size(), 4u);
    const std::string page = support::ReadFile(html);
    for (int i = 0; i < 4; ++i) {
        progsim::SimSite& s = sim.Site(size_t(i));
        const Json::Value* site = nullptr;
        for (const Json::Value& v : list)
            if (v["SiteSN"].asString() == s.SerialNumber()) site = &v;
        ASSERT_TRUE(site) << s.SerialNumber();
        EXPECT_NE(page.find("SiteSN:" + s.SerialNumber()), std::string::npos);
        const Json::Value& skts = (*site)["SKTStatistics"];
        ASSERT_EQ(skts.size(), 8u);
        for (int k = 0; k < 8; ++k) {
            const bool failing = i == 2 && k == 4;
            EXPECT_EQ(skts[k]["Pass"].asUInt(), failing ? 0u : 2u) << i << k;
            EXPECT_EQ(skts[k]["Fail"].asUInt(), failing ? 2u : 0u) << i << k;
            EXPECT_EQ(skts[k]["AdpInfo"][0]["AdpSN"].asString(), Hex16(s.Adapter(k).serial)) << i << k;
        }
        if (i == 2) {
            ASSERT_EQ((*site)["FailStatus"].size(), 1u);
            EXPECT_EQ((*site)["FailStatus"][0]["SKTIdx"].asInt(), 5);
            EXPECT_EQ((*site)["FailStatus"][0]["ErrNo"].asString(), "0x2074");
            EXPECT_EQ((*site)["FailStatus"][0]["Counter"].asUInt(), 2u);
        } else {
            EXPECT_FALSE(site->isMember("FailStatus"));
        }
    }
    sites.clear();
    sim.Stop();
    GDevMng().m_cfg.ReportAutoSave = 0;
}

} // namespace
