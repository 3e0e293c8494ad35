// The services' process-wide objects back to their start: the serial-number
// client closed, its threads ended and its replies forgotten.
#include "ProcessReset.h"

#include "serial/CSNClientMng.h"

namespace {
void ResetServices() { CSNClientMng::GetInstance().Shutdown(); }
} // namespace

extern "C" {
extern const bool MpTestSupportServices;
const bool MpTestSupportServices = support::AddReset(support::Layer::Services, ResetServices);
}
