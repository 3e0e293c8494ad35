// Building the configured automation link, and addressing a machine's site
// by its automatic site name through whichever link is open.
#pragma once

#include "devlink/AutomationPort.h"
#include "devlink/IAutomatic.h"

#include <memory>

class CDevMng;
class CMultiCfg;

// Builds and opens the link named (exact, case-sensitive): a link, or none
// for an unknown name, a missing settings record (logged through the
// manager) or a failed Open. manager receives the links' adapter enables
// and logs; none for a link used on its own.
std::shared_ptr<IAutomatic> CreateAutomatic(const CMultiCfg* cfg, const CString& protocol, CDevMng* manager);

int SetDoneSiteByAlias(IAutomatic* link, const CString& autoName, uint32_t passMask, uint32_t activeMask);
int RemoveReadyFlagByAlias(IAutomatic* link, const CString& autoName);
// 1 ready, 0 not ready, negative on an error; hasStatus 1 with the
// machine's chip status when the link gives one.
int QueryICReadySite(IAutomatic* link, const CString& autoName, uint8_t* hasStatus, uint8_t* chipStatus);

// The port the device manager reaches these through.
AutomationPort MakeAutomationPort();
