// HostLink's handle on one connector control: the control made by the
// connector library's factory and the calls HostLink makes of it. Without
// a control every call fails (-1) and the server counts as not running.
#pragma once

#include "common/abi/IConnectorCtl.h"

#include <string>

class CConnectorCtl {
public:
    CConnectorCtl() = default;
    ~CConnectorCtl();
    CConnectorCtl(const CConnectorCtl&) = delete;
    CConnectorCtl& operator=(const CConnectorCtl&) = delete;

    // Takes over one reference of the control (released at destruction).
    void Attach(connector::IConnectorCtl* control);
    connector::IConnectorCtl* Control() const { return m_control; }

    long StartServer(const std::string& path);
    long CloseServer();
    long ServerDoCmd(const char* name, const connector::QjVariant& payload, connector::QjVariant* reply);
    void EnVerbose(long en);
    void SetDemo(long demo);
    void SetServerPort(uint32_t port);
    bool ServerRunning();

private:
    connector::IConnectorCtl* m_control = nullptr;
};
