#include "SerialPorts.h"

#include "CProjectSN.h"

#include "project/CProjInfo.h"

void InstallSerialPorts(CDevMng& manager, CProjInfo& project)
{
    project.SetSNHost(std::make_unique<CProjectSN>(&manager));
}

CMultiChipSN* ProjectSNHost(CProjInfo& project)
{
    auto* sn = dynamic_cast<CProjectSN*>(project.SNHost());
    return sn ? &sn->Host() : nullptr;
}

CBuildSNDataFile* ProjectSNDataFile(CProjInfo& project)
{
    auto* sn = dynamic_cast<CProjectSN*>(project.SNHost());
    return sn ? &sn->DataFile() : nullptr;
}
