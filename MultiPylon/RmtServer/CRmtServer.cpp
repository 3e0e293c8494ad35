/*
 * Forwards the client's remote calls to the application object, which is held by reference and so
 * must outlive the servant.
 */
#include "CRmtServer.h"

#include "CIceServerApp.h"
#include "common/CLogMsg.h"

CRmtServer::CRmtServer(CIceServerApp& app) : m_app(app) { DebugPrint("Call Construct the Rmt Server*********\n"); }

CRmtServer::~CRmtServer() { DebugPrint("Call Deconstruct the Rmt Server*********\n"); }

RemotePylon::CmdResult CRmtServer::ServerDoCmd(std::string name, RemotePylon::CmdResult cmdData, const Ice::Current&)
{
    return m_app.DispatchCmd(name, cmdData);
}

int CRmtServer::SetupCallback(std::shared_ptr<RemotePylon::ClientPrx> client, const Ice::Current&)
{
    // The callbacks reach only the client that registered last.
    m_app.SetClient(std::move(client));
    int result = 0;
    // Demo settings are loaded at registration. A failed load returns -1, but the client stays
    // registered, since SetClient has already run.
    if (m_app.m_nDemo != 0 && m_app.LoadDemoCfg() != 0) result = -1;
    DebugPrint("Server SetupCallback Ret=%d\n", result);
    return result;
}
