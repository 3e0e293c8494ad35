// The site layer's process-wide objects back to their start: an empty report
// model without a logger, and the site layer's ports installed in the global
// project and the device manager, as the program installs them at start-up.
#include "ProcessReset.h"

#include "devlink/CDevMng.h"
#include "project/CProjInfo.h"
#include "site/CReporter.h"
#include "site/SitePorts.h"

namespace {
void ResetSite()
{
    CReporter& report = CReporter::GetInstance();
    report.ResetProject();
    report.SetLogger(nullptr);
    InstallSitePorts(GDevMng(), GProjInfo());
}
} // namespace

extern "C" {
extern const bool MpTestSupportSite;
const bool MpTestSupportSite = support::AddReset(support::Layer::Site, ResetSite);
}
