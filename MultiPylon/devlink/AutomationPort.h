// How the device manager reaches the automation links, which sit in the
// layer above it: the factory that builds and opens the configured link and
// the three functions that address a machine's site by its automatic name.
// The site layer installs them at start-up (CDevMng::SetAutomationPort).
#pragma once

#include "common/platform/CString.h"

#include <cstdint>
#include <functional>
#include <memory>

class CDevMng;
class CMultiCfg;
class IAutomatic;

struct AutomationPort {
    // (settings or none, protocol name, device manager) -> an open link or none.
    std::function<std::shared_ptr<IAutomatic>(const CMultiCfg*, const CString&, CDevMng*)> create;
    int (*setDoneSiteByAlias)(IAutomatic*, const CString&, uint32_t, uint32_t) = nullptr;
    int (*removeReadyFlagByAlias)(IAutomatic*, const CString&) = nullptr;
    int (*queryICReadySite)(IAutomatic*, const CString&, uint8_t*, uint8_t*) = nullptr;
};
