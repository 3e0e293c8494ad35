// The event sink of one of the demo's two controls: it hands each callback
// with its server's number to the main window's handler, on the control's
// dispatch thread.
#pragma once

#include "common/abi/IConnectorCtl.h"

#include <functional>

class CDemoEventSink final : public connector::IConnectorCtlEvents {
public:
    using Handler = std::function<long(int server, const char* name, const connector::QjVariant& data)>;

    CDemoEventSink(int server, Handler handler) : m_server(server), m_handler(std::move(handler)) {}
    void ClientDoCmd(const char* strCmd, connector::QjVariant* pvarCmdData, long* pRespCode,
                     connector::QjVariant* pvarRespData) override;

private:
    int m_server;
    Handler m_handler;
};
