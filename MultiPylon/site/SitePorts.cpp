#include "SitePorts.h"
#include "CReporter.h"
#include "SiteDownload.h"
#include "devlink/CDevMng.h"
#include "project/CProjInfo.h"

void InstallSitePorts(CDevMng& manager, CProjInfo& project)
{
    project.SetReportFeed(&CReporter::GetInstance());
    manager.SetProjectDownloader(&DownloadProject);
    // Every link the manager makes counts its sockets' results in the report.
    manager.SetSiteReport(&CReporter::GetInstance());
}
