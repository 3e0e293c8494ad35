/*
 * Puts a project onto a programmer and records the outcome in the site's SITEINFO. DownloadProject
 * first checks connection, project, site type and binding, and skips the transfer when the site's
 * recorded checksum already matches. Otherwise DownloadBase sends the common files, and the
 * options, parameters and modes follow. Once a site record is found, each way out passes through
 * PassTail or FailureTail, which update the record and give the panel back. InitSiteEnvironment
 * shares DownloadBase but keeps the record itself and leaves the panel alone.
 */
#include "SiteDownload.h"
#include "common/ShownText.h"
#include "devlink/BottomBoard.h"
#include "devlink/CDevMng.h"
#include "devlink/CDlgSiteBase.h"
#include "devlink/CPylonDev.h"
#include "project/CProjInfo.h"
#include "CReporter.h"
#include "serial/CSNClientMng.h"
#include "devlink/CmdExchange.h"
#include "devlink/EmmcDownload.h"
#include "devlink/IAutomatic.h"
#include "devlink/ProjectDownload.h"
#include "common/RemoteOutput.h"
#include "devlink/SITEINFO.h"
#include "devlink/SNCommands.h"
#include "devlink/SiteModels.h"
#include "common/ReturnCodes.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace {

// A line for the operator also goes to the remote client of that site while
// the program runs as the remote-control server.
void TellRemote(const SITEINFO* site, int level, const CString& line)
{
    if (GetServerMode() == 0) return;
    // The server drops lines of 1024 characters or more.
    if (line.GetLength() >= 1024) return;
    if (auto out = GetRemoteOutput()) out->Output(site->strSN.GetString(), level, line.GetString());
}

void TellOperator(SITEINFO* site, int level, const CString& line)
{
    // The pointer is loaded once, so the test and the call use the same value. Without a panel the
    // line still goes to the remote client.
    if (CDlgSiteBase* panel = site->pDlg.load()) panel->Print(level, "%s", line.GetString());
    TellRemote(site, level, line);
}

// Both tails end here, so the panel is released after a failure as well as after a pass. The
// automatic start is triggered last, when operation, chip detection and the automatic worker have
// been turned on again.
void HandPanelBack(SITEINFO* site)
{
    CDlgSiteBase* panel = site->pDlg;
    if (!panel) return;
    panel->EnableOperation(1);
    panel->StartICDetect();
    panel->EnableAutoWorker(1);
    panel->TriggerAutoStart();
}

// An unchanged count returns at once, without a panel update. InitSiteEnvironment passes usePanel
// false, so there only the record changes.
void SetSocketCount(SITEINFO* site, uint8_t count, bool usePanel)
{
    if (site->sktCount == count) return;
    site->sktCount = count;
    CDlgSiteBase* panel = usePanel ? site->pDlg.load() : nullptr;
    if (panel) {
        uint32_t enable = 0;
        panel->UpdateAdapter(&enable, site);
    }
}

// The reason a download gives when the programmer went on the way: the
// step it broke off at says nothing of what is wrong.
constexpr const char* kLinkLostReason = SHOWN_TEXT("The programmer is not connected");

bool IsLinkGone(CPylonDev& link) { return link.IsDetached() || !link.IsConnected(); }

// The code becomes the download's return value; the reason is the text for the operator and the
// site record.
struct StepFailure {
    int code;
    CString reason;
};

// The files and records every download sends after the suitability checks:
// the programmer files by model family, then driver, application, chip
// record, valid-data map and chip configuration. false with the failure.
bool DownloadBase(CPylonDev* link, CProjInfo& project, bool usePanel, StepFailure& fail)
{
    SITEINFO* site = link->GetSite();
    // Family 0 is a model this sequence does not know; it is refused before any file is sent.
    const int family = GetSiteModelFamily(link);
    if (family == 0) {
        CString line;
        line.Format(SHOWN_TEXT("%s is not support"), site->strType.GetString());
        link->PrintLog(2, "%s", line.GetString());
        fail = {rcode::kOperationFailed, line};
        return false;
    }
    // Turns a result code into a bool and keeps code and reason when it is not 0. Callers stop at
    // the first false, so fail describes the step that broke the sequence.
    auto step = [&](int r, const char* reason) {
        if (r != 0) fail = {r, CString(reason)};
        return r == 0;
    };
    if (!step(DownloadDeviceFile(DEVFILE_FPGA, link, project, "FPGA"), SHOWN_TEXT("Config FPGA Failed")))
        return false;
    // Family 2 gets the second FPGA file without asking for the board. Family 3 must detect it
    // first: board 2 means 8 sockets and the second file, board 1 means one socket and no second
    // file, and any other answer ends the download.
    if (family == 2) {
        if (!step(DownloadDeviceFile(DEVFILE_FPGA_GANG8, link, project, "FPGA Gang8"),
                  SHOWN_TEXT("Config BottomBoard FPGA Failed")))
            return false;
    } else if (family == 3) {
        if (!step(DetectBottomBoard(link), SHOWN_TEXT("Get BottomBoard Info Failed"))) return false;
        const int board = CheckBottomBoardName(link);
        if (board == 2) {
            SetSocketCount(site, 8, usePanel);
            if (!step(DownloadDeviceFile(DEVFILE_FPGA_GANG8, link, project, "FPGA Gang8"),
                      SHOWN_TEXT("Config BottomBoard FPGA Failed")))
                return false;
        } else if (board == 1) {
            SetSocketCount(site, 1, usePanel);
        } else {
            fail = {rcode::kOperationFailed, CString(SHOWN_TEXT("Match BottomBoard Type Failed"))};
            return false;
        }
    }
    // The && chain keeps the order and sends nothing more after the first step that fails.
    return step(DownloadDeviceFile(DEVFILE_DRIVER, link, project, "Driver"), SHOWN_TEXT("Config Driver Failed")) &&
           step(DownloadDeviceFile(DEVFILE_APP, link, project, "App"), "") &&
           step(DownloadChipData(link, project), SHOWN_TEXT("Match ChipData Failed")) &&
           step(DownloadALV(project, link), SHOWN_TEXT("Load ALV Failed")) &&
           step(DownloadChipConfig(link, project), SHOWN_TEXT("Load Chip Config Failed"));
}

// The project's setting wins only when it was read and has UIDEn 1. With UIDEn 0 in the project,
// the ini setting decides and can still turn the mode on. Nothing is sent when the project's
// driver does not support UIDs.
void SendUIDSetting(CPylonDev* link, CProjInfo& project, const CMultiCfg& cfg)
{
    if (!project.m_drvExt.IsUIDSupported()) return;
    UidSetting setting;
    const bool fromProject = project.GetUIDSetting(setting) == 1;
    if (fromProject) {
        link->PrintLog(0, "The setting of uid  is from project file");
        if (setting.UIDEn == 1) SendUIDMode(link, setting.UIDMODE);
    }
    if (!fromProject || setting.UIDEn != 1) {
        link->PrintLog(0, "The setting of uid  is from ini file ");
        if (cfg.UIDEn != 0) SendUIDMode(link, uint32_t(cfg.UIDMODE));
    }
}

// Marks the site as holding no project and returns the given result, so callers can return this
// call directly. Clearing the checksum matters: if it stayed, the next download of the same
// project would match it and skip the transfer.
int FailureTail(SITEINFO* site, const CMultiCfg& cfg, int result, const CString& reason)
{
    site->dwProjDownloaded = 0;
    site->strProjChecksum.Empty();
    site->strProjPath.Empty();
    // An empty reason leaves strProjFailure alone, because the type and binding checks have
    // already stored their own line there.
    if (!reason.IsEmpty()) site->strProjFailure = reason;
    CString line;
    line.Format(SHOWN_TEXT("Download Project Failed: %s"), reason.GetString());
    TellOperator(site, 2, line);
    // In automatic mode the mask belongs to the site's handler and outlives a failed download;
    // otherwise no socket stays enabled.
    if (!cfg.AutoEn) site->dwAdpEnMask = 0;
    HandPanelBack(site);
    return result;
}

// Reached after a full transfer and also from the checksum match. Only a checksum that differs
// from the recorded one stores the new project, reports the pass and prepares the serial-number
// scan, so repeating a download of the same project stays silent.
int PassTail(CPylonDev* link, SITEINFO* site, CProjInfo& project, const CMultiCfg& cfg, const CString& checksum)
{
    if (checksum.CompareNoCase(site->strProjChecksum) != 0) {
        site->strProjChecksum = checksum;
        site->strProjPath = project.m_strProjFilePath;
        if (CDlgSiteBase* panel = site->pDlg.load()) {
            panel->Print(0, "%s", SHOWN_TEXT("Download Project Pass"));
            panel->PrepareSNScan(project.m_curOperation);
        }
        TellRemote(site, 0, CString("Download Project Pass"));
    }
    // The checksum match skips the option step, where an empty mask is also replaced, so the check
    // is needed here too.
    if (cfg.AutoEn && site->dwAdpEnMask == 0) {
        site->dwAdpEnMask = project.m_options.m_adapterEnMask;
        link->PrintLog(1, "Automatic enabled, But all the adapters are disabled, Used the config in the project");
    }
    site->strProjFailure.Empty();
    site->dwProjDownloaded = 1;
    CReporter::GetInstance().AddSite(site);
    HandPanelBack(site);
    return 0;
}

} // namespace

// Depends on iBottomBoard being 1, so ask only after the board has been detected; before that the
// answer is 0.
int IsEmmcBottomBoard(const SITEINFO* site)
{
    if (!site || !IsBottomBoardModel(site->strType) || site->iBottomBoard != 1) return 0;
    // One byte longer than the field and zeroed, so the name ends properly even when it fills
    // szBottomName completely.
    char name[sizeof site->szBottomName + 1] = {};
    std::memcpy(name, site->szBottomName, sizeof site->szBottomName);
    return std::strcmp(name, kBottomBoardKQ02) == 0 ? 1 : 0;
}

int DownloadProject(CPylonDev* link, CProjInfo& project)
{
    // Without a site record there is nothing to mark and no panel to release, so this exit
    // bypasses FailureTail.
    SITEINFO* site = link ? link->GetSite() : nullptr;
    if (!site) return rcode::kOperationFailed;
    const CMultiCfg& cfg = GDevMng().m_cfg;
    // Nothing can be on a site that is not connected or when there is no
    // project: neither is a pass, and the site must not look ready.
    if (!link->IsConnected())
        return FailureTail(site, cfg, rcode::kOperationFailed,
                           CString(site->IsLinkLost() ? kLinkLostReason : SHOWN_TEXT("Site Is Not Connected")));
    if (project.m_strProjFilePath.IsEmpty())
        return FailureTail(site, cfg, rcode::kOperationFailed, CString(SHOWN_TEXT("No Project Loaded")));

    // Drops the result of an earlier detection, so a board that was fitted before cannot decide
    // the eMMC step below.
    site->iBottomBoard = -1;
    const CString devType = project.GetProjDevType();
    // A different type name is still accepted when IsSiteTypeMatch allows the pair under the
    // current configuration.
    if (site->strType != devType && !IsSiteTypeMatch(cfg, site->strType, devType)) {
        CString line;
        line.Format(SHOWN_TEXT("Site type mismatch, The project is suit for %s"), devType.GetString());
        TellOperator(site, 2, line);
        site->strProjFailure = line;
        return FailureTail(site, cfg, rcode::kOperationFailed, CString());
    }
    // The first word with the programmer: one that went since the last
    // holds nothing of the project any more, whatever the record says.
    const int first = SendCmd31(link);
    // An error from the command alone does not stop the download; only a lost link does. A
    // negative answer is then passed on as the code, while 0 or a positive one is replaced by
    // kOperationFailed, so the loss cannot look like a pass.
    if (IsLinkGone(*link))
        return FailureTail(site, cfg, first < 0 ? first : rcode::kOperationFailed, CString(kLinkLostReason));
    const CString bind = project.GetProjBindTarget();
    // An empty binding fits any site; otherwise it must equal the site's serial number.
    if (!bind.IsEmpty() && bind != site->strSN) {
        CString line;
        line.Format(SHOWN_TEXT("The project is bind to %s, Can't be load to %s"), bind.GetString(),
                    site->strSN.GetString());
        TellOperator(site, 2, line);
        site->strProjFailure = line;
        return FailureTail(site, cfg, rcode::kOperationFailed, CString());
    }
    const CString checksum = GetProjectChecksumText(project);
    // The site already holds this project, so nothing is sent. This comes after the link check,
    // since the record alone does not show that the programmer is still there.
    if (checksum.CompareNoCase(site->strProjChecksum) == 0) return PassTail(link, site, project, cfg, checksum);

    // A step that failed because the programmer went names the lost link.
    auto failed = [&](int code, const CString& reason) {
        return FailureTail(site, cfg, code, IsLinkGone(*link) ? CString(kLinkLostReason) : reason);
    };
    StepFailure fail{rcode::kOk, CString()};
    if (!DownloadBase(link, project, true, fail)) return failed(fail.code, fail.reason);

    // The options carry the mask of the sockets to program. With automatic
    // mode the handler decides per site, so the site's own mask goes down,
    // in this site's own option record.
    int r;
    if (cfg.AutoEn) {
        if (site->dwAdpEnMask == 0) {
            link->PrintLog(1, "Automatic Enabled, But the Adapter is all disabled, Used the config in the project");
            site->dwAdpEnMask = project.m_options.m_adapterEnMask;
        }
        r = DownloadChipOption(link, project, site->dwAdpEnMask);
    } else {
        r = DownloadChipOption(link, project);
        // The project's mask is taken over only once the options have gone down.
        if (r == 0) site->dwAdpEnMask = project.m_options.m_adapterEnMask;
    }
    if (r != 0) return failed(r, CString(SHOWN_TEXT("Load Driver Option Failed")));
    if ((r = DownloadDriverParam(link, project)) != 0)
        return failed(r, CString(SHOWN_TEXT("Load Driver Parameters Failed")));
    if ((r = DownloadSNConfig(project, link)) != 0)
        return failed(r, CString(SHOWN_TEXT("Load SN Config Failed")));

    // The two branches exclude each other: a site that gets the eMMC configuration is not sent the
    // overlap check, even when it is enabled. IsEmmcBottomBoard relies on the detection done in
    // DownloadBase.
    if (IsGangCModel(site->strType) || IsEmmcBottomBoard(site)) {
        if ((r = DownloadEMMCConfig(link, project)) != 0)
            return failed(r, CString(SHOWN_TEXT("Load eMMC Option Failed")));
    } else if (cfg.OverlapCheckEn == 1) {
        // The value 1 as four bytes, lowest byte first.
        const uint8_t one[4] = {1, 0, 0, 0};
        CustomDoCmd(link, TAG_OVERLAP_CHECK, one, sizeof one);
    }
    SendUIDSetting(link, project, cfg);
    if (CSNClientMng::GetInstance().m_bInUse) {
        SetMultiDirectMode(link, 1);
        SendSNFlagTag(link);
    }
    // The last commands' answers do not count, but a programmer lost on
    // them holds no project.
    if (IsLinkGone(*link)) return failed(rcode::kOperationFailed, CString());
    // Cleared after a full transfer only; the checksum match returns earlier and leaves the flag
    // as it is.
    project.m_bJustLoaded = 0;
    return PassTail(link, site, project, cfg, checksum);
}

int InitSiteEnvironment(CProjInfo& project, CPylonDev* link)
{
    SITEINFO* site = link ? link->GetSite() : nullptr;
    if (!site) return rcode::kOperationFailed;
    site->iBottomBoard = -1;
    SendCmd31(link);
    StepFailure fail{rcode::kOk, CString()};
    // With usePanel false a new socket count is stored without redrawing the panel's adapters.
    bool ok = DownloadBase(link, project, false, fail);
    if (ok) {
        int r;
        // Each branch runs only when the one before returned 0, so r ends as the first error, or 0
        // when all three passed.
        if ((r = DownloadChipOption(link, project)) != 0)
            fail = {r, CString(SHOWN_TEXT("Load Driver Option Failed"))};
        else if ((r = DownloadDriverParam(link, project)) != 0)
            fail = {r, CString(SHOWN_TEXT("Load Driver Parameters Failed"))};
        else if ((r = DownloadSNConfig(project, link)) != 0)
            fail = {r, CString(SHOWN_TEXT("Load SN Config Failed"))};
        ok = r == 0;
    }
    // Clears the same record fields as FailureTail, but always drops the mask, and the reason goes
    // to the link's log only.
    if (!ok) {
        site->dwProjDownloaded = 0;
        site->strProjChecksum.Empty();
        site->strProjPath.Empty();
        site->dwAdpEnMask = 0;
        site->strProjFailure = fail.reason;
        link->PrintLog(2, "%s", fail.reason.GetString());
        return fail.code;
    }
    site->strProjFailure.Empty();
    // Enables sockets 1 to 8, bits 0 to 7, whatever mask the project carries. The checksum is not
    // stored here, so this set-up alone does not make a later DownloadProject skip its transfer.
    site->dwAdpEnMask = 0xFF;
    site->dwProjDownloaded = 1;
    CReporter::GetInstance().AddSite(site);
    link->PrintLog(0, "Initialize Site Environment Successfully");
    return 0;
}
