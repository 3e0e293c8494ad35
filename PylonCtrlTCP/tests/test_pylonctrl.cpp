// The command tool end to end against the simulated network programmer:
// options, the fixed order of the sequence, the result blocks and the exit
// code; and the built program itself for its exit codes.
#include "PylonCtrlTCP/CPylonCtrlTool.h"
#include "PylonCtrlTCP/CNetProgCmd.h"
#include "PylonTestUtil.h"
#include "progsim/SimNetProg.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <sys/wait.h>

using progsim::NetProg;

namespace {

struct ToolResult {
    int code = 0;
    std::string console;
};

// One run of the tool in this process; the settings name the simulator.
class ToolRun {
public:
    ToolRun()
    {
        std::string error;
        EXPECT_TRUE(prog.Start("127.0.0.1", 0, &error)) << error;
        ini = dir.File("Default.ini", "[Setting]\nProgIP=127.0.0.1\nPort=" + std::to_string(prog.Port()) +
                                          "\nShowCmdTag=1\n");
    }
    ToolResult operator()(std::vector<std::string> args)
    {
        char* buf = nullptr;
        size_t len = 0;
        FILE* out = open_memstream(&buf, &len);
        ToolResult r;
        {
            CPylonCtrlTool tool(dir.str(), out);
            r.code = tool.Run(args);
        }
        std::fclose(out);
        r.console.assign(buf, len);
        std::free(buf);
        return r;
    }
    std::vector<std::string> Names() const
    {
        std::vector<std::string> n;
        for (const auto& r : prog.Requests()) n.push_back(r.name);
        return n;
    }

    support::TempDir dir{"pylonctrl"};
    NetProg prog;
    std::string ini;
};

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

} // namespace

TEST(PylonCtrlOptions, TableOfOptions)
{
    CPylonCtrlTool tool("/opt/prog", stdout);
    tool.ParseOptions({"-PI", "-x", "-l", "a.pyj", "-L", "b.pyj", "-i", "./my.ini", "-SETADAPTEREN", "0x41", "-o",
                       "C:\\res\\out.txt", "-appendlog", "-n", "N.pyj", "-j"});
    const std::map<std::string, std::string> want = {
        {"GetProgrammerInfo", ""}, {"LoadProject", "b.pyj"}, {"SetAdapterEn", "0x41"}};
    EXPECT_EQ(tool.Commands(), want);
    EXPECT_EQ(tool.SettingsPath(), "/opt/prog/./my.ini");
    EXPECT_EQ(tool.ResultPath(), "C:/res/out.txt");
    EXPECT_EQ(tool.SdProjectName(), "N.pyj");
    EXPECT_TRUE(tool.Append());

    tool.ParseOptions({"-i", "/etc/x.ini"});
    EXPECT_TRUE(tool.Commands().empty());
    EXPECT_EQ(tool.SettingsPath(), "/etc/x.ini");
    EXPECT_EQ(tool.SdProjectName(), "AutoloadTcp.pyj");
    tool.ParseOptions({});
    EXPECT_EQ(tool.SettingsPath(), "/opt/prog/Default.ini");
    EXPECT_EQ(tool.ResultPath(), "");
}

TEST(PylonCtrlRun, NoOptionsConnectsAndPasses)
{
    ToolRun run;
    const ToolResult r = run({"-i", run.ini});
    EXPECT_EQ(r.code, 0);
    EXPECT_TRUE(Contains(r.console, "[L0]连接编程器成功\r\n"));
    EXPECT_TRUE(Contains(r.console, "[L0][ExeCmd-Start]\r\n[L0][CmdExeResult]\r\n[L0]{\r\n[L0]\"Result\":\"PASS\",\r\n"
                                    "[L0]\"ErrCode\":0\r\n[L0]}\r\n[L0]\r\n[L0][ExeCmd-End]\r\n"))
        << r.console;
    EXPECT_TRUE(run.Names().empty());
}

TEST(PylonCtrlRun, DownloadLoadAndJobRunInTheirOrder)
{
    ToolRun run;
    // 5 MiB: WriteData of 2, 2 and 1 MiB between OpenFile and CloseFile.
    std::string project(5u << 20, '\0');
    for (size_t i = 0; i < project.size(); ++i) project[i] = char(i * 7 + (i >> 12));
    const std::string pc = run.dir.File("x.pyj", project);
    const ToolResult r = run({"-j", "Program", "-l", "y.pyj", "-d", pc, "-n", "y.pyj", "-i", run.ini, "-o", "./res.txt"});
    EXPECT_EQ(r.code, 0) << r.console;
    const std::vector<std::string> order = {"OpenFile", "WriteData", "WriteData", "WriteData",
                                            "CloseFile", "LoadProject", "DoJob"};
    EXPECT_EQ(run.Names(), order);
    const auto req = run.prog.Requests();
    EXPECT_EQ(req[1].size, 2u << 20);
    EXPECT_EQ(req[2].size, 2u << 20);
    EXPECT_EQ(req[3].size, 1u << 20);
    EXPECT_EQ(run.prog.CardFiles()["y.pyj"], std::vector<uint8_t>(project.begin(), project.end()));
    // The job programmed the project's first bytes into every socket.
    EXPECT_EQ(run.prog.Engine().Memory(0)[100], uint8_t(project[100]));

    // Progress on the console, result blocks and tags in the result file.
    EXPECT_TRUE(Contains(r.console, "[L0]执行Program命令...\r\n"));
    EXPECT_TRUE(Contains(r.console, "[L0]Program start\r\n"));
    EXPECT_FALSE(Contains(r.console, "[JobResult]"));
    const std::string res = support::ReadFile(run.dir / "res.txt");
    EXPECT_TRUE(Contains(res, "[ExeCmd-DownLoadProject]\r\n[ExeCmd-LoadProject]\r\n[ExeCmd-DoJob]\r\n[JobResult]\r\n{\r\n"
                              "\"SKTCnt\":\"8\",\r\n"))
        << res;
    EXPECT_TRUE(Contains(res, "[CmdExeResult]\r\n{\r\n\"Result\":\"PASS\",\r\n\"ErrCode\":0\r\n}\r\n\r\n[ExeCmd-End]\r\n"));

    // A chunk the programmer refuses ends the download with its code, though
    // the next chunk was already read from the file.
    run.prog.ClearRequests();
    run.prog.FailRequest("WriteData", 0x44);
    const ToolResult refused = run({"-d", pc, "-n", "z.pyj", "-i", run.ini});
    EXPECT_EQ(refused.code, 0x44);
    EXPECT_EQ(run.Names(), (std::vector<std::string>{"OpenFile", "WriteData"}));
    EXPECT_TRUE(Contains(refused.console, "工程文件数据写入出错")) << refused.console;
}

TEST(PylonCtrlRun, FailuresStopTheSequenceExceptProgrammerInfo)
{
    ToolRun run;
    run.prog.PutCardFile("a.pyj", {1, 2, 3});
    // A failing GetProgrammerInfo: the rest still runs, and its result stands
    // only while no later step runs.
    run.prog.FailRequest("GetProgrammerInfo", 0x55);
    ToolResult r = run({"-pi", "-getfilelist", "-i", run.ini});
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(run.Names(), (std::vector<std::string>{"GetProgrammerInfo", "GetFileList"}));
    EXPECT_TRUE(Contains(r.console, "[L0][FileList]\r\n[L0]a.pyj,3\r\n"));
    run.prog.ClearRequests();
    run.prog.FailRequest("GetProgrammerInfo", 0x55);
    r = run({"-pi", "-i", run.ini});
    EXPECT_EQ(r.code, 0x55);

    // A failing DeleteFile skips everything after it; the code is the exit code.
    run.prog.ClearRequests();
    r = run({"-delete", "none.pyj", "-l", "a.pyj", "-j", "Program", "-i", run.ini});
    EXPECT_EQ(r.code, int(progsim::kNetNoFile));
    EXPECT_EQ(run.Names(), (std::vector<std::string>{"DeleteFile"}));
    EXPECT_TRUE(Contains(r.console, "[L0]\"Result\":\"FAIL\",\r\n[L0]\"ErrCode\":12289\r\n"));

    // A socket that fails the job: its code in JobResult, the job's result
    // the programmer's.
    run.prog.Engine().FailSocket(2, 0x2074);
    r = run({"-l", "a.pyj", "-j", "Program", "-i", run.ini});
    EXPECT_EQ(r.code, int(progsim::kNetJobFailed));
    EXPECT_TRUE(Contains(r.console, "{\"SKT\":\"3\",\"Result\":\"0x2074\"},\r\n"));

    // A device message the tool does not know.
    run.prog.ScriptRaw("LoadProject", NetProg::Encode("Hello", {1, 2}));
    r = run({"-l", "a.pyj", "-i", run.ini});
    EXPECT_EQ(r.code, -1);
    EXPECT_TRUE(Contains(r.console, "[L2]编程器请求执行的命令:Hello还未支持,数据大小:2 Bytes\r\n"));
}

TEST(PylonCtrlRun, SetSNSendsThePayloadAndAdapterMask)
{
    ToolRun run;
    const std::string cfg = run.dir.File(
        "sn.json", R"({"AdapterCnt":1,"SNGroup":1,"SNInfo":[{"SKTIdx":1,"SN":[{"Addr":"100000000","Size":"1","Value":"5A"}]}]})");
    const ToolResult r = run({"-ensn", "1", "-setsn", "./sn.json", "-setadapteren", "0x41", "-getadapteren", "-i", run.ini});
    EXPECT_EQ(r.code, 0) << r.console;
    EXPECT_EQ(run.Names(), (std::vector<std::string>{"GetAdapterEn", "SetAdapterEn", "EnableSN", "SetSN"}));
    EXPECT_TRUE(run.prog.SNEnabled());
    EXPECT_EQ(run.prog.SNPayload(),
              (std::vector<uint8_t>{1, 0, 1, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 0x5A}));
    EXPECT_EQ(run.prog.AdapterMask(), 0x41u);
    EXPECT_TRUE(Contains(r.console, "[L0]\"AdapterEn\":\"FF\"[L0]\r\n}\r\n"));

    // A format error sends nothing and fails the run.
    run.prog.ClearRequests();
    run.dir.File("bad.json", R"({"AdapterCnt":1})");
    const ToolResult bad = run({"-setsn", "./bad.json", "-i", run.ini});
    EXPECT_EQ(bad.code, -1);
    EXPECT_TRUE(run.Names().empty());
    EXPECT_TRUE(Contains(bad.console, "[L2]ParserSN失败, RetCode:-1\r\n"));
}

TEST(PylonCtrlProgram, ExitCodesOfTheBuiltTool)
{
    const char* bin = std::getenv("MP_BIN_DIR");
    const std::string tool = std::string(bin ? bin : ".") + "/PylonCtrlTCP";
    support::TempDir dir("pylonexe");
    NetProg prog;
    ASSERT_TRUE(prog.Start("127.0.0.1", 0));
    prog.PutCardFile("a.pyj", {0});
    auto exitCode = [&](int port, const std::string& args) {
        dir.File("t.ini", "[Setting]\nProgIP=127.0.0.1\nPort=" + std::to_string(port) + "\n");
        const std::string line = tool + " -i " + dir.str() + "/t.ini " + args + " >" + dir.str() + "/out.txt 2>&1";
        const int st = std::system(line.c_str());
        return WIFEXITED(st) ? WEXITSTATUS(st) : -1000;
    };
    EXPECT_EQ(exitCode(prog.Port(), "-l a.pyj"), 0);
    // The low eight bits of the programmer's result; -1 is 255.
    EXPECT_EQ(exitCode(prog.Port(), "-l none.pyj"), int(progsim::kNetNoFile & 0xFF));
    EXPECT_EQ(exitCode(prog.Port(), "-j " + std::string(40, 'J')), 255);
    // Nobody listening: 1, without a result block.
    const uint16_t port = prog.Port();
    prog.Stop();
    EXPECT_EQ(exitCode(port, "-pi"), 1);
    const std::string out = support::ReadFile(dir / "out.txt");
    EXPECT_TRUE(Contains(out, "连接编程器失败")) << out;
    EXPECT_FALSE(Contains(out, "[CmdExeResult]"));
    // --help: the usage, without connecting.
    EXPECT_EQ(exitCode(port, "--help"), 0);
    EXPECT_TRUE(Contains(support::ReadFile(dir / "out.txt"), "[L0][Options]可为\r\n"));
}
