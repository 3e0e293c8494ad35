// The programmer side of automatic master-card making: the connected sites,
// the site preparation, custom commands and custom-tag handlers of a site's
// link, and the device manager's log and progress. The site layer installs
// it; the maker reaches programmers only through it.
#pragma once

#include "common/abi/MmcBuilderApi.h"
#include "common/platform/CString.h"

#include <cstdint>
#include <vector>

class CLogMsg;
class CProjInfo;

class IMCardSites {
public:
    struct Site {
        CString alias;
        void* link = nullptr;
    };
    virtual ~IMCardSites() = default;
    virtual std::vector<Site> ConnectedSites() = 0;
    // Loads the chip's programmer files and records onto the site; 0 or the step's code.
    virtual int InitSiteEnvironment(CProjInfo& project, void* link) = 0;
    virtual int CustomDoCmd(void* link, uint32_t tag, const uint8_t* data, uint32_t length) = 0;
    // The handler is called with the link and the context for requests of the tag.
    virtual int RegisterTagHandler(void* link, uint32_t tag, void* context, MmcTagHandler handler) = 0;
    // Removes the handler of the card configuration read.
    virtual int UnregisterTagHandler(void* link) = 0;
    virtual CLogMsg* Log() = 0;
    virtual void Progress(uint32_t current, uint32_t total) = 0;
};
