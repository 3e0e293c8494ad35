// The Pelkor MES connector. For every product serial number the customer's
// MES web service, reached only through the PelkorLink library of the
// program folder (thirdparty/pelkor/PelkorLink.so), names the project file
// to program and its checksum; the project is fetched from the FTP server
// of mes/pelkor.ini, and each product's result goes back to the service.
// The connector keeps the settings, the operator and station of the login,
// and the table of products waiting on the sites.
//
// Threads: the site table is used from the GUI thread and the site job
// workers under its own lock, on copies of entries. The serial-number step
// (the dialog and CheckProjectBySN) of one site must not overlap another's:
// the callers hold ScanLock() around both. The FTP password is kept in
// memory in clear, stored protected and never logged or shown.
#pragma once

#include "CMESWeb.h"
#include "MESSiteInfo.h"
#include "PelkorRecords.h"

#include "common/CFTPReader.h"
#include "common/CLogMsg.h"
#include "common/platform/CString.h"

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

class CProjInfo;
class CDevMng;

class CMESPelkor : public CMESWeb {
public:
    // logger: not owned; every line and message box of the connector goes
    // through it (none when null). appFolder: the program folder;
    // keyFile: the key of the protected FTP password.
    explicit CMESPelkor(CLogMsg* logger, const CString& appFolder = CString(), const std::string& keyFile = std::string());
    ~CMESPelkor() override;
    CMESPelkor(const CMESPelkor&) = delete;
    CMESPelkor& operator=(const CMESPelkor&) = delete;

    // Binds PelkorLink and reads pelkor.ini; 0 or -1 (logged).
    int Init() override;
    // Writes the editable settings to pelkor.ini (the password protected);
    // true when every key was written.
    bool SaveConfig();

    CString GetTypeName(int index) const;
    int GetTypeCount() const { return int(m_typeNames.size()); }

    // Site table; keys compared exactly.
    int FindSiteInfoBySN(const CString& sn, MESSiteInfo& out);
    int FindSiteInfoByAlias(const CString& alias, MESSiteInfo& out);
    int AddSiteInfo(const MESSiteInfo& info);
    int RemoveSiteInfo(const CString& alias);

    int GetRecord(const CString& sn, const CString& toolCode, const CString& operatorName, const CString& barcode2,
                  CString& projectName, uint64_t& checksum, CString& productInfo, CString& error);
    int ReportResult(const PelkorResultRequest& record, CString& error);
    // 0 new project downloaded, 1 (rcode::mes::kProjectUnchanged) the
    // project downloaded before, -1 failure (the product's entry removed).
    int CheckProjectBySN(const CString& sn);
    int ReportSiteResult(const CString& alias, int result);
    int DeleteTempFile();
    // The project into <program folder>/tmp; 0 or a failure code.
    int DownloadProject(const CString& projectName, CString& localPath);

    // Held by the serial-number step of a site: its dialog and CheckProjectBySN.
    std::mutex& ScanLock() { return m_scanLock; }

    // A project name the connector accepts: a bare file name (no folder
    // part, no "..").
    static bool IsBareFileName(const CString& name);
    // The record fields' limits; false with error naming the first text
    // that does not fit.
    static bool CheckRecordTexts(const CString& sn, const CString& toolCode, const CString& operatorName,
                                 const CString& barcode2, CString& error);

    // Installs the project's Pelkor checksum check: the low 32 bits of the
    // connector's downloaded project checksum; no connector, no pass.
    static void HookProject(CProjInfo& project, CDevMng& devices);
    // The device manager's connector when it is a Pelkor one; null otherwise.
    static CMESPelkor* Of(CDevMng& devices);

    bool IsInitialised() const { return m_initialised; }
    const CString& IniPath() const { return m_iniPath; }

    // Settings and login values, read and written by the dialogs.
    const CString& GetOperator() const { return m_operator; }
    void SetOperator(const CString& v) { m_operator = v; }
    const CString& GetStationNo() const { return m_station; }
    void SetStationNo(const CString& v) { m_station = v; }
    const CString& GetLastSN() const { return m_lastSN; }
    void SetLastSN(const CString& v) { m_lastSN = v; }
    const CString& GetLastBarcode2() const { return m_lastBarcode2; }
    void SetLastBarcode2(const CString& v) { m_lastBarcode2 = v; }
    const CString& GetLastFixture() const { return m_lastFixture; }
    void SetLastFixture(const CString& v) { m_lastFixture = v; }
    int GetLoopReport() const { return m_loopReport; }
    void SetLoopReport(int v) { m_loopReport = v; }
    int GetShowProduct() const { return m_showProduct; }
    void SetShowProduct(int v) { m_showProduct = v; }
    const CString& GetCurType() const { return m_curType; }
    void SetCurType(const CString& v) { m_curType = v; }
    const FtpServerPara& GetFtpPara() const { return m_ftp; }
    FtpServerPara& FtpPara() { return m_ftp; }
    const CString& GetTempProjectPath() const { return m_tempPath; }
    uint64_t GetTempChecksum() const { return m_tempChecksum; }

private:
    using GetRecordFn = int (*)(const void* request, void* reply, char* error);
    using ReportResultFn = int (*)(const void* request, char* error);

    void Log(int level, const char* fmt, ...) __attribute__((format(printf, 3, 4)));
    bool ReadIni();

    CLogMsg* m_logger;
    CString m_appFolder;
    CString m_iniPath;
    std::string m_keyFile;
    std::mutex m_lock;        // the site table
    std::mutex m_scanLock;    // one site's serial-number step at a time
    std::vector<CString> m_typeNames;
    std::vector<MESSiteInfo> m_sites;
    void* m_module = nullptr;
    GetRecordFn m_getRecord = nullptr;
    ReportResultFn m_reportResult = nullptr;
    bool m_initialised = false;
    int m_showProduct = 0;
    int m_loopReport = 0;
    CString m_curType;
    FtpServerPara m_ftp;
    CString m_operator;
    CString m_station;
    CString m_tempPath;
    uint64_t m_tempChecksum = 0;
    CString m_lastSN;
    CString m_lastBarcode2;
    CString m_lastFixture;
};

// Creates and initialises the connector; null (nothing kept) when Init fails.
CMESPelkor* CreateMESPelkor(CLogMsg* logger, const CString& appFolder = CString(),
                            const std::string& keyFile = std::string());
