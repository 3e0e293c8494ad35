// The host of HostLink's connector control: it holds the control, sends
// the remote commands through it and handles the program's callbacks,
// which the control delivers on its own dispatch thread. Site data the
// callbacks carry is stored by CMesInfc under its sites lock.
#pragma once

#include "CConnectorCtl.h"

#include "common/CSerial.h"
#include "common/abi/IConnectorCtl.h"

#include <atomic>

class CMesInfc;

class CDlgConnectorCtl final : public connector::IConnectorCtlEvents {
public:
    CDlgConnectorCtl() = default;
    ~CDlgConnectorCtl();
    CDlgConnectorCtl(const CDlgConnectorCtl&) = delete;
    CDlgConnectorCtl& operator=(const CDlgConnectorCtl&) = delete;

    // Takes the control's reference and becomes its event sink.
    void Host(connector::IConnectorCtl* control);
    CConnectorCtl& Ctl() { return m_ctl; }
    void SetMesInfc(CMesInfc* mes) { m_mes = mes; }

    void ClientDoCmd(const char* strCmd, connector::QjVariant* pvarCmdData, long* pRespCode,
                     connector::QjVariant* pvarRespData) override;
    // The response code of one callback.
    long OnClientDoCmd(const char* name, const connector::QjVariant& data);

    // One command: the payload's bytes (null: an empty value) and, when
    // reply is given, the reply's bytes appended to it. The command's
    // result: 0 done, non-zero refused (also when the payload cannot be
    // carried or the reply cannot be read: -1).
    int SendCommand(const char* name, const CSerial* payload, CSerial* reply);

private:
    long DispatchCustom(CMesInfc& mes, CSerial& in);

    CConnectorCtl m_ctl;
    std::atomic<CMesInfc*> m_mes{nullptr};
};
