// Project commands, remote jobs and custom commands against simulated
// programmers holding a demo project, with the client's callbacks recorded
// over Ice.
#include "RmtTestUtil.h"

#include "RmtServer/CIceServerApp.h"
#include "RmtServer/CServerSink.h"
#include "common/JsonText.h"
#include "common/PackTransData.h"
#include "common/RemoteOutput.h"
#include "common/ReturnCodes.h"
#include "common/platform/AppDir.h"
#include "common/platform/WaitScale.h"
#include "devlink/CPylonDev.h"
#include "devlink/ErrorCode.h"
#include "devlink/IRemoteSink.h"
#include "project/CProjInfo.h"
#include "project/ProjFileFormat.h"
#include "security/CSecuritySolution.h"
#include "security/SecurityPorts.h"
#include "projmaker/DemoProjects.h"
#include "site/SitePorts.h"
#include "progsim/SimFamily.h"
#include "serial/CMultiChipSN.h"
#include "serial/CSNClientMng.h"
#include "serial/SerialPorts.h"
#include "sngen/SnPlugTestBlob.h"
#include "support/DevMngTestUtil.h"
#include "support/JsonDoc.h"
#include "support/ProgramFolderCopy.h"
#include "support/ProjTestSupport.h"
#include "support/SNCBreakPoint.h"
#include "support/SNPeer.h"
#include "support/SiteJobTestUtil.h"
#include "support/RecordingLinkPorts.h"
#include "support/ReportTextSink.h"
#include "support/WaitUntil.h"
#include "site/CReporter.h"

#include <gtest/gtest.h>
#include <json/json.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <set>
#include <thread>

using namespace rmttest;

namespace {

size_t CountCmd(const progsim::SimSite& site, uint32_t cmd)
{
    size_t n = 0;
    for (const auto& m : site.Commands())
        if (m.cmd == cmd) ++n;
    return n;
}

// The u32 that follows two strings (site, command) and the count in a
// SetJobResult payload of character set 0.
uint32_t ResultBits(const Call& c)
{
    size_t at = 0;
    for (int s = 0; s < 2; ++s) {
        while (at < c.data.size() && c.data[at] != 0) ++at;
        ++at;
    }
    at += 4;
    if (at + 4 > c.data.size()) return 0xFFFFFFFF;
    return uint32_t(c.data[at]) | uint32_t(c.data[at + 1]) << 8 | uint32_t(c.data[at + 2]) << 16 |
           uint32_t(c.data[at + 3]) << 24;
}

class Jobs : public DevMngTest {
protected:
    void Configure(progsim::SimConfig& cfg) override
    {
        cfg.sites = 2;
        cfg.chipSize = 0x20000;
        cfg.chunkSize = 0x8000;
    }
    void SetUp() override
    {
        DevMngTest::SetUp();
        if (HasFatalFailure()) return;
        mng->m_cfg.ScanUSB = 0;
        mng->m_cfg.ScanNET = 1;
        // As the program installs them at start-up, on the manager the
        // server drives: a load makes its sites take the project anew.
        InstallSitePorts(*mng, GProjInfo());
        app = std::make_unique<CIceServerApp>(*mng, GProjInfo());
        app->SetClient(rig.proxy);
        sink = std::make_unique<CServerSink>(*app);
        SetRemoteSink(sink.get());
        SetServerMode(1);
    }
    void TearDown() override
    {
        SetServerMode(0);
        SetRemoteSink(nullptr);
        if (mng)
            for (const SiteRef& s : mng->SnapshotSites(DEVLIST_CONNECTED)) s->jobThread.Stop();
        app.reset();
        sink.reset();
        GProjInfo().Reset();
        // The ports go back to the program's manager before this one goes.
        if (mng) {
            mng->SetSecureCommit(nullptr);
            InstallSitePorts(GDevMng(), GProjInfo());
        }
        DevMngTest::TearDown();
    }
    CmdResult Do(const std::string& name, const std::vector<uint8_t>& request = {})
    {
        return app->DispatchCmd(name, Request(request));
    }
    std::vector<uint8_t> S(const std::string& text) { return Str(0, text); }
    std::vector<std::string> Outputs() { return rig.servant->OutputTexts(0); }
    static bool Has(const std::vector<std::string>& lines, const std::string& text)
    {
        return std::find(lines.begin(), lines.end(), text) != lines.end();
    }
    // The flash demo project, loaded into the program's project.
    void LoadDemoProject()
    {
        SetAppDir(dir.str());
        support::WriteFile(dir.str() + "/MultiCfg.ini", "[Buffer]\nBuffPath=" + dir.str() + "/buf\n");
        ProvideBufferLibrary(dir.str(), dir.str() + "/buf");
        DemoProjectSpec spec;
        DemoSpecByName("flash", spec);
        const char* bin = std::getenv("MP_BIN_DIR");
        CString error;
        projectPath = dir.str() + "/flash.pyj";
        ASSERT_EQ(MakeProject(projectPath.c_str(), spec, CString(std::string(bin ? bin : "../bin") + "/../Pylon"),
                              error),
                  0)
            << error.GetString();
        ASSERT_EQ(GProjInfo().LoadProjectFile(projectPath.c_str()), 0);
    }
    // The loaded project's generator host bound to the test generator of
    // the program folder (reuse on) or one of its copies, with the scan
    // mode's UID flag as given, range 1 to total, its break point in the
    // test's folder; the chip takes serial numbers.
    CMultiChipSN* UseTestGenerator(uint32_t total, const char* generator = "SnPlugTest", uint32_t needUID = 0)
    {
        const char* bin = std::getenv("MP_BIN_DIR");
        support::CopyProgramEntry(bin ? bin : "../bin", dir.str(), "sngen");
        CMultiChipSN* sn = ProjectSNHost(GProjInfo());
        if (!sn) return nullptr;
        sn->ClearSNConfig();
        sngen::TestBlob blob;
        blob.address = 0x200;
        blob.needUID = needUID;
        const auto bytes = blob.Bytes();
        if (sn->LoadSNGenerator(generator) != 1 || sn->SetSettingsBlob(bytes.data(), uint32_t(bytes.size())) != 1 ||
            sn->PrepareWindowless("") != 0 || !sn->SetRange(1, total, 1) ||
            sn->SaveSNCFile(CString(dir.str() + "/run.snc")) != 1)
            return nullptr;
        GProjInfo().m_chipData.m_chip.opCfgMask |= 0x8000000u;
        return sn;
    }
    // The demo project with an old serial-number record, loaded by the
    // client: its record becomes an SNC file of the generator SNStep.
    void LoadOldSerialNumberProject()
    {
        UseLegacyRecordFolder();
        const char* bin = std::getenv("MP_BIN_DIR");
        DemoProjectSpec spec;
        ASSERT_TRUE(DemoSpecByName("snlegacy", spec));
        const std::string project = dir.str() + "/snlegacy.pyj";
        CString error;
        ASSERT_EQ(MakeProject(project.c_str(), spec, CString(std::string(bin ? bin : "../bin") + "/../Pylon"), error),
                  0)
            << error.GetString();
        ASSERT_NO_FATAL_FAILURE(LoadByClient(project));
    }
    // The client's LoadProject of that file, which loads: its thread has
    // ended on return.
    void LoadByClient(const std::string& path)
    {
        rig.servant->Clear();
        EXPECT_EQ(Do("LoadProject", S(path)).retCode, 0);
        ASSERT_TRUE(rig.servant->WaitFor("SetLoadResult"));
        ASSERT_EQ(rig.servant->Named("SetLoadResult")[0].data, Cat({S("ALL"), U32(0)}));
        app->m_projThread.Stop();
    }
    // The test's folder as the program's, with the build's generators, for
    // projects with an old serial-number record.
    void UseLegacyRecordFolder()
    {
        SetAppDir(dir.str());
        support::WriteFile(dir.str() + "/MultiCfg.ini", "[Buffer]\nBuffPath=" + dir.str() + "/buf\n");
        ProvideBufferLibrary(dir.str(), dir.str() + "/buf");
        const char* bin = std::getenv("MP_BIN_DIR");
        std::error_code ec;
        std::filesystem::create_directory_symlink(std::string(bin ? bin : "../bin") + "/sngen", dir.str() + "/sngen",
                                                  ec);
    }
    // An old step-mode serial-number record starting at start, as a
    // project stores it.
    static CSerial LegacyStepRecord(uint64_t start)
    {
        CSerial record;
        record << uint32_t(1) << start << uint32_t(1) << uint32_t(2) << uint32_t(3) << uint32_t(4) << CString("SN")
               << uint32_t(5);
        return record;
    }
    // The demo project at path, its step record starting at start.
    void MakeLegacyRecordProject(const std::string& path, uint64_t start)
    {
        const char* bin = std::getenv("MP_BIN_DIR");
        DemoProjectSpec spec;
        ASSERT_TRUE(DemoSpecByName("snlegacy", spec));
        const CSerial record = LegacyStepRecord(start);
        spec.extraTags.back().payload.assign(record.GetData(), record.GetData() + record.GetLength());
        CString error;
        ASSERT_EQ(MakeProject(path.c_str(), spec, CString(std::string(bin ? bin : "../bin") + "/../Pylon"), error), 0)
            << error.GetString();
    }
    // The client's load of the project, and its download to the sites.
    void LoadAndInit(const std::string& path)
    {
        ASSERT_NO_FATAL_FAILURE(LoadByClient(path));
        ASSERT_EQ(mng->InitSite(GProjInfo()), 0);
    }
    // Program on both sites, one after the other (a number given back by
    // the lot's last job waits for the next lot); the numbers the chips
    // took in this lot.
    std::multiset<uint32_t> Lot()
    {
        const size_t before[2] = {sim.Site(0).WrittenSN().size(), sim.Site(1).WrittenSN().size()};
        rig.servant->Clear();
        size_t jobs = 0;
        for (const char* site : {"PSIM0001", "PSIM0002"}) {
            EXPECT_EQ(Do("DoJob", Cat({S(site), S("Program")})).retCode, 0);
            WaitJobResults(++jobs);
            EXPECT_EQ(rig.servant->Named("SetJobResultExt_Json").size(), jobs);
        }
        std::multiset<uint32_t> written;
        for (size_t s = 0; s < 2; ++s) {
            const auto all = sim.Site(s).WrittenSN();
            for (size_t i = before[s]; i < all.size(); ++i) written.insert(all[i].second);
        }
        return written;
    }
    static std::multiset<uint32_t> range(uint32_t first, uint32_t last)
    {
        std::multiset<uint32_t> out;
        for (uint32_t i = first; i <= last; ++i) out.insert(i);
        return out;
    }
    // Log lines that are the text, behind the time stamp or its blanks.
    size_t exactly(const std::string& text)
    {
        const std::string tail = text + "\r\n";
        size_t n = 0;
        for (const support::LogLine& l : logs.Lines()) {
            const std::string& t = l.text;
            n += t.size() > tail.size() && t.compare(t.size() - tail.size(), tail.size(), tail) == 0 &&
                 (t[t.size() - tail.size() - 1] == ']' || t[t.size() - tail.size() - 1] == ' ');
        }
        return n;
    }
    // The command's own network scan may end before a simulator slow to
    // answer on a busy machine is heard: every programmer is listed first.
    void ConnectAll()
    {
        if (mng->m_cfg.ScanNET == 1 && mng->m_cfg.ScanUSB == 0) {
            ASSERT_TRUE(ScanAll());
        }
        ASSERT_EQ(Do("SiteScanAndConnect").retCode, 2);
    }
    void WaitJobResults(size_t n)
    {
        support::WaitUntil([&] { return rig.servant->Named("SetJobResultExt_Json").size() >= n; });
    }

    support::TempDir dir{"rmtjobs"};
    std::string projectPath;
    // What the links count into the report, where a test installs it.
    RecordingSiteReport report;
    ClientRig rig;
    std::unique_ptr<CIceServerApp> app;
    std::unique_ptr<CServerSink> sink;
};

// With a project loaded, a named site of another type is passed over.
TEST_F(Jobs, NamedScanSkipsSitesOfAnotherType)
{
    LoadDemoProject();
    const std::string type = GProjInfo().GetProjDevType().str();
    ASSERT_FALSE(type.empty());
    sim.Site(0).SetModel(type);
    sim.Site(1).SetModel(type + "X");
    CmdResult r = Do("SiteScanAndConnect", Cat({S("Sim02"), S("Sim01")}));
    EXPECT_EQ(r.retCode, 1);
    EXPECT_EQ(r.data, Cat({S("PSIM0001"), S(type), S("Sim01")}));
    EXPECT_EQ(Do("SiteScanAndConnect", S("Sim02")).retCode, -38);
    EXPECT_EQ(mng->SiteCountOf(DEVLIST_CONNECTED), 1u);
}

TEST_F(Jobs, JobNamesAreCheckedAgainstTheProject)
{
    LoadDemoProject();
    struct Case {
        const char* name;
        int code;
    } cases[] = {{"Program", 66}, {"Verify", 67}, {"Erase", 65},     {"BlankCheck", 53},
                 {"InsertionCheck", 57}, {"program", 0}, {"Read", 0}, {"", 0}};
    for (const Case& c : cases) EXPECT_EQ(app->CheckJobCommand(c.name), c.code) << c.name;
    // Factory mode off and no MES function mode: Program, with two lines.
    rig.servant->Clear();
    EXPECT_EQ(app->CheckJobCommand("AutoStart"), 66);
    EXPECT_EQ(Outputs(),
              (std::vector<std::string>{"The project must be created with factory mode enabled or created by MES interface",
                                        "Execute Program function for default"}));
    rig.servant->Clear();
    EXPECT_EQ(Do("DoJob", Cat({S("PSIM0001"), S("program")})).retCode, -38);
    EXPECT_EQ(Outputs(), std::vector<std::string>{"Can't Support Job Command=program\r\n"});
    EXPECT_EQ(Do("DoJob", Cat({S("NOPE"), S("Program")})).retCode, -38);
    EXPECT_EQ(Do("DoJob").retCode, -3);
}

// A load holds the project exclusively. What reads the project on the Ice
// thread (or the automation link's) waits for the load rather than read it
// while it is rewritten.
TEST_F(Jobs, ProjectReadersWaitForALoadUnderWay)
{
    LoadDemoProject();
    ASSERT_NO_FATAL_FAILURE(ConnectAll());
    struct Case {
        const char* name;
        std::function<void()> read;
    } cases[] = {
        {"DoJob's check", [&] { EXPECT_EQ(app->CheckJobCommand("Program"), 66); }},
        {"named scan", [&] { EXPECT_EQ(Do("SiteScanAndConnect", S("Sim01")).retCode, 2); }},
        {"SetAdapterEn", [&] { EXPECT_EQ(Do("SetAdapterEn", Cat({S("PSIM0001"), U32(1)})).retCode, 0); }},
        {"site information", [&] {
             CString json;
             EXPECT_EQ(mng->GetSiteInfoJson(json), 0);
         }},
    };
    for (const Case& c : cases) {
        std::unique_lock<CProjUseLock> load(GProjInfo().m_useLock);
        std::atomic<bool> done{false};
        std::thread reader([&] {
            c.read();
            done = true;
        });
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        EXPECT_FALSE(done) << c.name;
        load.unlock();
        reader.join();
        EXPECT_TRUE(done) << c.name;
    }
}

TEST_F(Jobs, UninitialisedSiteFailsEverySocketWithoutTheCommand)
{
    mng->SetSiteReport(&report);
    LoadDemoProject();
    ASSERT_NO_FATAL_FAILURE(ConnectAll());
    sim.Site(0).ClearRecords();
    EXPECT_EQ(Do("DoJob", Cat({S("PSIM0001"), S("Program")})).retCode, 0);
    WaitJobResults(1);
    ASSERT_EQ(rig.servant->Named("SetJobResult").size(), 1u);
    EXPECT_EQ(rig.servant->Named("SetJobResultExt").size(), 1u);
    SiteRef site = mng->FindSite(DEVLIST_CONNECTED, "PSIM0001");
    uint32_t all = 0;
    for (int i = 0; i < site->sktCount; ++i) all |= 3u << (2 * i);
    EXPECT_EQ(ResultBits(rig.servant->Named("SetJobResult")[0]), all);
    EXPECT_TRUE(Has(Outputs(), "PSIM0001[Sim01] Init Failed, Can't Be Controlled To Do The Command"));
    EXPECT_TRUE(Has(Outputs(), "Return ALL Error Directly"));
    EXPECT_EQ(CountCmd(sim.Site(0), 66), 0u);
    // The report counts the sockets the site counted failed, under the job's code.
    const auto calls = report.Calls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].codes, std::vector<uint32_t>(site->sktCount, uint32_t(rcode::rmt::kFailed)));
    EXPECT_EQ(site->FailCount(0), uint32_t(site->sktCount));
}

// A remote Program whose programmer is lost in the middle fails every socket,
// and every channel tells it alike: the three job results, the site's counts,
// the report and GetErrCode, each socket under the lost link's code
// ("ErrNo=0xFFFFFFE8"), which the texts name as such.
TEST_F(Jobs, AProgrammerLostMidJobReadsAsLostOnEveryChannel)
{
    mng->SetSiteReport(&report);
    LoadDemoProject();
    ASSERT_NO_FATAL_FAILURE(ConnectAll());
    ASSERT_EQ(mng->InitSite(GProjInfo()), 0);
    sim.Site(0).DropMidCommand(2);
    EXPECT_EQ(Do("DoJob", Cat({S("PSIM0001"), S("Program")})).retCode, 0);
    WaitJobResults(1);
    ASSERT_EQ(rig.servant->Named("SetJobResult").size(), 1u);
    SiteRef site = mng->FindSite(DEVLIST_CONNECTED, "PSIM0001");
    ASSERT_TRUE(site->IsLinkLost());
    const uint32_t n = site->sktCount;
    ASSERT_EQ(n, 8u);
    constexpr uint32_t kLost = 0xFFFFFFE8;
    EXPECT_EQ(GetErrorCodeText(kLost), "The programmer is not connected");

    EXPECT_EQ(rig.servant->Named("SetJobResult")[0].data, Cat({S("PSIM0001"), S("Program"), U32(n), U32(0xFFFF)}));
    EXPECT_EQ(rig.servant->Named("SetJobResultExt").at(0).data,
              Cat({S("PSIM0001"), S("Program"), U32(n), U32(0xFFFF), U32(0), U32(n)}));
    EXPECT_EQ(site->FailCount(0), n);

    const auto json = rig.servant->Named("SetJobResultExt_Json");
    ASSERT_EQ(json.size(), 1u);
    const Json::Value result = support::ParseJson(std::string(json[0].data.begin(), json[0].data.end()));
    EXPECT_EQ(result["AdpResult"].asString(), "0xFFFF");
    EXPECT_EQ(result["FailCnt"].asUInt(), n);
    const Json::Value& failures = result["FailMsg"];
    ASSERT_EQ(failures.size(), n);
    for (Json::ArrayIndex k = 0; k < n; ++k) {
        EXPECT_EQ(failures[k]["SKTIdx"].asUInt(), k + 1);
        EXPECT_EQ(failures[k]["ErrCode"].asString(), "0xFFFFFFE8") << k;
        EXPECT_EQ(failures[k]["ErrMsg"].asString(), "The programmer is not connected") << k;
    }

    const auto calls = report.Calls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].codes, std::vector<uint32_t>(n, kLost));

    std::vector<uint8_t> codes = U32(n);
    for (uint32_t k = 0; k < n; ++k) codes = Cat({codes, U32(kLost)});
    CmdResult r = Do("GetErrCode", S("PSIM0001"));
    EXPECT_EQ(r.retCode, 0);
    EXPECT_EQ(r.data, codes);
}

// Whatever fails a remote job as a whole, every channel tells each socket
// alike: the job's results fail it, and GetErrCode, SetJobResultExt_Json's
// FailMsg and the report give it the one code the job failed it under, with
// one text, the job's reason (not the codes of an earlier job, nor
// "Inactive", nor "Undefined Error Message" for a code of the job's own); a
// socket the programmer passed reads as passed on all of them. The report's
// texts and Show Status's name the reasons too, once the site has a record
// in the report (its set-up passed for the project). The cases run in turn
// on one site, the last one losing its programmer.
TEST_F(Jobs, AJobFailedAsAWholeReadsAlikeOnEveryChannel)
{
    // The codes go to the recorder and to the program's report.
    struct BothReports : ISiteReport {
        ISiteReport& recorder;
        explicit BothReports(ISiteReport& r) : recorder(r) {}
        int UpdateSite(const CString& sn, const uint32_t* codes, const AdapterRecord* adapters, int count) override
        {
            recorder.UpdateSite(sn, codes, adapters, count);
            return CReporter::GetInstance().UpdateSite(sn, codes, adapters, count);
        }
    } both(report);
    mng->SetSiteReport(&both);
    // The report counts a socket under its adapter, which the job asks for.
    mng->m_cfg.ReportAutoSave = 1;
    const std::string notSetUp = "The project or its serial numbers could not be set up on the programmer, or it "
                                 "failed the chip without an error code";
    LoadDemoProject();
    ASSERT_NO_FATAL_FAILURE(ConnectAll());
    const SiteRef site = mng->FindSite(DEVLIST_CONNECTED, "PSIM0001");
    ASSERT_TRUE(site);
    ASSERT_EQ(site->sktCount, 8);
    CMultiChipSN* sn = nullptr;
    struct Restore {
        CMultiChipSN*& sn;
        ~Restore()
        {
            if (sn) sn->ClearSNConfig();
        }
    } restore{sn};
    struct Case {
        const char* what;
        std::function<void()> arrange;
        bool sent;           // the job's command reaches the programmer
        uint8_t failed;      // the sockets that fail; the others pass
        const char* code;    // their code as FailMsg writes it
        std::string text;
        bool reported;       // the site has a record in the report
    } cases[] = {
        // The site's set-up for the project did not pass.
        {"a site not initialised", [] {}, false, 0xFF, "0xFFFFFFDA", notSetUp, false},
        {"no serial number for the chips",
         [&] {
             ASSERT_EQ(mng->InitSite(GProjInfo()), 0);
             sn = UseTestGenerator(400, "SNScan");
             ASSERT_TRUE(sn);
         },
         false, 0xFF, "0xFFFFFFD4", "Not every chip of the job got a serial number", true},
        // The break point with the job's numbers taken is saved before they
        // go out: its folder refuses it (a file where the folder was), and
        // the job does not start.
        {"a break point that cannot be saved",
         [&] {
             sn->ClearSNConfig();
             sn = UseTestGenerator(400);
             ASSERT_TRUE(sn);
             std::filesystem::create_directories(dir.str() + "/bp");
             ASSERT_EQ(sn->SaveSNCFile(CString(dir.str() + "/bp/run.snc")), 1);
             std::filesystem::rename(dir.str() + "/bp", dir.str() + "/bp.away");
             support::WriteFile(dir.str() + "/bp", "not a folder");
         },
         false, 0xFF, "0xFFFFFFCD", "Save SN break point failed", true},
        {"a project that numbers its chips itself",
         [&] { GProjInfo().m_chipSN.m_mode = 1; }, false, 0xFF, "0xFFFFFFFD",
         "The project's or programmer's SN mode does not take the SN generator's numbers", true},
        // The programmer's answer status is its code, which has no text.
        {"an answer status without codes",
         [&] {
             GProjInfo().m_chipSN.m_mode = 0;
             sn->ClearSNConfig();
             sim.Site(0).SetHandler(66, [](progsim::Exchange& ex) {
                 ex.Results({2, 4, 2, 2, 2, 2, 2, 2});
                 ex.Answer(5);
             });
         },
         true, 0x02, "0x2005", "Undefined Error Message", true},
        // The same code as the set-up's: its text names both.
        {"a chip failed without a code by a command that passed",
         [&] {
             sim.Site(0).SetHandler(66, [](progsim::Exchange& ex) {
                 ex.Results({2, 4, 2, 2, 2, 2, 2, 2});
                 ex.Answer(0);
             });
         },
         true, 0x02, "0xFFFFFFDA", notSetUp, true},
        // Lost while it answers the job's first question, for its adapters.
        {"a programmer lost before the command", [&] { sim.Site(0).DropMidCommand(0); },
         false, 0xFF, "0xFFFFFFE8", "The programmer is not connected", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_NO_FATAL_FAILURE(c.arrange());
        sim.Site(0).ClearRecords();
        rig.servant->Clear();
        {
            std::lock_guard<std::mutex> l(report.mx);
            report.calls.clear();
        }
        EXPECT_EQ(Do("DoJob", Cat({S("PSIM0001"), S("Program")})).retCode, 0);
        WaitJobResults(1);
        EXPECT_EQ(CountCmd(sim.Site(0), 66), c.sent ? 1u : 0u);
        const uint32_t failure = uint32_t(std::stoul(c.code, nullptr, 16));
        EXPECT_EQ(GetErrorCodeText(failure), c.text);
        uint32_t bits = 0;
        std::vector<uint32_t> want;
        std::vector<uint8_t> reply = U32(8);
        for (int k = 0; k < 8; ++k) {
            const bool failed = (c.failed >> k) & 1;
            bits |= (failed ? 3u : 2u) << (2 * k);
            want.push_back(failed ? failure : 0x4000);
            reply = Cat({reply, U32(want.back())});
        }

        ASSERT_EQ(rig.servant->Named("SetJobResult").size(), 1u);
        EXPECT_EQ(ResultBits(rig.servant->Named("SetJobResult")[0]), bits);
        ASSERT_EQ(rig.servant->Named("SetJobResultExt").size(), 1u);
        EXPECT_EQ(ResultBits(rig.servant->Named("SetJobResultExt")[0]), bits);
        const auto json = rig.servant->Named("SetJobResultExt_Json");
        ASSERT_EQ(json.size(), 1u);
        const Json::Value result = support::ParseJson(std::string(json[0].data.begin(), json[0].data.end()));
        const Json::Value& failures = result["FailMsg"];
        ASSERT_EQ(failures.size(), 8u);
        for (Json::ArrayIndex k = 0; k < 8; ++k) {
            const bool failed = (c.failed >> k) & 1;
            EXPECT_EQ(failures[k]["ErrCode"].asString(), failed ? c.code : "0x4000") << k;
            EXPECT_EQ(failures[k]["ErrMsg"].asString(), failed ? c.text : "Do cmd pass") << k;
        }
        const CmdResult codes = Do("GetErrCode", S("PSIM0001"));
        EXPECT_EQ(codes.retCode, 0);
        EXPECT_EQ(codes.data, reply);
        const auto calls = report.Calls();
        ASSERT_EQ(calls.size(), 1u);
        EXPECT_EQ(calls[0].codes, want);
        if (!c.reported) continue;
        ReportTextSink status, text;
        CReporter::GetInstance().WriteRunStatus(status, false);
        EXPECT_NE(status.text.find("\r\n" + c.text + ":"), std::string::npos) << status.text;
        CReporter::GetInstance().WriteTextReport(text);
        EXPECT_NE(text.text.find(std::string("ErrNo=") + c.code), std::string::npos) << text.text;
        EXPECT_NE(text.text.find("ErrMsg=" + c.text + "\r\n"), std::string::npos) << text.text;
    }
    EXPECT_TRUE(site->IsLinkLost());
}

// A client may ask for the sockets' codes at any time: GetErrCode reads
// them on the Ice thread while the job's thread writes the programmer's
// report of them and then the job's verdicts. Each read gives every code
// whole, the one before the job or the one after. The race itself is seen
// only by the thread sanitizer (MP_SANITIZE=thread): a plain build checks
// the codes the reads gave.
TEST_F(Jobs, GetErrCodeDuringAJobReadsEachCodeWhole)
{
    LoadDemoProject();
    ASSERT_NO_FATAL_FAILURE(ConnectAll());
    ASSERT_EQ(mng->InitSite(GProjInfo()), 0);
    sim.Site(0).FailSocket(2, 0x2074);
    const std::vector<uint8_t> before = Do("GetErrCode", S("PSIM0001")).data;
    std::vector<uint8_t> after = U32(8);
    for (int k = 0; k < 8; ++k) after = Cat({after, U32(k == 2 ? 0x2074 : 0x4000)});
    ASSERT_NE(before, after);
    EXPECT_EQ(Do("DoJob", Cat({S("PSIM0001"), S("Program")})).retCode, 0);
    size_t reads = 0;
    do {
        const std::vector<uint8_t> codes = Do("GetErrCode", S("PSIM0001")).data;
        ASSERT_EQ(codes.size(), after.size());
        for (size_t at = 4; at < codes.size(); at += 4) {
            const bool old = std::equal(codes.begin() + at, codes.begin() + at + 4, before.begin() + at);
            const bool now = std::equal(codes.begin() + at, codes.begin() + at + 4, after.begin() + at);
            ASSERT_TRUE(old || now) << at;
        }
        ++reads;
    } while (rig.servant->Named("SetJobResultExt_Json").empty() && reads < 1000000);
    EXPECT_EQ(Do("GetErrCode", S("PSIM0001")).data, after);
}

// A remote Program counts each socket in the report once, as the site
// counts it: a failure under the programmer's code for it where it sent one
// (also when it sent its codes twice), else under the job's result (an
// answer status without codes, which the report once left uncounted).
TEST_F(Jobs, TheReportCountsEachSocketOnceAsTheSite)
{
    mng->SetSiteReport(&report);
    LoadDemoProject();
    ASSERT_NO_FATAL_FAILURE(ConnectAll());
    ASSERT_EQ(mng->InitSite(GProjInfo()), 0);
    SiteRef site = mng->FindSite(DEVLIST_CONNECTED, "PSIM0001");
    ASSERT_NE(site, nullptr);
    const size_t n = site->sktCount;
    ASSERT_GE(n, 2u);
    struct Case {
        const char* what;
        uint8_t status;
        int codeReports;   // how often the programmer sends its codes
        uint32_t failure;  // the code the failed socket counts under
    } cases[] = {
        {"an answer status without codes", 5, 0, 0x2005},
        {"codes sent twice", 0, 2, 0x2074},
    };
    size_t jobs = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        {
            std::lock_guard<std::mutex> l(report.mx);
            report.calls.clear();
        }
        sim.Site(0).SetHandler(66, [n, c](progsim::Exchange& ex) {
            std::vector<uint32_t> words(n, 2u);
            words[1] = 4;
            ex.Results(words);
            std::vector<uint8_t> codes(n * 4, 0);
            codes[4] = 0x74, codes[5] = 0x20;
            for (int k = 0; k < c.codeReports; ++k) ex.Custom(0x20000402, codes);
            ex.Answer(c.status);
        });
        const uint32_t passed = site->PassCount(0), failed = site->FailCount(0);
        EXPECT_EQ(Do("DoJob", Cat({S("PSIM0001"), S("Program")})).retCode, 0);
        WaitJobResults(++jobs);
        ASSERT_EQ(rig.servant->Named("SetJobResult").size(), jobs);
        EXPECT_EQ(site->PassCount(0) - passed, uint32_t(n - 1));
        EXPECT_EQ(site->FailCount(0) - failed, 1u);
        // One call for the job, with each socket's verdict.
        std::vector<std::vector<uint32_t>> counted;
        for (const auto& call : report.Calls()) counted.push_back(call.codes);
        std::vector<uint32_t> expected(n, 0x4000);
        expected[1] = c.failure;
        EXPECT_EQ(counted, std::vector<std::vector<uint32_t>>{expected});
    }
}

TEST_F(Jobs, ProgramWithOneFailingSocket)
{
    LoadDemoProject();
    ASSERT_NO_FATAL_FAILURE(ConnectAll());
    ASSERT_EQ(mng->InitSite(GProjInfo()), 0);
    sim.Site(1).FailSocket(1, 0x2074);
    sim.Site(0).ClearRecords();
    sim.Site(1).ClearRecords();
    EXPECT_EQ(Do("DoJob", Cat({S("PSIM0001"), S("Program")})).retCode, 0);
    EXPECT_EQ(Do("DoJob", Cat({S("PSIM0002"), S("Program")})).retCode, 0);
    WaitJobResults(2);
    for (const char* name : {"SetJobResult", "SetJobResultExt", "SetJobResultExt_Json"})
        EXPECT_EQ(rig.servant->Named(name).size(), 2u) << name;
    for (const Call& c : rig.servant->Named("SetJobResult")) {
        const bool second = std::string(c.data.begin(), c.data.begin() + 8) == "PSIM0002";
        const uint32_t bits = ResultBits(c);
        EXPECT_EQ((bits >> 2) & 3, second ? 3u : 2u);
        EXPECT_EQ(bits & 3, 2u);
    }
    for (const Call& c : rig.servant->Named("SetJobResultExt_Json")) {
        const std::string text(c.data.begin(), c.data.end());
        if (text.find("PSIM0002") != std::string::npos) {
            EXPECT_NE(text.find("0x2074"), std::string::npos) << text;
        }
    }
    EXPECT_EQ(CountCmd(sim.Site(0), 66), 1u);
    EXPECT_EQ(CountCmd(sim.Site(1), 66), 1u);
}

// Remote Program jobs on two sites take their serial numbers like panel
// jobs: a failed socket's number goes back to the reuse queue, is on the
// disk with the break point, and the next job writes it; nothing stays out,
// so the strategy can be replaced afterwards, and no number is written twice.
TEST_F(Jobs, RemoteProgramReusesTheNumbersOfFailedSockets)
{
    LoadDemoProject();
    CMultiChipSN* sn = UseTestGenerator(400);
    ASSERT_TRUE(sn);
    ASSERT_NO_FATAL_FAILURE(ConnectAll());
    ASSERT_EQ(mng->InitSite(GProjInfo()), 0);
    const size_t sockets = mng->FindSite(DEVLIST_CONNECTED, "PSIM0001")->sktCount;
    sim.Site(1).FailOperation(progsim::SimFailure{1, 66, 0x2074, 1});
    // The failing site's first job alone: a job of the other site that
    // starts after it has ended takes the returned number at once.
    EXPECT_EQ(Do("DoJob", Cat({S("PSIM0002"), S("Program")})).retCode, 0);
    size_t jobs = 1;
    WaitJobResults(jobs);
    ASSERT_EQ(rig.servant->Named("SetJobResultExt_Json").size(), jobs);
    const std::vector<uint32_t> queued = sn->ReuseQueue();
    ASSERT_EQ(queued.size(), 1u);
    EXPECT_TRUE(logs.Has("SN Index=" + std::to_string(queued[0]) + " program failed, Put it to the reused queue"));
    const support::SNCBreakPoint saved = support::ReadSNCBreakPoint(dir.str() + "/run.snc");
    ASSERT_TRUE(saved.ok);
    EXPECT_EQ(saved.queue, queued);
    for (int round = 0; round < 10; ++round) {
        for (const char* site : {"PSIM0001", "PSIM0002"})
            EXPECT_EQ(Do("DoJob", Cat({S(site), S("Program")})).retCode, 0);
        jobs += 2;
        WaitJobResults(jobs);
        ASSERT_EQ(rig.servant->Named("SetJobResultExt_Json").size(), jobs);
    }
    EXPECT_TRUE(sn->ReuseQueue().empty());
    EXPECT_TRUE(sn->Outstanding().empty());
    std::multiset<uint32_t> written;
    for (size_t s = 0; s < 2; ++s)
        for (const auto& [socket, index] : sim.Site(s).WrittenSN()) written.insert(index);
    EXPECT_EQ(std::set<uint32_t>(written.begin(), written.end()).size(), written.size()) << "a number written twice";
    EXPECT_EQ(written.size(), 21u * sockets - 1u);
    EXPECT_EQ(written.count(queued[0]), 1u);
    const std::string strategy = "{\"SNCPath\":\"" + dir.str() + "/run.snc\",\"ReInitIndex\":0}";
    EXPECT_EQ(Do("SetSNStrategy", S(strategy)).retCode, 0);
    sn->ClearSNConfig();
}

// The demo project whose old serial-number record becomes an SNC file,
// loaded by the client: with nobody to open the generator's settings,
// remote Program jobs take the generator's numbers. A failed socket gives
// its number back and a later job writes it; every number taken is in
// exactly one chip. Verify then passes on every chip with its own number
// and fails the chip changed outside its number and the one whose number
// changed. A generator that was bound but never set up, and the scan
// generator, give a remote job no number, and the job says why.
TEST_F(Jobs, OldSerialNumberRecordNumbersRemoteJobs)
{
    ASSERT_NO_FATAL_FAILURE(LoadOldSerialNumberProject());
    CMultiChipSN* sn = ProjectSNHost(GProjInfo());
    ASSERT_TRUE(sn);
    ASSERT_EQ(sn->GetGeneratorName(), "SNStep");
    ASSERT_NO_FATAL_FAILURE(ConnectAll());
    ASSERT_EQ(mng->InitSite(GProjInfo()), 0);

    sim.Site(1).FailOperation(progsim::SimFailure{1, 66, 0x2074, 1});
    size_t jobs = 0;
    auto run = [&](const char* op) {
        for (const char* site : {"PSIM0001", "PSIM0002"}) EXPECT_EQ(Do("DoJob", Cat({S(site), S(op)})).retCode, 0);
        jobs += 2;
        WaitJobResults(jobs);
        ASSERT_EQ(rig.servant->Named("SetJobResult").size(), jobs);
    };
    for (int round = 0; round < 3; ++round) ASSERT_NO_FATAL_FAILURE(run("Program"));
    std::multiset<uint32_t> written;
    for (size_t s = 0; s < 2; ++s)
        for (const auto& [socket, index] : sim.Site(s).WrittenSN()) written.insert(index);
    // 48 chips programmed, one twice: numbers 1 to 47, each in one chip.
    std::set<uint32_t> expected;
    for (uint32_t i = 1; i <= 47; ++i) expected.insert(i);
    EXPECT_EQ(written, std::multiset<uint32_t>(expected.begin(), expected.end()));
    EXPECT_EQ(sn->GetProgramIndex(), 48u);
    EXPECT_TRUE(sn->ReuseQueue().empty());
    EXPECT_TRUE(sn->Outstanding().empty());
    EXPECT_TRUE(logs.Has("program failed, Put it to the reused queue"));

    // Socket 3 changed outside its number, socket 6 inside it.
    for (const auto& [socket, at] : {std::pair<int, size_t>{2, 0x40}, {5, 0x102}}) {
        std::vector<uint8_t> chip = sim.Site(0).Memory(socket);
        chip[at] ^= 0x01;
        sim.Site(0).SetMemory(socket, chip);
    }
    rig.servant->Clear();
    jobs = 0;
    ASSERT_NO_FATAL_FAILURE(run("Verify"));
    for (const Call& c : rig.servant->Named("SetJobResult")) {
        const bool first = std::string(c.data.begin(), c.data.begin() + 8) == "PSIM0001";
        EXPECT_EQ(ResultBits(c), first ? 0xAEBAu : 0xAAAAu);
    }
    EXPECT_EQ(sn->GetProgramIndex(), 48u);

    // Sources that give a remote job nothing without the operator: every
    // socket fails with the reason, no chip is programmed, no number taken.
    const struct {
        const char* generator;
        bool prepare;
        uint32_t needUID;
        const char* line;
    } cases[] = {
        {"SNStep", false, 0, "SN generator SNStep is not set up without its window, no SN for a remote job"},
        {"SNScan", true, 0, "SNScan numbers are scanned by the operator, a remote job scans none"},
        // The chips' UIDs cannot be had: the sites' serial numbers are not
        // the scan generator's 15 characters.
        {"SNScan", true, 1, "All Socket fetch SN Failed"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.generator) + " needUID " + std::to_string(c.needUID));
        sn->UnloadSNGenerator();
        ASSERT_EQ(sn->LoadSNGenerator(c.generator), 1);
        sngen::TestBlob blob;
        blob.needUID = c.needUID;
        const auto bytes = blob.Bytes();
        if (c.prepare) {
            ASSERT_EQ(sn->SetSettingsBlob(bytes.data(), uint32_t(bytes.size())), 1);
            ASSERT_EQ(sn->PrepareWindowless(""), 0);
        }
        sim.Site(0).ClearRecords();
        sim.Site(1).ClearRecords();
        rig.servant->Clear();
        jobs = 0;
        ASSERT_NO_FATAL_FAILURE(run("Program"));
        for (const Call& r : rig.servant->Named("SetJobResult")) EXPECT_EQ(ResultBits(r), 0xFFFFu);
        for (const char* alias : {"Sim01", "Sim02"}) {
            const std::string line = std::string("[Site:") + alias + "] " + c.line;
            EXPECT_TRUE(Has(Outputs(), line)) << line;
        }
        EXPECT_EQ(CountCmd(sim.Site(0), 66), 0u);
        EXPECT_EQ(CountCmd(sim.Site(1), 66), 0u);
        EXPECT_EQ(sim.Site(0).WrittenSN().size() + sim.Site(1).WrittenSN().size(), 47u);
        EXPECT_EQ(sn->GetProgramIndex(), 48u);
        EXPECT_TRUE(sn->Outstanding().empty());
    }
    sn->ClearSNConfig();
}

// A programmer lost after it wrote its chips and before it sent their
// results, killed (its link closed) or frozen until the host's time-out:
// its chips fail as lost, and their numbers, which the chips hold, are
// discarded, said in the log, kept out of the reuse queue on the disk too,
// and never written again. A chip the programmer itself failed in the same
// lot gives its number back, and the next lot writes it.
TEST_F(Jobs, NumbersOfChipsWhoseResultsNeverCameAreNeverWrittenAgain)
{
    ASSERT_NO_FATAL_FAILURE(LoadOldSerialNumberProject());
    CMultiChipSN* sn = ProjectSNHost(GProjInfo());
    ASSERT_TRUE(sn);
    ASSERT_NO_FATAL_FAILURE(ConnectAll());
    ASSERT_EQ(mng->InitSite(GProjInfo()), 0);
    size_t jobs = 0;
    // A lot on both sites. With `lostFirst` the second site starts once the
    // first has written its chips: the number the second gives back then
    // waits in the queue instead of going to the first site's chips, which
    // the first site loses with its programmer.
    auto lot = [&](bool lostFirst) {
        const size_t written = sim.Site(0).WrittenSN().size();
        EXPECT_EQ(Do("DoJob", Cat({S("PSIM0001"), S("Program")})).retCode, 0);
        for (int i = 0; lostFirst && i < 2000 * kWaitScale && sim.Site(0).WrittenSN().size() < written + 8; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        EXPECT_EQ(Do("DoJob", Cat({S("PSIM0002"), S("Program")})).retCode, 0);
        jobs += 2;
        WaitJobResults(jobs);
        ASSERT_EQ(rig.servant->Named("SetJobResult").size(), jobs);
    };
    const struct {
        const char* what;
        progsim::LinkLoss how;
    } cases[] = {{"killed", progsim::LinkLoss::Drop}, {"frozen until the time-out", progsim::LinkLoss::Freeze}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const SiteRef lost = mng->FindSite(DEVLIST_CONNECTED, "PSIM0001");
        ASSERT_TRUE(lost);
        if (c.how == progsim::LinkLoss::Freeze) lost->Link()->SetExchangeTimeout(uint32_t(2000 * kWaitScale));
        sim.Site(0).LoseLinkBeforeResults(c.how);
        sim.Site(1).FailOperation(progsim::SimFailure{1, 66, 0x2074, 1});
        const size_t before = sim.Site(0).WrittenSN().size();
        logs.Clear();
        rig.servant->Clear();
        jobs = 0;
        ASSERT_NO_FATAL_FAILURE(lot(true));
        for (const Call& r : rig.servant->Named("SetJobResult")) {
            const bool first = std::string(r.data.begin(), r.data.begin() + 8) == "PSIM0001";
            EXPECT_EQ(ResultBits(r), first ? 0xFFFFu : 0xAAAEu);
        }
        EXPECT_TRUE(lost->IsLinkLost());
        const auto chips = sim.Site(0).WrittenSN();
        ASSERT_EQ(chips.size(), before + 8);
        const std::vector<uint32_t> queued = sn->ReuseQueue();
        ASSERT_EQ(queued.size(), 1u) << logs.Text();
        EXPECT_TRUE(logs.Has("SN Index=" + std::to_string(queued[0]) + " program failed, Put it to the reused queue"));
        for (size_t i = before; i < chips.size(); ++i) {
            const std::string line = "SN Index=" + std::to_string(chips[i].second) +
                                     " may be on its chip, the programmer reported no failure, Discards it";
            EXPECT_TRUE(logs.Has(line)) << line;
        }
        EXPECT_TRUE(sn->Outstanding().empty());
        {
            const support::SNCBreakPoint saved = support::ReadSNCBreakPoint(sn->GetSNCPath().str());
            ASSERT_TRUE(saved.ok);
            EXPECT_EQ(saved.queue, queued);
            EXPECT_EQ(saved.programIndex, sn->GetProgramIndex());
        }
        // The programmer is free again once the host has closed the lost
        // link, which the job holding it does as it ends, after its results
        // went out; until then it answers a scan as held, and is passed over.
        for (int i = 0; i < 2000 * kWaitScale && sim.Site(0).HostStatus() != 0; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        ASSERT_EQ(sim.Site(0).HostStatus(), 0u) << "the lost link was never closed";
        // Found again and given the project, the site takes part in the
        // next lot, which writes the failed chip's number first.
        ASSERT_NO_FATAL_FAILURE(ConnectAll());
        ASSERT_EQ(mng->InitSite(GProjInfo()), 0) << logs.Text();
        ASSERT_NO_FATAL_FAILURE(lot(false));
        EXPECT_TRUE(sn->ReuseQueue().empty());
    }
    // 64 chips, two of them failed by the programmer: numbers 1 to 62, each
    // in one chip.
    std::multiset<uint32_t> written;
    for (size_t s = 0; s < 2; ++s)
        for (const auto& [socket, index] : sim.Site(s).WrittenSN()) written.insert(index);
    std::multiset<uint32_t> expected;
    for (uint32_t i = 1; i <= 62; ++i) expected.insert(i);
    EXPECT_EQ(written, expected);
    EXPECT_EQ(sn->GetProgramIndex(), 63u);
    sn->ClearSNConfig();
}

// Chips programmed with the old serial-number record's project carry their
// numbers at 0x100: Verify with that project takes them as the chips' own,
// also after the client loads it again and it goes down to the sites anew;
// Verify with the same data without numbers (the flash project, whose
// checksum is the same, sent to the sites after it) fails every chip whose
// number area differs from those data and passes the one given them back.
// Erased, the chips take that project's Program (no numbers) and Verify.
TEST_F(Jobs, OnlyTheProjectWithNumbersVerifiesAChipsNumberAsItsOwn)
{
    ASSERT_NO_FATAL_FAILURE(LoadOldSerialNumberProject());
    CMultiChipSN* sn = ProjectSNHost(GProjInfo());
    ASSERT_TRUE(sn);
    ASSERT_NO_FATAL_FAILURE(ConnectAll());
    ASSERT_EQ(mng->InitSite(GProjInfo()), 0);
    // Each site's socket bits (two per socket, 2 passed, 3 failed).
    auto run = [&](const char* op, uint32_t first, uint32_t second) {
        SCOPED_TRACE(op);
        rig.servant->Clear();
        for (const char* site : {"PSIM0001", "PSIM0002"}) EXPECT_EQ(Do("DoJob", Cat({S(site), S(op)})).retCode, 0);
        WaitJobResults(2);
        ASSERT_EQ(rig.servant->Named("SetJobResult").size(), 2u);
        for (const Call& c : rig.servant->Named("SetJobResult")) {
            const bool firstSite = std::string(c.data.begin(), c.data.begin() + 8) == "PSIM0001";
            EXPECT_EQ(ResultBits(c), firstSite ? first : second);
        }
    };
    ASSERT_NO_FATAL_FAILURE(run("Program", 0xAAAA, 0xAAAA));
    EXPECT_EQ(sim.Site(0).WrittenSN().size() + sim.Site(1).WrittenSN().size(), 16u);
    ASSERT_NO_FATAL_FAILURE(run("Verify", 0xAAAA, 0xAAAA));

    // A project the client loads goes down to both sites (its chip data
    // reach them) whatever they held, and each site then holds it.
    const SiteRef second = mng->FindSite(DEVLIST_CONNECTED, "PSIM0002");
    ASSERT_TRUE(second);
    auto loadAndInit = [&](const std::string& path) {
        for (size_t s = 0; s < 2; ++s) sim.Site(s).ClearRecords();
        ASSERT_NO_FATAL_FAILURE(LoadByClient(path));
        ASSERT_EQ(mng->InitSite(GProjInfo()), 0);
        EXPECT_EQ(CountCmd(sim.Site(0), 13) + CountCmd(sim.Site(1), 13), 2u) << path;
        EXPECT_EQ(second->strProjPath, CString(path)) << path;
    };
    ASSERT_NO_FATAL_FAILURE(loadAndInit(dir.str() + "/snlegacy.pyj"));
    ASSERT_NO_FATAL_FAILURE(run("Verify", 0xAAAA, 0xAAAA));
    sn->ClearSNConfig();

    const char* bin = std::getenv("MP_BIN_DIR");
    DemoProjectSpec spec;
    ASSERT_TRUE(DemoSpecByName("flash", spec));
    const std::string flash = dir.str() + "/flash.pyj";
    CString error;
    ASSERT_EQ(MakeProject(flash.c_str(), spec, CString(std::string(bin ? bin : "../bin") + "/../Pylon"), error), 0)
        << error.GetString();
    ASSERT_NO_FATAL_FAILURE(loadAndInit(flash));
    // Socket 1 of the second site gets the project's data where its number is.
    std::vector<uint8_t> plain(8);
    ASSERT_EQ(GProjInfo().GetDataBuffer()->Read(0x100, plain.data(), plain.size()), plain.size());
    std::vector<uint8_t> chip = sim.Site(1).Memory(0);
    ASSERT_NE(std::vector<uint8_t>(chip.begin() + 0x100, chip.begin() + 0x108), plain);
    std::copy(plain.begin(), plain.end(), chip.begin() + 0x100);
    sim.Site(1).SetMemory(0, chip);
    ASSERT_NO_FATAL_FAILURE(run("Verify", 0xFFFF, 0xFFFE));

    for (const char* op : {"Erase", "Program", "Verify"}) ASSERT_NO_FATAL_FAILURE(run(op, 0xAAAA, 0xAAAA));
    EXPECT_EQ(sim.Site(0).WrittenSN().size() + sim.Site(1).WrittenSN().size(), 16u);
}

// The demo project with an old serial-number record, loaded by the client,
// Program on every socket, loaded again, Program again: the second load
// goes on from the first lot's break point and reuse queue, so the second
// lot writes the failed chip's number and then the next ones, and no
// number twice. The same project with another record starts its own file
// from index 1, and the first record's file keeps its progress; a damaged
// file refuses the load.
TEST_F(Jobs, ReloadedOldSerialNumberRecordGoesOnFromItsBreakPoint)
{
    ASSERT_NO_FATAL_FAILURE(UseLegacyRecordFolder());
    const std::string project = dir.str() + "/snlegacy.pyj";

    ASSERT_NO_FATAL_FAILURE(MakeLegacyRecordProject(project, 100));
    ASSERT_NO_FATAL_FAILURE(ConnectAll());
    ASSERT_NO_FATAL_FAILURE(LoadAndInit(project));
    CMultiChipSN* sn = ProjectSNHost(GProjInfo());
    ASSERT_TRUE(sn);
    const std::string snc = sn->GetSNCPath().str();
    EXPECT_EQ(snc.rfind(dir.str() + "/tmp/", 0), 0u) << snc;
    EXPECT_EQ(exactly("Save SNC File Pass : " + snc), 1u);
    sim.Site(1).FailOperation(progsim::SimFailure{1, 66, 0x2074, 1});
    std::multiset<uint32_t> first = Lot();
    const std::vector<uint32_t> queued = sn->ReuseQueue();
    ASSERT_EQ(queued.size(), 1u);
    std::multiset<uint32_t> want = range(1, 16);
    want.erase(want.find(queued[0]));
    EXPECT_EQ(first, want);

    logs.Clear();
    ASSERT_NO_FATAL_FAILURE(LoadAndInit(project));
    EXPECT_EQ(exactly("SNC File " + snc + " was made from this SN config, programming goes on from its break point"),
              1u);
    EXPECT_FALSE(logs.Has("Save SNC File Pass"));
    EXPECT_EQ(sn->GetProgramIndex(), 17u);
    EXPECT_EQ(sn->ReuseQueue(), queued);
    std::multiset<uint32_t> second = Lot();
    want = range(17, 31);
    want.insert(queued[0]);
    EXPECT_EQ(second, want);
    EXPECT_EQ(sn->GetProgramIndex(), 32u);

    // Another record under the same project name: a file of its own.
    ASSERT_NO_FATAL_FAILURE(MakeLegacyRecordProject(project, 200));
    logs.Clear();
    ASSERT_NO_FATAL_FAILURE(LoadAndInit(project));
    const std::string other = sn->GetSNCPath().str();
    EXPECT_NE(other, snc);
    EXPECT_EQ(exactly("Save SNC File Pass : " + other), 1u);
    EXPECT_FALSE(logs.Has("was made from another SN config"));
    EXPECT_EQ(Lot(), range(1, 16));

    // A file that fails its checksum: its progress is unknown, so the load
    // is refused and the file stays as it is, said in the log (no window
    // to show it in).
    {
        std::fstream f(other, std::ios::in | std::ios::out | std::ios::binary);
        f.seekp(-1, std::ios::end);
        f.put('\x5A');
    }
    const std::string damaged = support::ReadFile(other);
    const size_t shown = boxes.Count();
    logs.Clear();
    rig.servant->Clear();
    EXPECT_EQ(Do("LoadProject", S(project)).retCode, 0);
    ASSERT_TRUE(rig.servant->WaitFor("SetLoadResult"));
    EXPECT_EQ(rig.servant->Named("SetLoadResult")[0].data,
              Cat({S("ALL"), U32(uint32_t(rcode::projread::kRefused))}));
    EXPECT_EQ(exactly("SNC File " + other +
                      " is damaged, the SN progress of this project is unknown; check it, or remove it to start "
                      "from index 1"),
              1u);
    EXPECT_EQ(exactly("Load SNC File Failed"), 1u);
    EXPECT_FALSE(logs.Has("Save SNC File Pass"));
    EXPECT_EQ(boxes.Count(), shown);
    EXPECT_EQ(support::ReadFile(other), damaged);
    // Removed, the record's file starts again from index 1, and the record
    // goes on beyond the numbers it put on chips, which the folder's ledger
    // keeps.
    std::filesystem::remove(other);
    logs.Clear();
    ASSERT_NO_FATAL_FAILURE(LoadAndInit(project));
    EXPECT_EQ(exactly("Save SNC File Pass : " + other), 1u);
    EXPECT_EQ(exactly("The SN of index 1 to 16 are on chips already, programming goes on from index 17"), 1u);
    EXPECT_EQ(sn->GetProgramIndex(), 17u);
    // The first record goes on from its own break point.
    ASSERT_NO_FATAL_FAILURE(MakeLegacyRecordProject(project, 100));
    ASSERT_NO_FATAL_FAILURE(LoadAndInit(project));
    EXPECT_EQ(sn->GetSNCPath(), CString(snc));
    EXPECT_EQ(sn->GetProgramIndex(), 32u);
    sn->ClearSNConfig();
}

// Two projects of one name in two folders, each with its own record, loaded
// in turn A, B, A with a lot programmed after each load: each goes on from
// its own break point, and no number of a record goes on two chips. B's
// progress lay in the file an earlier version named by the project's title
// alone: B takes it over and goes on from it, as the log says; A, whose
// record that file is not, leaves it alone.
TEST_F(Jobs, TwoProjectsOfOneNameInTwoFoldersEachGoOnFromTheirOwnBreakPoint)
{
    ASSERT_NO_FATAL_FAILURE(UseLegacyRecordFolder());
    for (const char* line : {"lineA", "lineB"}) std::filesystem::create_directories(dir.str() + "/" + line);
    const std::string a = dir.str() + "/lineA/snlegacy.pyj", b = dir.str() + "/lineB/snlegacy.pyj";
    ASSERT_NO_FATAL_FAILURE(MakeLegacyRecordProject(a, 100));
    ASSERT_NO_FATAL_FAILURE(MakeLegacyRecordProject(b, 200));
    ASSERT_NO_FATAL_FAILURE(ConnectAll());

    // The earlier version's file of B's record, numbers 1 to 40 given out.
    const std::string former = dir.str() + "/tmp/snlegacy_SNAuto.snc";
    std::filesystem::create_directories(dir.str() + "/tmp");
    {
        CSerial in = LegacyStepRecord(200);
        CChipSN record;
        record.SerialIn(in);
        CMultiChipSN earlier;
        ASSERT_EQ(earlier.CreateSNCFile(CString(former), record, "W25Q128JVSIQ"), 1);
        ASSERT_EQ(earlier.LoadSNCFile(CString(former)), 1);
        ASSERT_TRUE(earlier.SetRange(1, 99999999, 41));
        ASSERT_EQ(earlier.SaveBreakPoint(), 1);
    }
    const std::string formerBytes = support::ReadFile(former);
    CMultiChipSN* sn = ProjectSNHost(GProjInfo());
    ASSERT_TRUE(sn);

    ASSERT_NO_FATAL_FAILURE(LoadAndInit(a));
    const std::string fileA = sn->GetSNCPath().str();
    std::multiset<uint32_t> numbersA = Lot();
    EXPECT_EQ(numbersA, range(1, 16));
    EXPECT_EQ(support::ReadFile(former), formerBytes);

    logs.Clear();
    ASSERT_NO_FATAL_FAILURE(LoadAndInit(b));
    const std::string fileB = sn->GetSNCPath().str();
    EXPECT_NE(fileB, fileA);
    EXPECT_EQ(exactly("SNC File " + former + " was made from this SN config, it goes on as SNC File " + fileB), 1u);
    EXPECT_FALSE(std::filesystem::exists(former));
    EXPECT_EQ(Lot(), range(41, 56));

    ASSERT_NO_FATAL_FAILURE(LoadAndInit(a));
    EXPECT_EQ(sn->GetSNCPath(), CString(fileA));
    const std::multiset<uint32_t> again = Lot();
    EXPECT_EQ(again, range(17, 32));
    numbersA.insert(again.begin(), again.end());
    EXPECT_EQ(std::set<uint32_t>(numbersA.begin(), numbersA.end()).size(), numbersA.size());
    sn->ClearSNConfig();
}

// Loads of a record whose file an earlier version never made leave only
// the record's file and its companion in the program's tmp folder: the
// file under the project's title is looked for, and not held, as it is not
// there. So a title whose former file name fits a folder but its ".lock"
// does not (240 characters) loads as a short one does. (From 243 on the
// chip files "<title>_<file>" no longer fit, and the load says so.)
TEST_F(Jobs, OldSerialNumberRecordHoldsNoFileThatIsNotThere)
{
    ASSERT_NO_FATAL_FAILURE(UseLegacyRecordFolder());
    std::set<std::string> made;
    for (const size_t length : {8u, 240u}) {
        SCOPED_TRACE(length);
        // A record of its own each, whose file is not there yet; written
        // under a short name, as the project writer's temporary name beside
        // so long a one would not fit.
        const std::string project = dir.str() + "/" + std::string(length, 'p') + ".pyj";
        ASSERT_NO_FATAL_FAILURE(MakeLegacyRecordProject(dir.str() + "/made.pyj", length));
        std::filesystem::rename(dir.str() + "/made.pyj", project);
        logs.Clear();
        ASSERT_NO_FATAL_FAILURE(LoadByClient(project));
        EXPECT_FALSE(logs.Has("cannot be held"));
        const std::string snc = ProjectSNHost(GProjInfo())->GetSNCPath().str();
        EXPECT_EQ(exactly("Save SNC File Pass : " + snc), 1u);
        made.insert({snc, snc + ".lock"});
        std::set<std::string> files;
        for (const auto& e : std::filesystem::directory_iterator(dir.str() + "/tmp"))
            if (e.path().filename().string().find("_SNAuto") != std::string::npos) files.insert(e.path().string());
        EXPECT_EQ(files, made);
    }
}

// The scan generator that asks for each chip's UID numbers a remote Program's
// chips by their UIDs. A chip whose UID gives no number is not programmed
// without one, and neither is any other chip of the site: every socket
// fails with the reason, and nothing new is written.
TEST_F(Jobs, RemoteProgramNumbersChipsByTheirUIDs)
{
    LoadDemoProject();
    // The generator finds the site by the 15 characters of its serial number.
    sim.Site(0).SetSerialNumber("PSIM0001SCANNED");
    CMultiChipSN* sn = UseTestGenerator(400, "SNScan", 1);
    ASSERT_TRUE(sn);
    ASSERT_NO_FATAL_FAILURE(ConnectAll());
    ASSERT_EQ(mng->InitSite(GProjInfo()), 0);
    const SiteRef site = mng->FindSite(DEVLIST_CONNECTED, "PSIM0001SCANNED");
    ASSERT_TRUE(site);
    ASSERT_EQ(site->sktCount, 8);
    // The generator host looks the site up among the program's connected sites.
    ASSERT_TRUE(GDevMng().AddSite(DEVLIST_CONNECTED, site));
    struct Restore {
        CMultiChipSN* sn;
        SITEINFO* site;
        ~Restore()
        {
            GDevMng().RemoveSite(site);
            sn->ClearSNConfig();
        }
    } restore{sn, site.get()};

    const std::vector<uint8_t> job = Cat({S("PSIM0001SCANNED"), S("Program")});
    EXPECT_EQ(Do("DoJob", job).retCode, 0);
    WaitJobResults(1);
    ASSERT_EQ(rig.servant->Named("SetJobResult").size(), 1u);
    EXPECT_EQ(ResultBits(rig.servant->Named("SetJobResult")[0]), 0xAAAAu);
    std::set<int> numbered;
    for (const auto& [socket, index] : sim.Site(0).WrittenSN()) numbered.insert(socket);
    EXPECT_EQ(numbered, (std::set<int>{0, 1, 2, 3, 4, 5, 6, 7}));

    // The chip in socket 4 shows no UID.
    sim.Site(0).SetChipUID(3, {});
    sim.Site(0).ClearRecords();
    rig.servant->Clear();
    EXPECT_EQ(Do("DoJob", job).retCode, 0);
    WaitJobResults(1);
    ASSERT_EQ(rig.servant->Named("SetJobResult").size(), 1u);
    EXPECT_EQ(ResultBits(rig.servant->Named("SetJobResult")[0]), 0xFFFFu);
    EXPECT_TRUE(Has(Outputs(), "[Site:Sim01] SKT mask 0x08 got no SN, a remote job programs no chip without its SN"));
    EXPECT_EQ(CountCmd(sim.Site(0), 66), 0u);
    EXPECT_EQ(sim.Site(0).WrittenSN().size(), 8u);
    EXPECT_TRUE(sn->Outstanding().empty());
}

// A remote Program takes a number for every socket without asking the
// serial-number server about the chips' UIDs, even when the chips repeat
// each other's UIDs and the server would report them; the serial-number
// step of a panel's job on the same site asks and leaves those chips out.
TEST_F(Jobs, RemoteProgramDoesNotCheckForRepeatedUIDs)
{
    LoadDemoProject();
    CMultiChipSN* sn = UseTestGenerator(400);
    ASSERT_TRUE(sn);
    // Sockets 5 to 8 hold chips with the UIDs of sockets 1 to 4.
    for (int s = 0; s < 8; ++s) sim.Site(0).SetChipUID(s, {0xC0, uint8_t(s % 4)});
    // The server reports every UID it was given before in the same question.
    support::SNPeer server;
    server.SetScript([](const PackTransData& f) {
        std::vector<support::SNPeer::Reply> r;
        if (f.pdu != CHECK_REPEAT_UID_C2S) return r;
        Json::Value q, answer(Json::objectValue), list(Json::arrayValue);
        ParseJsonText(f.PayloadText(), q);
        std::set<std::string> seen;
        for (const Json::Value& e : q["List"]) {
            Json::Value item(Json::objectValue);
            item["skt_idx"] = e["skt_idx"];
            item["Repeat_Ret"] = seen.insert(e["UID"].asString()).second ? 0 : 1;
            list.append(item);
        }
        answer["Cur_Dev"] = q["Cur_Dev"];
        answer["List"] = list;
        r.push_back({CHECK_REPEAT_UID_S2C, Json::FastWriter().write(answer)});
        return r;
    });
    struct ClientStop {
        CMultiChipSN* sn;
        ~ClientStop()
        {
            CSNClientMng::GetInstance().Shutdown();
            sn->ClearSNConfig();
        }
    } stop{sn};
    ASSERT_TRUE(CSNClientMng::GetInstance().Start("127.0.0.1", server.Port()));
    ASSERT_NO_FATAL_FAILURE(ConnectAll());
    ASSERT_EQ(mng->InitSite(GProjInfo()), 0);
    const SiteRef site = mng->FindSite(DEVLIST_CONNECTED, "PSIM0001");
    ASSERT_TRUE(site);
    ASSERT_EQ(site->sktCount, 8);

    EXPECT_EQ(Do("DoJob", Cat({S("PSIM0001"), S("Program")})).retCode, 0);
    WaitJobResults(1);
    const std::vector<Call> results = rig.servant->Named("SetJobResult");
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(ResultBits(results[0]), 0xAAAAu);   // every socket passed
    std::set<int> numbered;
    for (const auto& [socket, index] : sim.Site(0).WrittenSN()) numbered.insert(socket);
    EXPECT_EQ(numbered, (std::set<int>{0, 1, 2, 3, 4, 5, 6, 7}));
    for (const auto& f : server.Received()) EXPECT_NE(f.pdu, CHECK_REPEAT_UID_C2S);
    for (const std::string& line : Outputs()) EXPECT_EQ(line.find("there is a repeat"), std::string::npos) << line;

    // A panel's job asks first and numbers the first four only.
    RecordingSiteHost host;
    CSiteJob local(host, *mng, GProjInfo());
    local.SetSite(site.get());
    EXPECT_EQ(local.FetchSerialNumbers(66), 0);
    size_t asked = 0;
    for (const auto& f : server.Received()) asked += f.pdu == CHECK_REPEAT_UID_C2S;
    EXPECT_EQ(asked, 1u);
    for (int s = 0; s < 8; ++s) {
        EXPECT_EQ(site->snIndex[s] != -1, s < 4) << s;
        EXPECT_EQ(host.Printed("Server return uid check result,there is a repeat, skt=" + std::to_string(s)), s >= 4)
            << s;
    }
}

// A chip-key project is loaded by the client: the start-up asks for the
// batch number (answered here as the window's dialog would be) and the
// sites' jobs get their keys; without an answer the solution stays off.
TEST_F(Jobs, ChipKeyProjectLoadsAndRunsUnderRemoteControl)
{
    LoadDemoProject();
    GProjInfo().Reset();
    const char* binEnv = std::getenv("MP_BIN_DIR");
    const std::string bin = binEnv ? binEnv : "../bin";
    ASSERT_TRUE(support::CopyProgramEntry(bin, dir.str(), "SecuritySolution"));
    DemoProjectSpec spec;
    DemoSpecByName("flash", spec);
    const std::string ext = "{\"SecuritySolution\":\"QUARVEN_MET\"}";
    std::vector<uint8_t> extBytes(ext.begin(), ext.end());
    extBytes.push_back(0);
    spec.skipTags.push_back(PROJ_TAG_DRVEXTTEXT);
    spec.extraTags.push_back({PROJ_TAG_DRVEXTTEXT, extBytes});
    const std::string path = dir.str() + "/chipkey.pyj";
    CString error;
    ASSERT_EQ(MakeProject(path.c_str(), spec, CString(bin + "/../Pylon"), error), 0) << error.GetString();
    CSecuritySolution* solution = ProjectSecuritySolution(GProjInfo());
    ASSERT_TRUE(solution);
    bool answer = false;
    int asked = 0;
    solution->ChipKey().SetBatchNoAsker([&](CString& batchNo) {
        ++asked;
        batchNo = "LOT-REMOTE-1";
        return answer;
    });
    auto load = [&] {
        rig.servant->Clear();
        // The last load's work thread may still be ending.
        int rc = -1;
        support::WaitUntil([&] { return (rc = Do("LoadProject", S(path)).retCode) == 0; });
        EXPECT_EQ(rc, 0);
        EXPECT_TRUE(rig.servant->WaitFor("SetLoadResult"));
    };
    // A server without a window: nobody to ask, the solution is not started.
    load();
    EXPECT_EQ(asked, 1);
    EXPECT_FALSE(solution->ChipKey().Ready());
    // With the window the operator answers.
    answer = true;
    load();
    const auto loads = rig.servant->Named("SetLoadResult");
    ASSERT_EQ(loads.size(), 1u);
    EXPECT_EQ(loads[0].data, Cat({S("ALL"), U32(0)}));
    ASSERT_TRUE(solution->ChipKey().Ready());
    EXPECT_EQ(solution->ChipKey().BatchNo(), CString("LOT-REMOTE-1"));

    // The sites' security requests go to the project's solution.
    mng->SetSecureCommit(solution);
    ASSERT_NO_FATAL_FAILURE(ConnectAll());
    ASSERT_EQ(mng->InitSite(GProjInfo()), 0);
    sim.Site(0).SetChipKeyRequests(256);
    EXPECT_EQ(Do("DoJob", Cat({S("PSIM0001"), S("Program")})).retCode, 0);
    WaitJobResults(1);
    ASSERT_EQ(rig.servant->Named("SetJobResult").size(), 1u);
    const uint32_t bits = ResultBits(rig.servant->Named("SetJobResult")[0]);
    const size_t sockets = mng->FindSite(DEVLIST_CONNECTED, "PSIM0001")->sktCount;
    for (size_t i = 0; i < sockets; ++i) EXPECT_EQ((bits >> (2 * i)) & 3, 2u) << i;
    // The programmer's one chip-key request was answered.
    std::vector<int> keyAnswers;
    for (const auto& r : sim.Site(0).Replies())
        if (r.first.cmd == 164) keyAnswers.push_back(r.second.status);
    EXPECT_EQ(keyAnswers, std::vector<int>{0});
    solution->Unload();
}

TEST_F(Jobs, SecondJobOnABusySiteIsRefused)
{
    LoadDemoProject();
    ASSERT_NO_FATAL_FAILURE(ConnectAll());
    ASSERT_EQ(mng->InitSite(GProjInfo()), 0);
    sim.Site(0).SetAnswerDelay(2500);
    EXPECT_EQ(Do("DoJob", Cat({S("PSIM0001"), S("Program")})).retCode, 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    rig.servant->Clear();
    EXPECT_EQ(Do("DoJob", Cat({S("PSIM0001"), S("Verify")})).retCode, -38);
    EXPECT_TRUE(Has(Outputs(), "Work thread for PSIM0001 create failed"));
    sim.Site(0).SetAnswerDelay(0);
    WaitJobResults(1);
}

TEST_F(Jobs, CustomCommands)
{
    ASSERT_NO_FATAL_FAILURE(ConnectAll());
    sim.Site(0).ClearRecords();
    // Length 4 with three bytes: refused, nothing sent.
    EXPECT_EQ(Do("DoCustom", Cat({S("PSIM0001"), U32(0x20000004), U32(4), {1, 2, 3}})).retCode, -38);
    EXPECT_TRUE(Has(Outputs(), "CustomTag=0x20000004 Parameter Fail"));
    EXPECT_EQ(Do("DoCustomInThread", Cat({S("PSIM0001"), U32(0x20000004), U32(4), {1, 2, 3}})).retCode, -38);
    EXPECT_EQ(CountCmd(sim.Site(0), 163), 0u);
    EXPECT_EQ(Do("DoCustom", Cat({S("PSIM0001"), U32(0x20000004), U32(2), {1, 2}})).retCode, 0);
    EXPECT_EQ(CountCmd(sim.Site(0), 163), 1u);

    // Not connected: nothing is posted and the command says so.
    rig.servant->Clear();
    EXPECT_EQ(Do("DoCustomInThread", Cat({S("NOPE"), U32(0x20000004), U32(1), {7}})).retCode, -38);
    EXPECT_EQ(Outputs(), std::vector<std::string>{"Can't find DevSN=NOPE in the connected queue"});
    // Without data there is nothing to post.
    EXPECT_EQ(Do("DoCustomInThread", Cat({S("PSIM0001"), U32(0x20000004), U32(0)})).retCode, -38);
    EXPECT_TRUE(Has(Outputs(), "allocate fail"));
    // Counted before the post: the custom thread may deliver the command
    // before this thread gets to look.
    const size_t before = sim.Site(0).Commands().size();
    EXPECT_EQ(Do("DoCustomInThread", Cat({S("PSIM0001"), U32(0x20000004), U32(1), {7}})).retCode, 0);
    EXPECT_TRUE(sim.Site(0).WaitCommands(before + 1, 5000));
    SiteRef site = mng->FindSite(DEVLIST_CONNECTED, "PSIM0001");
    site->customThread.Stop();
    EXPECT_EQ(CountCmd(sim.Site(0), 163), 2u);
}

TEST_F(Jobs, ProjectCommands)
{
    // No project: GetProjectInfo fails with its line.
    CmdResult r = Do("GetProjectInfo");
    EXPECT_EQ(r.retCode, -38);
    EXPECT_EQ(r.dataSize, 0);
    EXPECT_TRUE(Has(Outputs(), "GetProjectInfo Execute Failed, Ret=-38"));
    EXPECT_EQ(Do("LoadProject").retCode, -3);

    // A missing file: accepted at once, the error arrives by callback.
    rig.servant->Clear();
    EXPECT_EQ(Do("LoadProject", S(dir.str() + "/none.pyj")).retCode, 0);
    ASSERT_TRUE(rig.servant->WaitFor("SetLoadResult"));
    auto loads = rig.servant->Named("SetLoadResult");
    ASSERT_EQ(loads.size(), 1u);
    EXPECT_EQ(std::vector<uint8_t>(loads[0].data.begin(), loads[0].data.begin() + 4), S("ALL"));
    EXPECT_NE(std::vector<uint8_t>(loads[0].data.begin() + 4, loads[0].data.end()), U32(0));

    // The report: its text and the NUL.
    r = Do("GetReportJson");
    EXPECT_EQ(r.retCode, 0);
    ASSERT_GT(r.dataSize, 1);
    EXPECT_EQ(size_t(r.dataSize), r.data.size());
    EXPECT_EQ(r.data.back(), 0);
    EXPECT_EQ(std::count(r.data.begin(), r.data.end(), 0), 1);
}

// A load whose chip files cannot be written (the program folder's tmp
// turned unwritable after a first load: here a file where the folder was,
// so the program cannot make its own folder for them) is no success: the
// client's load result says so, its run log says which folder and why, and
// no project stays loaded to fail every site's set-up.
TEST_F(Jobs, ALoadWhoseChipFilesCannotBeWrittenFails)
{
    LoadDemoProject();
    std::filesystem::remove_all(dir.str() + "/tmp");
    support::WriteFile(dir.str() + "/tmp", "not a folder");
    const size_t shown = boxes.Count();
    logs.Clear();
    rig.servant->Clear();
    EXPECT_EQ(Do("LoadProject", S(projectPath)).retCode, 0);
    ASSERT_TRUE(rig.servant->WaitFor("SetLoadResult"));
    EXPECT_EQ(rig.servant->Named("SetLoadResult")[0].data,
              Cat({S("ALL"), U32(uint32_t(rcode::project::kTempFileFailed))}));
    EXPECT_TRUE(logs.Has("Chip File Folder Error Name=" + dir.str() + "/tmp/chipfiles-XXXXXX, ErrMsg=Not a directory",
                         LOG_ERROR));
    EXPECT_TRUE(logs.Has("Load Project Failed", LOG_ERROR));
    EXPECT_EQ(boxes.Count(), shown);   // no window: nobody to answer a box
    EXPECT_FALSE(GProjInfo().IsLoaded());
}

TEST_F(Jobs, LoadProjectTwiceWhileTheFirstRuns)
{
    LoadDemoProject();
    GProjInfo().Reset();
    std::atomic<bool> release{false};
    // The first load holds the job slot while the window message is sent.
    app->m_windowEn = 1;
    int token = 0;
    app->m_pMainWnd = &token;
    app->SetMainWindowPort([&](unsigned message, uintptr_t, intptr_t) {
        if (message == WM_SERVER_CLOSESITECTL)
            while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    });
    EXPECT_EQ(Do("LoadProject", S(projectPath)).retCode, 0);
    EXPECT_EQ(Do("LoadProject", S(dir.str() + "/other.pyj")).retCode, -38);
    EXPECT_EQ(app->m_strProjPath, CString(projectPath.c_str()));
    release = true;
    ASSERT_TRUE(rig.servant->WaitFor("SetLoadResult"));
    EXPECT_EQ(rig.servant->Named("SetLoadResult")[0].data, Cat({S("ALL"), U32(0)}));
    app->m_projThread.Stop();
    CmdResult r = Do("GetProjectInfo");
    EXPECT_EQ(r.retCode, 0);
    EXPECT_GT(r.dataSize, 0);
}

// With no project loaded no site reads set up, whatever it held before: a
// load that failed (a chip file that cannot be written, a path that is not
// there, a cut project file) leaves every site of the set-up before it not
// set up, as in a program that never loaded. InitSiteEnv then answers each
// site failed, with a line that says no project is loaded, and DoJob says
// the same instead of that the project does not support the command.
TEST_F(Jobs, NoSiteReadsSetUpWithoutAProject)
{
    ASSERT_NO_FATAL_FAILURE(ConnectAll());
    const SiteList sites = mng->SnapshotSites(DEVLIST_CONNECTED);
    ASSERT_EQ(sites.size(), 2u);
    struct Case {
        const char* what;
        std::function<std::string()> failingLoad;   // the path to load; none: no load at all
        int code;
    } cases[] = {
        {"a program that never loaded", nullptr, 0},
        {"a path that is not there", [&] { return dir.str() + "/none.pyj"; }, rcode::projread::kOpenFailed},
        {"a cut project file",
         [&] {
             const std::string cut = dir.str() + "/cut.pyj";
             std::filesystem::copy_file(projectPath, cut, std::filesystem::copy_options::overwrite_existing);
             std::filesystem::resize_file(cut, std::filesystem::file_size(cut) / 2);
             return cut;
         },
         rcode::projread::kRefused},
        // Last: the program folder's tmp stays a file.
        {"a chip file that cannot be written",
         [&] {
             std::filesystem::remove_all(dir.str() + "/tmp");
             support::WriteFile(dir.str() + "/tmp", "not a folder");
             return projectPath;
         },
         rcode::project::kTempFileFailed},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.failingLoad) {
            // Loaded and set up, then a load that fails.
            if (projectPath.empty()) ASSERT_NO_FATAL_FAILURE(LoadDemoProject());
            else ASSERT_EQ(GProjInfo().LoadProjectFile(projectPath.c_str()), 0);
            ASSERT_EQ(mng->InitSite(GProjInfo()), 0);
            for (const SiteRef& s : sites) ASSERT_EQ(s->dwProjDownloaded, 1u) << s->strSN.GetString();
            const std::string path = c.failingLoad();
            rig.servant->Clear();
            EXPECT_EQ(Do("LoadProject", S(path)).retCode, 0);
            ASSERT_TRUE(rig.servant->WaitFor("SetLoadResult", 60000 * kWaitScale));
            EXPECT_EQ(rig.servant->Named("SetLoadResult")[0].data, Cat({S("ALL"), U32(uint32_t(c.code))}));
            ASSERT_FALSE(GProjInfo().IsLoaded());
            // No site reads set up from the load on, before any InitSiteEnv:
            // the automation link's site information says so too.
            for (const SiteRef& s : sites) {
                EXPECT_EQ(s->dwProjDownloaded, 0u) << s->strSN.GetString();
                EXPECT_TRUE(s->strProjChecksum.IsEmpty()) << s->strSN.GetString();
            }
            CString json;
            ASSERT_EQ(mng->GetSiteInfoJson(json), 0);
            for (const Json::Value& s : support::ParseJson(json.str())["SiteReady"])
                EXPECT_EQ(s["SiteEnvRdy"].asUInt(), 0u) << s["SiteSN"].asString();
        }
        rig.servant->Clear();
        EXPECT_EQ(Do("InitSiteEnv").retCode, 0);
        ASSERT_TRUE(rig.servant->WaitFor("SetInitResult", 60000 * kWaitScale));
        EXPECT_EQ(rig.servant->Named("SetInitResult")[0].data,
                  Cat({{2}, S("PSIM0001"), U32(0xFFFFFFFF), S("PSIM0002"), U32(0xFFFFFFFF)}));
        const auto initLines = rig.servant->Named("Output");
        for (const char* site : {"PSIM0001", "PSIM0002"}) {
            const std::string line = std::string(site) + "[Sim0" + site[7] +
                                     "] Init Failed, No project is loaded, Please load project first!";
            EXPECT_TRUE(std::any_of(initLines.begin(), initLines.end(), [&](const Call& call) {
                return call.data == Cat({{2}, S(site), S(line)});
            })) << line;
        }
        EXPECT_TRUE(logs.Has("Init Site Failed, No project is loaded, Please load project first!", 2));
        rig.servant->Clear();
        EXPECT_EQ(Do("DoJob", Cat({S("PSIM0001"), S("Program")})).retCode, -38);
        const auto jobLines = Outputs();
        EXPECT_TRUE(Has(jobLines, "Can't Do Command:Program, No project is loaded, Please load project first!"));
        EXPECT_FALSE(Has(jobLines, "Project Not Support Command:Program"));
        EXPECT_EQ(CountCmd(sim.Site(0), 66), 0u);
    }
}

// A load of the project whose SNC file this program holds keeps the file
// held throughout: another holder trying for it once the old project is
// reset (in one process a second hold excludes as another program's does)
// is refused, and the load goes on from the file's break point. A load
// that does not take the file over (one that fails) lets it go at its end.
TEST_F(Jobs, AReloadKeepsTheSNCFileItHoldsThroughTheReset)
{
    ASSERT_NO_FATAL_FAILURE(LoadOldSerialNumberProject());
    CMultiChipSN* sn = ProjectSNHost(GProjInfo());
    ASSERT_TRUE(sn);
    const CString snc = sn->GetSNCPath();
    ASSERT_FALSE(snc.IsEmpty());
    CMultiChipSN other;
    int taken = -1;
    const std::function<void()> reset = GProjInfo().m_hooks.resetSitesProject;
    GProjInfo().m_hooks.resetSitesProject = [&] {
        if (reset) reset();
        taken = other.HoldSNCFile(snc);
    };

    logs.Clear();
    ASSERT_NO_FATAL_FAILURE(LoadByClient(dir.str() + "/snlegacy.pyj"));
    EXPECT_EQ(taken, 0);
    EXPECT_TRUE(logs.Has("SNC File " + snc.str() + " is used by another program"));
    EXPECT_EQ(sn->GetSNCPath(), snc);

    taken = -1;
    EXPECT_NE(GProjInfo().LoadProjectFile((dir.str() + "/missing.pyj").c_str()), 0);
    EXPECT_EQ(taken, 0);
    EXPECT_EQ(other.HoldSNCFile(snc), 1);
    GProjInfo().m_hooks.resetSitesProject = reset;
}

} // namespace
