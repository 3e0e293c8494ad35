/*
 * Connects the security solution to the project, the device manager and the links.
 */
#include "SecurityPorts.h"

#include "CSecuritySolution.h"
#include "SecureSubCmd.h"

#include "devlink/CDevMng.h"
#include "devlink/CmdExchange.h"
#include "project/CProjInfo.h"

#include <memory>

void InstallSecurityPorts(CDevMng& manager, CProjInfo& project)
{
    // The manager's port first goes, then the solution it pointed to.
    manager.SetSecureCommit(nullptr);
    auto solution = std::make_unique<CSecuritySolution>(manager);
    // Taken before the move, which leaves the unique_ptr empty; the project owns the object and
    // the manager only borrows it.
    CSecuritySolution* raw = solution.get();
    project.SetSecuritySolution(std::move(solution));
    manager.SetSecureCommit(raw);
    SetSecurityRequestHandler(&OnSecureSubCmd);
}

CSecuritySolution* ProjectSecuritySolution(CProjInfo& project)
{
    return dynamic_cast<CSecuritySolution*>(project.SecuritySolution());
}
