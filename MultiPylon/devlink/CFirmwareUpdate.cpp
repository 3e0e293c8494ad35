/*
 * Decides whether a firmware file may go to a site and carries out the update of one site.
 * CheckStart must come first, since it fills the header that ShouldStart then tests for each site.
 * RunUpdate is static and uses none of that state; it works from the path alone.
 */
#include "CFirmwareUpdate.h"
#include "common/ReturnCodes.h"
#include "CDevMng.h"
#include "CPylonDev.h"
#include "FirmwareDownload.h"
#include "SITEINFO.h"
#include "common/platform/MsgBoxHook.h"
#include "project/ModelTable.h"

CString CFirmwareUpdate::CheckStart(size_t panels, const CString& path)
{
    if (panels == 0) return "Please connect the sites first";
    if (path.GetLength() == 0) return "Please select the firmware first";
    // The reset keeps fields of a previously chosen file from lingering when this one cannot be
    // read.
    m_header = FirmwareHeader();
    if (ReadFirmwareHeaderFile(path, m_header) != 0) return "The firmware format is not support!";
    return CString();
}

int CFirmwareUpdate::IsFirmwareForModel(const CString& siteModel, const CString& headerModel)
{
    if (headerModel == "ZT4100") return IsBottomBoardModel(siteModel) || IsSingleModel(siteModel) ? 1 : 0;
    if (headerModel == "ZT4700") return IsGangCModel(siteModel) || IsGangModel(siteModel) ? 1 : 0;
    return 0;
}

bool CFirmwareUpdate::ShouldStart(const CString& sn, const CString& siteModel, const CString& siteFwDate)
{
    if (m_header.kind == FIRMWARE_KIND_MP) return true;
    if (m_header.kind != FIRMWARE_KIND_PROGRAMMER) return false;
    if (!IsFirmwareForModel(siteModel, m_header.model)) {
        PrintLog(2, "The firmware selected is suit for %s, can't used on %s", m_header.model.GetString(),
                 sn.GetString());
        return false;
    }
    // The question appears only for an older file; equal dates pass without it. Any answer but Yes
    // skips this site.
    if (m_header.date < siteFwDate &&
        MsgBox(MB_YESNO, "The firmware is older than the one on the %s, do you want to continue?", sn.GetString()) !=
            IDYES)
        return false;
    return true;
}

int CFirmwareUpdate::RunUpdate(CDevMng* manager, SITEINFO*& site, const CString& path)
{
    const LinkRef link = site ? site->Link() : nullptr;
    if (!link) return rcode::maint::kNoSite;
    const int ret = DownloadFirmware(link.get(), path);
    // After a failed download the site, its link and its panel pointer are left as they were.
    if (ret != 0) return ret;
    // The release frees the record and any panel it still points to: the
    // panel leaves the record first.
    const CString sn = site->strSN;
    // The serial number was copied above because the release still needs it while the record that
    // holds it is being freed.
    link->Disconnect();
    site->pDlg = nullptr;
    if (manager) manager->ReleaseDev(2, sn);
    site = nullptr;
    return rcode::kOk;
}
