// The application-wide settings record of the main program, a mirror of
// MultiCfg.ini beside the program. Load reads every section once at
// start-up; the settings dialogs change fields and call Save. Every
// subsystem reads the fields directly, so they are plain public members
// named after their keys. The record has no lock: it is loaded before any
// worker starts, written from the GUI thread only, and workers only read it.
#pragma once

#include "CLogMsg.h"
#include "common/platform/CString.h"
#include "common/ReturnCodes.h"
#include "common/ShownText.h"

#include <map>
#include <vector>

class CIniFile;

// [KProtocal]: a handler on a serial port.
struct KProtocalCfg {
    CString Comm;
    int CommUartPort = 0;
    int DumpPackEn = 0;
    int SendTryCnt = 0;
    int DelayModule = 0;
};

// [HandlerLink]: the handler command protocol.
struct HandlerLinkCfg {
    CString Comm;
    int CommUartPort = 0;
    int DumpPackEn = 0;
    int CommRetryCnt = 0;
    int CommTimeout = 0;
    int CommRetryTimeWait = 0;
    int Baudrate = 0;               // read, never written back
    int ProtocalNegotiationEn = 0;
};

// [EProtocal]: the PLC link.
struct EProtocalCfg {
    int BaudRate = 0;
    int ComPort = 0;
    int ActControl = 0;
    int DumpPackEn = 0;
    int Timeout = 0;
};

// [SProtocal]: the automation application over TCP.
struct SProtocalCfg {
    CString IPAddr;
    int Port = 0;
    int DumpPackEn = 0;
    CString MachType;
    std::vector<CString> AllMachType;                 // not written back
    std::vector<CString> NeedTransTaskDataMachType;   // not written back
};

// [MES], [Dravo] and the Excel-MES file: the MES dialogs show either the
// Dravo five or the Excel-MES five as the project information.
struct MESCfg {
    int MESEn = 0;
    int MESBkEn = 0;
    CString MESManu;
    CString MESFirstBoot;
    CString DravoBarCode;
    CString DravoSoftCode;
    CString DravoProjPath;
    int DravoTryWhenFailed = 0;
    int DravoDelay = 0;
    CString BarCodeTable;
    CString SoftCodeTable;
    CString ProjRootPath;
    int TryWhenFailed = 0;
    int Delay = 0;
};

// The required text whose empty stored value ended a load; none when no
// required text was empty.
struct CfgLoadStop {
    CString section;
    CString key;
    bool IsSet() const { return !key.IsEmpty(); }
};

class CMultiCfg : public CLogMsg {
public:
    // Load result when a required text is stored empty; Save result when a write fails.
    static constexpr int ERR_REQUIRED_EMPTY = rcode::settings::kRequiredEmpty;
    static constexpr int ERR_WRITE = rcode::settings::kWriteFailed;
    // Longest text a key holds (the original reads through 260 bytes).
    static constexpr int MAX_TEXT = 259;
    // What a window that saves the settings tells the operator when they
    // could not be saved.
    static constexpr const char* kSaveFailed = SHOWN_TEXT("Save setting failed");

    CMultiCfg();

    // The program folder's MultiCfg.ini, or the given file; the Excel-MES
    // file is "mes/ExcelMes.ini" in the same folder. A required text stored
    // empty ends the load with -3 and is named in *stop; the fields after
    // it keep what they held.
    int Load(CfgLoadStop* stop = nullptr);
    int Load(const CString& path, CfgLoadStop* stop = nullptr);
    // The whole file, read on past a required text stored empty: that field
    // is left empty and the keys after it are read. -3 when a required text
    // was empty (the first one in *stop), else 0. For a window that shows
    // the operator what the file holds.
    int LoadWhole(const CString& path, CfgLoadStop* stop = nullptr);
    // Every field as a load of a file without keys leaves it (the Excel-MES
    // fields and CurLang as they are).
    void SetDefaults();
    // -3 without writing while the record comes from a load that stopped at
    // an empty required text (see LoadStop): the fields after that key hold
    // defaults, and writing them would replace the operator's settings in
    // the file. A whole read or a load that was not stopped clears it.
    int Save();
    int Save(const CString& path);
    // After a failed Save into the program's settings file, while the program
    // goes on with the record's settings: the run log says the file does not
    // hold them (the next start would not have them), and the operator is
    // told kSaveFailed in a box with the window's caption.
    void ReportSaveFailed(const char* caption);
    // The key that stopped the last Load of this record; none after a whole
    // read or a load that read every key.
    const CfgLoadStop& LoadStop() const { return m_loadStop; }
    int LoadExcelMes();
    int LoadExcelMes(const CString& path);
    // 0 when a write failed, non-zero otherwise.
    int SaveExcelMes();
    int SaveExcelMes(const CString& path);

    CString GetMESManu() const;
    CString GetMESFirstBoot() const;
    CString GetSoundErrPath() const;
    CString GetSoundPassPath() const;

    static CString DefaultPath();
    // The data buffer's folder when the settings name none: "buffer" beside
    // the program.
    static CString DefaultBuffPath();
    static CString ExcelMesPathFor(const CString& cfgPath);

    // Site map text "<alias,auto name>..." into the map (pairs are set, a
    // later pair replaces an earlier one of the same alias), and back.
    static void ParseSiteMap(const CString& text, std::map<CString, CString>& map);
    static CString FormatSiteMap(const std::map<CString, CString>& map);
    // Comma-separated machine types appended to a list.
    static void SplitMachTypes(const CString& text, std::vector<CString>& list);
    // The built-in handler machine types, comma-separated, and the default one.
    static const char* const BUILTIN_MACH_TYPES;
    static const char* const DEFAULT_MACH_TYPE;

    // [Log]
    CString LogPath;
    int LogSize = 0;
    int LogDay = 0;
    int ReportAutoSave = 0;
    int ReportSaveAlone = 0;
    int CreateNewLogWhenLoadProj = 0;
    int SaveAdapterInfo = 0;
    int ReportSaveFormat = 0;
    int SiteLogEnable = 0;      // not written back
    int DumpaSNLogEn = 0;       // not written back
    // [Buffer]
    CString BuffPath;
    // [DevScan]
    int ScanUSB = 0;
    int ScanNET = 0;
    int AutoConnect = 0;
    CString NetBroadcastAddr;
    // [SNCfg]
    int BreakPoint = 0;
    CString SaveSNCfg;
    int SNCfgInProjectHandle = 0;
    int SNMode = 0;
    // [Sound]
    int SoundEn = 0;
    int LoopUntilClear = 0;
    CString SoundErr;
    CString SoundPass;
    // [Automatic]
    int AutoEn = 0;
    int AutoScanAndConnect = 0;
    CString AutoProtocal;
    int StopWhenErrorSequence = 0;
    int OverlapCheckEn = 0;
    EProtocalCfg EProtocal;
    KProtocalCfg KProtocal;
    HandlerLinkCfg HandlerLink;
    SProtocalCfg SProtocal;
    // [AutoSiteMap] SiteMap: site alias -> automatic site name, ordered by alias.
    std::map<CString, CString> SiteMap;
    MESCfg MES;
    // [Timer]
    int SensorInterval = 0;
    int SecondMinus = 0;
    // [OEM], not written back
    int OEMCompatible = 0;
    CString OEMName;
    CString BuildVersion;
    // [OCX]
    int WindowEn = 0;
    int InsertionCheckShowPassWhenICOut = 0;   // not written back
    // [ADPNOTIFY]
    int NotifyEn = 0;
    int AbsEn = 0;
    int PercentValue = 0;
    int AbsValue = 0;
    // [UID]
    int UIDEn = 0;
    int UIDMODE = 1;
    int EndType = 1;            // stored under "ENDTYPE" by Save
    int SwapUnit = 0;
    // [Project], not written back
    int MatchDevTypeEn = 0;
    // [SNNET] (written as [SNNet])
    CString SNNetIP;
    int SNNetPort = 0;
    int SNEnableUid = 0;
    // [SysLog], not written back
    int SysLogEnable = 0;
    int CntInfoEn = 0;
    // [Language]
    CString CurLang;

    // Not stored: set to 1 by the application when it shows its main window
    // in server mode; Load clears it.
    int ServerWindowShown = 0;

private:
    CfgLoadStop m_loadStop;

    // path empty: no Excel-MES file is read. whole: go on past an empty
    // required text.
    int LoadFrom(const CIniFile& ini, const CString& path, bool whole, CfgLoadStop* stop);
};

// [Language] CurLang read from and written to the file directly (not the
// record); "English" when missing or empty. Both return 0.
int GetCurLanguage(CString& out);
int GetCurLanguage(CString& out, const CString& path);
int SetCurLanguage(const CString& lang);
int SetCurLanguage(const CString& lang, const CString& path);
