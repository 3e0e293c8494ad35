// The security subsystem in the program: a fresh CSecuritySolution owned by
// the project, the device manager's per-socket commit port and the links'
// security request handler. The program installs them at start-up.
#pragma once

class CDevMng;
class CProjInfo;
class CSecuritySolution;

void InstallSecurityPorts(CDevMng& manager, CProjInfo& project);
// The project's solution; none when the security side is not installed.
CSecuritySolution* ProjectSecuritySolution(CProjInfo& project);
