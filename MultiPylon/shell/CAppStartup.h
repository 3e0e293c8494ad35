// The decisions of the program's start-up that do not need a window: which
// way the program runs, whether the language library is loaded and how the
// sites are connected once the main window shows.
#pragma once

#include "common/platform/CString.h"
#include "devlink/CDevMng.h"

#include <functional>
#include <string>

class COEMBase;
struct CfgLoadStop;

class CAppStartup {
public:
    enum class Connect {
        None,           // the automation link connects the mapped sites itself
        ScanAndConnect, // post the automatic scan-and-connect message to the frame
        SiteManager,    // open the site manager
    };

    // "/Server" anywhere in the raw command line selects the server path.
    static bool IsServerCommandLine(const std::string& rawCommandLine);
    // Only exactly "Chinese" loads the language library.
    static bool NeedsLanguageLibrary(const CString& language);
    // The language library of the program folder that the language loads
    // ("data/QJChinese.qm"); empty for English.
    static std::string LanguageLibrary(const CString& language, const std::string& programDir);
    static Connect ChooseConnect(const CMultiCfg& cfg);
    // The raw command line as one text, the arguments joined by blanks.
    static std::string JoinCommandLine(int argc, char** argv);

    // The settings of the start: every field its default, then MultiCfg.ini
    // (CMultiCfg::Load). A read that stops at a required text stored empty
    // leaves the fields after it their defaults, not the empty texts and
    // zeros that a later save would write back, and names the key in *stop.
    static int LoadSettings(CMultiCfg& cfg, CfgLoadStop* stop);
    // The run log's sentence (standard error's too, in server mode) when the
    // settings of path stopped at stop.
    static CString SettingsStopNote(const CfgLoadStop& stop, const CString& path);

    // The brand factory of the shell, for the device manager.
    static OEMFactory ShellOEMFactory();
    // The start of the program before any window: the crash handler (its
    // notice in the configured language), the libraries loaded at start
    // (loadLibraries), the manager's settings and its brand object
    // (CreateOEM with the configured brand), then the crash handler armed
    // again, since a library may have put its own in place. A required
    // setting stored empty, which stopped the settings, stays named in the
    // manager's record (CMultiCfg::LoadStop) until the record is saved.
    // The manager's brand object, which the whole program uses.
    static COEMBase* StartCore(CDevMng& mng, const std::function<void()>& loadLibraries);
};
