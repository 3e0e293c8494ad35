// The library's module object: the trace sink every control of the
// process writes to, and the count of live controls that decides whether
// the library may be unloaded.
#pragma once

#include "CCtlTrace.h"

#include <atomic>

class CConnectorCtlApp {
public:
    CCtlTrace& Trace() { return m_trace; }
    void ObjectCreated() { ++m_objects; }
    void ObjectDestroyed() { --m_objects; }
    int LiveObjects() const { return m_objects.load(); }

private:
    CCtlTrace m_trace;
    std::atomic<int> m_objects{0};
};

// The module object of this library.
CConnectorCtlApp& ConnectorModule();
