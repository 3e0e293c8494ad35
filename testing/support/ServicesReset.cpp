// The services' process-wide objects back to their start: the serial-number
// client neither connected nor serving a project.
#include "ProcessReset.h"

#include "serial/CSNClientMng.h"

namespace {
void ResetServices()
{
    CSNClientMng& client = CSNClientMng::GetInstance();
    client.m_bConnected = 0;
    client.m_bInUse = 0;
    client.m_strCheckMode = std::string(1, '0');   // "0"; a literal trips a false -Wrestrict in GCC 12
    client.m_activeMask = 0;
    client.SetBatchParams({});
}
} // namespace

extern "C" {
extern const bool MpTestSupportServices;
const bool MpTestSupportServices = support::AddReset(support::Layer::Services, ResetServices);
}
