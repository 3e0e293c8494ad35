// A site's panel in the firmware update: its worker downloads the firmware
// and, after success, the site is released (it restarts with the new
// firmware).
#pragma once

#include "CDlgSitePanel.h"

class CDevMng;

constexpr UINT TMSG_FIRMWARE_UPDATE = 0x700;

class CDlgSiteUpdate : public CDlgSitePanel {
    Q_OBJECT
public:
    CDlgSiteUpdate(CDevMng* manager, SITEINFO* site, QWidget* parent);
    // 0, or -1 when the worker does not start; an unticked panel does
    // nothing.
    int StartUpdate(const CString& path);
    static int OnThreadMessage(const MSG& msg, void* context);
    int RunUpdate();

private:
    CDevMng* m_manager;
    CString m_path;
};
