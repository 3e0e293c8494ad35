// The callback object the program calls: every ClientDoCmd goes to the
// server link that set it up.
#pragma once

#include "RemotePylon/RemotePylon.h"

class CServerLink;

class CRmtClient : public RemotePylon::Client {
public:
    explicit CRmtClient(CServerLink& link);
    ~CRmtClient() override;
    RemotePylon::CmdResult ClientDoCmd(std::string name, RemotePylon::CmdResult cmdData,
                                       const Ice::Current& current) override;

private:
    CServerLink& m_link;
};
