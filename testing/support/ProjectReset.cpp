// The project layer's process-wide objects back to their start: the global
// project with every hook and port unset, the extended-options database closed.
#include "ProcessReset.h"

#include "project/COptionExtApp.h"
#include "project/CProjInfo.h"

namespace {
void ResetProject()
{
    CProjInfo& project = GProjInfo();
    project.Reset();
    project.SetDataBuffer(nullptr);
    project.SetSettings(nullptr);
    project.SetReportFeed(nullptr);
    project.SetSecuritySolution(nullptr);
    project.SetPasswdInputer(nullptr);
    project.m_hooks = CProjInfo::Hooks();
    project.ClearPathVars();
    project.m_strWorkFolder.Empty();
    GOptionExtApp().Close();
}
} // namespace

// Named in the library's link options, so every program linking the
// library has the reset.
extern "C" {
extern const bool MpTestSupportProject;
const bool MpTestSupportProject = support::AddReset(support::Layer::Project, ResetProject);
}
