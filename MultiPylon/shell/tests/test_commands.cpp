// The plain logic of the main program's commands, headless: command states
// and texts, the menu's openers, the load's steps, the shut-down's order and
// the settings' commit.
#include "common/Checksum.h"
#include "common/CMultiCfg.h"
#include "common/platform/MsgBoxHook.h"
#include "project/CMESBase.h"
#include "project/CProjInfo.h"
#include "support/TempDir.h"
#include "shell/CDlgLangSetting.h"
#include "shell/CDlgLogFilter.h"
#include "shell/CMenuCommands.h"
#include "shell/CProjInfoBar.h"
#include "shell/CProjLoadFlow.h"
#include "shell/CProjToolBar.h"
#include "shell/CSettingsEdit.h"
#include "shell/CShutdown.h"
#include "shell/ISettingsPage.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {
// Sets the id and the offered flag and leaves the entry's other fields at their defaults.
OperationEntry Offered(uint32_t id)
{
    OperationEntry e;
    e.id = id;
    e.flags = OPENTRY_OFFERED;
    return e;
}

// A loaded project offering Program, Verify, Erase, Blank Check, Read and Secure.
void FillProject(CProjInfo& p)
{
    // The order of the ids matters: the toolbar lists the operations in the project's order, and
    // WithoutAndWithAProject compares the whole list.
    p.m_strProjName = "demo";
    for (uint32_t id : {SUBOP_PROGRAM, SUBOP_VERIFY, SUBOP_ERASE, SUBOP_BLANK, SUBOP_READ, SUBOP_SECURE})
        p.m_options.m_ops.push_back(Offered(id));
}

// Returns the state of the first entry with this id. A missing command gives 99, which is neither
// 0 nor 1, so it fails a check for disabled just as it fails one for enabled.
uint32_t Enabled(const std::vector<CommandState>& pairs, uint32_t id)
{
    for (const CommandState& s : pairs)
        if (s.first == id) return s.second;
    return 99;
}
} // namespace

TEST(CommandStates, WithoutAndWithAProject)
{
    CProjInfo p;
    std::vector<CommandState> pairs;
    // The third argument is the room in entries. Without a project the set is Buffer and a
    // separator, so room for none or one is refused with 0, and 1 means success.
    EXPECT_EQ(CProjToolBar::GetCommandStates(p, pairs, 0), 0);
    EXPECT_EQ(CProjToolBar::GetCommandStates(p, pairs, 1), 0);
    ASSERT_EQ(CProjToolBar::GetCommandStates(p, pairs, 32), 1);
    EXPECT_EQ(pairs, (std::vector<CommandState>{{32772, 0}, {0, 0}}));

    FillProject(p);
    ASSERT_EQ(CProjToolBar::GetCommandStates(p, pairs, 32), 1);
    // Buffer, separator, the operations in the project's order, separator, Option, Info.
    std::vector<uint32_t> ids;
    for (const CommandState& s : pairs) ids.push_back(s.first);
    // Eleven entries: Buffer, six operations, Option, Info and two separators, which carry the id
    // 0.
    EXPECT_EQ(ids, (std::vector<uint32_t>{32772, 0, 32786, 32776, 32780, 32781, 32777, 32778, 0, 32774, 32787}));
    // Read and Option are listed but stay disabled even with a project loaded.
    for (uint32_t never : {32777u, 32774u}) EXPECT_EQ(Enabled(pairs, never), 0u) << never;
    for (uint32_t on : {32772u, 32786u, 32776u, 32780u, 32781u, 32778u, 32787u}) EXPECT_EQ(Enabled(pairs, on), 1u) << on;
    // More commands than room.
    EXPECT_EQ(CProjToolBar::GetCommandStates(p, pairs, 10), 0);

    // An operation without a command (a marked step) fails the whole set.
    p.m_options.m_ops.push_back(Offered(SUBOP_CHECKSUM));
    EXPECT_EQ(CProjToolBar::GetCommandStates(p, pairs, 32), 0);
}

TEST(CommandStates, FactoryModeMask)
{
    struct Case {
        // The mask counts only while protect is 1. 0x20 is bit 5, so Verify alone stays on; 0x1C2
        // is 0x100 + 0x80 + 0x40 + 0x02, bits 8, 7, 6 and 1, which is all of them but Verify. Info
        // is no operation and stays on under the mask.
        uint32_t protect;
        uint32_t mask;
        std::vector<std::pair<uint32_t, uint32_t>> expect;   // command, enabled
    } cases[] = {
        // Protected: the mask's bits (Program 1, Verify 5, Erase 6, Blank 7, Secure 8).
        {1, 0x20, {{32786, 0}, {32776, 1}, {32780, 0}, {32781, 0}, {32778, 0}, {32787, 1}}},
        {1, 0x1C2, {{32786, 1}, {32776, 0}, {32780, 1}, {32781, 1}, {32778, 1}}},
        // Unprotected: every operation.
        {0, 0x20, {{32786, 1}, {32776, 1}, {32780, 1}, {32781, 1}, {32778, 1}}},
    };
    for (const Case& c : cases) {
        CProjInfo p;
        FillProject(p);
        // Factory mode is configured in all the cases, the unprotected one included, so the
        // difference between them comes from protect and the mask.
        p.m_factoryMode.configured = 1;
        p.m_factoryMode.protect = c.protect;
        p.m_factoryMode.modeMask = c.mask;
        std::vector<CommandState> pairs;
        ASSERT_EQ(CProjToolBar::GetCommandStates(p, pairs, 32), 1);
        for (const auto& [id, on] : c.expect) EXPECT_EQ(Enabled(pairs, id), on) << id << " mask " << c.mask;
        // Read stays off whatever the mask says.
        EXPECT_EQ(Enabled(pairs, 32777), 0u);
    }
}

TEST(CommandStates, Texts)
{
    struct Case { uint32_t id; const char* shortText; const char* menuText; } cases[] = {
        {32772, "Buffer", "Buffer..."},       {32781, "Blank", "Blank..."},
        {32785, "eMMC", "eMMC Config..."},    {32787, "Info", "Information..."},
        {32793, "Create/Edit Project", "Create/Edit Project..."},
    };
    for (const Case& c : cases) {
        CString s, m;
        // Success is 0 here and a missing text -1, while GetCommandStates reports success with 1.
        ASSERT_EQ(CProjToolBar::GetCommandTexts(c.id, s, m), 0) << c.id;
        EXPECT_EQ(s, CString(c.shortText));
        EXPECT_EQ(m, CString(c.menuText));
    }
    // Ids without texts, the separator's 0 among them, must leave the short text empty besides
    // returning -1.
    for (uint32_t none : {32775u, 32783u, 32784u, 32788u, 32792u, 0u}) {
        CString s, m;
        EXPECT_EQ(CProjToolBar::GetCommandTexts(none, s, m), -1) << none;
        EXPECT_TRUE(s.IsEmpty());
    }
}

TEST(MenuCommands, EveryItemHasItsOpener)
{
    // What each item of the main menu opens, and what says "not available"
    // while its part of the program is missing.
    struct Case { uint32_t id; MenuOpener opener; const char* missing; } cases[] = {
        {32772, MenuOpener::BufferEditor, nullptr},   {32773, MenuOpener::Nothing, nullptr},
        {32774, MenuOpener::OptionHost, nullptr},     {32786, MenuOpener::OperationWindow, "Operation window"},
        {32776, MenuOpener::OperationWindow, "Operation window"}, {32777, MenuOpener::OperationWindow, "Operation window"},
        {32778, MenuOpener::OperationWindow, "Operation window"}, {32779, MenuOpener::ConfigHost, nullptr},
        {32780, MenuOpener::OperationWindow, "Operation window"}, {32781, MenuOpener::OperationWindow, "Operation window"},
        {32782, MenuOpener::OperationWindow, "Operation window"}, {32787, MenuOpener::DeviceInfo, nullptr},
        {32785, MenuOpener::Disabled, nullptr},               {32793, MenuOpener::ProjectButton, nullptr},
        {32790, MenuOpener::ProjectButton, nullptr},          {32789, MenuOpener::ProjectButton, nullptr},
        {32791, MenuOpener::ProjectButton, nullptr},          {32827, MenuOpener::ConfigHost, nullptr},
        {32828, MenuOpener::OptionHost, nullptr},     {32810, MenuOpener::FactoryMode, nullptr},
        {32816, MenuOpener::SerialNumber, nullptr},           {32821, MenuOpener::FirmwareUpdate, "Firmware Update"},
        {32830, MenuOpener::Reporter, nullptr},               {32826, MenuOpener::AdapterInfo, nullptr},
        {32829, MenuOpener::AdapterCounter, nullptr}, {32824, MenuOpener::PCDeviceManager, nullptr},
        {32825, MenuOpener::Restart, nullptr},                {32833, MenuOpener::SNSetting, nullptr},
        {32834, MenuOpener::SDCardTest, "SDCard Test"},       {32802, MenuOpener::SiteManager, "Site manager"},
        {32812, MenuOpener::LogFilter, nullptr},              {32814, MenuOpener::Settings, nullptr},
        {32819, MenuOpener::AutomaticConnect, nullptr}, {32820, MenuOpener::AutomaticDisconnect, nullptr},
        {57664, MenuOpener::About, nullptr},
    };
    // Together with the lookup of each row below, the equal count makes the table complete: a new
    // menu item fails here until it gets a row of its own.
    EXPECT_EQ(CMenuCommands::Items().size(), std::size(cases));
    for (const Case& c : cases) {
        const MenuCommand* m = CMenuCommands::Find(c.id);
        ASSERT_NE(m, nullptr) << c.id;
        EXPECT_EQ(m->opener, c.opener) << c.id;
        // EXPECT_STREQ tells a null pointer from an empty string, so null is turned into "" on
        // both sides before comparing.
        EXPECT_STREQ(m->missing ? m->missing : "", c.missing ? c.missing : "") << c.id;
    }
    // Every command of the command table is on the Device menu.
    for (int i = 0; i < CCommandTable::kRows; ++i) {
        const CommandRow& row = CCommandTable::Rows()[i];
        // Rows with id 0 and those with an index of 13 or more are not held to the Device menu.
        if (row.id == 0 || row.index >= 13) continue;
        EXPECT_STREQ(CMenuCommands::Find(row.id)->menu, "Device") << row.id;
    }
    // An unknown id gives null, so callers have to check the pointer before using it.
    EXPECT_EQ(CMenuCommands::Find(4711), nullptr);
    EXPECT_EQ(CMenuCommands::NotAvailableText("Reporter"), CString("Reporter is not available in this build"));
}

TEST(ProjectLoad, ButtonActionsAndFirstBoot)
{
    // Only the value 1 turns the maker's own loader on; 2 behaves like 0 and opens the file
    // dialog. Maker names are compared with case, so "dravo" is unsupported although "Dravo" has a
    // loader.
    struct Case { int mesEn; const char* manu; CProjLoadFlow::ButtonAction action; } cases[] = {
        {0, "Dravo", CProjLoadFlow::ButtonAction::FileDialog},
        {2, "Dravo", CProjLoadFlow::ButtonAction::FileDialog},
        {1, "Dravo", CProjLoadFlow::ButtonAction::DravoLoader},
        {1, "Excel MES", CProjLoadFlow::ButtonAction::ExcelLoader},
        {1, "Pelkor", CProjLoadFlow::ButtonAction::PelkorScan},
        {1, "Standard MES", CProjLoadFlow::ButtonAction::FileDialog},
        {1, "dravo", CProjLoadFlow::ButtonAction::Unsupported},
    };
    for (const Case& c : cases) {
        CMultiCfg cfg;
        cfg.MES.MESEn = c.mesEn;
        cfg.MES.MESManu = c.manu;
        EXPECT_EQ(CProjLoadFlow::ProjectButtonAction(cfg), c.action) << c.mesEn << c.manu;
    }
    EXPECT_EQ(CProjLoadFlow::FirstBootCommand("Program"), 32786u);
    EXPECT_EQ(CProjLoadFlow::FirstBootCommand("Verify"), 32776u);
    EXPECT_EQ(CProjLoadFlow::FirstBootCommand("Erase"), 32780u);
    // Blank has a toolbar command, yet it is not accepted as a first operation. The 0 stands for
    // no command, which Run answers with a box instead of running something.
    EXPECT_EQ(CProjLoadFlow::FirstBootCommand("Blank"), 0u);
}

TEST(ProjectLoad, BreakpointResumedOnlyForAnUnfinishedWorkOrderOfTheCurrentType)
{
    // Each case writes a break point with the type in saved, then tries to resume it under the
    // type in current. Resuming takes a matching type, done below limit, MESBkEn at exactly 1 and
    // a type other than "Standard MES".
    struct Case {
        const char* name;
        int bkEn;
        const char* saved;      // type written to the break point; null: no file
        uint32_t done, limit;
        const char* current;
        bool resumed;
    } cases[] = {
        {"same type, unfinished", 1, "Excel MES", 3, 10, "Excel MES", true},
        {"dravo", 1, "Dravo", 0, 1, "Dravo", true},
        {"other type", 1, "Dravo", 3, 10, "Excel MES", false},
        {"finished", 1, "Excel MES", 10, 10, "Excel MES", false},
        {"standard MES", 1, "Standard MES", 3, 10, "Standard MES", false},
        {"kept but not resumed", 2, "Excel MES", 3, 10, "Excel MES", false},
        {"no file", 1, nullptr, 0, 0, "Excel MES", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        support::TempDir dir("resume");
        // The test does not create the stamp folder itself, so saving also has to work when the
        // folder is not there yet.
        const std::string path = dir / "stamp/MESBK.abk";
        CMultiCfg cfg;
        cfg.MES.MESEn = 1;
        // Writing is done with break points switched on whatever the case says. The case's own
        // value is set further down, so that the file exists even where resuming is expected to be
        // refused.
        cfg.MES.MESBkEn = 1;
        cfg.MES.MESFirstBoot = "Program";
        if (c.saved) {
            CMESBase writer(path);
            writer.m_type = c.saved;
            // Both codes are filled in, so the same preparation serves a saved Excel MES type and
            // a saved Dravo type.
            writer.m_excel.SoftwareCode = "SW2";
            writer.m_dravo.SoftwareCode = "SW1";
            // The settings name the saved type while writing and the current type while resuming,
            // which is how the "other type" case gets its mismatch.
            cfg.MES.MESManu = c.saved;
            ASSERT_EQ(writer.SaveBreakpoint(cfg, "Verify", c.done, c.limit), 0);
        }
        cfg.MES.MESBkEn = c.bkEn;
        cfg.MES.MESManu = c.current;
        // A new object, so what it knows of the work order can come only from the file and not
        // from the writer.
        CMESBase record(path);
        EXPECT_EQ(CProjLoadFlow::ResumeBreakpoint(record, cfg), c.resumed);
        // The record takes on the current type whether or not it was resumed, and also when there
        // was no file.
        EXPECT_STREQ(record.m_type.GetString(), c.current);
        // A break point that loaded has set the first operation either way.
        const bool loaded = c.saved && c.bkEn == 1;
        // "Verify" was saved in place of the configured "Program". It is taken over in the "other
        // type" and "finished" cases too, although those return false; a saved "Standard MES"
        // leaves it unchanged.
        EXPECT_STREQ(cfg.MES.MESFirstBoot.GetString(),
                     loaded && std::string(c.saved) != "Standard MES" ? "Verify" : "Program");
        if (c.resumed) {
            // Compared only after a resume: in the "same type, unfinished" case the new record has
            // to continue from 3.
            EXPECT_EQ(record.m_done, c.done);
        }
    }
}

TEST(ProjectLoad, StepsInOrder)
{
    // The steps are the exact calls expected, in order. A pelkor value of -1 marks cases in which
    // the product dialog is not reached; otherwise 0 means cancelled and 1 accepted.
    struct Case {
        const char* name;
        int confirm;
        int loadResult;
        const char* manu;
        const char* firstBoot;
        int pelkor;
        std::vector<std::string> steps;
    } cases[] = {
        {"plain", 1, 0, "", "Program", -1, {"confirm", "load", "reset", "done"}},
        {"declined", 0, 0, "", "Program", -1, {"confirm"}},
        {"failed load", 1, -9, "Dravo", "Program", -1, {"confirm", "load", "reset", "done"}},
        {"dravo", 1, 0, "Dravo", "Verify", -1, {"confirm", "load", "reset", "done", "cmd 32776"}},
        {"bad first boot", 1, 0, "Excel MES", "Read", -1, {"confirm", "load", "reset", "done", "box Can't do the command = Read"}},
        {"pelkor cancelled", 1, 0, "Pelkor", "Erase", 0,
         {"confirm", "load", "reset", "done", "pelkor", "log2 The Operator cancel the operation"}},
        {"pelkor ok", 1, 0, "Pelkor", "Erase", 1, {"confirm", "load", "reset", "done", "pelkor", "cmd 32780"}},
    };
    for (const Case& c : cases) {
        std::vector<std::string> seen;
        CProjLoadFlow::Steps steps;
        // Each callback adds its name to one shared list, so a missing, extra or misplaced step
        // makes the comparison fail.
        steps.confirmCountdown = [&] { seen.push_back("confirm"); return c.confirm; };
        steps.loadProject = [&](const CString& path) {
            seen.push_back("load");
            EXPECT_EQ(path, CString("/p/a.pyj"));
            // With -9 the reset and the done step still run, but the first operation is left out
            // even though the maker is Dravo.
            return c.loadResult;
        };
        steps.resetSitesProject = [&] { seen.push_back("reset"); };
        steps.loadDone = [&] { seen.push_back("done"); };
        steps.pelkorProductInfo = [&] { seen.push_back("pelkor"); return c.pelkor; };
        // The command number is part of the entry, so the list also proves which first operation
        // was started: "Verify" gives 32776 and "Erase" 32780.
        steps.runCommand = [&](uint32_t cmd) { seen.push_back("cmd " + std::to_string(cmd)); };
        steps.log = [&](int level, const CString& text) { seen.push_back("log" + std::to_string(level) + " " + text.str()); };
        steps.msgBox = [&](const CString& text) { seen.push_back("box " + text.str()); };
        const int rc = CProjLoadFlow::Run("/p/a.pyj", c.manu, c.firstBoot, steps);
        EXPECT_EQ(seen, c.steps) << c.name;
        // Declining the countdown returns 1 before anything is loaded. Otherwise the load's own
        // result comes back, and a cancelled Pelkor dialog or a bad first operation does not
        // change it.
        EXPECT_EQ(rc, c.confirm == 0 ? 1 : c.loadResult) << c.name;
    }
}

namespace {
// Records the shut-down's actions and questions in one list. The two state queries leave no entry,
// so the expected lists do not depend on when they are made. The defaults describe a program with
// nothing pending, and the one answer serves both questions.
struct RecordingSteps : IShutdownSteps {
    std::vector<std::string> seen;
    int countdownFinished = 1;
    bool snUnfinished = false;
    int answer = IDYES;
    void ParkLogSink() override { seen.push_back("park"); }
    void RestoreLogSink() override { seen.push_back("restore"); }
    void FreeServerWindow() override { seen.push_back("server window"); }
    void SettleAdapterNotify() override { seen.push_back("notify"); }
    int IsCountdownFinished() override { return countdownFinished; }
    bool IsSNJobUnfinished() override { return snUnfinished; }
    int Ask(const char* text) override
    {
        seen.push_back(std::string("ask ") + text);
        return answer;
    }
    void UnloadSNGenerator() override { seen.push_back("sn"); }
    void ReleaseExcelApp() override { seen.push_back("excel"); }
    void AutoSaveReport() override { seen.push_back("report"); }
    void KillTimers() override { seen.push_back("timers"); }
    void CloseAutomation() override { seen.push_back("automation"); }
    void ReleaseSites(int kind) override { seen.push_back("release " + std::to_string(kind)); }
    void ResetProject() override { seen.push_back("project"); }
    void RestorePowerSettings() override { seen.push_back("power"); }
    void Restart() override { seen.push_back("restart"); }
};
} // namespace

TEST(Shutdown, OrderQuestionsAndCancel)
{
    // The end of a shut-down with the default state, in which the automation link is closed and
    // Excel and the restart do not occur. The sites are released as kind 2 before kind 1, and the
    // project is reset after both.
    const std::vector<std::string> tail = {"sn", "report", "timers", "automation", "release 2", "release 1", "project", "power"};
    // Puts a test's own beginning before the common tail and its extra steps after it.
    auto with = [&](std::vector<std::string> head, std::vector<std::string> extra = {}) {
        head.insert(head.end(), tail.begin(), tail.end());
        head.insert(head.end(), extra.begin(), extra.end());
        return head;
    };
    {
        RecordingSteps s;
        // With nothing pending no question is asked, and the log sink is not restored because the
        // shut-down goes through.
        EXPECT_TRUE(CShutdown::Run(s, ShutdownState{}));
        EXPECT_EQ(s.seen, with({"park", "server window"}));
    }
    {
        // A countdown pending and No: only the log sink comes back.
        RecordingSteps s;
        s.countdownFinished = 0;
        s.answer = IDNO;
        EXPECT_FALSE(CShutdown::Run(s, ShutdownState{}));
        // The server window is freed before the question, so it is already gone when the user says
        // No. The steps that release sites or reset the project have not started by then.
        EXPECT_EQ(s.seen, (std::vector<std::string>{"park", "server window", std::string("ask ") + CShutdown::kCountdownQuestion,
                                                    "restore"}));
    }
    {
        RecordingSteps s;
        s.snUnfinished = true;
        s.answer = IDNO;
        EXPECT_FALSE(CShutdown::Run(s, ShutdownState{}));
        EXPECT_EQ(s.seen.back(), "restore");
        // The countdown counts as finished here, so the serial number question is the first one
        // and stands at index 2, after "park" and "server window".
        EXPECT_EQ(s.seen[2], std::string("ask ") + CShutdown::kSNQuestion);
    }
    {
        // Both pending and Yes twice: both asked, then everything.
        RecordingSteps s;
        s.countdownFinished = 0;
        s.snUnfinished = true;
        ShutdownState st;
        st.mesEn = 1;
        st.restart = 1;
        EXPECT_TRUE(CShutdown::Run(s, st));
        // The countdown question comes before the one about serial numbers, and both need a Yes.
        // With mesEn set, Excel is released between "sn" and "report".
        std::vector<std::string> expect = {"park", "server window", std::string("ask ") + CShutdown::kCountdownQuestion,
                                           std::string("ask ") + CShutdown::kSNQuestion, "sn", "excel"};
        // Starts at the tail's second entry because "sn" is already in the list, in front of
        // "excel".
        expect.insert(expect.end(), tail.begin() + 1, tail.end());
        // The restart comes last, after the power settings have been restored.
        expect.push_back("restart");
        EXPECT_EQ(s.seen, expect);
    }
    {
        // Server mode asks nothing and settles the adapter notification;
        // without AutoEn no automation link is closed.
        RecordingSteps s;
        s.countdownFinished = 0;
        s.snUnfinished = true;
        ShutdownState st;
        st.serverRunning = true;
        st.autoEn = 0;
        EXPECT_TRUE(CShutdown::Run(s, st));
        // "notify" stands where the questions would be, although a countdown and a serial number
        // job are both pending. With autoEn at 0, "automation" drops out between the timers and
        // the release of the sites.
        std::vector<std::string> expect = {"park", "server window", "notify", "sn", "report", "timers", "release 2",
                                           "release 1", "project", "power"};
        EXPECT_EQ(s.seen, expect);
    }
    // An SNC file keeps its own progress; "Disable" is no job; all numbers done is none.
    EXPECT_TRUE(CShutdown::SNJobUnfinished(0, "SnPlugQrw", 3, 10));
    // The first argument marks an SNC file, the last two are the numbers done and the total. 3 of
    // 10 counts as unfinished when the flag is 0, but not when it is 1.
    EXPECT_FALSE(CShutdown::SNJobUnfinished(1, "SnPlugQrw", 3, 10));
    EXPECT_FALSE(CShutdown::SNJobUnfinished(0, "Disable", 3, 10));
    EXPECT_FALSE(CShutdown::SNJobUnfinished(0, "SnPlugQrw", 10, 10));
}

namespace {
// A page that writes its fields before it reports accept, so even a refusing page has already
// changed the record it was given. A negative logSize and an empty lang mean that the page leaves
// that field alone.
struct FakePage : ISettingsPage {
    int accept = 1;
    int logSize = -1;
    CString lang;
    int LoadSetting(const CMultiCfg&) override { return 1; }
    int SaveSetting(CMultiCfg& cfg) override
    {
        if (logSize >= 0) cfg.LogSize = logSize;
        if (!lang.IsEmpty()) cfg.CurLang = lang;
        return accept;
    }
};
} // namespace

TEST(SettingsEdit, CommittedOnlyWhenEveryPageAccepts)
{
    CMultiCfg live;
    live.LogSize = 1024;
    live.CurLang = "English";
    // No page writes this field. It shows after the commit that settings outside the pages are
    // kept.
    live.ServerWindowShown = 1;
    FakePage first, second;
    first.logSize = 7;
    second.lang = "Chinese";
    second.accept = 0;
    int saves = 0;
    auto save = [&](CMultiCfg&) { ++saves; return 0; };

    CSettingsEdit edit(live);
    // The first page has put 7 into the record by the time the second one refuses. Pages must
    // therefore work on a copy that is dropped on refusal, and the save must not be called.
    EXPECT_EQ(edit.Commit({&first, &second}, save), 0);
    // The refusing page comes after one that changed a field: nothing of it is live.
    EXPECT_EQ(live.LogSize, 1024);
    EXPECT_EQ(live.CurLang, CString("English"));
    EXPECT_EQ(saves, 0);

    second.accept = 1;
    // The same edit object is used again after the refusal, so a refused commit must not spoil a
    // later one.
    EXPECT_EQ(edit.Commit({&first, &second}, save), 1);
    EXPECT_EQ(live.LogSize, 7);
    EXPECT_EQ(live.CurLang, CString("Chinese"));
    EXPECT_EQ(live.ServerWindowShown, 1);
    // Two pages but one save: the file is written once per commit, after all the pages have
    // accepted.
    EXPECT_EQ(saves, 1);

    // A save that fails is no success: the record has the settings, the
    // caller learns that the file does not.
    first.logSize = 9;
    // Commit has three results: 1 for saved, 0 for a page's refusal and -1 for a failed save. On
    // -1 the live settings keep the new value and are not rolled back.
    EXPECT_EQ(edit.Commit({&first, &second}, [&](CMultiCfg&) { ++saves; return CMultiCfg::ERR_WRITE; }), -1);
    EXPECT_EQ(live.LogSize, 9);
    EXPECT_EQ(saves, 2);
}

TEST(SmallDialogs, AliasCheckAndLanguageChoice)
{
    EXPECT_STREQ(CDlgLogFilter::CheckAlias(""), CDlgLogFilter::kEmpty);
    // Null means the alias is accepted. The limit is 32 characters, so 32 pass and 33 give the
    // text for too long.
    EXPECT_EQ(CDlgLogFilter::CheckAlias(QString(32, 'a')), nullptr);
    EXPECT_STREQ(CDlgLogFilter::CheckAlias(QString(33, 'a')), CDlgLogFilter::kTooLong);
    EXPECT_EQ(CDlgLogFilter::CheckAlias("All"), nullptr);
    EXPECT_EQ(CDlgLangSetting::ChoiceOf("Chinese"), 1);
    EXPECT_EQ(CDlgLangSetting::ChoiceOf("English"), 0);
    // Only the exact "Chinese" selects choice 1; another spelling or an unknown language falls
    // back to 0, the choice for English.
    EXPECT_EQ(CDlgLangSetting::ChoiceOf("chinese"), 0);
    EXPECT_EQ(CDlgLangSetting::ChoiceOf("German"), 0);
}

TEST(ProjectBarTexts, FieldsAndChecksumWidths)
{
    CProjInfo p;
    // Without a project the fields are still listed, each with an empty text, so the bar has
    // something to show for each id.
    for (const auto& [id, text] : CProjInfoBar::FieldTexts(p)) EXPECT_TRUE(text.IsEmpty()) << id;

    p.m_strProjName = "demo";
    // The project file's text is put together from these two variables: "/line/projects", a slash,
    // "demo" and the extension ".pyj".
    p.SetPathVar("$PRJPATH", "/line/projects");
    p.SetPathVar("$PRJNAME", "demo");
    p.m_chipData.m_chip.name = "W25Q128JVSIQ";
    p.m_chipData.m_chip.manufacture = "Winbond";
    p.m_chipData.m_chip.adapter = "ADP-8X-SOP8-208";
    p.m_chipData.m_chip.package = "SOP8";
    p.m_chipData.m_chip.chipType = "Serial Flash";
    // Up to 0xFFFFFFFF the checksum is shown with eight digits. One more, 0x100000000, no longer
    // fits in 32 bits and switches to sixteen digits with leading zeros.
    struct Case { uint64_t checksum; const char* text; } cases[] = {
        {0, "0x00000000"},
        {0xFFFFFFFFull, "0xFFFFFFFF"},
        {0x100000000ull, "0x0000000100000000"},
        {0xFEDCBA9876543210ull, "0xFEDCBA9876543210"},
    };
    for (const Case& c : cases) {
        p.m_options.m_checksum = c.checksum;
        // The texts are built anew for each value, because FieldTexts returns what the project
        // holds at the time of the call.
        EXPECT_EQ(CProjInfoBar::FieldTexts(p)[CProjInfoBar::ID_CHECKSUM], CString(c.text));
    }
    auto texts = CProjInfoBar::FieldTexts(p);
    EXPECT_EQ(texts[CProjInfoBar::ID_PROJFILE], CString("/line/projects/demo.pyj"));
    EXPECT_EQ(texts[CProjInfoBar::ID_CHIP], CString("W25Q128JVSIQ"));
    EXPECT_EQ(texts[CProjInfoBar::ID_MANUFACTURER], CString("Winbond"));
    EXPECT_EQ(texts[CProjInfoBar::ID_PACKAGE], CString("SOP8"));
    EXPECT_EQ(texts[CProjInfoBar::ID_CHIPTYPE], CString("Serial Flash"));
    // No imported file: no file name.
    EXPECT_TRUE(texts[CProjInfoBar::ID_IMPORTFILE].IsEmpty());
}
