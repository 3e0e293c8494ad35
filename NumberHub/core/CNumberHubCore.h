// Everything of NumberHub but its window: the picked database and data file,
// the server with its handlers, the log file and the check lock. The window
// and the headless driver both run one.
#pragma once

#include "CSNCheckDB.h"
#include "CSNServerTcp.h"
#include "ILog.h"

#include "common/CLogFile.h"
#include "common/PackTransData.h"
#include "common/platform/CString.h"

#include <chrono>
#include <mutex>

class CNumberHubCore {
public:
    enum class StartResult { Started, InvalidFiles, NoConfig, PoolTooSmall, Failed };

    explicit CNumberHubCore(ILog* window) : m_window(window) {}
    ~CNumberHubCore();

    // The log file "<folder>/log/YYYYMMDD_hhmmss.txt": 0, or -1 when it
    // cannot be created (the program runs without it).
    int OpenLogFile(const CString& programFolder);
    CLogFile& LogFile() { return m_logFile; }

    // Closes the database opened before and opens this one: 0 or -1 (then
    // none is open).
    int OpenDatabase(const CString& path);
    void SetDataFile(const CString& path);
    CString DatabasePath() const;
    CString DataFilePath() const;

    // The start button: checks both files and the settings file, prepares
    // the pool, (re)starts the server and installs the handlers.
    StartResult Start(const CString& configPath);
    void Stop();
    CSNServerTcp& Server() { return m_server; }
    void SetHeartbeatPeriod(std::chrono::milliseconds period) { m_server.SetHeartbeatPeriod(period); }
    // The operator's message for a start result; empty for Started.
    static const char* StartMessage(StartResult result);

    // PDU 0x01: checks and marks the numbers of the list, replaces the frame
    // by the results (PDU 0x02). Always true.
    bool HandleSN(PackTransData& frame);
    // PDU 0x30: replaces the frame by the data file's info text (PDU 0x31);
    // false (logged) when the file cannot be read or its info is out of bounds.
    bool HandleGetPara(PackTransData& frame);
    void OnServerLog(const CString& text);

private:
    ILog* m_window;
    CLogFile m_logFile{CLogFile::Prefix::Seconds};
    CSNServerTcp m_server;
    mutable std::mutex m_checkLock;   // one check request at a time; also the paths and the database
    CSNCheckDB m_db;
    CString m_dbPath;
    CString m_dataPath;
};
