/*
 * Turns a command line into a map from command name to argument and plays it back over one TCP
 * connection. Run drives it all: ParseOptions fills the map and the paths, OpenResultSink then
 * picks the sink from those paths, ReadSettings supplies the address, and RunSequence looks the
 * commands up in the order its steps are written. Because the map holds only what was asked for
 * and not when, the order of words on the command line has no influence. Help leaves before the
 * settings are read or a connection is tried.
 */
#include "CPylonCtrlTool.h"

#include "CNetProgCmd.h"
#include "CTcpCtrl.h"
#include "common/platform/IniFile.h"

#include <strings.h>

#include <cstdlib>
#include <ctime>

namespace {

// Printed in the banner of a run, while the two usage constants below appear only in the help
// text; changing one does not change the other.
const char* const kVersion = "3.0";
const char* const kUsageVersion = "V2.0";
const char* const kUsageDate = "20200403";
const char* const kSeparator = "================================================================\r\n";
const char* const kDashes = "-------------------------------------------------\r\n";

// Options: the word (compared without case), the command it adds, whether
// it takes a value.
struct OptionDef {
    const char* word;
    // Key in m_commands. It must match the name used in RunSequence letter for letter, since map
    // lookups respect case although the option words do not.
    const char* command;
    bool value;
};
// The order here does not affect execution. A new entry also needs a step in RunSequence,
// otherwise it is stored and not run.
const OptionDef kOptions[] = {
    {"-d", "DownloadProject", true},   {"-l", "LoadProject", true},
    {"-fi", "GetProjectInfo", false},  {"-j", "DoJob", true},
    {"-pi", "GetProgrammerInfo", false}, {"-ensn", "EnableSN", true},
    {"-setsn", "SetSN", true},         {"-getfilelist", "GetFileList", false},
    {"-delete", "DeleteFile", true},   {"-deleteall", "DeleteAllFiles", false},
    {"-getadapteren", "GetAdapterEn", false}, {"-setadapteren", "SetAdapterEn", true},
};

// The format must take six ints in the order year, month, day, hour, minute, second. As it arrives
// in a variable, the compiler cannot check it against these arguments.
void PrintTime(CPylonLogger& log, const char* format, std::time_t t)
{
    std::tm tm{};
    localtime_r(&t, &tm);
    // tm_year counts from 1900 and tm_mon from 0, so 120 and 3 print as 2020 and 04.
    log.Print(0, format, tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
}

} // namespace

CPylonCtrlTool::CPylonCtrlTool(std::string appDir, FILE* console) : m_appDir(std::move(appDir)), m_console(console) {}

std::string CPylonCtrlTool::ResolvePath(const std::string& path) const
{
    std::string p = path;
    for (char& c : p)
        if (c == '\\') c = '/';
    // Only the first character decides, so "../x" is also joined to the program's folder. With the
    // folder "/opt/t", ".\cfg\a.ini" becomes "/opt/t/./cfg/a.ini", while "a.ini" stays as it is
    // and is opened relative to the working directory.
    if (!p.empty() && p[0] == '.') return m_appDir + "/" + p;
    return p;
}

void CPylonCtrlTool::ParseOptions(const std::vector<std::string>& args)
{
    m_sdName = "AutoloadTcp.pyj";
    m_commands.clear();
    std::string ini, result;
    for (size_t i = 0; i < args.size(); ++i) {
        const char* w = args[i].c_str();
        const bool hasValue = i + 1 < args.size();
        // Takes the next word whatever it looks like and moves i past it, so the loop does not
        // read it again as an option: "-d -pi" stores "-pi" as the project path. Without a next
        // word, out keeps its earlier value.
        auto value = [&](std::string& out) {
            if (!hasValue) {
                m_console.Print(2, "选项%s缺少参数,已忽略\r\n", w);
                return false;
            }
            out = args[++i];
            return true;
        };
        if (strcasecmp(w, "--help") == 0) m_help = true;
        else if (strcasecmp(w, "-i") == 0) value(ini);
        else if (strcasecmp(w, "-o") == 0) value(result);
        else if (strcasecmp(w, "-appendlog") == 0) m_append = true;
        else if (strcasecmp(w, "-version") == 0) m_version = true;
        else if (strcasecmp(w, "-n") == 0) value(m_sdName);
        else {
            for (const OptionDef& o : kOptions) {
                if (strcasecmp(w, o.word) != 0) continue;
                std::string v;
                // A flag does not call value(), so the word after it is still read as an option.
                // It is stored with an empty argument, because Has() looks only for the key.
                if (!o.value || value(v)) m_commands[o.command] = v;
                break;
            }
        }
    }
    // Resolved after the loop so that the last -i or -o wins; an empty result path is what selects
    // the console as sink.
    m_iniPath = ini.empty() ? m_appDir + "/Default.ini" : ResolvePath(ini);
    m_resultPath = result.empty() ? std::string() : ResolvePath(result);
}

void CPylonCtrlTool::OpenResultSink()
{
    m_resultFile.Close();
    // Follows the path and not the outcome of Open, so a result file that cannot be opened does
    // not send the results to the console.
    m_useResultFile = !m_resultPath.empty();
    if (m_useResultFile) m_resultFile.Open(m_resultPath, m_append);
}

CPylonLogger& CPylonCtrlTool::Results()
{
    if (m_useResultFile) return m_resultFile;
    return m_console;
}

void CPylonCtrlTool::Tag(const char* tag)
{
    // Tags go to the result sink, next to the results they introduce, and not to the progress
    // texts on the console.
    if (m_showCmdTag) Results().Print(0, "%s", tag);
}

bool CPylonCtrlTool::ReadSettings(PylonCtrlSettings& s) const
{
    CIniFile ini;
    ini.Load(m_iniPath);
    s.progIP = ini.Get("Setting", "ProgIP", "");
    s.port = std::atoi(ini.Get("Setting", "Port", "61866").c_str());
    // atoi gives 0 for text that does not start with a number, so a word such as "yes" leaves the
    // tags off.
    s.showCmdTag = std::atoi(ini.Get("Setting", "ShowCmdTag", "0").c_str());
    s.funcName = ini.Get("Setting", "FuncName", "Program");
    return !s.progIP.empty() && !s.funcName.empty();
}

int CPylonCtrlTool::RunSequence(CNetProgCmd& cmd)
{
    // Stays 0 when no command was requested, which is then reported as PASS.
    int ret = 0;
    Tag("[ExeCmd-Start]\r\n");
    // A failing GetProgrammerInfo leaves its result standing but does not
    // stop the rest; every later step stops the sequence at its failure.
    if (Has("GetProgrammerInfo")) {
        m_console.Print(0, "获取编程器信息...\r\n");
        Tag("[ExeCmd-GetProgrammerInfo]\r\n");
        ret = cmd.GetProgrammerInfo();
    }
    bool stopped = false;
    // Has() must come before Arg(), whose at() throws for a missing key. The tag is printed before
    // the command runs so that its results follow it. Example: with LoadProject and DoJob
    // requested and LoadProject returning -1, stopped becomes true, DoJob is not sent and ret
    // remains -1.
    auto step = [&](const char* command, const char* tag, auto&& run) {
        if (stopped || !Has(command)) return;
        Tag(tag);
        ret = run(Arg(command));
        stopped = ret != 0;
    };
    step("DeleteFile", "[ExeCmd-DeleteFile]\r\n", [&](const std::string& a) {
        m_console.Print(0, "删除卡上的工程文件:%s...\r\n", a.c_str());
        return cmd.DeleteFile(a);
    });
    step("DeleteAllFiles", "[ExeCmd-DeleteAllFiles]\r\n", [&](const std::string&) {
        m_console.Print(0, "删除卡上的所有工程文件...\r\n");
        return cmd.DeleteAllFiles();
    });
    step("GetFileList", "[ExeCmd-GetFileList]\r\n", [&](const std::string&) {
        m_console.Print(0, "获取卡上工程文件列表...\r\n");
        return cmd.GetFileList();
    });
    // Comes after the deletions and before LoadProject, so one run can clear the card, store a
    // project, load it and start a job. Only the path on the PC is resolved; m_sdName is the name
    // on the card and is passed on unchanged.
    step("DownloadProject", "[ExeCmd-DownLoadProject]\r\n", [&](const std::string& a) {
        const std::string pcPath = ResolvePath(a);
        m_console.Print(0, "下载工程文件...\r\n");
        m_console.Print(0, "工程文件路径:%s\r\n", pcPath.c_str());
        m_console.Print(0, "保存的工程别名:%s\r\n", m_sdName.c_str());
        return cmd.DownloadProject(m_sdName, pcPath);
    });
    step("LoadProject", "[ExeCmd-LoadProject]\r\n", [&](const std::string& a) {
        m_console.Print(0, "加载工程文件:%s...\r\n", a.c_str());
        return cmd.LoadProject(a);
    });
    step("GetProjectInfo", "[ExeCmd-GetProjectInfo]\r\n", [&](const std::string&) {
        m_console.Print(0, "获取工程文件信息...\r\n");
        return cmd.GetProjectInfo();
    });
    step("GetAdapterEn", "[ExeCmd-GetAdapterEn]\r\n", [&](const std::string&) {
        m_console.Print(0, "获取适配板使能信息...\r\n");
        return cmd.GetAdapterEn();
    });
    step("SetAdapterEn", "[ExeCmd-SetAdapterEn]\r\n", [&](const std::string& a) {
        m_console.Print(0, "设置适配板使能:%s...\r\n", a.c_str());
        return cmd.SetAdapterEn(a);
    });
    step("EnableSN", "[ExeCmd-EnableSN]\r\n", [&](const std::string& a) {
        m_console.Print(0, "使能序列号:%s...\r\n", a.c_str());
        return cmd.EnableSN(a);
    });
    step("SetSN", "[ExeCmd-SetSN]\r\n", [&](const std::string& a) {
        m_console.Print(0, "设置序列号:%s...\r\n", a.c_str());
        // The argument names a file on the PC, so it is resolved like the other local paths.
        return cmd.SetSN(ResolvePath(a));
    });
    step("DoJob", "[ExeCmd-DoJob]\r\n", [&](const std::string& a) {
        m_console.Print(0, "执行%s命令...\r\n", a.c_str());
        return cmd.DoJob(a);
    });

    // Printed after a stopped sequence too. A ret of -1 gives "FAIL" with ErrCode -1.
    CPylonLogger& out = Results();
    out.Print(0, "[CmdExeResult]\r\n");
    out.Print(0, "{\r\n");
    out.Print(0, "\"Result\":\"%s\",\r\n", ret == 0 ? "PASS" : "FAIL");
    out.Print(0, "\"ErrCode\":%d\r\n", ret);
    out.Print(0, "}\r\n");
    out.Print(0, "\r\n");
    Tag("[ExeCmd-End]\r\n");
    m_resultFile.Close();
    return ret;
}

void CPylonCtrlTool::PrintUsage()
{
    CPylonLogger& c = m_console;
    c.Print(0, "============PylonCtrlTCP.exe命令使用说明============\r\n");
    c.Print(0, "版本:%s\r\n", kUsageVersion);
    c.Print(0, "日期:%s\r\n", kUsageDate);
    c.Print(0, "PylonCtrlTCP.exe [Options]\r\n");
    c.Print(0, "[Options]可为\r\n");
    // The adapter example reads 0x41 as binary 01000001: bits 0 and 6 are set, hence SKT1 and
    // SKT7.
    static const char* const lines[] = {
        "\t -i IniFile       : 指定配置文件，默认为Default.ini\r\n",
        "\t -o ResultFile    : 指定结果存放文件，默认输出到屏幕\r\n",
        "\t -d ProjeFile     : 下载工程到SD卡中，ProjFile指定工程在PC上的路径\r\n",
        "\t -n ProjectName   : 配合-d使用，指定在SD卡中存储的工程文件名，只能为英文，后缀名为pyj\r\n",
        "\t -l ProjFile      : 指定被加载的工程文件名称，工程位于SD卡根目录下\r\n",
        "\t -fi              : 获取被加载工程文件的信息，在-l之后使用\r\n",
        "\t -j Job           : 指定执行的命令，在-l之后使用,可选值为\r\n",
        "\t                    Program,Erase,Verify,BlankCheck,Secure之一\r\n",
        "\t                    具体执行的子流程由工程文件指定\r\n",
        "\t -pi              : 获取编程器的信息\r\n",
        "\t -ensn en         : 使能序列号烧录，在-l之后使用\r\n",
        "\t -setsn cfg.json  : 设置烧录的序列号，在-ensn之后使用，cfg.json为序列号配置文件\r\n",
        "\t -getfilelist     : 获取SD卡中的工程文件列表\r\n",
        "\t -delete ProjFile : 删除SD卡中的名称为ProjFile的工程文件\r\n",
        "\t -deleteall       : 删除SD卡中所有工程文件\r\n",
        "\t -getadapteren    : 获取编程器的适配板使能信息\r\n",
        "\t -setadapteren En : 设置编程器器适配板使能，Single不允许设置，Gang至少要使能1个\r\n",
        "\t                    Bit0-Bit7表示SKT1-SKT8，对应Bit置1表示使能\r\n",
        "\r\n",
        "\r\n",
        "示例:\r\n",
        "PylonCtrlTCP.exe -i ./MySetting.ini -pi\r\n",
        "\t 指定使用MySetting.ini的设置，获取编程器信息\r\n",
        "PylonCtrlTCP.exe -d \"D:\\测试\\BGA221.pyj\" -n \"BGA221.pyj\"\r\n",
        "\t 下载\"D:\\测试\\BGA221.pyj\"到SD卡中，并命名为BGA221.pyj\r\n",
        "PylonCtrlTCP.exe -l \"BGA221.pyj\"\r\n",
        "\t 加载SD卡中的BGA221.pyj工程\r\n",
        "PylonCtrlTCP.exe -fi\r\n",
        "\t 获取当前被加载的工程的信息\r\n",
        "PylonCtrlTCP.exe -setadapteren 0x41\r\n",
        "\t 设置适配板使能SKT1和SKT7\r\n",
        "PylonCtrlTCP.exe -j Program\r\n",
        "\t 执行Program命令\r\n",
    };
    // Passed as an argument and not as the format, so a percent sign in a line would print as it
    // stands. A line must still keep within the logger's length limit or it is dropped.
    for (const char* l : lines) c.Print(0, "%s", l);
}

int CPylonCtrlTool::Run(const std::vector<std::string>& args)
{
    ParseOptions(args);
    OpenResultSink();
    if (m_help) {
        PrintUsage();
        return 0;
    }
    PylonCtrlSettings s;
    if (!ReadSettings(s)) m_console.Print(0, "获取配置信息错误\r\n");
    // Must be set before RunSequence, whose Tag calls read it.
    m_showCmdTag = s.showCmdTag != 0;

    const std::time_t start = std::time(nullptr);
    m_console.Print(0, "%s", kSeparator);
    PrintTime(m_console, "开始时间: %04d%02d%02d-%02d:%02d:%02d\r\n", start);
    m_console.Print(0, "%s", kDashes);
    m_console.Print(0, "Version:%s\r\n", kVersion);
    m_console.Print(0, "连接编程器 %s:%d....\r\n", s.progIP.c_str(), s.port);
    // Remains the exit code when the connection fails; otherwise the result of RunSequence
    // replaces it.
    int ret = 1;
    CTcpCtrl tcp(m_console);
    if (tcp.Connect(s.progIP, s.port)) {
        m_console.Print(0, "连接编程器成功\r\n");
        m_console.Print(0, "开始命令操作...\r\n");
        // Keeps references to tcp and to the sink, so both must outlive it and the sink must
        // already be chosen.
        CNetProgCmd cmd(tcp, m_console, Results());
        ret = RunSequence(cmd);
        m_console.Print(0, "命令操作结束,结果:%d\r\n", ret);
    } else {
        m_console.Print(0, "连接编程器失败\r\n");
    }
    const std::time_t end = std::time(nullptr);
    m_console.Print(0, "%s", kDashes);
    PrintTime(m_console, "结束时间: %04d%02d%02d-%02d:%02d:%02d\r\n", end);
    m_console.Print(0, "总耗时:%d 秒\r\n", int(end - start));
    m_console.Print(0, "%s", kSeparator);
    // Needed when the connection failed and RunSequence did not run; after a sequence the file is
    // already closed and this does nothing.
    m_resultFile.Close();
    return ret;
}
