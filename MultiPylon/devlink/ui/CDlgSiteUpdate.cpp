#include "CDlgSiteUpdate.h"
#include "common/ReturnCodes.h"
#include "devlink/CFirmwareUpdate.h"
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
        ret = CFirmwareUpdate::RunUpdate(m_manager, site, m_path);
        if (!site) ForgetSite();
    }
    m_finished = true;
    return ret;
}
