// The decisions of the program's start-up that do not need a window: which
// way the program runs, whether the language library is loaded and how the
// sites are connected once the main window shows.
#pragma once

#include "common/platform/CString.h"

#include <string>

class CMultiCfg;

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
    static Connect ChooseConnect(const CMultiCfg& cfg);
    // The raw command line as one text, the arguments joined by blanks.
    static std::string JoinCommandLine(int argc, char** argv);
};
