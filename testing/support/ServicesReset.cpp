// The services' process-wide objects back to their start: the serial-number
// client closed, its threads ended and its replies forgotten; the link's
// serial-number read-back without its server.
#include "ProcessReset.h"

#include "devlink/CmdExchange.h"
#include "serial/CSNClientMng.h"

namespace {
void ResetServices()
{
    CSNClientMng::GetInstance().Shutdown();
    SetLocalTagHandling(TAG_SN_CHECK, nullptr);
    SetLocalTagHandling(TAG_UID_REPORT, nullptr);
}
} // namespace

extern "C" {
extern const bool MpTestSupportServices;
const bool MpTestSupportServices = support::AddReset(support::Layer::Services, ResetServices);
}
