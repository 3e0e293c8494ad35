// The site operations plug into the layers below them through the ports
// those layers declare: the project feeds the report model as it loads,
// every load makes the connected sites forget the project they hold, the
// device manager downloads a project to a site with the full download,
// and the programmer links count their per-socket results in the report.
// The program installs them once at start-up, before any project is loaded.
#pragma once

class CDevMng;
class CProjInfo;

void InstallSitePorts(CDevMng& manager, CProjInfo& project);
