// Every record of a Program job counts each socket as the panel does, once:
// the panel's counters, the run status (Show Status) and the text report,
// the report model per socket with its failure codes (and the site record's
// codes, which remote control reads), and the reports saved at the task's
// end (HTML, JSON and the customer's CSV). A failure counts
// under the programmer's code where it sent one, else under the reason the
// job failed the chip for, else under the job's own result.
#include "support/JsonDoc.h"
#include "support/ProgramFolderCopy.h"
#include "support/SNServerSites.h"

#include "devlink/SiteTags.h"
#include "serial/CBuildSNDataFile.h"
#include "support/ReportTextSink.h"
#include "support/LogCapture.h"

#include <gtest/gtest.h>
#include <json/json.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

constexpr uint32_t kTagCodes = 0x20000402;
// In a case's expected codes: the job's own result as a failure code.
constexpr uint32_t kJobsCode = 1;

std::vector<uint8_t> CodeBytes(const std::vector<uint32_t>& codes)
{
    std::vector<uint8_t> b;
    for (uint32_t c : codes)
        for (int k = 0; k < 4; ++k) b.push_back(uint8_t(c >> (8 * k)));
    return b;
}

SYSTEMTIME FixedTime()
{
    SYSTEMTIME st{};
    st.wYear = 2026, st.wMonth = 3, st.wDay = 7, st.wHour = 9, st.wMinute = 5, st.wSecond = 1;
    return st;
}

using support::ParseJson;

class SiteJobReportCount : public SNServerSites {
protected:
    void SetUp() override
    {
        SNServerSites::SetUp();
        if (HasFatalFailure()) return;
        app = s_project->path;
        // Each job asks the adapters first, so the report knows whose results they are.
        GDevMng().m_cfg.ReportAutoSave = 1;
        std::error_code ec;
        fs::create_directories(app / "ReportLib");
        fs::create_symlink(BinDir() + "/ReportLib/Tavon.so", app / "ReportLib/Tavon.so", ec);
        ASSERT_TRUE(support::CopyProgramEntry(BinDir(), app.string(), "data"));
        CReporter::GetInstance().SetClock(&FixedTime);
    }
    void TearDown() override
    {
        CReporter::GetInstance().SetClock(nullptr);
        GDevMng().m_cfg.ReportAutoSave = 0;
        SNServerSites::TearDown();
    }
    static std::string BinDir()
    {
        const char* bin = std::getenv("MP_BIN_DIR");
        return bin ? bin : "";
    }

    fs::path app;
    support::LogCapture log;
};

// One Program job per case on a site of its own. words: the panel's result
// word per socket after the job (2 passed, 4 failed, 0 not counted); codes:
// the failure code each failed socket counts under in the report.
TEST_F(SiteJobReportCount, EveryRecordCountsEachSocketOnceAsThePanel)
{
    ASSERT_FALSE(BinDir().empty());
    struct Case {
        const char* what;
        int refused;   // the socket the serial-number server refuses; -1 no server
        std::function<void(progsim::SimSite&, SITEINFO&)> script;
        std::vector<uint32_t> words;
        std::map<int, uint32_t> codes;
    };
    const uint32_t refusedCode = JobFailureCode(rcode::site::kSNInsertRefused);
    const Case cases[] = {
        {"the serial-number server refuses a chip the programmer passed", 6, nullptr, {2, 2, 2, 2, 2, 2, 4, 2},
         {{6, refusedCode}}},
        {"an answer status without codes", -1,
         [](progsim::SimSite& sim, SITEINFO&) {
             sim.SetHandler(66, [](progsim::Exchange& ex) {
                 ex.Progress(1, 1);
                 ex.Results({2, 4, 2, 2, 4, 2, 2, 2});
                 ex.Answer(5);
             });
         },
         {2, 4, 2, 2, 4, 2, 2, 2}, {{1, 0x2005}, {4, 0x2005}}},
        {"codes sent twice in one command", -1,
         [](progsim::SimSite& sim, SITEINFO&) {
             sim.SetHandler(66, [](progsim::Exchange& ex) {
                 ex.Results({2, 2, 4, 2, 2, 2, 2, 2});
                 ex.Custom(kTagCodes, CodeBytes({0, 0, 0x2074, 0, 0, 0, 0, 0}));
                 ex.Custom(kTagCodes, CodeBytes({0, 0, 0x2074, 0, 0, 0, 0, 0}));
                 ex.Answer(0);
             });
         },
         {2, 2, 4, 2, 2, 2, 2, 2}, {{2, 0x2074}}},
        {"result words and codes that disagree", -1,
         [](progsim::SimSite& sim, SITEINFO&) {
             sim.SetHandler(66, [](progsim::Exchange& ex) {
                 ex.Results({2, 2, 2, 4, 2, 2, 2, 2});
                 ex.Custom(kTagCodes, CodeBytes({0, 0, 0, 0, 0, 0x2074, 0, 0}));
                 ex.Answer(0);
             });
         },
         {2, 2, 2, 4, 2, 2, 2, 2}, {{3, JobFailureCode(0)}}},
        {"a code for a socket the job left out", -1,
         [](progsim::SimSite& sim, SITEINFO& site) {
             site.SetSktActive(7, 0);
             sim.SetHandler(66, [](progsim::Exchange& ex) {
                 ex.Results({2, 2, 2, 2, 2, 2, 2, 4});
                 ex.Custom(kTagCodes, CodeBytes({0, 0, 0, 0, 0, 0, 0, 0x208C}));
                 ex.Answer(0);
             });
         },
         {2, 2, 2, 2, 2, 2, 2, 0}, {}},
        {"the programmer fails a chip", -1, [](progsim::SimSite& sim, SITEINFO&) { sim.FailSocket(2, 0x2074); },
         {2, 2, 4, 2, 2, 2, 2, 2}, {{2, 0x2074}}},
        {"the programmer is lost during the command", -1,
         [](progsim::SimSite& sim, SITEINFO&) { sim.DropMidCommand(2); }, {4, 4, 4, 4, 4, 4, 4, 4},
         {{0, kJobsCode}, {1, kJobsCode}, {2, kJobsCode}, {3, kJobsCode}, {4, kJobsCode}, {5, kJobsCode},
          {6, kJobsCode}, {7, kJobsCode}}},
    };
    CBuildSNDataFile* builder = ProjectSNDataFile(GProjInfo());
    ASSERT_TRUE(builder);
    CReporter& rep = CReporter::GetInstance();
    CSNClientMng& client = CSNClientMng::GetInstance();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        rep.Clear();
        log.Clear();
        progsim::SimConfig cfg;
        cfg.sites = 1;
        cfg.port = 0;
        cfg.udpPort = -1;
        cfg.chipSize = 0x1000;
        cfg.chunkSize = 0x1000;
        progsim::Simulator sim;
        std::string error;
        ASSERT_TRUE(sim.Start(cfg, &error)) << error;
        JobSite s;
        ASSERT_EQ(s.Open(sim.Site(0)), 0);
        support::SNPeer server;
        if (c.refused >= 0) {
            const int refused = c.refused;
            server.SetScript([refused](const PackTransData& f) { return ServerAnswer(f, refused); });
            ASSERT_TRUE(client.Start("127.0.0.1", server.Port()));
            SNDataFileDesc desc;
            desc.PathName = CString(dir / "data");
            ASSERT_EQ(builder->CreateDestFile(desc), 1);
            s.job->SetPorts(nullptr);
        }
        if (c.script) c.script(sim.Site(0), s.site);

        ASSERT_EQ(s.Run(66), 1);
        ASSERT_EQ(std::vector<uint32_t>(s.site.sktResult, s.site.sktResult + 8), c.words);
        std::map<int, uint32_t> codes = c.codes;
        for (auto& [socket, code] : codes)
            if (code == kJobsCode) code = JobFailureCode(s.job->LastJobResult());
        int pass = 0, fail = 0;
        for (uint32_t w : c.words) {
            pass += w == 2;
            fail += w == 4;
        }

        // The panel, Show Status and the text report.
        EXPECT_EQ(s.job->Statistics().pass, pass);
        EXPECT_EQ(s.job->Statistics().fail, fail);
        EXPECT_FALSE(log.Has("PassCnt Not Match"));
        ReportTextSink status, text;
        rep.WriteRunStatus(status, false);
        char totals[64];
        std::snprintf(totals, sizeof totals, "Total Pass: %-8d\r\nTotal Fail: %-8d\r\n", pass, fail);
        EXPECT_EQ(status.text.rfind(totals, 0), 0u) << status.text;
        rep.WriteTextReport(text);
        char all[64];
        std::snprintf(all, sizeof all, "AllSite: Pass=%-8d  Fail=%-8d  ", pass, fail);
        EXPECT_NE(text.text.find(all), std::string::npos) << text.text;

        // The report model, socket by socket, with the failure codes.
        SiteReport r;
        ASSERT_TRUE(rep.GetSite(s.site.strSN, r));
        EXPECT_EQ(int(r.pass), pass);
        EXPECT_EQ(int(r.fail), fail);
        std::map<int, uint32_t> failures;
        for (int k = 0; k < 8; ++k) {
            uint32_t sp = 0, sf = 0;
            CReporter::GetSocketTotals(r, k, sp, sf);
            EXPECT_EQ(sp, c.words[size_t(k)] == 2 ? 1u : 0u) << k;
            EXPECT_EQ(sf, c.words[size_t(k)] == 4 ? 1u : 0u) << k;
            for (const AdapterStat& a : r.adapters[k])
                for (const auto& [code, count] : a.failures) {
                    EXPECT_EQ(count, 1u) << k;
                    failures[k] = code;
                }
        }
        EXPECT_EQ(failures, codes);
        // The site record's codes, which the remote GetErrCode and the job
        // result JSON give: each counted socket's as the report counts it.
        for (int k = 0; k < 8; ++k) {
            const uint32_t w = c.words[size_t(k)];
            if (w == 0) continue;
            EXPECT_EQ(s.site.SktErrCode(k), w == 2 ? 0x4000u : codes.at(k)) << k;
        }

        // The reports saved at the task's end.
        fs::remove_all(app / "log/Report");
        const std::string csvDir = dir / "csv";
        fs::remove_all(csvDir);
        fs::create_directories(csvDir);
        support::WriteFile(app / "ReportLib/ReportConfig.json",
                           "{\"CustomName\":\"Tavon\",\"DestSavePath\":\"" + csvDir +
                               "\",\"DestFileFormat\":\"csv\",\"Config\":{\"MaterialNo\":\"M1\"}}");
        CString html;
        ASSERT_EQ(rep.AutoSaveReport(html, "flash", 1, 1, 1), 0);
        char row[64];
        std::snprintf(row, sizeof row, "<td width=15%%>Fail:</td><td>%d</td>", fail);
        EXPECT_NE(support::ReadFile(html.str()).find(row), std::string::npos);
        std::string jsonPath = html.str();
        jsonPath.replace(jsonPath.size() - 5, 5, ".json");
        const Json::Value doc = ParseJson(support::ReadFile(jsonPath));
        const Json::Value& overall = doc["OverallStatistics"];
        EXPECT_EQ(overall["Pass"].asInt(), pass);
        EXPECT_EQ(overall["Fail"].asInt(), fail);
        ASSERT_EQ(overall["SiteStatistics"].size(), 1u);
        std::map<int, std::string> errNo, expected;
        for (const Json::Value& f : overall["SiteStatistics"][0]["FailStatus"])
            errNo[f["SKTIdx"].asInt() - 1] = f["ErrNo"].asString();
        for (const auto& [socket, code] : codes) {
            char hex[16];
            std::snprintf(hex, sizeof hex, "0x%04X", code);
            expected[socket] = hex;
        }
        EXPECT_EQ(errNo, expected);
        std::string csv;
        for (const auto& e : fs::directory_iterator(csvDir)) csv = support::ReadFile(e.path());
        // One line per socket: MaterialNo, Total, PassCounter, FailCounter, ProgrammerSN, ...
        auto lines = [&](const std::string& counts) {
            const std::string line = "\r\nM1," + counts + "," + s.site.strSN.str() + ",";
            int n = 0;
            for (size_t at = csv.find(line); at != std::string::npos; at = csv.find(line, at + 1)) ++n;
            return n;
        };
        EXPECT_EQ(lines("1,1,0"), pass) << csv;
        EXPECT_EQ(lines("1,0,1"), fail) << csv;
        EXPECT_EQ(lines("0,0,0"), 8 - pass - fail) << csv;

        if (c.refused >= 0) {
            builder->Close();
            client.Shutdown();
        }
    }
}

} // namespace
