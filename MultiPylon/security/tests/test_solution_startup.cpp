// Selection and start-up of a security solution: the name (letter case
// ignored), the provisioning kit's binding and one-time start-up with its CA
// chain, the chip-key start-up with the operator's batch number, and what
// a failed start leaves behind.
#include "SecTestUtil.h"

#include "project/CDrvExtData.h"
#include "project/CProjInfo.h"
#include "security/SecurityPorts.h"
#include "support/TempDir.h"

#include <filesystem>

using namespace sectest;

// "VOZODI2" shows that the whole name has to match, not just its beginning. An unknown or empty
// name makes Init return 0 without a message box.
TEST_F(SecurityTest, SolutionNamesSelectTheirPart)
{
    struct Case {
        const char* name;
        int started;
        bool kitReady;
    } cases[] = {
        {"VOZODI", 1, true},
        {"vozodi", 1, true},
        {"VoZoDi", 1, true},
        {"VOZODI2", 0, false},
        {"", 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Drops the part started by the row before, so the readiness checked below comes from this
        // row's name.
        solution.Unload();
        logs.Clear();
        EXPECT_EQ(solution.Init(c.name), c.started);
        EXPECT_EQ(solution.Ready(), c.started == 1);
        EXPECT_EQ(solution.Xpb().Ready(), c.kitReady);
        EXPECT_FALSE(solution.KeyIssue().Ready());
        // The name is kept as it was given, in its own letter case and even when no part was
        // started for it.
        EXPECT_EQ(solution.SolutionName(), CString(c.name));
        EXPECT_TRUE(logs.Has("Run Init, Rtn = " + std::to_string(c.started), LOG_NORMAL));
    }
    EXPECT_EQ(boxes.Count(), 0u);
}

// Start-up passes through binding, connecting and fetching the chain, and the log lines show the
// result of these steps. The three chain items are then held as zero-terminated texts until
// Unload.
TEST_F(SecurityTest, KitStartUpKeepsTheChainAndNamesItsHandler)
{
    StartKit();
    EXPECT_TRUE(logs.Has("run AttachDll, Rtn=1"));
    EXPECT_TRUE(logs.Has("run secureConnectInit, Ret =0"));
    EXPECT_TRUE(logs.Has("run getCACertChain, Ret =0"));
    EXPECT_TRUE(logs.Has("run DoInitOnce, Ret =0"));
    EXPECT_STREQ(solution.Xpb().CaChain(1).data(), "3082ABCD x 99");
    EXPECT_STREQ(solution.Xpb().CaChain(2).data(), "ABC");
    // "ABC" takes 3 + 1 bytes, which is why the items can be compared as C strings above.
    EXPECT_EQ(solution.Xpb().CaChain(2).size(), 4u);   // with its terminating zero
    // Unload releases everything; the flags drop.
    solution.Unload();
    EXPECT_FALSE(solution.Ready());
    EXPECT_FALSE(solution.Xpb().Ready());
    EXPECT_TRUE(solution.Xpb().CaChain(0).empty());
    EXPECT_TRUE(solution.SolutionName().IsEmpty());
}

// Makes one start-up step fail per row. Init returns 0 for all of them, so the DoInitOnce code in
// the log is what tells the steps apart.
TEST_F(SecurityTest, KitStartUpFailuresLeaveThePartNotReady)
{
    struct Case {
        const char* what;
        std::function<void()> script;
        // -1 stands for a failed connection, -3 for a checksum that does not match, and -4 for a
        // chain that is not JSON, has a wrong item count or holds an item that is no text.
        int initOnce;
        const char* line;
    } cases[] = {
        {"connect", [&] { Kit<XpbFakeSetConnectResultFn>("XpbFake_SetConnectResult")(7); }, -1,
         "run secureConnectInit, Ret =7"},
        {"checksum", [&] { Kit<XpbFakeSetChainChecksumFn>("XpbFake_SetChainChecksum")("00"); }, -3,
         "run verifySHA256 failed"},
        {"not json", [&] { Kit<XpbFakeSetChainFn>("XpbFake_SetChain")("[\"30\","); }, -4, "parse CACertChain failed"},
        {"two items", [&] { Kit<XpbFakeSetChainFn>("XpbFake_SetChain")("[\"3082\",\"3082\"]"); }, -4,
         "the count of CACertChainJSONArray is not correct"},
        {"not a text", [&] { Kit<XpbFakeSetChainFn>("XpbFake_SetChain")("[\"3082\",7,\"AB\"]"); }, -4, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The script set by the previous row would otherwise still act, and this row could fail at
        // the wrong step.
        Kit<XpbFakeResetFn>("XpbFake_Reset")();
        c.script();
        logs.Clear();
        EXPECT_EQ(solution.Init("VOZODI"), 0);
        EXPECT_TRUE(logs.Has("run DoInitOnce, Ret =" + std::to_string(c.initOnce)));
        // The row with the number 7 among the items names no line of its own; its -4 is checked
        // above.
        if (c.line) {
            EXPECT_TRUE(logs.Has(c.line));
        }
        EXPECT_FALSE(solution.Xpb().Ready());
        EXPECT_FALSE(solution.Ready());
    }
}

// Two ways for binding to fail: the library file is absent, or it is there but lacks a function.
// Both log AttachDll with 0, but just the first one opens a box.
TEST_F(SecurityTest, BindingFailuresShowOnlyAMissingLibrary)
{
    support::TempDir app("mp_sec");
    std::filesystem::create_directories(app.path / "SecuritySolution");
    SetAppDir(app.str());
    // No kit at all: the box names the path.
    EXPECT_EQ(solution.Init("VOZODI"), 0);
    // Has to end the test on a mismatch, because the first text is read right after it.
    ASSERT_EQ(boxes.Count(), 1u);
    EXPECT_NE(boxes.Texts()[0].find("load dll failed, the path of  dll is  " + app.str() +
                                    "/SecuritySolution/xpb_client_api.so"),
              std::string::npos);
    EXPECT_TRUE(logs.Has("run AttachDll, Rtn=0"));
    // A kit without getDeviceCertViaCSR: no box, no start-up call.
    std::filesystem::create_symlink(BinDir() + "/../tests/plug/xpb_nocsr/xpb_client_api.so",
                                    app.path / "SecuritySolution" / "xpb_client_api.so");
    // The first attempt logged the same AttachDll line, so the check below would pass on the old
    // text without this.
    logs.Clear();
    EXPECT_EQ(solution.Init("VOZODI"), 0);
    // Still the one box from the first attempt.
    EXPECT_EQ(boxes.Count(), 1u);
    EXPECT_TRUE(logs.Has("run AttachDll, Rtn=0"));
    EXPECT_FALSE(logs.Has("run secureConnectInit"));
}

TEST_F(SecurityTest, ChipKeyStartUpNeedsTheBatchNumber)
{
    // Without a question asked (no GUI) or when it is cancelled, the
    // start-up fails; the library is not started.
    EXPECT_EQ(solution.Init("QUARVEN_MET"), 0);
    // Binding itself succeeded, so the start-up failed later, at the missing batch number.
    EXPECT_TRUE(logs.Has("run AttachDll ret =1", LOG_WARNING));
    EXPECT_FALSE(solution.ChipKey().Ready());
    // An asker that returns false counts as a cancelled question.
    solution.ChipKey().SetBatchNoAsker([](CString&) { return false; });
    EXPECT_EQ(solution.Init("quarven_met"), 0);
    EXPECT_FALSE(solution.Ready());

    // A distinctive text, so the search through the log at the end cannot match by accident.
    const CString batch = "BATCH-SECRET-4711";
    // Counts the questions: one start asks once, and the second start asks again instead of
    // reusing the earlier number.
    int asked = 0;
    solution.ChipKey().SetBatchNoAsker([&](CString& no) {
        ++asked;
        no = batch;
        return true;
    });
    EXPECT_EQ(solution.Init("QUARVEN_MET"), 1);
    EXPECT_EQ(asked, 1);
    EXPECT_TRUE(solution.ChipKey().Ready());
    // Readiness is reported per solution: starting one leaves the other at false.
    EXPECT_TRUE(solution.GetInitIsOK(SecureSolution::QuarvenMet));
    EXPECT_FALSE(solution.GetInitIsOK(SecureSolution::Vozodi));
    EXPECT_EQ(solution.ChipKey().BatchNo(), batch);
    // No key was delivered for the site: the bridge refuses the report.
    EXPECT_EQ(solution.ReportKeyBurnResult("SEC-SITE-1", 0, 0), -6);
    // A second start releases the running SDK first and starts again.
    EXPECT_EQ(solution.Init("QUARVEN_MET"), 1);
    EXPECT_EQ(asked, 2);
    // The batch number is a token of the key server: it never reaches a log.
    EXPECT_EQ(logs.Text().find(batch.str()), std::string::npos);
}

// The folder gets the two libraries and nothing else, so the SDK's own initialisation is the step
// that fails.
TEST_F(SecurityTest, ChipKeyStartUpFailsWithoutTheSdkConfiguration)
{
    support::TempDir app("mp_sec");
    const auto folder = app.path / "SecuritySolution" / "CUS_SP_02";
    std::filesystem::create_directories(folder);
    for (const char* f : {"ChipKeyBridge.so", "VRNSdk.so"})
        std::filesystem::copy_file(BinDir() + "/SecuritySolution/CUS_SP_02/" + f, folder / f);
    SetAppDir(app.str());
    // Answers the question, so that a missing batch number cannot be the cause of the failure.
    solution.ChipKey().SetBatchNoAsker([](CString& no) {
        no = "B1";
        return true;
    });
    EXPECT_EQ(solution.Init("QUARVEN_MET"), 0);
    EXPECT_TRUE(logs.Has("run VRNSdk_init function failed", LOG_ERROR));
    EXPECT_FALSE(solution.ChipKey().Ready());
}

// A text value counts as found even when it is empty. A number, a missing key, cut-off JSON and an
// empty string all give 0.
TEST(SecuritySolutionName, DriverExtensionTable)
{
    struct Case {
        const char* json;
        int found;
        const char* name;
    } cases[] = {
        {"{\"SecuritySolution\":\"VOZODI\"}", 1, "VOZODI"},
        {"{\"SecuritySolution\":\"\"}", 1, ""},
        {"{\"SecuritySolution\":7}", 0, ""},
        {"{\"Other\":\"VOZODI\"}", 0, ""},
        {"{\"SecuritySolution\":", 0, ""},
        {"", 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.json);
        CDrvExtData ext;
        ext.m_extJson = c.json;
        // Starts with old content to show that the name is cleared when nothing is found, not just
        // left alone.
        CString name = "left over";
        EXPECT_EQ(ext.GetSecuritySolution(name), c.found);
        EXPECT_EQ(name, CString(c.name));
    }
}

// Works on the process-wide project and device manager, so the first check holds only while
// nothing in this process has installed the ports before.
TEST(SecurityPorts, InstallGivesTheProjectItsSolutionAndTheLinksTheirHandler)
{
    EXPECT_EQ(ProjectSecuritySolution(GProjInfo()), nullptr);
    InstallSecurityPorts(GDevMng(), GProjInfo());
    CSecuritySolution* solution = ProjectSecuritySolution(GProjInfo());
    // Without this, two null pointers would satisfy the comparison that follows.
    ASSERT_NE(solution, nullptr);
    EXPECT_EQ(GDevMng().Ports()->secure, solution);
    // Installing again replaces the solution and the port with it.
    InstallSecurityPorts(GDevMng(), GProjInfo());
    // Fetches the solution anew; the pointer taken before the second installation belongs to the
    // solution that was replaced.
    EXPECT_EQ(GDevMng().Ports()->secure, ProjectSecuritySolution(GProjInfo()));
}
