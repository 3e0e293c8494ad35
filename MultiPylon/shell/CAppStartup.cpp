/*
 * Decides how the program starts and builds its core, through static functions that share no state
 * of their own. StartCore ties them together: the crash handler goes in first so that later steps
 * are covered, then the caller's libraries load, then the settings are read into the manager. The
 * brand factory has to be set and the settings read before CreateOEM, which needs both the factory
 * and OEMName.
 */
#include "CAppStartup.h"

#include "COEMBase.h"
#include "common/CMultiCfg.h"
#include "common/CrashDump.h"
#include "common/platform/AppDir.h"

bool CAppStartup::IsServerCommandLine(const std::string& rawCommandLine)
{
    // The search is case-sensitive and knows no word ends: "/Server2" selects the server path too,
    // "/server" does not.
    return rawCommandLine.find("/Server") != std::string::npos;
}

bool CAppStartup::NeedsLanguageLibrary(const CString& language) { return language == "Chinese"; }

std::string CAppStartup::LanguageLibrary(const CString& language, const std::string& programDir)
{
    return NeedsLanguageLibrary(language) ? programDir + "/data/QJChinese.qm" : std::string();
}

CAppStartup::Connect CAppStartup::ChooseConnect(const CMultiCfg& cfg)
{
    // Automation wins over AutoConnect: with all three flags at 1 the answer is None. With AutoEn
    // 0, AutoScanAndConnect has no effect and AutoConnect decides alone.
    if (cfg.AutoEn == 1 && cfg.AutoScanAndConnect == 1) return Connect::None;
    if (cfg.AutoConnect == 1) return Connect::ScanAndConnect;
    return Connect::SiteManager;
}

std::string CAppStartup::JoinCommandLine(int argc, char** argv)
{
    std::string line;
    for (int i = 0; i < argc; ++i) {
        if (i) line += ' ';
        // A null argument counts as empty text but keeps its blank, so "a", null, "b" gives "a",
        // two blanks and "b".
        line += argv[i] ? argv[i] : "";
    }
    return line;
}

OEMFactory CAppStartup::ShellOEMFactory()
{
    OEMFactory f;
    f.create = [](const CString& brandName) { return CreateOEMObject(brandName); };
    f.setBuildVersion = [](COEMBase* oem, const CString& version) { oem->SetBuildVersion(version); };
    f.destroy = [](COEMBase* oem) { delete oem; };
    return f;
}

int CAppStartup::LoadSettings(CMultiCfg& cfg, CfgLoadStop* stop)
{
    cfg.SetDefaults();
    return cfg.Load(stop);
}

CString CAppStartup::SettingsStopNote(const CfgLoadStop& stop, const CString& path)
{
    // The page of the Settings window that edits the key, if one does.
    struct Page {
        const char* section;
        const char* key;
        const char* page;
    };
    static const Page kPages[] = {
        {"Log", "LogPath", "Log & Buffer"},   {"Buffer", "BuffPath", "Log & Buffer"},
        {"SNCfg", "SaveSNCfg", "Serial Number"}, {"Automatic", "AutoProtocal", "Automatic"},
        {"MES", "MESManu", "MES"},             {"MES", "MESFirstBoot", "MES"},
    };
    CString where = "set it in that file";
    for (const Page& p : kPages) {
        // Section and key must both match; a pair without a row keeps the advice to edit the file.
        if (stop.section == p.section && stop.key == p.key) where.Format("set it under Settings > %s", p.page);
    }
    CString note;
    note.Format("[%s] %s is empty in %s, so the settings after it were not read and have their defaults; %s",
                stop.section.GetString(), stop.key.GetString(), path.GetString(), where.GetString());
    return note;
}

COEMBase* CAppStartup::StartCore(CDevMng& mng, const std::function<void()>& loadLibraries)
{
    // The notice of a crash speaks the language the windows speak.
    CString language;
    // The language comes from GetCurLanguage because m_cfg is not filled until LoadSettings below.
    GetCurLanguage(language);
    InstallCrashHandler(LanguageLibrary(language, AppDir()));
    if (loadLibraries) loadLibraries();
    LoadSettings(mng.m_cfg, nullptr);
    mng.SetOEMFactory(ShellOEMFactory());
    mng.CreateOEM(mng.m_cfg.OEMName);
    LockUnhandledExceptionFilter();
    return mng.GetOEM();
}
