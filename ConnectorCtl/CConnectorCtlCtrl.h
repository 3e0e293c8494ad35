// The connector control: its properties, methods and dispatch, its event
// and its trace switches. One control drives at most one started program.
#pragma once

#include "CConnectorCtlApp.h"
#include "CServerLink.h"
#include "CUICtrlBase.h"
#include "common/abi/IConnectorCtl.h"

#include <atomic>
#include <string>

// Lives by its reference count: Release deletes the object at zero, so it has to be created with
// new and never on the stack. From construction to destruction it is counted in the module, which
// keeps the library loaded.
class CConnectorCtlCtrl final : public connector::IConnectorCtl, public CUICtrlBase {
public:
    explicit CConnectorCtlCtrl(CConnectorCtlApp& module);
    ~CConnectorCtlCtrl();

    unsigned long AddRef() override;
    unsigned long Release() override;

    uint32_t GetServerPort() const override { return m_serverPort; }
    void SetServerPort(uint32_t port) override;
    long GetDemo() const override { return m_demo; }
    void SetDemo(long demo) override;
    long GetCharCode() const override { return m_charCode; }
    void SetCharCode(long charCode) override;

    long StartServer(const char* strCmd) override;
    long CloseServer() override;
    long ServerDoCmd(const char* strCmd, const connector::QjVariant& varCmdData,
                     connector::QjVariant* pvarRespData) override;
    void EnVerbose(long en) override;
    void AboutBox() override;
    connector::HRESULT Invoke(int dispid, uint16_t kind, connector::QjVariant* args, int argc,
                              connector::QjVariant* result) override;
    // Keeps the bare pointer without taking a reference: the sink must stay alive until another
    // one, or null, is set. Null turns the events off.
    void Advise(connector::IConnectorCtlEvents* events) override { m_events = events; }

    connector::HRESULT SaveProperties(uint8_t* out, uint32_t* length) const override;
    connector::HRESULT LoadProperties(const uint8_t* data, uint32_t length) override;
    void ResetProperties() override;
    bool IsModified() const override { return m_modified; }
    // Asks the link about the process at each call instead of remembering the outcome of
    // StartServer.
    long ServerRunning() override { return m_link.ChildRunning() ? 1 : 0; }

    void FireClientDoCmd(const char* strCmd, connector::QjVariant* pvarCmdData, long* pRespCode,
                         connector::QjVariant* pvarRespData) override;

    // The "OCX" switches of MultiCfg.ini in the program's folder; opens the
    // recorder log when PrintLogEn is 1.
    void LoadOcxSettings(const std::string& programPath);
    int PrintLogEn() const { return m_printLogEn; }
    // Empty until a recorder log has been opened; it keeps the last path after the log is closed.
    const std::string& RecorderPath() const { return m_recorderPath; }
    CServerLink& Link() { return m_link; }

private:
    void Print(const char* fmt, ...) __attribute__((format(printf, 2, 3)));

    CConnectorCtlApp& m_module;
    // Starts at 1 for the creator, who therefore needs no AddRef.
    std::atomic<unsigned long> m_refs{1};
    int m_outputMode = 0;   // 0 none, 1 console, 2 file
    uint32_t m_serverPort = 60000;
    long m_demo = 0;
    long m_charCode = 0;
    // Raised by each property set, even to the same value, and lowered by LoadProperties; saving
    // leaves it.
    bool m_modified = false;
    // Built on the module's trace, which must outlive it.
    CServerLink m_link;
    // This switch and the two below are read again at each StartServer.
    int m_printLogEn = 1;
    int m_logOutputEn = 1;
    int m_logSetProgressEn = 1;
    std::string m_recorderPath;
    // Atomic so that Advise can swap the sink while an event is being fired.
    std::atomic<connector::IConnectorCtlEvents*> m_events{nullptr};
};
