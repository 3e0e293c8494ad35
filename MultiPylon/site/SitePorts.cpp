#include "SitePorts.h"
#include "CReporter.h"
#include "SiteDownload.h"
#include "devlink/CDevMng.h"
#include "project/CProjInfo.h"
#include "serial/SerialPorts.h"

void InstallSitePorts(CDevMng& manager, CProjInfo& project)
{
    project.SetReportFeed(&CReporter::GetInstance());
    manager.SetProjectDownloader(&DownloadProject);
    // Every link the manager makes counts its sockets' results in the report.
    manager.SetSiteReport(&CReporter::GetInstance());
    // The project's generator host, data file and unique-ID library.
    InstallSerialPorts(manager, project);
}
