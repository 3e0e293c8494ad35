// The host-link settings beside the program ("mes/HostLink.ini", section
// [Config]): where the program data lives (chip databases, drivers,
// packetcfg.ini), which programmer model is used and the automation
// switches. The main program, its settings dialog and the host-link library
// share the file; each use builds its own record.
#pragma once

#include "common/platform/CString.h"

#include <cstdint>

class HostLinkSetting {
public:
    HostLinkSetting() = default;
    ~HostLinkSetting() = default;

    // Path of the settings file for the current program folder.
    static CString GetFilePath();

    // Reads the file (defaults for what is missing); always 0.
    int Load();
    // Writes DevType, PylonPath, DemoEn, AutomaticEn and
    // ElectricInsertionCheck in that order; -38 at the first failing write.
    int Save() const;

    CString PylonPath;             // program data folder
    CString DevType;               // programmer model: chip database and device type of new projects
    int DemoEn = 0;
    int AutomaticEn = 0;
    int ElectricInsertionCheck = 0;
    CString FileParserDefault;
    uint32_t OptionFlags = 0;      // 0 after Load; the chip options copy it into their flags
};

// The program data folder of a PylonPath as the files under it are opened:
// '/' separators, a relative folder taken from the program folder (like
// every path the program keeps), no trailing '/'; empty gives the program
// folder. Every lookup under PylonPath goes through it, so that the chip
// database, the chip files and the checksum plug-ins come from one folder
// whatever the process's working folder is.
CString PylonFolder(const CString& pylonPath);

// [Version] BuildVer of "packetcfg.ini" in the program data folder;
// "PylonVersionX.X" when missing or empty.
CString GetPackageVersion(const CString& pylonPath, CString& version);
