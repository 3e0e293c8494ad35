// The windows' process-wide settings back to their start: no application
// title, the default button face colour.
#include "ProcessReset.h"

#include "shell/CMainFrame.h"
#include "shell/ResPack.h"

namespace {
void ResetShell()
{
    CMainFrame::SetAppTitle(CString());
    SetButtonFaceColor(0xF0F0F0);
}
} // namespace

extern "C" {
extern const bool MpTestSupportShell;
const bool MpTestSupportShell = support::AddReset(support::Layer::Windows, ResetShell);
}
