/*
 * Updates the firmware of one ticked site on the panel's worker. StartUpdate stores the path
 * before starting the worker, because RunUpdate reads it there. RunUpdate then shows and logs the
 * outcome and marks the panel finished last, also when there is no site or link.
 */
#include "CDlgSiteUpdate.h"
#include "common/ReturnCodes.h"
#include "devlink/CFirmwareUpdate.h"
#include "devlink/CDevMng.h"
#include "devlink/SITEINFO.h"

CDlgSiteUpdate::CDlgSiteUpdate(CDevMng* manager, SITEINFO* site, QWidget* parent)
    : CDlgSitePanel(site, parent), m_manager(manager)
{
}

int CDlgSiteUpdate::StartUpdate(const CString& path)
{
    if (!IsSelected()) return 0;
    m_path = path;
    return StartWorker(TMSG_FIRMWARE_UPDATE, &CDlgSiteUpdate::OnThreadMessage);
}

int CDlgSiteUpdate::OnThreadMessage(const MSG& msg, void* context)
{
    if (msg.message != TMSG_FIRMWARE_UPDATE || !context) return 0;
    return static_cast<CDlgSiteUpdate*>(context)->RunUpdate();
}

int CDlgSiteUpdate::RunUpdate()
{
    SITEINFO* site = Site();
    int ret;
    if (!site || !site->Link()) {
        ret = rcode::maint::kNoSite;
    } else {
        // The serial number outlives the record the release frees.
        const CString sn = site->strSN;
        ShowState("RUNNING");
        if (m_manager) m_manager->PrintLog(0, "%s Update firmware %s", sn.GetString(), m_path.GetString());
        ret = CFirmwareUpdate::RunUpdate(m_manager, site, m_path);
        // The update call can clear this local pointer when it releases the site. The panel must
        // then drop its own pointer too, or it would refer to a freed record.
        if (!site) ForgetSite();
        ShowState(ret == 0 ? "PASS" : "FAIL");
        if (m_manager && ret == 0)
            m_manager->PrintLog(0, "%s Update firmware pass, the programmer restarts and is released", sn.GetString());
        else if (m_manager)
            m_manager->PrintLog(2, "%s Update firmware failed, Ret=%d", sn.GetString(), ret);
    }
    m_finished = true;
    return ret;
}
