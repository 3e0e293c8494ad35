#include "SitePorts.h"
#include "CReporter.h"
#include "SiteDownload.h"
#include "automation/AutomaticFactory.h"
#include "devlink/CDevMng.h"
#include "project/CProjInfo.h"
#include "security/SecurityPorts.h"
#include "serial/SerialPorts.h"

void InstallSitePorts(CDevMng& manager, CProjInfo& project)
{
    CReporter& report = CReporter::GetInstance();
    project.SetReportFeed(&report);
    // The report reads the project's imported files and asks the connected
    // sites for their adapter counters; the project's task end writes the
    // adapter counter report through the manager.
    report.AttachProject(&project);
    report.AttachDevices(&manager);
    project.m_hooks.adapterCounterReport = [&manager] { manager.GetAdapterCounterReport(); };
    // Every load, from the window, the server mode or the host link, makes
    // the sites take the project anew, even one whose checksum is the last
    // project's: the sites forget the project they hold before it is read.
    project.m_hooks.resetSitesProject = [&manager] { manager.ResetSitesProject(); };
    // A load that failed leaves no project: no site reads set up for one.
    project.m_hooks.clearSitesSetUp = [&manager] { manager.ClearSitesSetUp(); };
    manager.SetProjectDownloader(&DownloadProject);
    // Every link the manager makes counts its sockets' results in the report.
    manager.SetSiteReport(&CReporter::GetInstance());
    // The project's generator host, data file and unique-ID library.
    InstallSerialPorts(manager, project);
    // The project's security solution, its commits and the links' requests.
    InstallSecurityPorts(manager, project);
    // The automation links the manager connects to.
    manager.SetAutomationPort(MakeAutomationPort());
}
