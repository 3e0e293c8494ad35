/*
 * Decides what the Project button does and in which order a load proceeds. It keeps no state and
 * reaches devices, project and windows only through the callbacks in Steps, nearly all of them
 * optional. Run is called on the bar's worker thread, so a callback that needs the GUI has to
 * switch threads itself.
 */
#include "CProjLoadFlow.h"

#include "common/CMultiCfg.h"
#include "project/CMESBase.h"

// Empty while MES is off, which makes RunsFirstBoot false and ends Run after the load.
CString CProjLoadFlow::MESManufacturer(const CMultiCfg& cfg) { return cfg.MES.MESEn == 1 ? cfg.GetMESManu() : CString(); }

bool CProjLoadFlow::ResumeBreakpoint(CMESBase& record, CMultiCfg& cfg)
{
    // Resumes only unfinished work of the configured type: 30 done of 100 goes on, 100 of 100 does
    // not. LoadBreakpoint comes before the comparisons because they read the record it fills.
    const CString type = cfg.GetMESManu();
    if (cfg.MES.MESBkEn == 1 && record.LoadBreakpoint(cfg) == 0 && record.m_type == type &&
        record.m_done < record.m_limit && type != "Standard MES")
        return true;
    record.m_type = type;
    return false;
}

CProjLoadFlow::ButtonAction CProjLoadFlow::ProjectButtonAction(const CMultiCfg& cfg)
{
    if (cfg.MES.MESEn != 1) return ButtonAction::FileDialog;
    const CString manu = cfg.GetMESManu();
    if (manu == "Dravo") return ButtonAction::DravoLoader;
    if (manu == "Excel MES") return ButtonAction::ExcelLoader;
    if (manu == "Pelkor") return ButtonAction::PelkorScan;
    if (manu == "Standard MES") return ButtonAction::FileDialog;
    return ButtonAction::Unsupported;
}

uint32_t CProjLoadFlow::FirstBootCommand(const CString& operation)
{
    // Command ids sent to the main window as WM_COMMAND; 0 means the operation has none.
    if (operation == "Program") return 32786;
    if (operation == "Verify") return 32776;
    if (operation == "Erase") return 32780;
    return 0;
}

bool CProjLoadFlow::RunsFirstBoot(const CString& manufacturer)
{
    return manufacturer == "Dravo" || manufacturer == "Pelkor" || manufacturer == "Excel MES";
}

int CProjLoadFlow::Run(const CString& path, const CString& manufacturer, const CString& firstBoot, Steps& steps)
{
    if (steps.confirmCountdown && steps.confirmCountdown() == 0) return 1;
    const int rc = steps.loadProject ? steps.loadProject(path) : -1;
    // Done after a failed load too, so sites and window do not keep showing the earlier state.
    if (steps.resetSitesProject) steps.resetSitesProject();
    if (steps.loadDone) steps.loadDone();
    if (rc != 0 || !RunsFirstBoot(manufacturer)) return rc;

    if (manufacturer == "Pelkor" && steps.pelkorProductInfo) {
        const int shown = steps.pelkorProductInfo();
        if (shown == 0) {
            if (steps.log) steps.log(2, "The Operator cancel the operation");
            // The project itself is loaded, so cancelling here still returns 0.
            return rc;
        }
    }
    const uint32_t command = FirstBootCommand(firstBoot);
    if (command == 0) {
        CString text;
        text.Format("Can't do the command = %s", firstBoot.GetString());
        if (steps.msgBox) steps.msgBox(text);
        return rc;
    }
    // Returns when the operation window for all sites has closed.
    if (steps.runCommand) steps.runCommand(command);
    return rc;
}
