// Project creation through the server: creation parameters, a project built
// from a chip and adapter, a project built from a template, and the result
// callback, with the client's callbacks recorded over Ice.
#include "RmtTestUtil.h"

#include "RmtServer/CIceServerApp.h"
#include "RmtServer/CServerSink.h"
#include "common/RemoteOutput.h"
#include "common/ReturnCodes.h"
#include "common/platform/WaitScale.h"
#include "devlink/CDevMng.h"
#include "project/CProjInfo.h"
#include "projmaker/DemoProjects.h"
#include "support/CreateProgramFolder.h"
#include "support/LogCapture.h"
#include "support/McardRig.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <thread>

using namespace rmttest;
namespace fs = std::filesystem;

namespace {

// Fixture that hands commands straight to the app's dispatcher, with no server running, while the
// answers of the jobs travel over Ice to the recording client in rig. A command's return code only
// tells whether it was taken; the outcome of a build arrives later as a callback, so tests call Do
// first and WaitResult afterwards.
class Create : public ::testing::Test {
protected:
    void SetUp() override
    {
        app.SetClient(rig.proxy);
        // The loaded project, which no build may touch.
        loaded.m_strProjName = "loaded";
        loaded.m_strProjFilePath = "loaded.pyj";
    }
    // Members are destroyed in reverse order, so rig goes before app. Stopping the project thread
    // here keeps a job from calling the client through a communicator that is already destroyed,
    // also when a failed ASSERT left the test early.
    void TearDown() override { app.m_projThread.Stop(); }
    CmdResult Do(const std::string& name, const std::vector<uint8_t>& request = {})
    {
        return app.DispatchCmd(name, Request(request));
    }
    // The character set is read at each call, so a test must set app.m_nCharCode before it builds
    // a request.
    std::vector<uint8_t> S(const std::string& text) { return Str(app.m_nCharCode, text); }
    // Layout: three terminated strings, then two little-endian 32-bit numbers. An empty target
    // still adds its terminator, one zero byte in set 0 and two in set 2, so the numbers behind it
    // stay in place.
    std::vector<uint8_t> CreateRequest(const std::string& path, const std::string& chip, const std::string& target,
                                       uint32_t mode = 3)
    {
        return Cat({S(path), S(chip), S(target), U32(10), U32(mode)});
    }
    // The one SetCreateProjResult of a job: "ALL" and its result.
    int WaitResult()
    {
        // WaitFor is also satisfied by a call recorded earlier, so a test with several jobs must
        // clear the record before each one. 1 stands for a callback that never came or had the
        // wrong size.
        if (!rig.servant->WaitFor("SetCreateProjResult", 20000 * kWaitScale)) return 1;
        auto calls = rig.servant->Named("SetCreateProjResult");
        EXPECT_EQ(calls.size(), 1u);
        const std::vector<uint8_t> all = S("ALL");
        EXPECT_EQ(calls[0].data.size(), all.size() + 4);
        // EXPECT_EQ does not leave the function, so this check is what keeps the reads below
        // inside the payload.
        if (calls[0].data.size() != all.size() + 4) return 1;
        EXPECT_TRUE(std::equal(all.begin(), all.end(), calls[0].data.begin()));
        const uint8_t* r = calls[0].data.data() + all.size();
        // Each byte is widened before its shift, and the sum is turned back into a signed number:
        // FE FF FF FF gives 0xFFFFFFFE, which is -2.
        return int(uint32_t(r[0]) | uint32_t(r[1]) << 8 | uint32_t(r[2]) << 16 | uint32_t(r[3]) << 24);
    }
    bool HasOutput(const std::string& text)
    {
        for (const std::string& line : rig.servant->OutputTexts(app.m_nCharCode))
            if (line.find(text) != std::string::npos) return true;
        return false;
    }
    // The slot is held by a load that waits in its first window message.
    void HoldTheJobSlot(std::atomic<bool>& release)
    {
        // This only arms the wait; the slot is taken by the LoadProject that the test sends next.
        // The address of token merely serves as a non-null window. release is captured by
        // reference, so it must outlive the job, and it must become true before TearDown stops the
        // thread.
        app.m_windowEn = 1;
        app.m_pMainWnd = &token;
        app.SetMainWindowPort([&release](unsigned message, uintptr_t, intptr_t) {
            if (message == WM_SERVER_CLOSESITECTL)
                while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        });
    }

    // The order of the members matters: app is built on mng and loaded, so both must be
    // constructed before it and destroyed after it.
    CreateProgramFolder folder{"rmtcreate"};
    CDevMng mng;
    CProjInfo loaded;
    CIceServerApp app{mng, loaded};
    ClientRig rig;
    int token = 0;
};

TEST_F(Create, ParametersAreCollectedOnTheLoadedProject)
{
    EXPECT_EQ(Do("SetProjectParamter", Cat({S("option"), S("{ChecksumType}{1}")})).retCode, 0);
    EXPECT_EQ(Do("SetProjectParamter", Cat({S("Buffer"), S("{a}{b}")})).retCode, rcode::projcreate::kBadParameter);
    EXPECT_EQ(Do("SetProjectParamter", Cat({S("Config"), S("{only}")})).retCode, rcode::projcreate::kShortParameter);
    EXPECT_EQ(Do("SetProjectParamter").retCode, rcode::rmt::kEmptyRequest);
    // A group without its text: the request ends inside a field.
    EXPECT_EQ(Do("SetProjectParamter", Str(0, "Option")).retCode, rcode::rmt::kEmptyRequest);
    // Of the five calls above only the first adds a property; a refused one leaves nothing behind.
    // The lower-case group name "option" is accepted too.
    EXPECT_EQ(loaded.CreationPropertyCount(), 1u);
    EXPECT_TRUE(HasOutput("Server Handle Command=SetProjectParamter"));
}

TEST_F(Create, ProjectFromChipAndAdapter)
{
    // One pass with single-byte texts and one with UTF-16LE. Each writes its own file, made0.pyj
    // and made2.pyj, and sets its parameter again because the build before has used it up.
    for (int cs : {0, 2}) {
        SCOPED_TRACE(cs);
        app.m_nCharCode = cs;
        rig.servant->Clear();
        ASSERT_EQ(Do("SetProjectParamter", Cat({S("DriverTime"), S("{ProgramTime}{100}")})).retCode, 0);
        const std::string path = folder.File("made" + std::to_string(cs) + ".pyj");
        support::LogCapture log;
        CmdResult r = Do("CreateProject", CreateRequest(path, "{W25Q128JVSIQ}{ADP-8X-SOP8-208}", "", 3));
        EXPECT_EQ(r.retCode, 0);
        EXPECT_EQ(r.dataSize, 0);
        ASSERT_EQ(WaitResult(), 0) << log.Text();
        EXPECT_TRUE(HasOutput("Server Handle Command=CreateProject"));
        EXPECT_TRUE(log.Has("Project Created Pass"));
        EXPECT_TRUE(log.Has("DriverTime Property: ProgramTime"));
        // The parameters were used up by the build; the loaded project is
        // the one it was.
        EXPECT_EQ(loaded.CreationPropertyCount(), 0u);
        EXPECT_EQ(loaded.m_strProjName, "loaded");
        EXPECT_TRUE(loaded.m_chipData.m_chip.name.IsEmpty());
        EXPECT_EQ(app.m_projReq.GetLength(), 0u);

        // A second project object reads the file back, so the checks below see what was really
        // saved: the first braced name as the chip, the second as the adapter.
        CProjInfo made;
        ASSERT_EQ(made.LoadProjectFile(path.c_str()), 0);
        EXPECT_EQ(made.m_chipData.m_chip.name, "W25Q128JVSIQ");
        EXPECT_EQ(made.m_createInfo.Adapter, "ADP-8X-SOP8-208");
        EXPECT_EQ(made.m_createInfo.FunctionMode, "Program");
    }
}

TEST_F(Create, RefusedCreationsReportTheirResultAndLeaveNoFile)
{
    // Each of these requests has content, so the command itself is accepted with 0 and the refusal
    // arrives through the callback.
    const struct {
        const char* name;
        std::vector<uint8_t> request;
        int result;
        const char* output;   // a client line that must be there
    } cases[] = {
        {"one braced name only", CreateRequest(folder.File("a.pyj"), "{W25Q128JVSIQ}", ""), rcode::rmt::kEmptyRequest,
         nullptr},
        {"unbalanced braces", CreateRequest(folder.File("a.pyj"), "{W25Q128JVSIQ}{ADP-8X-SOP8-208", ""),
         rcode::rmt::kEmptyRequest, nullptr},
        {"request ends before the mode", Cat({S(folder.File("a.pyj")), S("{W25Q128JVSIQ}{ADP-8X-SOP8-208}"), S("")}),
         rcode::rmt::kEmptyRequest, nullptr},
        {"chip not in the database", CreateRequest(folder.File("a.pyj"), "{NO-SUCH-CHIP}{ADP-8X-SOP8-208}", ""),
         rcode::chipdb::kNotUnique, nullptr},
        {"target file missing", CreateRequest(folder.File("a.pyj"), "{W25Q128JVSIQ}{ADP-8X-SOP8-208}", "/no/such.bin"),
         rcode::formatdeck::kOpenFailed, nullptr},
        // An eMMC chip needs a site to make its master card; none is connected.
        {"eMMC chip without a site", CreateRequest(folder.File("a.pyj"), "{KLMAG1JETD-B041}{ADP-8X-BGA153-eMMC}", ""),
         rcode::kFailed, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        rig.servant->Clear();
        // A parameter is set in every round so that the count of 0 further down proves that a
        // failed build uses it up as well.
        ASSERT_EQ(Do("SetProjectParamter", Cat({S("Option"), S("{ChecksumType}{1}")})).retCode, 0);
        EXPECT_EQ(Do("CreateProject", c.request).retCode, 0);
        EXPECT_EQ(WaitResult(), c.result);
        if (c.output) {
            EXPECT_TRUE(HasOutput(c.output));
        }
        EXPECT_FALSE(fs::exists(folder.File("a.pyj")));
        EXPECT_EQ(loaded.CreationPropertyCount(), 0u);
    }
    // An empty request never becomes a job.
    rig.servant->Clear();
    // Unlike the cut-off requests above, which fail inside their job, a request with no bytes is
    // refused in the reply itself.
    EXPECT_EQ(Do("CreateProject").retCode, rcode::rmt::kEmptyRequest);
    EXPECT_EQ(Do("CreateProjectByTemplate").retCode, rcode::rmt::kEmptyRequest);
    // A callback that must not come cannot be waited for; the pause gives a wrongly started job
    // time to report.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_TRUE(rig.servant->Named("SetCreateProjResult").empty());
}

// An eMMC project is made from a master card that a connected site makes
// first: the builder's progress reaches the client as SetProgress.
TEST_F(Create, EmmcMasterCardProgressReachesTheClient)
{
    // The card's site is started on the same device manager that app was built on, which is how
    // the build gets a site.
    McardRig card;
    ASSERT_TRUE(card.Start(mng));
    auto sink = std::make_shared<CServerSink>(app);
    // RunIceServer normally installs the output and sets the server mode; no server runs here, so
    // the test does both.
    SetRemoteOutput(sink);
    SetServerMode(1);
    EXPECT_EQ(Do("CreateProject", CreateRequest(card.app.File("card.pyj"), "{KLMAG1JETD-B041}{ADP-8X-BGA153-eMMC}",
                                                card.app.File("system.img"))).retCode,
              0);
    // The result is kept and checked only after mode and output are reset, so that no assertion
    // can leave the test with them still pointing at this app.
    const int result = WaitResult();
    SetServerMode(0);
    SetRemoteOutput(nullptr);
    EXPECT_EQ(result, 0);
    const auto steps = rig.servant->Named("SetProgress");
    ASSERT_FALSE(steps.empty());
    // "ALL", the step and the total. The project's build counts in
    // hundredths; the builder counts the blocks it writes to the card.
    const std::vector<uint8_t> all = S("ALL");
    std::vector<std::pair<uint32_t, uint32_t>> got;
    for (const Call& c : steps) {
        ASSERT_EQ(c.data.size(), all.size() + 8);
        EXPECT_TRUE(std::equal(all.begin(), all.end(), c.data.begin()));
        const uint8_t* v = c.data.data() + all.size();
        got.emplace_back(uint32_t(v[0]) | uint32_t(v[1]) << 8 | uint32_t(v[2]) << 16 | uint32_t(v[3]) << 24,
                         uint32_t(v[4]) | uint32_t(v[5]) << 8 | uint32_t(v[6]) << 16 | uint32_t(v[7]) << 24);
    }
    // A total other than 100 marks the builder's own steps: a pair such as (37, 512) counts, (50,
    // 100) does not.
    EXPECT_TRUE(std::any_of(got.begin(), got.end(), [](const auto& g) { return g.second != 100 && g.first <= g.second; }));
    EXPECT_FALSE(card.Card().Record().empty());
    EXPECT_TRUE(fs::exists(card.app.File("card.pyj")));
}

TEST_F(Create, ProjectFromATemplate)
{
    DemoTemplateSpec spec;
    DemoSpecByName("flash", spec.project);
    const std::string plugin = support::ReadFile(folder.pylon + "/bin/spinor_zt.chk");
    spec.checksumPlugin.assign(plugin.begin(), plugin.end());
    // Two marker bytes at 0x10, read back from the finished project below to show that the
    // template's data reached it.
    spec.patches.push_back({0x10, {0xCA, 0xFE}});
    const std::string tmpl = folder.File("flash.pjt");
    CString error;
    ASSERT_EQ(MakeTemplate(tmpl.c_str(), spec, folder.pylon.c_str(), error), 0) << error.GetString();
    // The path is inserted unescaped, so it must hold no quote or backslash.
    auto param = [](const std::string& path) {
        return "{\"TemplatePath\":\"" + path + "\",\"ImportFile\":[]}";
    };

    app.m_nCharCode = 1;
    const std::string out = folder.File("fromtmpl.pyj");
    support::LogCapture log;
    EXPECT_EQ(Do("CreateProjectByTemplate", Cat({S(out), S(param(tmpl))})).retCode, 0);
    ASSERT_EQ(WaitResult(), 0) << log.Text();
    EXPECT_TRUE(HasOutput("Server Handle Command=CreateProjectByTemplate"));
    CProjInfo made;
    ASSERT_EQ(made.LoadProjectFile(out.c_str()), 0);
    uint8_t b[2] = {};
    ASSERT_EQ(made.GetDataBuffer()->Read(0x10, b, 2), 2u);
    EXPECT_EQ(b[0], 0xCA);
    EXPECT_EQ(b[1], 0xFE);
    EXPECT_EQ(loaded.m_strProjName, "loaded");

    const struct {
        const char* name;
        std::vector<uint8_t> request;
        int result;
    } cases[] = {
        {"template missing", Cat({S(folder.File("t2.pyj")), S(param(folder.File("none.pjt")))}),
         rcode::projcreate::kTemplateOpen},
        {"not JSON", Cat({S(folder.File("t2.pyj")), S("{TemplatePath")}), rcode::projcreate::kJsonTarget},
        {"no template text", S(folder.File("t2.pyj")), rcode::rmt::kEmptyRequest},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        rig.servant->Clear();
        EXPECT_EQ(Do("CreateProjectByTemplate", c.request).retCode, 0);
        EXPECT_EQ(WaitResult(), c.result);
        EXPECT_FALSE(fs::exists(folder.File("t2.pyj")));
    }
}

TEST_F(Create, ABusyProjectJobSlotRefusesCreationAndKeepsItsRequest)
{
    std::atomic<bool> release{false};
    HoldTheJobSlot(release);
    // The file does not exist, but the load still takes the slot, as its first window message
    // comes before its result.
    ASSERT_EQ(Do("LoadProject", S(folder.File("none.pyj"))).retCode, 0);
    for (const char* name : {"CreateProject", "CreateProjectByTemplate"}) {
        rig.servant->Clear();
        // Both commands get the same request, although the template command expects JSON: the busy
        // slot refuses them before the content matters.
        EXPECT_EQ(Do(name, CreateRequest(folder.File("b.pyj"), "{W25Q128JVSIQ}{ADP-8X-SOP8-208}", "")).retCode,
                  rcode::rmt::kFailed)
            << name;
        EXPECT_TRUE(HasOutput(std::string("Work thread for ") + name + " create failed")) << name;
        EXPECT_TRUE(HasOutput("A project job is still running")) << name;
    }
    EXPECT_EQ(app.m_projReq.GetLength(), 0u);
    // The path is still that of the waiting load; a refused creation must not overwrite what the
    // running job uses.
    EXPECT_EQ(app.m_strProjPath, CString(folder.File("none.pyj").c_str()));
    release = true;
    ASSERT_TRUE(rig.servant->WaitFor("SetLoadResult"));
    // Once the load has reported, creation is taken.
    rig.servant->Clear();
    // The window port stays installed, but release remains true, so a later message passes through
    // it without waiting.
    EXPECT_EQ(Do("CreateProject", CreateRequest(folder.File("b.pyj"), "{W25Q128JVSIQ}{ADP-8X-SOP8-208}", "")).retCode,
              0);
    EXPECT_EQ(WaitResult(), 0);
    EXPECT_TRUE(fs::exists(folder.File("b.pyj")));
}

} // namespace
