#include "SerialPorts.h"

#include "CProjectSN.h"
#include "SNServerReports.h"

#include "devlink/CmdExchange.h"

#include "project/CProjInfo.h"

void InstallSerialPorts(CDevMng& manager, CProjInfo& project)
{
    project.SetSNHost(std::make_unique<CProjectSN>(&manager));
    // The programmer's read-back of a Verify goes to the verification server.
    SetLocalTagHandling(TAG_SN_CHECK, OnSNVerifyTag);
    // The programmer's UID report goes to the project's UID log.
    SetLocalTagHandling(TAG_UID_REPORT, OnUIDReportTag);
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
