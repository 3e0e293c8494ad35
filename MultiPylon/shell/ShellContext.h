// What the windows of the shell share for the whole run: the settings
// record, the brand object, the device manager and its logger. The
// application owns them; tests build their own.
#pragma once

#include "common/CLogMsg.h"

#include <functional>

class CJobReaper;
class CMultiCfg;
class COEMBase;
class IShellDevices;

struct ShellContext {
    CMultiCfg* cfg = nullptr;
    COEMBase* oem = nullptr;
    IShellDevices* devices = nullptr;
    CLogMsg* log = nullptr;           // the device manager's logger
    bool serverRunning = false;       // the remote-control server's running flag
    // Opens the site manager (WM_COMMAND 32802); none until the dialog exists.
    std::function<void()> openSiteManager;
    // "Firmware Update..." (32821) and "SDCard Test" (32834).
    std::function<void()> openFirmwareUpdate;
    std::function<void()> openSDCardTest;
    // The process this one was restarted from (0: none): the programmers it
    // holds are connected only once it has ended.
    long restartedFrom = 0;
    // Where the workers of site panels that close while their jobs still
    // wait for a programmer end, and the release commands the main window's
    // close sends (none: a closing panel or window waits for them).
    CJobReaper* reaper = nullptr;
};
