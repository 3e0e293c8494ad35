// PylonCtrlTCP: one run against one network programmer. Reads the options
// and the settings file, connects, runs the requested commands in their
// fixed order (whatever the order on the command line), prints the result
// blocks to the result sink (the result file, or the console without one)
// and ends with the "[CmdExeResult]" block. Progress texts always go to the
// console. Run() gives the process exit code.
#pragma once

#include "CPylonLogger.h"
#include "CResultFileLogger.h"

#include <map>
#include <string>
#include <vector>

class CNetProgCmd;

struct PylonCtrlSettings {
    std::string progIP;
    int port = 61866;
    std::string funcName;
    int showCmdTag = 0;
};

class CPylonCtrlTool {
public:
    // appDir: the program's folder, against which paths beginning with '.'
    // are read; console: where the console logger prints.
    CPylonCtrlTool(std::string appDir, FILE* console = stdout);

    int Run(const std::vector<std::string>& args);

    // The option words after the program name. A repeated option replaces
    // the earlier value; an unknown word is ignored; an option whose value
    // is missing is ignored with a console line.
    void ParseOptions(const std::vector<std::string>& args);
    const std::map<std::string, std::string>& Commands() const { return m_commands; }
    const std::string& SettingsPath() const { return m_iniPath; }
    const std::string& ResultPath() const { return m_resultPath; }
    const std::string& SdProjectName() const { return m_sdName; }
    bool Help() const { return m_help; }
    bool Append() const { return m_append; }

    // [Setting] of the settings file; false when ProgIP or FuncName is empty.
    bool ReadSettings(PylonCtrlSettings& settings) const;
    // The commands of the table in their fixed order; 0 or the first failing
    // command's result (GetProgrammerInfo's failure does not stop the rest).
    int RunSequence(CNetProgCmd& cmd);
    // "%s/%s" with the program's folder for a path beginning with '.', the
    // path itself otherwise; '\' is read as '/'.
    std::string ResolvePath(const std::string& path) const;

private:
    void OpenResultSink();
    CPylonLogger& Results();
    void Tag(const char* tag);
    void PrintUsage();
    bool Has(const char* command) const { return m_commands.count(command) != 0; }
    const std::string& Arg(const char* command) const { return m_commands.at(command); }

    const std::string m_appDir;
    bool m_help = false;
    std::string m_iniPath;
    std::string m_resultPath;
    bool m_append = false;
    bool m_version = false;
    std::map<std::string, std::string> m_commands;
    CConsoleLogger m_console;
    CResultFileLogger m_resultFile;
    bool m_useResultFile = false;
    std::string m_sdName = "AutoloadTcp.pyj";
    bool m_showCmdTag = false;
};
