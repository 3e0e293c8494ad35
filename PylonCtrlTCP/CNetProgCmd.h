// The commands of the network programmer. Each sends one request and then
// reads the programmer's messages until one ends the exchange: SetResult
// gives its value, a message the tool does not know gives -1. Information
// messages along the way (programmer and project information, the file
// list, the adapter mask, job results) go to the result sink; log lines to
// the console. Device messages are parsed through a bounds-checked reader:
// a payload shorter than its fields ends the exchange with -1.
#pragma once

#include "CPylonLogger.h"
#include "IDevCtrl.h"

#include <cstdint>
#include <string>
#include <vector>

class CNetProgCmd {
public:
    CNetProgCmd(IDevCtrl& dev, CPylonLogger& console, CPylonLogger& results)
        : m_dev(dev), m_console(console), m_results(results) {}

    // Sends the request (header and payload) and runs the exchange.
    int Exchange(const std::vector<uint8_t>& request);

    int GetProgrammerInfo();
    int GetProjectInfo();
    int GetAdapterEn();
    int GetFileList();
    int DeleteAllFiles();
    int DeleteFile(const std::string& name);
    int LoadProject(const std::string& name);
    // mask written "0x<hex>"; any other text gives -1 and nothing is sent.
    int SetAdapterEn(const std::string& mask);
    // "1" enables, anything else disables.
    int EnableSN(const std::string& enable);
    int SetSN(const std::string& configPath);
    // A name longer than 31 characters does not fit: -1, nothing sent.
    int DoJob(const std::string& job);
    // OpenFile, the file in WriteData chunks of 2 MiB, CloseFile.
    int DownloadProject(const std::string& sdName, const std::string& pcPath);

private:
    // Reads device messages until one ends the exchange.
    int Replies();
    int Simple(const char* name);
    int WithName(const char* request, const std::string& name);
    // Acts on one device message; true when it ends the exchange.
    bool Handle(const std::string& name, const uint8_t* payload, uint32_t size, int& result);

    IDevCtrl& m_dev;
    CPylonLogger& m_console;
    CPylonLogger& m_results;
    std::vector<uint8_t> m_rx;   // payload of the message being read, reused
};
