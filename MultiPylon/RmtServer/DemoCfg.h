// The demo configuration of the server: the model and size of the virtual
// sites, the duration of a demo job, the error code of a failed socket,
// and the virtual sites themselves, read from data/DemoCfg.ini in the
// program folder.
#pragma once

#include "VirtualSite.h"

#include "common/platform/CString.h"

#include <memory>
#include <string>
#include <vector>

class DemoCfg {
public:
    static constexpr int kMaxSites = 16;

    CString DevType = "Q47V";
    CString DevName = "ZT4100";
    int SiteNum = 1;
    int SocketNumPerSite = 1;
    int Delay = 200;
    CString ErrCode = "0x20AE";
    std::vector<std::unique_ptr<VirtualSite>> sites;

    // Reads [Demo] of the file and appends SiteNum virtual sites (a second
    // load appends a second set; commands use the first SiteNum). 0, or -1
    // when SiteNum is above 16 (the sites are still made) or
    // SocketNumPerSite above 8 (each site keeps 8). A missing file gives
    // the defaults.
    int Load(const std::string& path);
    // Back to the defaults with an empty model text; every site's thread
    // stopped and the sites freed.
    void Reset();
    // The first SiteNum sites; null when not found (exact comparison).
    VirtualSite* FindBySN(const CString& sn) const;
    int ActiveSites() const;
    // ErrCode as a number (hexadecimal, "0x" or "0X" removed).
    uint32_t ErrCodeValue() const;
};
