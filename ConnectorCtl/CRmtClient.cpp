/*
 * Hands each incoming callback to its server link, together with the connection it came on.
 */
#include "CRmtClient.h"

#include "CServerLink.h"

#include "common/CLogMsg.h"

CRmtClient::CRmtClient(CServerLink& link) : m_link(link) { DebugPrint("CRmtClient: construct\n"); }

CRmtClient::~CRmtClient() { DebugPrint("CRmtClient: deconstruct\n"); }

RemotePylon::CmdResult CRmtClient::ClientDoCmd(std::string name, RemotePylon::CmdResult cmdData,
                                               const Ice::Current& current)
{
    // Done before the dispatch, while the call still keeps the connection alive.
    m_link.HoldConnection(current.con);
    return m_link.DispatchClientDoCmd(name, cmdData);
}
