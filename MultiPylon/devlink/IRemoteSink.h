// The remote client as the programmer link sees it. The remote-control server
// installs itself here when it starts; the link passes requests on to it while
// the process-wide server-mode flag is set. Keeping the link on this small
// interface lets it run (and be tested) without the server.
#pragma once

#include "common/platform/CString.h"

#include <cstdint>
#include <vector>

class IRemoteSink {
public:
    virtual ~IRemoteSink() = default;
    // Character code of the connected client: 0 local code page, 1 UTF-8, 2 UTF-16.
    virtual int GetClientCharCode() = 0;
    virtual void SetProgress(const CString& target, uint32_t current, uint32_t total) = 0;
    // Per-socket status codes, two bits per socket (socket i at bits 2i, 2i+1).
    virtual void SetStatus(const CString& siteSN, uint32_t mask, uint32_t socketCount) = 0;
    virtual void StatusChange(const CString& siteSN, const uint8_t* data, uint32_t length) = 0;
    // The client's result code; the client's returned data go to reply when
    // it is not null, else they are dropped.
    virtual int DoCustom(const CString& siteSN, uint32_t tag, const uint8_t* data, uint32_t length,
                         std::vector<uint8_t>* reply) = 0;
    // The UID record of a site's passed sockets (JSON text) for the client.
    virtual int UIDFetched(const CString& record)
    {
        (void)record;
        return 0;
    }
};

IRemoteSink* GetRemoteSink();
void SetRemoteSink(IRemoteSink* sink);
// The sink while the program runs in server mode, else null.
IRemoteSink* ServerModeSink();
