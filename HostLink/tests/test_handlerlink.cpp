// The handler plug-in contract: HandlerLink.so over a simulated handler on a
// pseudo-terminal, and the handler manager's side (settings, binding, the
// task exchange, results) against the plug-in stand-in.
#include "HostLink/CHandleMng.h"

#include "handlersim/HandlerSim.h"
#include "support/MsgBoxRecorder.h"
#include "support/TempDir.h"

#include "common/platform/WaitScale.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <filesystem>
#include <map>

namespace fs = std::filesystem;
using handlersim::Fault;
using handlersim::HandlerSim;

namespace {

// The fallback is relative, so without MP_BIN_DIR the tests must be run from a folder beside bin.
std::string BinDir()
{
    const char* bin = std::getenv("MP_BIN_DIR");
    return bin ? bin : "../bin";
}

// A program folder with its own copy of a plug-in as Handler/HandlerLink.so
// (a copy of its own is a library instance of its own).
struct PlugFolder {
    // The copy is made before the load so that each folder has its own library file, and with it
    // its own globals. When the manager later loads the same path, the loader gives it this same
    // instance, which is how a test's control calls see what the manager did.
    explicit PlugFolder(const fs::path& plugin)
    {
        fs::create_directories(dir.path / "Handler");
        fs::create_directories(dir.path / "Log");
        fs::copy_file(plugin, dir.path / "Handler" / "HandlerLink.so");
        lib = ::dlopen((dir.path / "Handler" / "HandlerLink.so").c_str(), RTLD_NOW | RTLD_LOCAL);
    }
    // Gives null for a missing export; the type is the caller's word, as dlsym checks nothing.
    template <typename Fn> Fn Get(const char* name) { return reinterpret_cast<Fn>(::dlsym(lib, name)); }
    // Joins all log files in whatever order the folder lists them, so tests should search for
    // single lines and not rely on the order between files.
    std::string PlugLog()
    {
        std::string all;
        for (const auto& e : fs::directory_iterator(dir.path / "Log")) all += support::ReadFile(e.path());
        return all;
    }
    support::TempDir dir{"hlplug"};
    void* lib = nullptr;
};

// The time-out of the handler's answers where the test is not about one:
// only a fault reaches it, however busy the machine.
constexpr int kAnswerMs = 30000 * kWaitScale;

// The site map is pasted in as raw JSON, so a test can also pass "null" or a wrong shape such as
// "{}". Port 7 belongs to the COM7 entry that SetUp writes. One retry means two attempts at a
// command.
std::string InitJson(const std::string& siteMap, int negotiate = 1, int retries = 1, int timeoutMs = kAnswerMs)
{
    return "{\"Protocal\":\"HandlerLink\",\"Version\":2,\"ProtocalPara\":{\"CommUartPort\":7,\"CommTimeout\":" +
           std::to_string(timeoutMs) +
           ",\"CommRetryCnt\":" +
           std::to_string(retries) +
           ",\"CommRetryTimeWait\":10,\"DumpPackEn\":1,\"ProtocalNegotiationEn\":" + std::to_string(negotiate) +
           "},\"SiteMap\":" + siteMap + "}";
}

class HandlerLinkPlugin : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(sim.Start());
        // Written after the simulator's start, because the path of its pseudo-terminal is needed,
        // and before any init, which opens the port by this table.
        plug.dir.File("data/ComPorts.ini", "[ComPorts]\nCOM7=" + sim.SlavePath() + "\n");
        init = plug.Get<QJ_HandlerInit_t>("QJ_HandlerInit");
        unit = plug.Get<QJ_HandlerUnit_t>("QJ_HandlerUnit");
        getTask = plug.Get<QJ_HandlerGetTask_t>("QJ_HandlerGetTask");
        startTask = plug.Get<QJ_HandlerStartTask_t>("QJ_HandlerStartTask");
        ready = plug.Get<QJ_HandlerQueryICReady_t>("QJ_HandlerQueryICReady");
        result = plug.Get<QJ_HandlerSetSiteResult_t>("QJ_HandlerSetSiteResult");
        ASSERT_TRUE(init && unit && getTask && startTask && ready && result);
    }
    void TearDown() override
    {
        // The plug-in is shut down while the simulator still runs. The check matters when SetUp
        // stopped at its first assertion, before the exports were bound.
        if (unit) unit(0);
        sim.Stop();
    }
    // Folds the code into the text, so a failed query compares as "ERR -1" and a successful one as
    // the task itself.
    std::string Task()
    {
        char buf[4096] = {};
        const int r = getTask(buf, sizeof buf);
        return r == 0 ? std::string(buf) : "ERR " + std::to_string(r);
    }

    HandlerSim sim;
    PlugFolder plug{fs::path(BinDir()) / "Handler" / "HandlerLink.so"};
    QJ_HandlerInit_t init = nullptr;
    QJ_HandlerUnit_t unit = nullptr;
    QJ_HandlerGetTask_t getTask = nullptr;
    QJ_HandlerStartTask_t startTask = nullptr;
    QJ_HandlerQueryICReady_t ready = nullptr;
    QJ_HandlerSetSiteResult_t result = nullptr;
};

TEST_F(HandlerLinkPlugin, TaskFromModuleEnablesAndTheSiteMap)
{
    // Module A has four sockets enabled and B two. Only B is mapped, so the task holds S1 with 03,
    // and A leaves a log line without failing the query.
    sim.SetEnables({0x0F, 0x03});
    ASSERT_EQ(init(InitJson("[{\"SiteAlias\":\"S1\",\"AutoModule\":\"B\"}]").c_str()), 0);
    const std::string task = Task();
    EXPECT_EQ(task, "{\n   \"SiteInfo\" : [\n      {\n         \"SKTActive\" : \"03\",\n"
                    "         \"SiteAlias\" : \"S1\"\n      }\n   ]\n}\n");
    const std::string log = plug.PlugLog();
    EXPECT_NE(log.find("找不到与自动化模组A对应的烧录器别名映射"), std::string::npos) << log;
    EXPECT_NE(log.find("编程器站点别名:S1 <---> 自动化模组编号:B"), std::string::npos);
    EXPECT_NE(log.find("PackStringtoBeSend:"), std::string::npos);
    // The buffer must hold the terminating zero as well.
    std::vector<char> exact(task.size());
    // One byte short: the size equals the text's length and leaves no room for the zero, so -2
    // comes back; one byte more succeeds.
    EXPECT_EQ(getTask(exact.data(), int(exact.size())), -2);
    std::vector<char> enough(task.size() + 1);
    EXPECT_EQ(getTask(enough.data(), int(enough.size())), 0);
}

TEST_F(HandlerLinkPlugin, ReadyOnlyAfterStartAndWithChipStatusByVersion)
{
    sim.SetEnables({0x0F, 0x00});
    sim.PlaceChips(0x0A, -1, 0x0B);
    sim.PlaceChips(0x0B, -1, 0x0F);
    ASSERT_EQ(init(InitJson("[{\"SiteAlias\":\"S1\",\"AutoModule\":\"A\"},{\"SiteAlias\":\"S2\",\"AutoModule\":\"B\"},"
                            "{\"SiteAlias\":\"S3\",\"AutoModule\":\"a\"},{\"SiteAlias\":\"S4\",\"AutoModule\":\"1\"}]")
                       .c_str()),
              0);
    // An old handler answers the version query with an error: the version
    // stays 1.0 (as loaded) and the plain ready query is used, with all
    // sockets.
    sim.AddFault({Fault::ErrorReply, 0x63});
    // The search is held to position 0, so this reads "the answer does not start with ERR".
    ASSERT_NE(Task().rfind("ERR", 0), 0u);
    int status = -1;
    // Before the start every site reads not ready, without asking the handler.
    EXPECT_EQ(ready("S1", &status), 0);
    // Counts both forms of the ready query, 0x65 and 0x68, so neither was sent before the start.
    EXPECT_EQ(sim.Requests(0x65) + sim.Requests(0x68), 0);
    ASSERT_EQ(startTask(0), 0);
    EXPECT_EQ(sim.InitReadyCount(), 1);
    EXPECT_EQ(ready("S1", &status), 1);
    // The plain query gives no status byte of its own, so all eight bits are set and the 0x0B
    // placed above does not show.
    EXPECT_EQ(status, 0xFF);
    EXPECT_EQ(sim.Requests(0x65), 1);
    // Module B has no socket enabled; unmapped and unnamed modules fail.
    EXPECT_EQ(ready("S2", &status), 0);
    // The module name is case-sensitive: "a" does not match module A, though A has sockets
    // enabled.
    EXPECT_EQ(ready("S3", &status), -1);
    EXPECT_EQ(ready("S4", &status), -1);
    EXPECT_EQ(ready("NONE", &status), -1);

    // A handler of version 2.0 gives the chip status byte.
    sim.SetVersion(handlersim::Version::V20);
    // The version is asked again with each task query, so the change takes effect without a new
    // init.
    ASSERT_NE(Task().rfind("ERR", 0), 0u);
    EXPECT_EQ(ready("S1", &status), 0);   // the task query ends the start
    ASSERT_EQ(startTask(0), 0);
    EXPECT_EQ(ready("S1", &status), 1);
    EXPECT_EQ(status, 0x0B);
    // One request for two ready calls: the first came before the start and was answered without
    // asking the handler.
    EXPECT_EQ(sim.Requests(0x68), 1);
}

TEST_F(HandlerLinkPlugin, ResultMaskAndReplyFaults)
{
    sim.SetEnables({0x0F});
    sim.PlaceChips(0x0A, 1, 0x0F);
    ASSERT_EQ(init(InitJson("[{\"SiteAlias\":\"S1\",\"AutoModule\":\"A\"}]").c_str()), 0);
    // Sockets 1 and 3 pass, the second in lower case, and 2 fails. Socket 4 is enabled by 0x0F but
    // missing from the list, and the checks below expect it to be counted as a fail.
    EXPECT_EQ(result("{\"SiteAlias\":\"S1\",\"ICResult\":[{\"SKT\":1,\"Result\":\"PASS\"},{\"SKT\":3,\"Result\":"
                     "\"pass\"},{\"SKT\":2,\"Result\":\"FAIL\"}]}"),
              0);
    const auto bins = sim.BinsByModule()[0x0A];
    EXPECT_EQ(bins.at(1).pass, 1u);
    EXPECT_EQ(bins.at(2).fail, 1u);
    EXPECT_EQ(bins.at(3).pass, 1u);
    EXPECT_EQ(bins.at(4).fail, 1u);
    EXPECT_EQ(result("{not json"), -1);
    EXPECT_EQ(result("{\"SiteAlias\":\"NONE\",\"ICResult\":[]}"), -1);

    // A reply with a wrong CRC is a receive error: tried again, then failed.
    sim.AddFault({Fault::BadCrc, 0x64});
    sim.AddFault({Fault::BadCrc, 0x64});
    // Clears the request count so that the 2 expected below comes from this query alone.
    sim.ClearRecord();
    EXPECT_EQ(Task(), "ERR -1");
    EXPECT_EQ(sim.Requests(0x64), 2);
    EXPECT_NE(plug.PlugLog().find("QueryModuleEn : Try again, Cnt=1"), std::string::npos);
    // One bad reply is made good by the retry.
    sim.AddFault({Fault::BadCrc, 0x64});
    EXPECT_NE(Task().rfind("ERR", 0), 0u);
    // A silent handler: the command times out on every attempt (a short
    // time-out: nothing comes, however long it is waited for).
    ASSERT_EQ(init(InitJson("[{\"SiteAlias\":\"S1\",\"AutoModule\":\"A\"}]", 1, 1, 300).c_str()), 0);
    sim.AddFault({Fault::Silence, 0x67});
    sim.AddFault({Fault::Silence, 0x67});
    // A time-out has its own code, -8, apart from the -1 of the damaged replies above.
    EXPECT_EQ(startTask(0), -8);
}

TEST_F(HandlerLinkPlugin, InitialisationRefusals)
{
    EXPECT_EQ(init("{broken"), -1);
    EXPECT_EQ(init("{\"Protocal\":\"KProtocal\"}"), -1);
    // A site map of another shape is refused (the port stays closed).
    EXPECT_EQ(init(InitJson("{}").c_str()), -1);
    EXPECT_NE(plug.PlugLog().find("请确认指定的站点映射表是否正确"), std::string::npos);
    // The refused init left no open port, so the query fails as well.
    EXPECT_EQ(Task(), "ERR -1");
    // An empty map comes as null and is taken.
    EXPECT_EQ(init(InitJson("null").c_str()), 0);
    // A port the table names no device for fails the open.
    plug.dir.File("data/ComPorts.ini", "[ComPorts]\nCOM7=/nonexistent/tty\n");
    // The table is read again at each init, so the rewritten file counts although the one before
    // succeeded.
    EXPECT_NE(init(InitJson("null").c_str()), 0);
    auto cb = plug.Get<QJ_HandlerSetCallBack_t>("QJ_HandlerSetCallBack");
    // A known callback name with a null function is refused, while an unknown name is accepted and
    // gives 0.
    EXPECT_EQ(cb("TellSiteICReady", nullptr, nullptr), -1);
    EXPECT_EQ(cb("Other", nullptr, nullptr), 0);
}

// ---------------------------------------------------------------- manager

TEST(HandleMngConfig, ProtocolsAndSiteMap)
{
    // Each row pairs an ini text with the expected result. A missing AutoProtocal key means
    // HandlerLink but an empty one fails. Names are matched with case, so "kprotocal" ends as
    // SProtocal over TCP, just as the unknown EProtocal does. With AutoEn 0 the protocol is still
    // read, but plug-in mode stays off.
    struct Case {
        const char* ini;
        int result;
        const char* protocol;
        bool tcp;
        bool plugin;
    } cases[] = {
        {"[Automatic]\nAutoEn=1\n", 0, "HandlerLink", false, true},
        {"[Automatic]\nAutoEn=1\nAutoProtocal=KProtocal\n", 0, "KProtocal", false, true},
        {"[Automatic]\nAutoEn=1\nAutoProtocal=kprotocal\n", 0, "SProtocal", true, false},
        {"[Automatic]\nAutoEn=1\nAutoProtocal=SProtocal\n", 0, "SProtocal", true, false},
        {"[Automatic]\nAutoEn=1\nAutoProtocal=EProtocal\n", 0, "SProtocal", true, false},
        {"[Automatic]\nAutoEn=0\nAutoProtocal=HandlerLink\n", 0, "HandlerLink", false, false},
        {"[Automatic]\nAutoEn=1\nAutoProtocal=\n", -1, "", false, true},
        {"[Automatic]\nAutoEn=1\n[HandlerLink]\nComm=\n", -1, "HandlerLink", false, true},
    };
    for (const Case& c : cases) {
        support::TempDir dir("hlcfg");
        dir.File("MultiCfg.ini", c.ini);
        CHandleMng m;
        EXPECT_EQ(m.LoadConfig(dir.str()), c.result) << c.ini;
        EXPECT_EQ(m.Protocol(), c.protocol) << c.ini;
        EXPECT_EQ(m.IsTcpMode(), c.tcp) << c.ini;
        EXPECT_EQ(m.PluginMode(), c.plugin) << c.ini;
    }
    // The later A replaces the first, C is dropped for want of a comma, and D loses its second
    // comma and becomes "45". Values stay texts, so "9x" is kept whole, unlike the numbers of
    // ParseSitesAutoMap.
    const auto map = CHandleMng::ParseSiteMap("<A,1><B,2>x<C><D,4,5><A,9x>");
    EXPECT_EQ(map, (std::map<std::string, std::string>{{"A", "9x"}, {"B", "2"}, {"D", "45"}}));
    EXPECT_EQ(CHandleMng::ParseSiteMap("<A,1><B,2>x<C>"),
              (std::map<std::string, std::string>{{"A", "1"}, {"B", "2"}}));

    support::TempDir dir("hlcfg");
    dir.File("MultiCfg.ini", "[Automatic]\nAutoEn=1\n[HandlerLink]\nCommUartPort=3\nDumpPackEn=0\n");
    CHandleMng m;
    ASSERT_EQ(m.LoadConfig(dir.str()), 0);
    // An empty map is a null member.
    const std::string json = m.InitJson();
    EXPECT_NE(json.find("\"SiteMap\" : null"), std::string::npos) << json;
    EXPECT_NE(json.find("\"CommUartPort\" : 3"), std::string::npos) << json;
    EXPECT_NE(json.find("\"Version\" : 2"), std::string::npos) << json;
}

class HandleMngFake : public ::testing::Test {
protected:
    void SetUp() override
    {
        fake.dir.File("MultiCfg.ini", "[Automatic]\nAutoEn=1\n[AutoSiteMap]\nSiteMap=<S1,A>\n");
        mng.SetLogSink(&log);
        log.SetDebugOutput(false);
        log.SetCallback(this, [](void* self, const std::string& line) {
            static_cast<HandleMngFake*>(self)->lines += line;
        });
        ASSERT_EQ(mng.LoadConfig(fake.dir.str()), 0);
        reset = fake.Get<void (*)()>("FakeHandler_Reset");
        script = fake.Get<void (*)(const char*, int, int, int, int)>("FakeHandler_Script");
        record = fake.Get<void (*)(const char*, char*, int)>("FakeHandler_Record");
        ASSERT_TRUE(reset && script && record);
        reset();
    }
    std::string Record(const char* what)
    {
        std::vector<char> b(1 << 16);
        record(what, b.data(), int(b.size()));
        return b.data();
    }
    // S1 has four sockets enabled and S2 none, so the handler's answer can be checked against both
    // kinds of site.
    HandlerTask Task()
    {
        HandlerTask t;
        t.sites = {{"DEV1", "S1", 0x0F}, {"DEV2", "S2", 0x00}};
        t.projPath = "/p/x.pyj";
        t.chipName = "CHIP";
        return t;
    }

    PlugFolder fake{fs::current_path() / "FakeHandler.so"};
    CHandlerLog log;
    CHandleMng mng;
    std::string lines;
    void (*reset)() = nullptr;
    void (*script)(const char*, int, int, int, int) = nullptr;
    void (*record)(const char*, char*, int) = nullptr;
};

TEST_F(HandleMngFake, TaskExchangeGrowsTheBufferAndChecksTheSites)
{
    ASSERT_EQ(mng.LoadHandlerDll(fake.dir.str()), 0);
    // Shows that loading also initialised the plug-in, with the map <S1,A> from the ini turned
    // into JSON.
    EXPECT_NE(Record("init").find("\"AutoModule\" : \"A\""), std::string::npos);
    // A task text of 3000 bytes is asked for at 1024, 2048 and 4096.
    std::string big = "{\"SiteInfo\":[{\"SiteAlias\":\"S1\",\"SKTActive\":\"07\"},{\"SiteAlias\":\"Z\",\"SKTActive\":\"00\"}]";
    // Blanks before the closing brace bring the text to exactly 3000 bytes and keep it valid JSON.
    big += std::string(3000 - big.size() - 1, ' ') + "}";
    script(big.c_str(), 0, 0, 0, 0);
    EXPECT_EQ(mng.StartTask(Task()), 0);
    EXPECT_EQ(Record("sizes"), "1024,2048,4096");
    const std::string set = Record("settask");
    // The handler's mask 07 is what is sent back, not the 0F that the site itself offers.
    EXPECT_NE(set.find("\"SKTActive\" : \"07\""), std::string::npos) << set;
    // Z is unknown but has no sockets, so it is left out quietly; the next step gives it 0F and
    // fails.
    EXPECT_EQ(set.find("\"Z\""), std::string::npos) << set;
    EXPECT_NE(set.find("\"ProjPath\" : \"/p/x.pyj\""), std::string::npos) << set;
    EXPECT_EQ(Record("counts"), "1,0");

    // A handler site no connected site has, with sockets, fails the step.
    script("{\"SiteInfo\":[{\"SiteAlias\":\"Z\",\"SKTActive\":\"0F\"}]}", 0, 0, 0, 0);
    EXPECT_EQ(mng.StartTask(Task()), -1);
    EXPECT_NE(lines.find("自动扫描到的站点中没有出现机械手设置的站点别名Z，请确认"), std::string::npos);
    script("not json", 0, 0, 0, 0);
    EXPECT_EQ(mng.StartTask(Task()), -1);
    // A handler that always wants more is refused at 1 MiB.
    reset();
    script("{}", 1, 0, 0, 0);
    EXPECT_EQ(mng.StartTask(Task()), -1);
    // Doubling from 1024, the size of 1048576 is still tried, and its refusal ends the loop.
    EXPECT_EQ(Record("sizes"), "1024,2048,4096,8192,16384,32768,65536,131072,262144,524288,1048576");
}

TEST_F(HandleMngFake, ReadyAndSiteResults)
{
    ASSERT_EQ(mng.LoadHandlerDll(fake.dir.str()), 0);
    // Ready result 1 with status 0x0B; the log line shows the status as four hexadecimal digits.
    script("{}", 0, 1, 0x0B, 0);
    int status = 0;
    EXPECT_EQ(mng.QueryICReady("S1", &status), 1);
    EXPECT_EQ(status, 0x0B);
    EXPECT_NE(lines.find("Handler确认站点S1IC放入成功，IC放置状态0x000B"), std::string::npos);
    script("{}", 0, -3, 0, 0);
    // A negative answer reaches the caller unchanged and is logged with its value.
    EXPECT_EQ(mng.QueryICReady("S1", &status), -3);
    EXPECT_NE(lines.find("Handler确认站点S1IC放入失败,返回值:-3"), std::string::npos);

    HandlerSiteResult r;
    r.alias = "S1";
    // Each entry holds a socket index from 0, a result state and an error code. The JSON counts
    // sockets from 1, so entry 1 appears as SKT 2, with state 3 as FAIL and its code in
    // hexadecimal. State 1 is no final result: it is sent as NULL and logged.
    r.skt[0] = {0, 2, 0};
    r.skt[1] = {1, 3, 0x8001};
    r.skt[2] = {2, 1, 0};
    EXPECT_EQ(mng.SetSiteResult(r), 0);
    const std::string json = Record("result");
    EXPECT_NE(json.find("\"ErrorCode\" : \"8001\",\n         \"Result\" : \"FAIL\",\n         \"SKT\" : 2"),
              std::string::npos)
        << json;
    EXPECT_NE(json.find("\"Result\" : \"NULL\",\n         \"SKT\" : 3"), std::string::npos) << json;
    EXPECT_NE(lines.find("站点S1的SKT3的结果状态1不对，请确认"), std::string::npos);
    EXPECT_EQ(mng.Unit(), 0);
    // One shutdown and no start: passing on results does not start a task.
    EXPECT_EQ(Record("counts"), "0,1");
}

TEST(HandleMngBinding, MissingExportAndMissingLibrary)
{
    PlugFolder partial{fs::current_path() / "FakeHandlerNoErrMsg.so"};
    partial.dir.File("MultiCfg.ini", "[Automatic]\nAutoEn=1\n");
    CHandleMng m;
    ASSERT_EQ(m.LoadConfig(partial.dir.str()), 0);
    // Must exist before the load so that it catches the message the failed binding shows.
    support::MsgBoxRecorder boxes;
    EXPECT_EQ(m.LoadHandlerDll(partial.dir.str()), -1);
    EXPECT_EQ(boxes.Texts(), std::vector<std::string>{"Export HandlerGetErrMsg failed"});

    support::TempDir empty("hlnone");
    empty.File("MultiCfg.ini", "[Automatic]\nAutoEn=1\n");
    CHandleMng n;
    ASSERT_EQ(n.LoadConfig(empty.str()), 0);
    EXPECT_EQ(n.LoadHandlerDll(empty.str()), -1);
    // KProtocal is bound but never initialised; with AutoEn 0 nothing is loaded.
    PlugFolder k{fs::current_path() / "FakeHandler.so"};
    // A rename keeps the same file on disk, so the loader recognises it as the library this folder
    // already opened. The control calls below therefore still reach the instance the manager
    // binds; a fresh copy would have globals of its own.
    fs::rename(k.dir.path / "Handler" / "HandlerLink.so", k.dir.path / "Handler" / "KProtocal.so");
    k.dir.File("MultiCfg.ini", "[Automatic]\nAutoEn=1\nAutoProtocal=KProtocal\n");
    CHandleMng kp;
    ASSERT_EQ(kp.LoadConfig(k.dir.str()), 0);
    k.Get<void (*)()>("FakeHandler_Reset")();
    EXPECT_EQ(kp.LoadHandlerDll(k.dir.str()), 0);
    // Starts as "x" so that the empty text below proves the record was written and no init call
    // arrived.
    char init[64] = "x";
    k.Get<void (*)(const char*, char*, int)>("FakeHandler_Record")("init", init, sizeof init);
    EXPECT_STREQ(init, "");
    // The folder still has no plug-in, so the 0 below can only mean that loading was not
    // attempted.
    empty.File("MultiCfg.ini", "[Automatic]\nAutoEn=0\n");
    ASSERT_EQ(n.LoadConfig(empty.str()), 0);
    EXPECT_EQ(n.LoadHandlerDll(empty.str()), 0);
}

} // namespace
