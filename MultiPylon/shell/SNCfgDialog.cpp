/*
 * Opens the serial number dialog over the project's generator host, or returns false before
 * showing anything when that host is null or of another type.
 */
#include "SNCfgDialog.h"

#include "project/CProjInfo.h"
#include "serial/CProjectSN.h"
#include "serial/ui/CDlgSNCfg.h"

bool ShowSNCfgDialog(CMultiCfg& cfg, QWidget* parent)
{
    CProjInfo& project = GProjInfo();
    auto* sn = dynamic_cast<CProjectSN*>(project.SNHost());
    if (!sn) return false;
    SNCfgProject info;
    info.loaded = project.IsLoaded();
    info.chipName = project.m_chipData.m_chip.name;
    // Without a loaded project no chip can rule the feature out; otherwise bit 27 of the mask
    // decides.
    info.chipSupportsSN = !info.loaded || (project.m_chipData.m_chip.opCfgMask & 0x8000000u) != 0;
    info.generateDataFile = [&project] { project.GenerateSNDataFile(); };
    CDlgSNCfg dialog(sn->Host(), cfg, info, parent);
    dialog.exec();
    return true;
}
