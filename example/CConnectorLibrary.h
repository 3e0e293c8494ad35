// The connector library as the demo loads it: the path registered for the
// control's class, else ConnectorCtl.so in the given folder; controls are
// made with its factory.
#pragma once

#include "common/abi/IConnectorCtl.h"

#include <string>

class CConnectorLibrary {
public:
    CConnectorLibrary() = default;
    ~CConnectorLibrary();
    CConnectorLibrary(const CConnectorLibrary&) = delete;
    CConnectorLibrary& operator=(const CConnectorLibrary&) = delete;

    static std::string LibraryPath(const std::string& folder);
    bool Load(const std::string& path);
    const std::string& Error() const { return m_error; }
    // A new control with one reference; null without the library.
    connector::IConnectorCtl* Create();

private:
    void* m_lib = nullptr;
    std::string m_error;
};
