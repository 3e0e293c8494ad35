/*
 * Applies the model table to a site's type text and supplies the device manager's settings for
 * type matching.
 */
#include "SiteModels.h"
#include "CDevMng.h"
#include "CPylonDev.h"
#include "SITEINFO.h"

uint8_t GetSiteSocketCount(const SITEINFO* site)
{
    if (!site) return 0;
    if (IsSingleModel(site->strType)) return 1;
    if (IsGangModel(site->strType) || IsGangCModel(site->strType) || IsBottomBoardModel(site->strType)) return 8;
    return 0;
}

int GetSiteModelFamily(const CPylonDev* link)
{
    if (!link || !link->GetSite()) return 0;
    return GetModelFamily(link->GetSite()->strType);
}

int IsSiteTypeMatch(const CString& siteModel, const CString& devType)
{
    // The settings argument selects the three-parameter overload, so this does not call itself.
    return IsSiteTypeMatch(GDevMng().m_cfg, siteModel, devType);
}
