/*
 * Checks the settings record that is loaded from MultiCfg.ini in the program folder and from
 * mes/ExcelMes.ini below it, and is saved back to both. ProgramDir makes a fresh temporary folder
 * the program folder, which has to happen before a record is loaded or saved without a path. The
 * tests cover what a missing, empty or malformed entry gives, which fields are not written back,
 * and how a load that ends at an empty required text blocks a later save. The parsers for the site
 * map and the machine-type lists are also tested directly on strings.
 */
#include "common/platform/AppDir.h"
#include "common/CBaseView.h"
#include "common/CMultiCfg.h"
#include "common/platform/IniFile.h"
#include "support/TempDir.h"
#include "common/ReturnCodes.h"

#include <gtest/gtest.h>

#include <cstdarg>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// The program folder in a temporary folder of the test's own.
struct ProgramDir : support::TempDir {
    // The base class has made the folder by the time str() is called. SetAppDir replaces the
    // earlier program folder, so the ProgramDir created last is in effect;
    // FailedSaveReportsAndLeavesFiles relies on this when it creates a second one.
    ProgramDir() : support::TempDir("mp_cfg") { SetAppDir(str()); }
    CString file(const std::string& n) const { return CString(*this / n); }
};



// Converts to std::string so that the lists can be compared with plain literals.
std::vector<std::string> Strings(const std::vector<CString>& v)
{
    std::vector<std::string> out;
    for (const auto& s : v) out.push_back(s.str());
    return out;
}

} // namespace

TEST(MultiCfg, ConstructorValues)
{
    CMultiCfg c;
    EXPECT_EQ(c.UIDMODE, 1);
    // EndType is 1 in a new record but 0 after a load without a file.
    // RequiredTextStoredEmptyStopsTheLoad uses this difference to see that the field was not
    // reached.
    EXPECT_EQ(c.EndType, 1);
    EXPECT_EQ(c.LogSize, 0);
    EXPECT_TRUE(c.OEMName.IsEmpty());
    EXPECT_TRUE(c.SiteMap.empty());
}

TEST(MultiCfg, EveryDefaultWithoutFile)
{
    ProgramDir d;
    CMultiCfg c;
    // Set to something other than the default, so the 0 expected below shows that Load assigns the
    // field even when there is no file.
    c.ServerWindowShown = 1;
    ASSERT_EQ(c.Load(), 0);
    std::string app = d.path.string();

    // The log and buffer folders default to full paths inside the program folder, while the sound
    // files stay relative and are completed later by GetSoundErrPath and GetSoundPassPath.
    const std::vector<std::pair<std::string, std::string>> texts = {
        {"LogPath", app + "/log"}, {"BuffPath", app + "/buffer"}, {"NetBroadcastAddr", "255.255.255.255"},
        {"SaveSNCfg", "Project"}, {"SoundErr", "./sound/error.wav"}, {"SoundPass", "./sound/pass.wav"},
        {"AutoProtocal", "HandlerLink"}, {"KProtocal.Comm", "UART"}, {"HandlerLink.Comm", "UART"},
        {"SProtocal.IPAddr", "127.0.0.1"}, {"SProtocal.MachType", CMultiCfg::DEFAULT_MACH_TYPE},
        {"MESManu", "Dravo"}, {"MESFirstBoot", "Program"}, {"DravoSoftCode", ""}, {"DravoBarCode", ""},
        {"DravoProjPath", ""}, {"OEMName", "Belmoric"}, {"BuildVersion", ""}, {"SNNetIP", "127.0.0.1"},
        {"SoftCodeTable", ""}, {"BarCodeTable", ""}, {"ProjRootPath", ""}, {"CurLang", ""},
    };
    const std::map<std::string, CString> gotText = {
        {"LogPath", c.LogPath}, {"BuffPath", c.BuffPath}, {"NetBroadcastAddr", c.NetBroadcastAddr},
        {"SaveSNCfg", c.SaveSNCfg}, {"SoundErr", c.SoundErr}, {"SoundPass", c.SoundPass},
        {"AutoProtocal", c.AutoProtocal}, {"KProtocal.Comm", c.KProtocal.Comm},
        {"HandlerLink.Comm", c.HandlerLink.Comm}, {"SProtocal.IPAddr", c.SProtocal.IPAddr},
        {"SProtocal.MachType", c.SProtocal.MachType}, {"MESManu", c.MES.MESManu},
        {"MESFirstBoot", c.MES.MESFirstBoot}, {"DravoSoftCode", c.MES.DravoSoftCode},
        {"DravoBarCode", c.MES.DravoBarCode}, {"DravoProjPath", c.MES.DravoProjPath}, {"OEMName", c.OEMName},
        {"BuildVersion", c.BuildVersion}, {"SNNetIP", c.SNNetIP}, {"SoftCodeTable", c.MES.SoftCodeTable},
        {"BarCodeTable", c.MES.BarCodeTable}, {"ProjRootPath", c.MES.ProjRootPath}, {"CurLang", c.CurLang},
    };
    // at() throws for a name that gotText does not have, so a label misspelt in one of the two
    // tables cannot pass unnoticed.
    for (const auto& [k, v] : texts) EXPECT_EQ(gotText.at(k).str(), v) << k;

    // Each entry holds a label, the loaded value and the expected value. The prefixes E, K, H and
    // S keep apart fields of the same name in EProtocal, KProtocal, HandlerLink and SProtocal.
    const std::vector<std::pair<const char*, std::pair<int, int>>> ints = {
        {"LogSize", {c.LogSize, 1024}}, {"LogDay", {c.LogDay, 100}}, {"ReportAutoSave", {c.ReportAutoSave, 1}},
        {"ReportSaveAlone", {c.ReportSaveAlone, 1}}, {"CreateNewLogWhenLoadProj", {c.CreateNewLogWhenLoadProj, 0}},
        {"SaveAdapterInfo", {c.SaveAdapterInfo, 0}}, {"ReportSaveFormat", {c.ReportSaveFormat, 0}},
        {"ScanUSB", {c.ScanUSB, 1}}, {"ScanNET", {c.ScanNET, 0}}, {"AutoConnect", {c.AutoConnect, 0}},
        {"BreakPoint", {c.BreakPoint, 1}}, {"SNCfgInProjectHandle", {c.SNCfgInProjectHandle, 2}},
        {"SoundEn", {c.SoundEn, 1}}, {"LoopUntilClear", {c.LoopUntilClear, 0}}, {"AutoEn", {c.AutoEn, 1}},
        {"AutoScanAndConnect", {c.AutoScanAndConnect, 1}}, {"StopWhenErrorSequence", {c.StopWhenErrorSequence, 0}},
        {"OverlapCheckEn", {c.OverlapCheckEn, 0}}, {"E.BaudRate", {c.EProtocal.BaudRate, 9600}},
        {"E.ComPort", {c.EProtocal.ComPort, 4}}, {"E.ActControl", {c.EProtocal.ActControl, 8}},
        {"E.DumpPackEn", {c.EProtocal.DumpPackEn, 0}}, {"E.Timeout", {c.EProtocal.Timeout, 1000}},
        {"K.CommUartPort", {c.KProtocal.CommUartPort, 1}}, {"K.DumpPackEn", {c.KProtocal.DumpPackEn, 1}},
        {"K.SendTryCnt", {c.KProtocal.SendTryCnt, 4}}, {"K.DelayModule", {c.KProtocal.DelayModule, 500}},
        {"H.CommUartPort", {c.HandlerLink.CommUartPort, 1}}, {"H.CommTimeout", {c.HandlerLink.CommTimeout, 1}},
        {"H.CommRetryCnt", {c.HandlerLink.CommRetryCnt, 1}},
        {"H.CommRetryTimeWait", {c.HandlerLink.CommRetryTimeWait, 1}},
        {"H.DumpPackEn", {c.HandlerLink.DumpPackEn, 1}}, {"H.Baudrate", {c.HandlerLink.Baudrate, 115200}},
        {"H.ProtocalNegotiationEn", {c.HandlerLink.ProtocalNegotiationEn, 1}},
        {"S.Port", {c.SProtocal.Port, 1000}}, {"S.DumpPackEn", {c.SProtocal.DumpPackEn, 1}},
        {"MESEn", {c.MES.MESEn, 0}}, {"MESBkEn", {c.MES.MESBkEn, 1}},
        {"DravoTryWhenFailed", {c.MES.DravoTryWhenFailed, 0}}, {"DravoDelay", {c.MES.DravoDelay, 0}},
        {"TryWhenFailed", {c.MES.TryWhenFailed, 0}}, {"Delay", {c.MES.Delay, 0}},
        {"SensorInterval", {c.SensorInterval, 200}}, {"SecondMinus", {c.SecondMinus, 0}},
        {"OEMCompatible", {c.OEMCompatible, 0}}, {"WindowEn", {c.WindowEn, 0}},
        {"InsertionCheckShowPassWhenICOut", {c.InsertionCheckShowPassWhenICOut, 0}},
        {"NotifyEn", {c.NotifyEn, 1}}, {"AbsEn", {c.AbsEn, 0}}, {"PercentValue", {c.PercentValue, 70}},
        {"AbsValue", {c.AbsValue, 40000}}, {"UIDEn", {c.UIDEn, 0}}, {"UIDMODE", {c.UIDMODE, 1}},
        {"EndType", {c.EndType, 0}}, {"SwapUnit", {c.SwapUnit, 0}}, {"MatchDevTypeEn", {c.MatchDevTypeEn, 1}},
        {"SNNetPort", {c.SNNetPort, 1008}}, {"SNEnableUid", {c.SNEnableUid, 0}}, {"SNMode", {c.SNMode, 0}},
        {"SysLogEnable", {c.SysLogEnable, 0}}, {"SiteLogEnable", {c.SiteLogEnable, 0}},
        {"DumpaSNLogEn", {c.DumpaSNLogEn, 1}}, {"CntInfoEn", {c.CntInfoEn, 1}},
        {"ServerWindowShown", {c.ServerWindowShown, 0}},
    };
    for (const auto& [k, v] : ints) EXPECT_EQ(v.first, v.second) << k;

    const std::vector<std::string> builtin = {"PA-200", "PA-500", "PA-800"};
    // Both lists fall back to the same three types when the file has no entry for them. An entry
    // that is present but empty gives an empty list instead, as EmptyTextsTakeDefaultOrStayEmpty
    // shows.
    EXPECT_EQ(Strings(c.SProtocal.AllMachType), builtin);
    EXPECT_EQ(Strings(c.SProtocal.NeedTransTaskDataMachType), builtin);
    EXPECT_TRUE(c.SiteMap.empty());
    EXPECT_FALSE(fs::exists(d.path / "MultiCfg.ini"));   // loading writes nothing
}

TEST(MultiCfg, SaveAndLoadRoundTripOfEveryKey)
{
    ProgramDir d;
    // Keys the record does not own must survive a save.
    support::WriteFile(d / "MultiCfg.ini", "[OEM]\nOEMName=Keep\n[SysLog]\nPushMothod=1\n[HandlerLink]\nBaudrate=57600\n");
    CMultiCfg a;
    ASSERT_EQ(a.Load(), 0);
    EXPECT_EQ(a.OEMName, "Keep");
    EXPECT_EQ(a.HandlerLink.Baudrate, 57600);

    // The counter hands out distinct values from 11 upwards, so two keys mixed up in Save or Load
    // show as a mismatch. With equal values the mix-up would stay hidden.
    int n = 11;
    auto next = [&] { return n++; };
    a.LogPath = "/data/logs"; a.LogSize = next(); a.LogDay = next(); a.ReportAutoSave = next();
    a.ReportSaveAlone = next(); a.CreateNewLogWhenLoadProj = next(); a.SaveAdapterInfo = next();
    a.ReportSaveFormat = next(); a.BuffPath = "/data/buf"; a.ScanUSB = next(); a.ScanNET = next();
    a.AutoConnect = next(); a.NetBroadcastAddr = "10.0.0.255"; a.BreakPoint = next(); a.SaveSNCfg = "Global";
    a.SNCfgInProjectHandle = next(); a.SNMode = next(); a.SoundEn = next(); a.LoopUntilClear = next();
    a.SoundErr = "/s/e.wav"; a.SoundPass = "/s/p.wav"; a.AutoEn = next(); a.AutoScanAndConnect = next();
    a.AutoProtocal = "SProtocal"; a.StopWhenErrorSequence = next(); a.OverlapCheckEn = next();
    // Values in a braced list are evaluated from left to right, so the counter is used in a
    // defined order here.
    a.EProtocal = {next(), next(), next(), next(), next()};
    a.KProtocal.Comm = "TCP"; a.KProtocal.CommUartPort = next(); a.KProtocal.DumpPackEn = next();
    a.KProtocal.SendTryCnt = next(); a.KProtocal.DelayModule = next();
    a.HandlerLink.Comm = "USB"; a.HandlerLink.CommUartPort = next(); a.HandlerLink.DumpPackEn = next();
    a.HandlerLink.CommRetryCnt = next(); a.HandlerLink.CommTimeout = next();
    a.HandlerLink.CommRetryTimeWait = next(); a.HandlerLink.ProtocalNegotiationEn = next();
    a.HandlerLink.Baudrate = 9600;   // never written back
    a.SProtocal.IPAddr = "127.0.0.9"; a.SProtocal.Port = next(); a.SProtocal.DumpPackEn = next();
    a.SProtocal.MachType = "PA-800";
    a.SiteMap = {{"S1", "A"}, {"S2", "B"}};
    a.MES.MESEn = next(); a.MES.MESBkEn = next(); a.MES.MESManu = "Excel MES"; a.MES.MESFirstBoot = "Verify";
    a.MES.DravoBarCode = "bc"; a.MES.DravoSoftCode = "sc"; a.MES.DravoProjPath = "/p";
    a.MES.DravoTryWhenFailed = next(); a.MES.DravoDelay = next(); a.MES.BarCodeTable = "B1";
    a.MES.SoftCodeTable = "S1"; a.MES.ProjRootPath = "/root"; a.MES.TryWhenFailed = next(); a.MES.Delay = next();
    a.SensorInterval = next(); a.SecondMinus = next(); a.WindowEn = next(); a.NotifyEn = next();
    a.AbsEn = next(); a.PercentValue = next(); a.AbsValue = next(); a.UIDEn = next(); a.UIDMODE = next();
    a.EndType = next(); a.SwapUnit = next(); a.SNNetIP = "127.0.0.5"; a.SNNetPort = 65000; a.SNEnableUid = next();
    a.CurLang = "Chinese";
    // Not written back: the file keeps its own.
    a.OEMName = "Other"; a.SysLogEnable = 7;

    ASSERT_EQ(a.Save(), 0);
    std::string text = support::ReadFile(d / "MultiCfg.ini");
    EXPECT_NE(text.find("ENDTYPE="), std::string::npos);
    // The section is written as SNNet, while EmptyTextsTakeDefaultOrStayEmpty stores it as SNNET;
    // both spellings are read.
    EXPECT_NE(text.find("[SNNet]"), std::string::npos);
    EXPECT_NE(text.find("SiteMap=<S1,A><S2,B>"), std::string::npos);
    // The list is read from a file but not written, so the built-in one still applies after a
    // save.
    EXPECT_EQ(text.find("AllMachType"), std::string::npos);
    // Save writes the second file too, and makes the mes folder when it is not there yet.
    EXPECT_TRUE(fs::exists(d.path / "mes" / "ExcelMes.ini"));

    CMultiCfg b;
    ASSERT_EQ(b.Load(), 0);
    // The saved record held Other and 7. The file still has Keep, and it has no entry for
    // SysLogEnable, so that field loads as its default 0.
    EXPECT_EQ(b.OEMName, "Keep");
    EXPECT_EQ(b.SysLogEnable, 0);
    EXPECT_EQ(b.HandlerLink.Baudrate, 57600);
    EXPECT_EQ(IniGetInt(d.file("MultiCfg.ini"), "SysLog", "PushMothod", 0), 1);

    EXPECT_EQ(b.LogPath, a.LogPath); EXPECT_EQ(b.BuffPath, a.BuffPath);
    EXPECT_EQ(b.NetBroadcastAddr, a.NetBroadcastAddr); EXPECT_EQ(b.SaveSNCfg, a.SaveSNCfg);
    EXPECT_EQ(b.SoundErr, a.SoundErr); EXPECT_EQ(b.SoundPass, a.SoundPass);
    EXPECT_EQ(b.AutoProtocal, a.AutoProtocal); EXPECT_EQ(b.KProtocal.Comm, a.KProtocal.Comm);
    EXPECT_EQ(b.HandlerLink.Comm, a.HandlerLink.Comm); EXPECT_EQ(b.SProtocal.IPAddr, a.SProtocal.IPAddr);
    EXPECT_EQ(b.SProtocal.MachType, a.SProtocal.MachType); EXPECT_EQ(b.SiteMap, a.SiteMap);
    EXPECT_EQ(b.MES.MESManu, a.MES.MESManu); EXPECT_EQ(b.MES.MESFirstBoot, a.MES.MESFirstBoot);
    EXPECT_EQ(b.MES.DravoBarCode, a.MES.DravoBarCode); EXPECT_EQ(b.MES.DravoSoftCode, a.MES.DravoSoftCode);
    EXPECT_EQ(b.MES.DravoProjPath, a.MES.DravoProjPath); EXPECT_EQ(b.MES.BarCodeTable, a.MES.BarCodeTable);
    EXPECT_EQ(b.MES.SoftCodeTable, a.MES.SoftCodeTable); EXPECT_EQ(b.MES.ProjRootPath, a.MES.ProjRootPath);
    EXPECT_EQ(b.SNNetIP, a.SNNetIP); EXPECT_EQ(b.CurLang, a.CurLang);

    // This array and the next must list the same fields in the same order, because the loop
    // compares them by position. The static_assert notices a field added to one of them alone, but
    // not a different order. The index in a failure message counts from 0 in this list.
    const int* ia[] = {&a.LogSize, &a.LogDay, &a.ReportAutoSave, &a.ReportSaveAlone, &a.CreateNewLogWhenLoadProj,
        &a.SaveAdapterInfo, &a.ReportSaveFormat, &a.ScanUSB, &a.ScanNET, &a.AutoConnect, &a.BreakPoint,
        &a.SNCfgInProjectHandle, &a.SNMode, &a.SoundEn, &a.LoopUntilClear, &a.AutoEn, &a.AutoScanAndConnect,
        &a.StopWhenErrorSequence, &a.OverlapCheckEn, &a.EProtocal.BaudRate, &a.EProtocal.ComPort,
        &a.EProtocal.ActControl, &a.EProtocal.DumpPackEn, &a.EProtocal.Timeout, &a.KProtocal.CommUartPort,
        &a.KProtocal.DumpPackEn, &a.KProtocal.SendTryCnt, &a.KProtocal.DelayModule, &a.HandlerLink.CommUartPort,
        &a.HandlerLink.DumpPackEn, &a.HandlerLink.CommRetryCnt, &a.HandlerLink.CommTimeout,
        &a.HandlerLink.CommRetryTimeWait, &a.HandlerLink.ProtocalNegotiationEn, &a.SProtocal.Port,
        &a.SProtocal.DumpPackEn, &a.MES.MESEn, &a.MES.MESBkEn, &a.MES.DravoTryWhenFailed, &a.MES.DravoDelay,
        &a.MES.TryWhenFailed, &a.MES.Delay, &a.SensorInterval, &a.SecondMinus, &a.WindowEn, &a.NotifyEn,
        &a.AbsEn, &a.PercentValue, &a.AbsValue, &a.UIDEn, &a.UIDMODE, &a.EndType, &a.SwapUnit, &a.SNNetPort,
        &a.SNEnableUid};
    const int* ib[] = {&b.LogSize, &b.LogDay, &b.ReportAutoSave, &b.ReportSaveAlone, &b.CreateNewLogWhenLoadProj,
        &b.SaveAdapterInfo, &b.ReportSaveFormat, &b.ScanUSB, &b.ScanNET, &b.AutoConnect, &b.BreakPoint,
        &b.SNCfgInProjectHandle, &b.SNMode, &b.SoundEn, &b.LoopUntilClear, &b.AutoEn, &b.AutoScanAndConnect,
        &b.StopWhenErrorSequence, &b.OverlapCheckEn, &b.EProtocal.BaudRate, &b.EProtocal.ComPort,
        &b.EProtocal.ActControl, &b.EProtocal.DumpPackEn, &b.EProtocal.Timeout, &b.KProtocal.CommUartPort,
        &b.KProtocal.DumpPackEn, &b.KProtocal.SendTryCnt, &b.KProtocal.DelayModule, &b.HandlerLink.CommUartPort,
        &b.HandlerLink.DumpPackEn, &b.HandlerLink.CommRetryCnt, &b.HandlerLink.CommTimeout,
        &b.HandlerLink.CommRetryTimeWait, &b.HandlerLink.ProtocalNegotiationEn, &b.SProtocal.Port,
        &b.SProtocal.DumpPackEn, &b.MES.MESEn, &b.MES.MESBkEn, &b.MES.DravoTryWhenFailed, &b.MES.DravoDelay,
        &b.MES.TryWhenFailed, &b.MES.Delay, &b.SensorInterval, &b.SecondMinus, &b.WindowEn, &b.NotifyEn,
        &b.AbsEn, &b.PercentValue, &b.AbsValue, &b.UIDEn, &b.UIDMODE, &b.EndType, &b.SwapUnit, &b.SNNetPort,
        &b.SNEnableUid};
    static_assert(std::size(ia) == std::size(ib));
    for (size_t i = 0; i < std::size(ia); ++i) EXPECT_EQ(*ib[i], *ia[i]) << "integer #" << i;

    // Saving an empty map leaves the stored one; a second load does not
    // repeat the machine-type lists.
    b.SiteMap.clear();
    ASSERT_EQ(b.Save(), 0);
    CMultiCfg c;
    ASSERT_EQ(c.Load(), 0);
    ASSERT_EQ(c.Load(), 0);
    EXPECT_EQ(c.SiteMap, a.SiteMap);
    // Three and not six: a second load into the same record replaces the list, although
    // SplitMachTypes by itself appends.
    EXPECT_EQ(c.SProtocal.AllMachType.size(), 3u);
}

TEST(MultiCfg, RequiredTextStoredEmptyStopsTheLoad)
{
    struct Case { const char* sec; const char* key; };
    // When one of these keys is missing it takes its default, but when it is present with an empty
    // value the load ends there. The two cases must therefore be kept apart when reading.
    const Case cases[] = {{"Log", "LogPath"}, {"Buffer", "BuffPath"}, {"SNCfg", "SaveSNCfg"},
                          {"Automatic", "AutoProtocal"}, {"KProtocal", "Comm"}, {"HandlerLink", "Comm"},
                          {"MES", "MESManu"}, {"MES", "MESFirstBoot"}};
    for (const Case& cs : cases) {
        SCOPED_TRACE(std::string(cs.sec) + "/" + cs.key);
        ProgramDir d;
        CString f = d.file("MultiCfg.ini");
        // These four values lie at different points of the load order, so which of them reach the
        // record shows how far a load got.
        support::WriteFile(f.str(), "[Log]\nLogSize=5\n[EProtocal]\nBaudRate=1200\n[OEM]\nOEMName=X\n[UID]\nEndType=0\n");
        ASSERT_TRUE(IniWriteString(f, cs.sec, cs.key, ""));
        CMultiCfg c;
        CfgLoadStop stop;
        EXPECT_EQ(c.Load(&stop), rcode::settings::kRequiredEmpty);
        // The caller learns which key ended the load.
        EXPECT_EQ(stop.section, CString(cs.sec));
        EXPECT_EQ(stop.key, CString(cs.key));
        // Later fields keep their constructor values.
        EXPECT_EQ(c.EndType, 1);
        EXPECT_TRUE(c.OEMName.IsEmpty());
        // LogPath is read ahead of LogSize. With LogPath empty the load ends first and the 5 does
        // not arrive, so the check is left out for that case.
        if (std::string(cs.key) != "LogPath") {
            EXPECT_EQ(c.LogSize, 5);
        }
        // Log, Buffer, SNCfg and Automatic are read before EProtocal, and KProtocal, HandlerLink
        // and MES after it. A stop at BuffPath thus leaves BaudRate at the constructor's 0, while
        // a stop at MESManu comes after the 1200 has been read.
        bool beforeEProtocal = std::string(cs.sec) == "Log" || std::string(cs.sec) == "Buffer" ||
                               std::string(cs.sec) == "SNCfg" || std::string(cs.sec) == "Automatic";
        EXPECT_EQ(c.EProtocal.BaudRate, beforeEProtocal ? 0 : 1200);

        // Defaults set before the load are what the fields after the key keep.
        CMultiCfg preset;
        // Load does not reset the fields it fails to reach, so they hold whatever was there
        // before. After SetDefaults, a stop at BuffPath leaves BaudRate at 9600 instead of 0.
        preset.SetDefaults();
        EXPECT_EQ(preset.Load(), rcode::settings::kRequiredEmpty);
        EXPECT_EQ(preset.OEMName, CString("Belmoric"));
        EXPECT_EQ(preset.EProtocal.BaudRate, beforeEProtocal ? 9600 : 1200);
        EXPECT_EQ(preset.MES.MESFirstBoot, CString("Program"));

        // Read whole, the file goes on past the key, which stays empty.
        CMultiCfg w;
        CfgLoadStop wholeStop;
        // LoadWhole returns the same code and names the same key as Load, but the fields behind
        // the key are taken from the file as well. The result code alone therefore does not tell
        // how much was read.
        EXPECT_EQ(w.LoadWhole(f, &wholeStop), rcode::settings::kRequiredEmpty);
        EXPECT_EQ(wholeStop.key, CString(cs.key));
        EXPECT_EQ(w.EProtocal.BaudRate, 1200);
        EXPECT_EQ(w.OEMName, CString("X"));
        EXPECT_EQ(w.EndType, 0);
        EXPECT_EQ(w.LogSize, 5);
    }
    // A whole file names no key.
    ProgramDir dir;
    support::WriteFile(dir / "MultiCfg.ini", "[Buffer]\nBuffPath=/b\n");
    CMultiCfg c;
    // Filled beforehand to show that a load without a stop clears the caller's variable instead of
    // leaving old names in it.
    CfgLoadStop stop{"x", "y"};
    EXPECT_EQ(c.Load(&stop), 0);
    EXPECT_FALSE(stop.IsSet());
}


// A record read only up to an empty required text holds defaults after it:
// saving it would write those over the operator's settings, so it is not
// saved until a whole read (the Settings window's) takes its place.
TEST(MultiCfg, RecordWhoseLoadStoppedIsNotSavedOverTheFile)
{
    ProgramDir d;
    CString f = d.file("MultiCfg.ini");
    // BuffPath is present but empty, so the load ends before DevScan. The file then holds
    // settings, ScanNET=1 and the address, that the record in memory does not have.
    support::WriteFile(f.str(), "[Buffer]\nBuffPath=\n[DevScan]\nScanNET=1\nNetBroadcastAddr=127.255.255.255\n");
    const std::string before = support::ReadFile(f.str());

    CMultiCfg stopped;
    stopped.SetDefaults();
    ASSERT_EQ(stopped.Load(), rcode::settings::kRequiredEmpty);
    // The record keeps the stop itself, so Save can refuse without being told by its caller.
    // SNNetPort, changed next, must not reach the file either.
    EXPECT_EQ(stopped.LoadStop().key, CString("BuffPath"));
    stopped.SNNetPort = 9000;   // what another window changes before it saves
    EXPECT_EQ(stopped.Save(), rcode::settings::kRequiredEmpty);
    EXPECT_EQ(support::ReadFile(f.str()), before);

    // Read whole and with the folder filled, the record saves and keeps the
    // keys after it.
    CMultiCfg whole(stopped);
    whole.LoadWhole(f);
    EXPECT_FALSE(whole.LoadStop().IsSet());
    // The folder needs a text before the save, since an empty entry in the file would end the next
    // Load again.
    whole.BuffPath = d.file("buf");
    EXPECT_EQ(whole.Save(), rcode::kOk);
    CMultiCfg again;
    EXPECT_EQ(again.Load(), rcode::kOk);
    // The default is 0, so the 1 can come only from the operator's entry having survived the save.
    EXPECT_EQ(again.ScanNET, 1);
    EXPECT_EQ(again.NetBroadcastAddr, CString("127.255.255.255"));
}
TEST(MultiCfg, EmptyTextsTakeDefaultOrStayEmpty)
{
    ProgramDir d;
    // Empty texts are treated in three ways. The address, the sounds, the OEM name and the machine
    // type take their defaults, SNNetIP stays empty, and CurLang leaves the record's value alone.
    support::WriteFile(d / "MultiCfg.ini",
             "[DevScan]\nNetBroadcastAddr=\n[Sound]\nSoundErr=\nSoundPass=\n[OEM]\nOEMName=\nBuildVersion=\n"
             "[SProtocal]\nIPAddr=\nMachType=\nAllMachType=\nNeedTransTaskDataMachType=,A,,B,\n"
             "[SNNET]\nSNNetIP=\n[Language]\nCurLang=\n[Log]\nLogSize=abc\n");
    CMultiCfg c;
    // Given a value before the load, so that a field left alone can be told from one set to empty.
    c.CurLang = "Keep";
    ASSERT_EQ(c.Load(), 0);
    EXPECT_EQ(c.NetBroadcastAddr, "255.255.255.255");
    EXPECT_EQ(c.SoundErr, "./sound/error.wav");
    EXPECT_EQ(c.SoundPass, "./sound/pass.wav");
    EXPECT_EQ(c.OEMName, "Belmoric");
    EXPECT_EQ(c.SProtocal.IPAddr, "127.0.0.1");
    EXPECT_EQ(c.SProtocal.MachType, CMultiCfg::DEFAULT_MACH_TYPE);
    EXPECT_TRUE(c.SProtocal.AllMachType.empty());
    // Empty items before and between commas count, but nothing is added after the last comma: the
    // entry ,A,,B, gives four items.
    EXPECT_EQ(Strings(c.SProtocal.NeedTransTaskDataMachType), (std::vector<std::string>{"", "A", "", "B"}));
    EXPECT_TRUE(c.SNNetIP.IsEmpty());
    EXPECT_EQ(c.CurLang, "Keep");
    // The default 1024 is for a missing key; text that is not a number gives 0 instead.
    EXPECT_EQ(c.LogSize, 0);   // present but not a number
}

TEST(MultiCfg, TextsAreCutAt259Characters)
{
    ProgramDir d;
    // Both directions cut the text: 300 characters in the file give 259 in the record, and 400 in
    // the record give 259 in the file. Neither call reports an error, so a longer path is
    // shortened without notice.
    std::string longPath(300, 'p');
    support::WriteFile(d / "MultiCfg.ini", "[Buffer]\nBuffPath=" + longPath + "\n");
    CMultiCfg c;
    ASSERT_EQ(c.Load(), 0);
    EXPECT_EQ(c.BuffPath.GetLength(), 259);
    c.LogPath = CString(std::string(400, 'l'));
    ASSERT_EQ(c.Save(), 0);
    EXPECT_EQ(IniGetString(d.file("MultiCfg.ini"), "Log", "LogPath").GetLength(), 259);
}

TEST(MultiCfg, SiteMapParser)
{
    struct Case { const char* text; std::map<std::string, std::string> want; };
    // A pair counts when its key and its value both have text, so <S1,> and <,A> give nothing.
    // Text outside the brackets is skipped, and a missing > at the end is accepted. A second comma
    // or a < inside a pair is left out, which turns A,B into AB. Blanks are kept, and of two pairs
    // with the same key the later one wins.
    const Case cases[] = {
        {"<S1,A><S2,B>", {{"S1", "A"}, {"S2", "B"}}},
        {"<S1,>", {}},
        {"<,A>", {}},
        {"x<S1,A>y", {{"S1", "A"}}},
        {"<S1,A", {{"S1", "A"}}},
        {"<S1,A,B>", {{"S1", "AB"}}},
        {"<S1,A><S1,C>", {{"S1", "C"}}},
        {"< S 1 , A >", {{" S 1 ", " A "}}},
        {"<S1<,A>", {{"S1", "A"}}},
        {">>,<<", {}},
        {"", {}},
        {"<S2,B><S1,A>", {{"S1", "A"}, {"S2", "B"}}},
    };
    for (const Case& cs : cases) {
        std::map<CString, CString> m;
        CMultiCfg::ParseSiteMap(cs.text, m);
        std::map<std::string, std::string> got;
        for (const auto& [k, v] : m) got[k.str()] = v.str();
        EXPECT_EQ(got, cs.want) << cs.text;
    }
    // The map sorts by key, so S1 is written first whatever order the pairs were added in.
    EXPECT_EQ(CMultiCfg::FormatSiteMap({{"S2", "B"}, {"S1", "A"}}), "<S1,A><S2,B>");
}

TEST(MultiCfg, LongSiteMapSurvivesSaveAndLoad)
{
    ProgramDir d;
    CMultiCfg a;
    ASSERT_EQ(a.Load(), 0);
    // A pair such as <Site00,AutoSite00> takes 19 characters, so 40 pairs make 760. That is beyond
    // the 259 at which texts such as LogPath are cut, and a cut here would lose most of the map.
    for (int i = 0; i < 40; ++i) {
        CString k, v;
        k.Format("Site%02d", i);
        v.Format("AutoSite%02d", i);
        a.SiteMap[k] = v;
    }
    ASSERT_GT(CMultiCfg::FormatSiteMap(a.SiteMap).GetLength(), 259);
    ASSERT_EQ(a.Save(), 0);
    CMultiCfg b;
    ASSERT_EQ(b.Load(), 0);
    EXPECT_EQ(b.SiteMap, a.SiteMap);
}

TEST(MultiCfg, MachineTypeSplit)
{
    struct Case { const char* text; std::vector<std::string> want; };
    // A comma ends an item, and an empty rest after the last comma is not an item. So "A,B," gives
    // two items, a single comma gives one empty item, and an empty text gives none.
    const Case cases[] = {{"A,B,C", {"A", "B", "C"}}, {"A,,B", {"A", "", "B"}}, {"A,B,", {"A", "B"}},
                          {",A", {"", "A"}}, {"", {}}, {",", {""}}};
    for (const Case& cs : cases) {
        // The list starts with an entry to show that SplitMachTypes appends. A caller that wants a
        // fresh list has to clear it first.
        std::vector<CString> list{CString("pre")};
        CMultiCfg::SplitMachTypes(cs.text, list);
        std::vector<std::string> want{"pre"};
        want.insert(want.end(), cs.want.begin(), cs.want.end());
        EXPECT_EQ(Strings(list), want) << cs.text;
    }
}

TEST(MultiCfg, ExcelMesFileAndAccessors)
{
    ProgramDir d;
    fs::create_directories(d.path / "mes");
    // These tables, the retry switch and the delay come from the second file, although the record
    // keeps them in the same MES group as the keys from MultiCfg.ini.
    support::WriteFile(d / "mes/ExcelMes.ini",
             "[Config]\nSoftCodeTable=soft\nBarCodeTable=bar\nProjRootPath=\nTryWhenFailed=3\nDelay=9\nOther=x\n");
    support::WriteFile(d / "MultiCfg.ini", "[MES]\nMESManu=Pelkor\nMESFirstBoot=Erase\n[Sound]\nSoundErr=/abs/e.wav\n");
    CMultiCfg c;
    ASSERT_EQ(c.Load(), 0);
    EXPECT_EQ(c.MES.SoftCodeTable, "soft");
    EXPECT_EQ(c.MES.BarCodeTable, "bar");
    EXPECT_EQ(c.MES.TryWhenFailed, 3);
    EXPECT_EQ(c.MES.Delay, 9);

    // MESEn is 0 by default, and both getters then return an empty text although the record holds
    // Pelkor and Erase. Setting it to 1 brings the names out without another load.
    EXPECT_EQ(c.GetMESManu(), "");
    EXPECT_EQ(c.GetMESFirstBoot(), "");
    c.MES.MESEn = 1;
    EXPECT_EQ(c.GetMESManu(), "Pelkor");
    EXPECT_EQ(c.GetMESFirstBoot(), "Erase");
    // An absolute path is returned as it is. A relative one gets the program folder and two
    // slashes in front, and the doubled slash is part of the expected text.
    EXPECT_EQ(c.GetSoundErrPath(), "/abs/e.wav");
    EXPECT_EQ(c.GetSoundPassPath(), CString(d.path.string() + "//./sound/pass.wav"));

    c.MES.ProjRootPath = "/projects";
    // Returns 1 for success, whereas Save and Load return 0. An entry the record does not use,
    // such as Other, stays in the file.
    ASSERT_EQ(c.SaveExcelMes(), 1);
    EXPECT_EQ(IniGetString(d.file("mes/ExcelMes.ini"), "Config", "ProjRootPath"), "/projects");
    EXPECT_EQ(IniGetString(d.file("mes/ExcelMes.ini"), "Config", "Other"), "x");
}

TEST(MultiCfg, CurrentLanguageReadAndWrittenDirectly)
{
    ProgramDir d;
    CString lang;
    // These two functions work on the file without a settings record. With no file, or with an
    // empty entry, the answer is English, while the record's own CurLang defaults to an empty
    // text.
    EXPECT_EQ(GetCurLanguage(lang), 0);
    EXPECT_EQ(lang, "English");
    support::WriteFile(d / "MultiCfg.ini", "[Language]\nCurLang=\n");
    GetCurLanguage(lang);
    EXPECT_EQ(lang, "English");
    EXPECT_EQ(SetCurLanguage("Chinese"), 0);
    GetCurLanguage(lang);
    EXPECT_EQ(lang, "Chinese");
}

TEST(MultiCfg, FailedSaveReportsAndLeavesFiles)
{
    ProgramDir d;
    CMultiCfg c;
    ASSERT_EQ(c.Load(), 0);
    // The settings path is a folder: nothing can be read or written there.
    fs::create_directories(d.path / "MultiCfg.ini");
    EXPECT_EQ(c.Save(), rcode::settings::kWriteFailed);
    EXPECT_TRUE(fs::is_directory(d.path / "MultiCfg.ini"));
    // A path given by the caller whose folder does not exist fails with the same code as the
    // default path above.
    EXPECT_EQ(c.Save(CString("/nonexistent-folder-mp/MultiCfg.ini")), rcode::settings::kWriteFailed);

    // An Excel-MES file that cannot be written fails the save too, and the
    // main file stays whole.
    ProgramDir e;
    CMultiCfg c2;
    ASSERT_EQ(c2.Load(), 0);
    // A plain file named mes stands where the folder should go, so ExcelMes.ini cannot be created,
    // while the path of MultiCfg.ini itself is still free to write.
    support::WriteFile(e / "mes", "not a folder");
    EXPECT_EQ(c2.Save(), rcode::settings::kWriteFailed);
    CMultiCfg c3;
    EXPECT_EQ(c3.Load(), 0);
    EXPECT_EQ(c3.LogSize, 1024);
}
