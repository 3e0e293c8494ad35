/*
 * Passes calls on to the connector control it holds and checks for null first, so callers need no
 * check of their own. It owns one reference, taken over in Attach.
 */
#include "CConnectorCtl.h"

CConnectorCtl::~CConnectorCtl()
{
    if (m_control) {
        // The event receiver is withdrawn before the release, since the control may live on
        // through other references.
        m_control->Advise(nullptr);
        m_control->Release();
    }
}

void CConnectorCtl::Attach(connector::IConnectorCtl* control)
{
    // The old reference is released first, so attaching the same control again needs a further
    // reference.
    if (m_control) m_control->Release();
    m_control = control;
}

long CConnectorCtl::StartServer(const std::string& path) { return m_control ? m_control->StartServer(path.c_str()) : -1; }

long CConnectorCtl::CloseServer() { return m_control ? m_control->CloseServer() : -1; }

long CConnectorCtl::ServerDoCmd(const char* name, const connector::QjVariant& payload, connector::QjVariant* reply)
{
    return m_control ? m_control->ServerDoCmd(name, payload, reply) : -1;
}

void CConnectorCtl::EnVerbose(long en)
{
    if (m_control) m_control->EnVerbose(en);
}

void CConnectorCtl::SetDemo(long demo)
{
    if (m_control) m_control->SetDemo(demo);
}

void CConnectorCtl::SetServerPort(uint32_t port)
{
    if (m_control) m_control->SetServerPort(port);
}

bool CConnectorCtl::ServerRunning() { return m_control && m_control->ServerRunning() != 0; }
