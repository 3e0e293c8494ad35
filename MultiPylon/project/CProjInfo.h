// The one project object of the program: every part of the loaded project is
// a member of the global instance, from load to close. Nothing is allocated
// per project: a load fills the members, a reset empties them. A project is
// loaded exactly when the project name is not empty.
//
// Members are declared in the order they are built; destruction runs in
// reverse. The project is not locked as a whole: loads and creations run one
// at a time by their callers' design, and the member lock only serialises
// the sites' serial-number fetching.
#pragma once

#include "CProjUseLock.h"
#include "CBinFile.h"
#include "CChecksumExtInfo.h"
#include "CChipCfgFiles.h"
#include "CChipData.h"
#include "CChipDrvTime.h"
#include "CChipDrvVoltage.h"
#include "CChipOption.h"
#include "CChipSN.h"
#include "CDataBufferRemap.h"
#include "CDrvExtData.h"
#include "CFactoryMode.h"
#include "common/CLogMsg.h"
#include "common/CMultiCfg.h"
#include "CMESBase.h"
#include "CPasswdInputer.h"
#include "CProjDataMultiBuffer.h"
#include "common/platform/CString.h"
#include "CSysCfg.h"
#include "common/CSysLog.h"
#include "common/CUIDLog.h"
#include "CeMMCOption.h"
#include "CreationProperty.h"
#include "FileImportTable.h"
#include "HostLinkSetting.h"
#include "CChipSpcBuff.h"
#include "IChipSpcBuff.h"
#include "IReportFeed.h"
#include "common/abi/IDataBuffer.h"
#include "ProjBuildInfo.h"
#include "ProjCreateInfo.h"
#include "ProjFileFormat.h"
#include "ISNHost.h"
#include "ISecuritySolution.h"
#include "common/platform/Sync.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

class CSerial;

// Operation codes of the device commands.
enum : int {
    OP_BLANKCHECK = 53,
    OP_READ = 61,
    OP_SECURE = 63,
    OP_PROTECT = 64,
    OP_ERASE = 65,
    OP_PROGRAM = 66,
    OP_VERIFY = 67,
    OP_ILLEGAL = 68,
    OP_UNPROTECT = 69,
};

class CProjInfo {
public:
    // How the header check learns the connected site type and whether a
    // project's device type suits it; the device manager installs them.
    using SiteTypeQuery = std::function<CString()>;
    using SiteTypeMatch = std::function<int(const CString& siteType, const CString& devType)>;

    CProjInfo();
    virtual ~CProjInfo();
    CProjInfo(const CProjInfo&) = delete;
    CProjInfo& operator=(const CProjInfo&) = delete;

    // printf-style, through the logger; a text over 2046 characters is not
    // logged and its length is returned.
    int PrintLog(int level, const char* fmt, ...) __attribute__((format(printf, 3, 4)));
    // The same formatting for a message box; -3 for an over-long text.
    int PrintMsgBox(unsigned type, const char* fmt, ...) __attribute__((format(printf, 3, 4)));

    // Opens the run log with the project's log channel as its owner.
    int OpenHtmlLog(const CString& path, CBaseView* sink) { return CLogMsg::InitLog(&m_log, path, sink); }

    bool IsLoaded() const { return !m_strProjName.IsEmpty(); }

    // Replaces every path variable ("$PRJNAME", "$PRJPATH") by its value, in map order.
    void ReplacePathVars(CString& text) const;
    CString GetPathVarValue(const CString& name) const;
    void SetPathVar(const CString& name, const CString& value);
    void ClearPathVars();

    // The data space the programmer link reads and writes: the loaded
    // project's buffer (none until a project builds one). A buffer set from
    // outside (a stand-in) takes the place of the project's own.
    IDataBuffer* GetDataBuffer() const
    {
        if (m_pDataBuffer) return m_pDataBuffer;
        return m_dataBuffer.HasBuffer() ? const_cast<CProjDataMultiBuffer*>(&m_dataBuffer) : nullptr;
    }
    void SetDataBuffer(IDataBuffer* buffer) { m_pDataBuffer = buffer; }

    // Header fields of the loaded project file.
    CString GetProjDevType() const { return m_header.GetDevType(); }
    CString GetProjBindTarget() const { return m_header.GetBindTarget(); }
    // For a thread that holds no use of the project (a scan that picks the
    // sites suiting it): false when no project file is loaded, else the
    // device type. A load under way finishes first.
    bool GetLoadedDevType(CString& devType);

    CString GetImportFileName() const { return m_dataBuffer.GetImportFileName(); }
    CString GetFilesImportsInfo();

    // The chip driver's configuration XML and library: the algorithm file
    // with ".ko" replaced, first under <working folder>/tmp, then /bin;
    // empty when in neither.
    CString GetDriverXmlPath() const;
    CString GetDriverDllPath() const;
    int GetUIDSetting(UidSetting& setting) const;

    // Operation of the creation parameters' function mode: 66, 67, 63, 53,
    // 65; -1 for another text, -2 for an empty one.
    int GetFuncModeOperation() const;
    // 0 when the chip's operation mask allows the operation, else -1.
    int CheckOperationSupport(int operation) const;
    // The operation the factory mode fixes; -2 none fixed, -1 no known bit.
    int GetFactoryModeOperation() const;

    // Creation properties in arrival order.
    void AddCreationProperty(const CreationProperty& property);
    // Takes the first property of the category (case-insensitive): 1, or 0 when none.
    int TakeCreationProperty(const CString& category, CreationProperty& out);

    // Data buffer folder from [Buffer] BuffPath of <working folder>/MultiCfg.ini; 0 or -3.
    int PrepareBufferFolder();
    // The "FileImport" creation properties applied to the import table, then
    // the buffer folder; 0 or the first failing code.
    int PrepareImportTable(FileImportTable& files);
    // Project creation: the appliers take the creation properties of their
    // category one at a time (first failure ends the applier, the rest stay
    // in the list) and give the payload of their tag.
    int SetConfigProperties(const ChipRecord& chip, const HostLinkSetting& setting, CSerial& config);
    int SetOptionProperties(CChipOption& options, const HostLinkSetting& setting, const ChipRecord& chip,
                            CSerial& option);
    int SetPartitionTableProperties();
    int SetDriverVoltageProperties(int& anySet, CChipDrvVoltage& voltage, CSerial& out);
    int SetDriverTimeProperties(int& anySet, CChipDrvTime& time, CSerial& out);
    // SYSTEM payload from the package file of the program data; 0 or -38.
    int SetSystemInformation(const HostLinkSetting& setting, CSysCfg& sys, CSerial& out);
    // PROJINFO payload: build version, creation time, computer, description, device type; 0.
    int GetProjectInfoData(const HostLinkSetting& setting, const CString& description, CSerial& out);
    // One (category, "{name}{value}") pair per pending creation property.
    void SetCreateParaPairs(ProjCreateInfo& info) const;
    // The data buffer of a new project: imported files (through FormatDeck,
    // the partition CSV reader or the NAND data-file loader), fill,
    // configuration defaults, relocation. 0 or the failing step's code.
    int PrepareCreateBuffer(const HostLinkSetting& setting, ChipRecord& chip, FileImportTable& files);
    // The data buffer of a new eMMC project (no files parsed); 0 or a code.
    int PrepareBuffer(const CString& workFolder, ChipRecord& chip);
    // The data buffer of a template creation: fill, the template's buffer
    // patches, the files of the list through the project's remapping view.
    int PrepareTemplateBuffer(CBinFile& tmpl, ChipRecord& chip, FileImportTable& files);
    // The NAND mode and the file's length into the special buffer; 0 or -1.
    int OpenNandModeFile(uint32_t mode, const FileImportEntry& file);
    // The BUFF entry and the data buffer's regions appended to the file; 0,
    // the writer's code, or -38 when the buffer reads short.
    int AddUserBuffToProj(class CProjFile& file);
    void ClearCreationProperties() { m_creationProps.clear(); }
    size_t CreationPropertyCount() const { return m_creationProps.size(); }
    // 1 (after two warnings) when two imported files' ranges overlap, else 0.
    int CheckFileRangesOverlap(const std::vector<FileImportEntry>& files);

    // Payloads of the remote project information.
    int GetProjectInfoForServer(CSerial& out);
    int GetProjectInfoExtForServer(CSerial& out);

    // Back to the constructed state; the working folder, the path
    // variables and the password inputer survive.
    void Reset();

    // Container reading of a project or template file.
    // 0; -8 short header, -9 wrong magic, -10 checksum, -38 site type or password.
    int ReadProjectHeader(CBinFile& file, ProjFileHeader& header);
    int ReadTemplateHeader(CBinFile& file, ProjFileHeader& header);
    static int HasPassword(const ProjFileHeader& header) { return header.HasPassword() ? 1 : 0; }
    // 1 when the text is exactly the six-character password of the header.
    static int CheckPassword(const CString& password, const ProjFileHeader& header);
    // 0 or -11.
    int ReadTagDirectory(CBinFile& file, const ProjFileHeader& header);
    // Index of the first entry with that id (copied out), or -1.
    int FindTag(uint8_t tagId, ProjTagEntry& entry);
    // Appends the payload to the stream; 0, -11 short, -13 no memory,
    // -14 CRC mismatch, -15 stream failure.
    int GetTagData(const ProjTagEntry& entry, CBinFile& file, CSerial& out);
    // Logs a payload whose CRC differs from its entry's; -14.
    int TagCrcError(const ProjTagEntry& entry, uint32_t crc);

    // Fixed load steps, in the load's order after the directory; 0 or the
    // reader's code (-12 a required tag missing, -38 unusable data).
    int ReadBufferInfo(CBinFile& file);
    int ReadChipData(CBinFile& file, int hostLink);
    int RestoreBuffer(CBinFile& file);
    int ReadOptions(CBinFile& file, int logFlag);
    int ReadConfig(CBinFile& file);
    // The reader of one directory entry; 0 or its code.
    int DispatchTag(const ProjTagEntry& entry, CBinFile& file);
    // Template reading: a tag's payload into the stream (-12 when missing),
    // a file tag into a chip-file slot.
    int ReadTagInto(uint8_t tagId, CBinFile& file, CSerial& out);
    int ReadFileTag(const ProjTagEntry& entry, CBinFile& file, int slot);

    // Readers of the information and setting tags.
    int ReadFactoryMode(const ProjTagEntry& entry, CBinFile& file);
    int ReadEmmcOption(const ProjTagEntry& entry, CBinFile& file);
    int ReadProjBuildInfo(const ProjTagEntry& entry, CBinFile& file);
    int ReadChipConfigText(const ProjTagEntry& entry, CBinFile& file);
    int ReadCreateParam(const ProjTagEntry& entry, CBinFile& file);
    int ReadChecksumExt(const ProjTagEntry& entry, CBinFile& file);
    int ReadSncInfo(const ProjTagEntry& entry, CBinFile& file);
    int ReadDrvExtText(const ProjTagEntry& entry, CBinFile& file);
    int ReadSnConfig(const ProjTagEntry& entry, CBinFile& file);
    int ReadNandInfo(CBinFile& file);
    int ReadBufferPatches(CBinFile& file);
    int ReadRemapTag(CBinFile& file);

    // Loading. Each gives 0 or the failing step's code; a failed load leaves
    // no project (and the path variables cleared).
    int LoadProjectFile(const CString& path);
    int LoadProjectFromFTP(const CString& url);
    // The common end of both loads: the project is kept with its path
    // variables, or reset entirely when rc is not 0. Returns rc.
    int FinishLoad(int rc, const CString& filePath, const CString& folder);
    // The start of both loads: a chip-file failure kept from before the load
    // is dropped.
    void ForgetEarlierChipFileFailure();
    int CheckMESChecksum();
    // The remote "SetChipVID" text: 0 or -1. The site job takes the entry of
    // its programmer (the text, then the entry is gone): 1, or 0 when the
    // table holds none for it.
    int SetChipVIDInfo(const CString& json);
    int TakeChipVIDInfo(const CString& devSN, CString& json);
    // The entry of one programmer without taking it: 1, or 0 when none.
    int GetChipVIDInfo(const CString& devSN, CString& json) const;
    // Takes that programmer's entry only while it still holds the text seen
    // (a newer one set meanwhile stays): 1 when erased.
    int EraseChipVIDInfo(const CString& devSN, const CString& seen);
    // A new 64-bit identifier: the outside generator's when it is loaded,
    // else milliseconds since the epoch with a counter in the low 12 bits,
    // strictly increasing within the run. Safe from any thread.
    uint64_t NewID();
    // Tool-bar command indices of the loaded project; 1, or 0 at a marked
    // operation without a command.
    int GetOperationList(std::vector<int>& list);
    // The run log moves to a file named after the new project (when the
    // settings ask for it and a project was loaded before).
    void CreateProjectLogFile(const CString& path);
    // End of a task: mode 1 before another project is loaded, 0 when the
    // program closes. The TASKDONE event ("ChangePyj", or "ExitApp" at
    // close even without a project), then the report of the loaded project
    // when [Log] ReportAutoSave is on, then with [Log] SaveAdapterInfo 1 the
    // adapter counters.
    void AutoSaveReport(int mode);

    // The settings record the load reads; without one it reads MultiCfg.ini
    // of the working folder at each load.
    void SetSettings(const CMultiCfg* cfg) { m_cfg = cfg; }

    // What the load needs of the device manager, the MES connectors and the
    // remote server; each is optional.
    struct Hooks {
        std::function<void()> resetSitesProject;        // forget every site's project mark
        std::function<void()> clearSitesSetUp;          // a failed load: no site is set up any more
        std::function<bool(uint64_t&)> pelkorChecksum;  // false: no Pelkor connector
        std::function<void(const CString&)> checksumExtToClient;
        std::function<void()> showSNCfgDialog;
        std::function<void()> adapterCounterReport;    // the device manager's adapter counters into the run log
    };
    Hooks m_hooks;

    // The report model the load feeds (chip texts, checksum, project file and
    // build information, event texts); the program installs it at start-up.
    void SetReportFeed(IReportFeed* feed)
    {
        m_report = feed;
        m_chipData.SetReportFeed(feed);
        m_options.SetReportFeed(feed);
    }
    IReportFeed* GetReportFeed() const { return m_report; }

    // The serial-number side the project owns for its life (generator host,
    // data file, unique-ID library); the program installs it at start-up,
    // replacing the one before. None: no generator, no SNC files.
    void SetSNHost(std::unique_ptr<ISNHost> host) { m_snHost = std::move(host); }
    ISNHost* SNHost() const { return m_snHost.get(); }
    // The security solution the project owns for its life; the program
    // installs it at start-up. None: a project naming a solution loads
    // without it (the start-up counts as failed).
    void SetSecuritySolution(std::unique_ptr<ISecuritySolution> solution) { m_security = std::move(solution); }
    ISecuritySolution* SecuritySolution() const { return m_security.get(); }
    // The generator's name; "Disable" without a host.
    CString GetSNGeneratorName() const;
    // When a generator is chosen: the serial-number data file of the
    // project (tools/sndatafile/tmp.bin and .db under the program folder),
    // made only while the serial-number server client is connected.
    void GenerateSNDataFile();

    void SetPasswdInputer(CPasswdInputer* inputer) { m_pPasswdInputer = inputer; }
    CPasswdInputer* GetPasswdInputer() const { return m_pPasswdInputer; }
    void SetSiteTypeCheck(SiteTypeQuery connectedType, SiteTypeMatch match);

    // Texts the site operations keep per site (by the site's serial number).
    void SetSiteText(const CString& site, const CString& text);
    CString GetSiteText(const CString& site) const;
    void ClearSiteTexts();

    // Members, in construction order.
    CLogMsg m_log;                          // the project's log channel
    CProjDataMultiBuffer m_dataBuffer;
    ProjFileHeader m_header;                // header of the last project file read
    std::vector<ProjTagEntry> m_tagDir;     // its directory, in file order
    CChipData m_chipData;
    CChipOption m_options;
    CChipSpcBuff m_spcData;                 // chip configuration space (1024 bytes) and its loaded flag
    IChipSpcBuff m_spcBuff{&m_spcData};     // the same seen as a data buffer
    CFactoryMode m_factoryMode;
    CChipSN m_chipSN;
    CeMMCOption m_emmcOption;
    CSysCfg m_sysCfg;
    CChipDrvVoltage m_drvVoltage;
    CChipDrvTime m_drvTime;
    CDataBufferRemap m_remap;
    ProjBuildInfo m_buildInfo;
    uint32_t m_groupFile = 0;               // 1: the project carries FPGAFILEG8 (8 adapters)
    FileImportTable m_fileImports;
    uint32_t m_partitionTable = 0;
    CMESBase m_mes;
    std::list<CreationProperty> m_creationProps;
    ProjCreateInfo m_createInfo;
    CCriticalSection m_lock;                // held by a site while it takes serial numbers
    CProjUseLock m_useLock;                 // shared by running jobs, exclusive for a load
    CChipCfgFiles m_chipFiles;
    CString m_strProjName;                  // empty: no project loaded
    CString m_strProjFilePath;              // path of the loaded project file
    CString m_strWorkFolder;                // the program folder, set at every load and creation
    CChecksumExtInfo m_checksumExt;
    CDrvExtData m_drvExt;
    CUIDLog m_uidLog;
    CSysLog m_sysLog;
    CString m_strLoadID;
    // Operation code the operation window started last; a site panel gets
    // it after a project download.
    uint32_t m_curOperation = 0;
    // Set by a project load, cleared by the first successful site download;
    // sites download at the same time, hence atomic.
    std::atomic<uint32_t> m_bJustLoaded{0};

private:
    // The reader steps shared by both loads, on an open file.
    int ReadProject(CBinFile& file);
    // Settings of this load: the record given, else the working folder's file.
    const CMultiCfg& Settings();
    int ReadHeader(CBinFile& file, ProjFileHeader& header, bool templateFile);
    CString DriverFilePath(const char* extension) const;

    IDataBuffer* m_pDataBuffer = nullptr;
    mutable std::mutex m_varLock;
    std::map<CString, CString> m_pathVars;
    CPasswdInputer* m_pPasswdInputer = nullptr;
    IReportFeed* m_report = nullptr;
    mutable std::mutex m_siteLock;
    std::map<CString, CString> m_siteTexts;
    SiteTypeQuery m_siteTypeQuery;
    SiteTypeMatch m_siteTypeMatch;
    const CMultiCfg* m_cfg = nullptr;
    std::unique_ptr<CMultiCfg> m_ownCfg;
    mutable std::mutex m_vidLock;
    std::map<CString, CString> m_chipVID;
    std::mutex m_idLock;
    uint64_t m_lastID = 0;
    std::unique_ptr<ISNHost> m_snHost;
    std::unique_ptr<ISecuritySolution> m_security;
};

// The global project object.
CProjInfo& GProjInfo();

// Name of a creation operation number: 1 "BlankCheck", 2 "Verify",
// 3 "Program", 4 "Erase", 5 "Secure", else "Unsupport".
CString GetOperationName(int operation);
