/*
 * Reads the program's settings from an INI file into a CMultiCfg record and writes them back,
 * together with a second INI file for the Excel MES settings in a mes folder beside the first.
 * Load, LoadWhole and SetDefaults end in LoadFrom, which pulls typed values through Reader; Save
 * puts the fields through Writer into a freshly read copy of the file and then replaces the file.
 * A read that stops at an empty required text records the place in m_loadStop, and Save refuses to
 * write until a later load or SetDefaults clears it. The language functions at the end work on the
 * one key in the file and need no record.
 */
#include "CMultiCfg.h"
#include "common/platform/AppDir.h"
#include "common/platform/IniFile.h"
#include "common/platform/MsgBoxHook.h"
#include "common/ReturnCodes.h"

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <system_error>

namespace fs = std::filesystem;

// Product data of the handler maker: the machine types the automation link knows.
const char* const CMultiCfg::BUILTIN_MACH_TYPES = "PA-200,PA-500,PA-800";
// Taken when the file has no MachType or an empty one. It has to be one of the names in
// BUILTIN_MACH_TYPES, so that a record filled from defaults has its own type in AllMachType.
const char* const CMultiCfg::DEFAULT_MACH_TYPE = "PA-500";

namespace {

// Limits a text to MAX_TEXT bytes. Reader::Text and Writer::Text both pass through here, so the
// file never receives more of a text than a later read would return.
CString Cut(const std::string& v)
{
    return CString(v.size() > size_t(CMultiCfg::MAX_TEXT) ? v.substr(0, CMultiCfg::MAX_TEXT) : v);
}

// Integers are stored as decimal text; a value that is present but not a
// number reads as 0, as the private-profile functions read it.
int ParseDecimal(const std::string& v)
{
    const char* p = v.c_str();
    char* end = nullptr;
    errno = 0;
    // Parsing ends at the first character that is not part of the number, so "70%" gives 70. With
    // no digits at all, as in "abc" or an empty text, end stays at p and the result is 0.
    long r = std::strtol(p, &end, 10);
    if (end == p) return 0;
    return int(r);
}

// Reads keys in order from one parsed file.
class Reader {
public:
    // Only a reference is kept, so the CIniFile must outlive the Reader.
    explicit Reader(const CIniFile& ini) : m_ini(ini) {}
    int Int(const char* sec, const char* key, int def) const
    {
        // The default stands in for a missing key only. With a default of 1024, a missing LogSize
        // gives 1024, but "LogSize=" with nothing after it gives 0.
        if (!m_ini.Has(sec, key)) return def;
        return ParseDecimal(m_ini.Get(sec, key, ""));
    }
    // A key stored empty comes back empty, not as the default; the required texts of LoadFrom
    // depend on this to notice it.
    CString Text(const char* sec, const char* key, const char* def) const { return Cut(m_ini.Get(sec, key, def)); }
    // An empty stored value is replaced by the default.
    CString TextOrDefault(const char* sec, const char* key, const char* def) const
    {
        CString v = Text(sec, key, def);
        return v.IsEmpty() ? CString(def) : v;
    }
    bool Has(const char* sec, const char* key) const { return m_ini.Has(sec, key); }
    // Gives the stored text uncut, for values that may be longer than MAX_TEXT and would be
    // damaged by a cut.
    std::string Raw(const char* sec, const char* key, const char* def) const { return m_ini.Get(sec, key, def); }

private:
    const CIniFile& m_ini;
};

// Collects values in the CIniFile in memory; nothing reaches the disk until the caller saves that
// object.
class Writer {
public:
    explicit Writer(CIniFile& ini) : m_ini(ini) {}
    void Int(const char* sec, const char* key, int v) { m_ini.Set(sec, key, std::to_string(v)); }
    // Stores the bit pattern as an unsigned number: -1 is written as 4294967295. Where long has 64
    // bits, ParseDecimal narrows that back to -1 on the next read.
    void UInt(const char* sec, const char* key, int v) { m_ini.Set(sec, key, std::to_string(unsigned(v))); }
    void Text(const char* sec, const char* key, const CString& v) { m_ini.Set(sec, key, Cut(v.str()).str()); }

private:
    CIniFile& m_ini;
};


} // namespace

CMultiCfg::CMultiCfg() = default;

// Built on the program's folder, so the working directory of the process does not decide which
// file is used.
CString CMultiCfg::DefaultPath()
{
    return CString(AppDir() + "/MultiCfg.ini");
}

CString CMultiCfg::DefaultBuffPath()
{
    return CString(AppDir() + "/buffer");
}

// Puts the Excel MES file next to whichever settings file is in use: "/opt/app/MultiCfg.ini" gives
// "/opt/app/mes/ExcelMes.ini", and a bare "MultiCfg.ini" gives "./mes/ExcelMes.ini". Load and Save
// must both derive the path here, or they would work on different files.
CString CMultiCfg::ExcelMesPathFor(const CString& cfgPath)
{
    std::string p = ToNativePath(cfgPath.str());
    auto slash = p.rfind('/');
    std::string dir = slash == std::string::npos ? std::string(".") : p.substr(0, slash);
    // The only slash was the leading one, so the file lies in the root folder.
    if (dir.empty()) dir = "/";
    return CString(dir + "/mes/ExcelMes.ini");
}

// Reads pairs of the form "<1,A><2,B>" character by character: text before the comma goes to key,
// text after it to value. Pairs are added to what the map already holds and a repeated key takes
// the later value, so a caller that wants only the new pairs clears the map first.
void CMultiCfg::ParseSiteMap(const CString& text, std::map<CString, CString>& map)
{
    bool inPair = false, second = false;
    std::string key, value;
    for (char c : text.str()) {
        if (c == '<') {
            inPair = true;
        } else if (c == '>') {
            // A pair lacking either half, such as "<1,>" or "<,A>", is skipped without ending the
            // parse.
            if (!key.empty() && !value.empty()) map[CString(key)] = CString(value);
            key.clear();
            value.clear();
            inPair = second = false;
        } else if (!inPair) {
            // Characters between pairs, such as blanks or line ends, are ignored; inside a pair
            // blanks are kept as part of the text.
            continue;
        } else if (c == ',') {
            // Commas are never stored, so "<1,A,B>" maps 1 to "AB".
            second = true;
        } else {
            (second ? value : key) += c;
        }
    }
    // Accepts a last pair without its closing bracket: "<1,A" still maps 1 to "A".
    if (!key.empty() && !value.empty()) map[CString(key)] = CString(value);
}

// The inverse of ParseSiteMap, with the pairs in key order. Keys and values must not contain '<',
// ',' or '>', since the parser takes these as marks and the text would not read back the same.
CString CMultiCfg::FormatSiteMap(const std::map<CString, CString>& map)
{
    CString out;
    for (const auto& [k, v] : map) {
        out += '<';
        out += k;
        out += ',';
        out += v;
        out += '>';
    }
    return out;
}

// Appends the comma-separated names to list without clearing it. Names are not trimmed. "A,,B"
// gives "A", an empty name and "B", while "A," gives only "A", because nothing is left after the
// last comma.
void CMultiCfg::SplitMachTypes(const CString& text, std::vector<CString>& list)
{
    std::string rest = text.str();
    while (!rest.empty()) {
        auto comma = rest.find(',');
        if (comma == std::string::npos) {
            list.emplace_back(rest);
            break;
        }
        list.emplace_back(rest.substr(0, comma));
        rest.erase(0, comma + 1);
    }
}

int CMultiCfg::Load(CfgLoadStop* stop)
{
    return Load(DefaultPath(), stop);
}

// Stops at the first required text that is stored empty and returns ERR_REQUIRED_EMPTY with the
// record partly filled. stop may be null when the caller does not need the key.
int CMultiCfg::Load(const CString& path, CfgLoadStop* stop)
{
    CIniFile ini;
    ini.Load(path.str());   // a missing file gives the defaults
    return LoadFrom(ini, path, false, stop);
}

// Reads to the end even when required texts are empty. The result is still ERR_REQUIRED_EMPTY in
// that case, but m_loadStop stays clear, so the record can be edited and saved.
int CMultiCfg::LoadWhole(const CString& path, CfgLoadStop* stop)
{
    CIniFile ini;
    ini.Load(path.str());
    return LoadFrom(ini, path, true, stop);
}

// Loads from an empty INI, where each key is missing and so takes its default; the required texts
// have defaults that are not empty, so the read runs through. The empty path keeps the Excel MES
// file out of it, and those fields and CurLang keep what they held. The cleared m_loadStop lets
// Save write again.
void CMultiCfg::SetDefaults()
{
    CIniFile none;
    LoadFrom(none, CString(), false, nullptr);
}

// Fills the fields in the order written here, and that order decides what an early stop leaves
// behind. If [SNCfg] SaveSNCfg is stored empty, LogPath to BreakPoint are new, while
// SNCfgInProjectHandle and the settings below it keep their old values. A required text moved up
// or down therefore changes which fields a stopped load still refreshes.
int CMultiCfg::LoadFrom(const CIniFile& ini, const CString& path, bool whole, CfgLoadStop* stop)
{
    Reader r(ini);
    // Not a stored setting: each load resets it.
    ServerWindowShown = 0;
    if (stop) *stop = CfgLoadStop();
    // Cleared before reading, so that a good load after a stopped one allows Save again.
    m_loadStop = CfgLoadStop();
    bool anyEmpty = false;

    // A required text stored empty ends the load; the fields after it keep
    // what they held. The caller goes on with the partly loaded record and
    // learns from *stop which key ended it. A whole read leaves the field
    // empty and goes on.
    auto required = [&](const char* sec, const char* key, const char* def, CString& field) {
        CString v = r.Text(sec, key, def);
        if (v.IsEmpty()) {
            // Only the first empty key is reported; in a whole read later ones do not overwrite
            // it.
            if (stop && !anyEmpty) {
                stop->section = sec;
                stop->key = key;
            }
            anyEmpty = true;
            if (!whole) {
                // Set only when the read really ends here. A whole read has taken all fields from
                // the file, so saving it cannot replace unread settings with other values.
                m_loadStop.section = sec;
                m_loadStop.key = key;
                return false;
            }
        }
        field = v;
        return true;
    };

    // The temporary string behind c_str() lives until the condition has been evaluated, so the
    // pointer stays valid for the whole call.
    if (!required("Log", "LogPath", (AppDir() + "/log").c_str(), LogPath)) return ERR_REQUIRED_EMPTY;
    // Integers are taken without a range check, here and below: a stored -5 or 0 reaches the field
    // as it is.
    LogSize = r.Int("Log", "LogSize", 1024);
    LogDay = r.Int("Log", "LogDay", 100);
    ReportAutoSave = r.Int("Log", "ReportAutoSave", 1);
    ReportSaveAlone = r.Int("Log", "ReportSaveAlone", 1);
    CreateNewLogWhenLoadProj = r.Int("Log", "CreateNewLogWhenLoadProj", 0);
    SaveAdapterInfo = r.Int("Log", "SaveAdapterInfo", 0);
    ReportSaveFormat = r.Int("Log", "ReportSaveFormat", 0);

    if (!required("Buffer", "BuffPath", DefaultBuffPath().GetString(), BuffPath)) return ERR_REQUIRED_EMPTY;

    ScanUSB = r.Int("DevScan", "ScanUSB", 1);
    ScanNET = r.Int("DevScan", "ScanNET", 0);
    AutoConnect = r.Int("DevScan", "AutoConnect", 0);
    // An empty stored address counts as missing, so the load goes on with the default instead of
    // stopping as it does for a required text.
    NetBroadcastAddr = r.TextOrDefault("DevScan", "NetBroadcastAddr", "255.255.255.255");

    BreakPoint = r.Int("SNCfg", "BreakPoint", 1);
    if (!required("SNCfg", "SaveSNCfg", "Project", SaveSNCfg)) return ERR_REQUIRED_EMPTY;
    SNCfgInProjectHandle = r.Int("SNCfg", "SNCfgInProjectHandle", 2);

    SoundEn = r.Int("Sound", "SoundEn", 1);
    LoopUntilClear = r.Int("Sound", "LoopUntilClear", 0);
    SoundErr = r.TextOrDefault("Sound", "SoundErr", "./sound/error.wav");
    SoundPass = r.TextOrDefault("Sound", "SoundPass", "./sound/pass.wav");

    AutoEn = r.Int("Automatic", "AutoEn", 1);
    AutoScanAndConnect = r.Int("Automatic", "AutoScanAndConnect", 1);
    if (!required("Automatic", "AutoProtocal", "HandlerLink", AutoProtocal)) return ERR_REQUIRED_EMPTY;
    StopWhenErrorSequence = r.Int("Automatic", "StopWhenErrorSequence", 0);
    OverlapCheckEn = r.Int("Automatic", "OverlapCheckEn", 0);

    EProtocal.BaudRate = r.Int("EProtocal", "BaudRate", 9600);
    EProtocal.ComPort = r.Int("EProtocal", "ComPort", 4);
    EProtocal.ActControl = r.Int("EProtocal", "ActControl", 8);
    EProtocal.DumpPackEn = r.Int("EProtocal", "DumpPackEn", 0);
    EProtocal.Timeout = r.Int("EProtocal", "Timeout", 1000);

    if (!required("KProtocal", "Comm", "UART", KProtocal.Comm)) return ERR_REQUIRED_EMPTY;
    KProtocal.CommUartPort = r.Int("KProtocal", "CommUartPort", 1);
    KProtocal.DumpPackEn = r.Int("KProtocal", "DumpPackEn", 1);
    KProtocal.SendTryCnt = r.Int("KProtocal", "SendTryCnt", 4);
    KProtocal.DelayModule = r.Int("KProtocal", "DelayModule", 500);

    if (!required("HandlerLink", "Comm", "UART", HandlerLink.Comm)) return ERR_REQUIRED_EMPTY;
    HandlerLink.CommUartPort = r.Int("HandlerLink", "CommUartPort", 1);
    HandlerLink.CommTimeout = r.Int("HandlerLink", "CommTimeout", 1);
    HandlerLink.CommRetryCnt = r.Int("HandlerLink", "CommRetryCnt", 1);
    HandlerLink.CommRetryTimeWait = r.Int("HandlerLink", "CommRetryTimeWait", 1);
    HandlerLink.DumpPackEn = r.Int("HandlerLink", "DumpPackEn", 1);
    HandlerLink.Baudrate = r.Int("HandlerLink", "Baudrate", 115200);
    HandlerLink.ProtocalNegotiationEn = r.Int("HandlerLink", "ProtocalNegotiationEn", 1);

    SProtocal.IPAddr = r.TextOrDefault("SProtocal", "IPAddr", "127.0.0.1");
    // The lists are rebuilt on every load; appending to the old entries
    // would repeat them after a second load.
    SProtocal.AllMachType.clear();
    SplitMachTypes(r.Text("SProtocal", "AllMachType", BUILTIN_MACH_TYPES), SProtocal.AllMachType);
    SProtocal.NeedTransTaskDataMachType.clear();
    SplitMachTypes(r.Text("SProtocal", "NeedTransTaskDataMachType", BUILTIN_MACH_TYPES),
                   SProtocal.NeedTransTaskDataMachType);
    SProtocal.MachType = r.TextOrDefault("SProtocal", "MachType", DEFAULT_MACH_TYPE);
    SProtocal.Port = r.Int("SProtocal", "Port", 1000);
    SProtocal.DumpPackEn = r.Int("SProtocal", "DumpPackEn", 1);

    // The site map is read whole: a map cut at the text limit would end in
    // a truncated pair and map a site to a wrong name.
    SiteMap.clear();
    ParseSiteMap(CString(r.Raw("AutoSiteMap", "SiteMap", "")), SiteMap);

    MES.MESEn = r.Int("MES", "MESEn", 0);
    if (!required("MES", "MESManu", "Dravo", MES.MESManu)) return ERR_REQUIRED_EMPTY;
    if (!required("MES", "MESFirstBoot", "Program", MES.MESFirstBoot)) return ERR_REQUIRED_EMPTY;
    MES.MESBkEn = r.Int("MES", "MESBkEn", 1);

    // These may be empty, which is why they are read with Text and neither stop the load nor fall
    // back to another value.
    MES.DravoSoftCode = r.Text("Dravo", "DravoSoftCode", "");
    MES.DravoBarCode = r.Text("Dravo", "DravoBarCode", "");
    MES.DravoProjPath = r.Text("Dravo", "DravoProjPath", "");
    MES.DravoTryWhenFailed = r.Int("Dravo", "DravoTryWhenFailed", 0);
    MES.DravoDelay = r.Int("Dravo", "DravoDelay", 0);

    SensorInterval = r.Int("Timer", "SensorInterval", 200);
    SecondMinus = r.Int("Timer", "SecondMinus", 0);

    OEMCompatible = r.Int("OEM", "OEMCompatible", 0);
    OEMName = r.TextOrDefault("OEM", "OEMName", "Belmoric");
    BuildVersion = r.Text("OEM", "BuildVersion", "");

    WindowEn = r.Int("OCX", "WindowEn", 0);
    InsertionCheckShowPassWhenICOut = r.Int("OCX", "InsertionCheckShowPassWhenICOut", 0);

    NotifyEn = r.Int("ADPNOTIFY", "NotifyEn", 1);
    AbsEn = r.Int("ADPNOTIFY", "AbsEn", 0);
    PercentValue = r.Int("ADPNOTIFY", "PercentValue", 70);
    AbsValue = r.Int("ADPNOTIFY", "AbsValue", 40000);

    UIDEn = r.Int("UID", "UIDEn", 0);
    UIDMODE = r.Int("UID", "UIDMODE", 1);
    EndType = r.Int("UID", "EndType", 0);
    SwapUnit = r.Int("UID", "SwapUnit", 0);

    MatchDevTypeEn = r.Int("Project", "MatchDevTypeEn", 1);

    // Unlike SProtocal.IPAddr, an address stored empty stays empty; the default serves only a
    // missing key.
    SNNetIP = r.Text("SNNET", "SNNetIP", "127.0.0.1");
    SNNetPort = r.Int("SNNET", "SNNetPort", 1008);
    SNEnableUid = r.Int("SNNET", "SNEnableUid", 0);

    SNMode = r.Int("SNCfg", "SNMode", 0);
    SysLogEnable = r.Int("SysLog", "SysLogEnable", 0);
    SiteLogEnable = r.Int("Log", "SiteLogEnable", 0);
    DumpaSNLogEn = r.Int("Log", "DumpaSNLogEn", 1);
    CntInfoEn = r.Int("SysLog", "CntInfoEn", 1);

    // Reached only when no required text has ended the load, so after a stopped load the Excel MES
    // fields are still the old ones.
    if (!path.IsEmpty()) LoadExcelMes(ExcelMesPathFor(path));

    // A missing or empty language keeps the one the record already holds.
    CString lang = r.Text("Language", "CurLang", "");
    if (!lang.IsEmpty()) CurLang = lang;
    // anyEmpty can be true here only in a whole read; otherwise the first empty required text has
    // already returned.
    return anyEmpty ? ERR_REQUIRED_EMPTY : rcode::kOk;
}

int CMultiCfg::Save()
{
    return Save(DefaultPath());
}

// Writes the main file first and the Excel MES file after it. Returns ERR_REQUIRED_EMPTY when the
// last load was stopped, ERR_WRITE when either file could not be read or written, and rcode::kOk
// otherwise.
int CMultiCfg::Save(const CString& path)
{
    if (m_loadStop.IsSet()) {
        PrintLog(LOG_ERROR,
                 "Settings not saved to %s: their read stopped at the empty [%s] %s, and the settings after it hold "
                 "defaults that would replace the file's; set it under Settings first",
                 path.GetString(), m_loadStop.section.GetString(), m_loadStop.key.GetString());
        return ERR_REQUIRED_EMPTY;
    }
    // One read, one atomic replace: a crash mid-save leaves the old file,
    // and the keys this record does not own stay as they are.
    CIniFile ini;
    // The result matters here, unlike in Load: going on after a failed read would replace the file
    // with one that has lost the keys not written below.
    if (!ini.LoadForRewrite(path.str())) {
        PrintLog(LOG_ERROR, "Read %s Failed, settings not saved", path.GetString());
        return ERR_WRITE;
    }
    Writer w(ini);

    w.Text("Log", "LogPath", LogPath);
    w.Int("Log", "LogSize", LogSize);
    w.Int("Log", "LogDay", LogDay);
    w.Int("Log", "ReportAutoSave", ReportAutoSave);
    w.Int("Log", "CreateNewLogWhenLoadProj", CreateNewLogWhenLoadProj);
    w.Int("Log", "ReportSaveFormat", ReportSaveFormat);
    w.Int("Log", "ReportSaveAlone", ReportSaveAlone);
    w.Int("Log", "SaveAdapterInfo", SaveAdapterInfo);
    w.Text("Buffer", "BuffPath", BuffPath);
    w.Int("DevScan", "ScanUSB", ScanUSB);
    w.Int("DevScan", "ScanNET", ScanNET);
    w.Int("DevScan", "AutoConnect", AutoConnect);
    w.Text("DevScan", "NetBroadcastAddr", NetBroadcastAddr);
    w.Int("SNCfg", "BreakPoint", BreakPoint);
    w.Int("SNCfg", "SNCfgInProjectHandle", SNCfgInProjectHandle);
    w.Text("SNCfg", "SaveSNCfg", SaveSNCfg);
    w.Int("Sound", "SoundEn", SoundEn);
    w.Int("Sound", "LoopUntilClear", LoopUntilClear);
    w.Text("Sound", "SoundErr", SoundErr);
    w.Text("Sound", "SoundPass", SoundPass);

    w.Int("Automatic", "AutoEn", AutoEn);
    w.Int("Automatic", "AutoScanAndConnect", AutoScanAndConnect);
    w.Text("Automatic", "AutoProtocal", AutoProtocal);
    w.Int("Automatic", "StopWhenErrorSequence", StopWhenErrorSequence);
    w.Int("Automatic", "OverlapCheckEn", OverlapCheckEn);
    // An empty map leaves the stored one as it is. The map is written whole
    // (see Load).
    if (!SiteMap.empty()) ini.Set("AutoSiteMap", "SiteMap", FormatSiteMap(SiteMap).str());
    w.Text("KProtocal", "Comm", KProtocal.Comm);
    w.Int("KProtocal", "CommUartPort", KProtocal.CommUartPort);
    w.Int("KProtocal", "DumpPackEn", KProtocal.DumpPackEn);
    w.Int("KProtocal", "SendTryCnt", KProtocal.SendTryCnt);
    w.Int("KProtocal", "DelayModule", KProtocal.DelayModule);
    w.Text("HandlerLink", "Comm", HandlerLink.Comm);
    w.Int("HandlerLink", "CommUartPort", HandlerLink.CommUartPort);
    w.Int("HandlerLink", "CommTimeout", HandlerLink.CommTimeout);
    w.Int("HandlerLink", "CommRetryCnt", HandlerLink.CommRetryCnt);
    w.Int("HandlerLink", "CommRetryTimeWait", HandlerLink.CommRetryTimeWait);
    w.Int("HandlerLink", "DumpPackEn", HandlerLink.DumpPackEn);
    w.Int("HandlerLink", "ProtocalNegotiationEn", HandlerLink.ProtocalNegotiationEn);
    w.Int("EProtocal", "ComPort", EProtocal.ComPort);
    w.Int("EProtocal", "ActControl", EProtocal.ActControl);
    w.Int("EProtocal", "BaudRate", EProtocal.BaudRate);
    w.Int("EProtocal", "DumpPackEn", EProtocal.DumpPackEn);
    w.Int("EProtocal", "Timeout", EProtocal.Timeout);
    w.Text("SProtocal", "IPAddr", SProtocal.IPAddr);
    w.Int("SProtocal", "DumpPackEn", SProtocal.DumpPackEn);
    w.Int("SProtocal", "Port", SProtocal.Port);
    w.Text("SProtocal", "MachType", SProtocal.MachType);
    w.Int("MES", "MESEn", MES.MESEn);
    w.Text("MES", "MESManu", MES.MESManu);
    w.Text("MES", "MESFirstBoot", MES.MESFirstBoot);
    w.Int("MES", "MESBkEn", MES.MESBkEn);
    w.Text("Dravo", "DravoSoftCode", MES.DravoSoftCode);
    w.Text("Dravo", "DravoBarCode", MES.DravoBarCode);
    w.Text("Dravo", "DravoProjPath", MES.DravoProjPath);
    w.Int("Dravo", "DravoTryWhenFailed", MES.DravoTryWhenFailed);
    w.Int("Dravo", "DravoDelay", MES.DravoDelay);

    w.Int("Timer", "SensorInterval", SensorInterval);
    w.Int("Timer", "SecondMinus", SecondMinus);
    w.Int("OCX", "WindowEn", WindowEn);
    w.Int("UID", "UIDEn", UIDEn);
    w.Int("UID", "UIDMODE", UIDMODE);
    w.Int("UID", "ENDTYPE", EndType);
    w.UInt("UID", "SwapUnit", SwapUnit);
    w.Int("SNCfg", "SNMode", SNMode);
    w.Int("SNNet", "SNEnableUid", SNEnableUid);
    w.UInt("SNNet", "SNNetPort", SNNetPort);
    w.Text("SNNet", "SNNetIP", SNNetIP);
    w.Int("ADPNOTIFY", "NotifyEn", NotifyEn);
    w.Int("ADPNOTIFY", "AbsEn", AbsEn);
    w.Int("ADPNOTIFY", "AbsValue", AbsValue);
    w.Int("ADPNOTIFY", "PercentValue", PercentValue);
    // An empty language is written as it is; GetCurLanguage answers "English" for it.
    w.Text("Language", "CurLang", CurLang);

    if (!ini.Save(path.str())) {
        PrintLog(LOG_ERROR, "Write %s Failed, settings not saved", path.GetString());
        return ERR_WRITE;
    }
    // SaveExcelMes returns 0 for failure, not an error code. The main file has already been
    // replaced by now, so ERR_WRITE from here means that only the Excel MES settings are missing
    // on disk.
    if (SaveExcelMes(ExcelMesPathFor(path)) == 0) return ERR_WRITE;
    return rcode::kOk;
}

// Logs the failure and shows it in a message box. The log line names DefaultPath, so this fits a
// failed Save() without a path.
void CMultiCfg::ReportSaveFailed(const char* caption)
{
    PrintLog(LOG_ERROR, "%s: %s does not hold them", kSaveFailed, DefaultPath().GetString());
    ShowMessageBox(kSaveFailed, caption, MB_OK | MB_ICONWARNING);
}

int CMultiCfg::LoadExcelMes()
{
    return LoadExcelMes(ExcelMesPathFor(DefaultPath()));
}

// Each field is overwritten: a missing file or key leaves empty texts and zeros, not the former
// values. The result is 0 in every case and tells nothing about whether the file was there.
int CMultiCfg::LoadExcelMes(const CString& path)
{
    CIniFile ini;
    ini.Load(path.str());
    Reader r(ini);
    MES.SoftCodeTable = r.Text("Config", "SoftCodeTable", "");
    MES.BarCodeTable = r.Text("Config", "BarCodeTable", "");
    MES.ProjRootPath = r.Text("Config", "ProjRootPath", "");
    MES.TryWhenFailed = r.Int("Config", "TryWhenFailed", 0);
    MES.Delay = r.Int("Config", "Delay", 0);
    return 0;
}

int CMultiCfg::SaveExcelMes()
{
    return SaveExcelMes(ExcelMesPathFor(DefaultPath()));
}

// Returns 1 when the file was written and 0 when it was not, the reverse of the usual zero for
// success. Keys other than the five set here are kept, because the file is read before it is
// rewritten.
int CMultiCfg::SaveExcelMes(const CString& path)
{
    CIniFile ini;
    if (!ini.LoadForRewrite(path.str())) {
        PrintLog(LOG_ERROR, "Read %s Failed, Excel MES settings not saved", path.GetString());
        return 0;
    }
    Writer w(ini);
    w.Text("Config", "SoftCodeTable", MES.SoftCodeTable);
    w.Text("Config", "BarCodeTable", MES.BarCodeTable);
    w.Text("Config", "ProjRootPath", MES.ProjRootPath);
    w.Int("Config", "TryWhenFailed", MES.TryWhenFailed);
    w.Int("Config", "Delay", MES.Delay);
    // A fresh installation may lack the mes folder; the settings still belong there.
    std::error_code ec;
    // A bare file name has an empty parent, and there is no folder to create. The error_code
    // overload keeps a failure from throwing; a folder that could not be made shows up as a failed
    // Save just below.
    fs::path dir = fs::path(path.str()).parent_path();
    if (!dir.empty()) fs::create_directories(dir, ec);
    if (!ini.Save(path.str())) {
        PrintLog(LOG_ERROR, "Write %s Failed, Excel MES settings not saved", path.GetString());
        return 0;
    }
    return 1;
}

// Only the value 1 counts as enabled. For any other MESEn the answer is an empty text, although
// the stored name stays in the record and is still saved.
CString CMultiCfg::GetMESManu() const
{
    return MES.MESEn == 1 ? MES.MESManu : CString();
}

CString CMultiCfg::GetMESFirstBoot() const
{
    return MES.MESEn == 1 ? MES.MESFirstBoot : CString();
}

static CString SoundPath(const CString& text)
{
    // A text that begins with a dot is taken relative to the program's folder: with AppDir
    // "/opt/app", "./sound/error.wav" becomes "/opt/app//./sound/error.wav", which names the same
    // file as the shorter form. Other texts are returned unchanged, so "sound/error.wav" depends
    // on the working directory.
    if (!text.IsEmpty() && text[0] == '.') return CString(AppDir()) + "//" + text;
    return text;
}

CString CMultiCfg::GetSoundErrPath() const
{
    return SoundPath(SoundErr);
}

CString CMultiCfg::GetSoundPassPath() const
{
    return SoundPath(SoundPass);
}

int GetCurLanguage(CString& out)
{
    return GetCurLanguage(out, CMultiCfg::DefaultPath());
}

// Reads the single key from the file, so it works before any settings have been loaded. The result
// is 0 in every case.
int GetCurLanguage(CString& out, const CString& path)
{
    out = Cut(IniGetString(path, "Language", "CurLang", "English").str());
    // The default passed above covers a missing key; this covers one stored empty.
    if (out.IsEmpty()) out = "English";
    return 0;
}

int SetCurLanguage(const CString& lang)
{
    return SetCurLanguage(lang, CMultiCfg::DefaultPath());
}

// Changes the key in the file only. A record loaded earlier keeps its own CurLang, and its next
// Save to the same path writes that one back, so such a record needs the new language as well.
int SetCurLanguage(const CString& lang, const CString& path)
{
    IniWriteString(path, "Language", "CurLang", lang);
    return 0;
}
