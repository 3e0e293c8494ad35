// The servant of the RemotePylon Server interface: every ServerDoCmd goes to
// the command dispatcher, SetupCallback registers the client's callback
// object. It holds no state of its own.
#pragma once

#include "RemotePylon/RemotePylon.h"

class CIceServerApp;

class CRmtServer : public RemotePylon::Server {
public:
    explicit CRmtServer(CIceServerApp& app);
    ~CRmtServer() override;

    RemotePylon::CmdResult ServerDoCmd(std::string name, RemotePylon::CmdResult cmdData,
                                       const Ice::Current& current) override;
    int SetupCallback(std::shared_ptr<RemotePylon::ClientPrx> client, const Ice::Current& current) override;

private:
    CIceServerApp& m_app;
};
