/*
 * Asks about unfinished work before the project and the sites are released, then runs the frame's
 * steps in one fixed order, with the restart last.
 */
#include "CShutdown.h"

#include "common/platform/MsgBoxHook.h"

bool CShutdown::Run(IShutdownSteps& steps, const ShutdownState& state)
{
    steps.ParkLogSink();
    steps.FreeServerWindow();
    if (state.notifyEn != 0 && state.serverRunning) steps.SettleAdapterNotify();
    // A remote client is never asked: in server mode the program just ends.
    if (!state.serverRunning) {
        if (steps.IsCountdownFinished() == 0 && steps.Ask(kCountdownQuestion) != IDYES) {
            steps.RestoreLogSink();
            return false;
        }
        if (steps.IsSNJobUnfinished() && steps.Ask(kSNQuestion) != IDYES) {
            steps.RestoreLogSink();
            return false;
        }
    }
    // From here on there is no way back: no later step is asked for a result.
    steps.UnloadSNGenerator();
    if (state.mesEn != 0) steps.ReleaseExcelApp();
    steps.AutoSaveReport();
    steps.KillTimers();
    if (state.autoEn != 0) steps.CloseAutomation();
    steps.ReleaseSites(2);
    steps.ReleaseSites(1);
    steps.ResetProject();
    steps.RestorePowerSettings();
    if (state.restart == 1) steps.Restart();
    return true;
}

bool CShutdown::SNJobUnfinished(int sncFileMode, const CString& generator, uint64_t programIndex, uint64_t endIndex)
{
    // With programIndex 9 and endIndex 10 a number is left; at 10 and 10 the job counts as
    // finished.
    return sncFileMode == 0 && generator != "Disable" && programIndex < endIndex;
}
