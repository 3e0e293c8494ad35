// The connector control: a shared library through which another program
// starts MultiPylon in server mode and drives it over the RemotePylon
// interface. Clients create the control with ConnectorCtl_Create (or
// through the class factory of DllGetClassObject), call its methods and
// properties directly or by dispatch id with Invoke, and receive the
// program's callbacks as ClientDoCmd events on their IConnectorCtlEvents.
//
// This header is the whole client contract: the identifiers below are
// fixed, since registered clients compile against them.
#pragma once

#include "QjVariant.h"

#include <cstdint>

namespace connector {

// Identifiers of the type library and the classes.
constexpr const char* kLibId = "{CF3916A1-1D0B-4DCB-BF74-FFB165D01CC7}";
constexpr const char* kDispatchIid = "{99F34C40-B8BD-4CED-B08E-1BB84F611F5B}";
constexpr const char* kEventsIid = "{AD115694-C1B6-4385-980A-8F878F27F548}";
constexpr const char* kClsid = "{A17F16FB-7C7F-41FB-9BCA-D6C9C504509C}";
constexpr const char* kPropPageClsid = "{346E76A8-57F3-4603-91D9-275F3187EE78}";
constexpr const char* kProgId = "CONNECTORCTL.ConnectorCtlCtrl.1";
constexpr const char* kPropPageProgId = "CONNECTORCTL.ConnectorCtlPropPage.1";
constexpr const char* kTypeName = "ConnectorCtl Control";
constexpr const char* kPropPageTypeName = "ConnectorCtl Property Page";
constexpr int kLibVersionMajor = 1;
constexpr int kLibVersionMinor = 1;
constexpr uint32_t kMiscStatus = 0x20191;

// Dispatch ids.
constexpr int kDispStartServer = 1;
constexpr int kDispCloseServer = 2;
constexpr int kDispServerDoCmd = 3;
constexpr int kDispEnVerbose = 4;
constexpr int kDispServerPort = 5;
constexpr int kDispDemo = 6;
constexpr int kDispCharCode = 7;
constexpr int kDispAboutBox = -552;
constexpr int kDispClientDoCmd = 1;   // the event

// Invoke kinds.
constexpr uint16_t kInvokeMethod = 1;
constexpr uint16_t kInvokePropertyGet = 2;
constexpr uint16_t kInvokePropertyPut = 4;

// Result codes of the COM-style entry points.
using HRESULT = int32_t;
constexpr HRESULT S_OK_ = 0;
constexpr HRESULT S_FALSE_ = 1;
constexpr HRESULT E_FAIL_ = int32_t(0x80004005u);
constexpr HRESULT E_POINTER_ = int32_t(0x80004003u);
constexpr HRESULT CLASS_E_CLASSNOTAVAILABLE_ = int32_t(0x80040111u);
constexpr HRESULT SELFREG_E_TYPELIB_ = int32_t(0x80040200u);
constexpr HRESULT SELFREG_E_CLASS_ = int32_t(0x80040201u);
constexpr HRESULT DISP_E_MEMBERNOTFOUND_ = int32_t(0x80020003u);
constexpr HRESULT DISP_E_TYPEMISMATCH_ = int32_t(0x80020005u);
constexpr HRESULT DISP_E_BADPARAMCOUNT_ = int32_t(0x8002000Eu);

// The event interface a container implements. The event is fired on the
// Ice dispatch thread, not on the container's thread. pvarCmdData holds the
// callback's payload (a byte array with lower bound 0, or empty) and is
// cleared when the handler returns; *pRespCode starts at 0 and is the code
// the program receives; a byte array stored in *pvarRespData is sent back
// as the callback's data.
class IConnectorCtlEvents {
public:
    virtual void ClientDoCmd(const char* strCmd, QjVariant* pvarCmdData, long* pRespCode,
                             QjVariant* pvarRespData) = 0;

protected:
    ~IConnectorCtlEvents() = default;
};

class IConnectorCtl {
public:
    virtual unsigned long AddRef() = 0;
    virtual unsigned long Release() = 0;

    // Properties.
    virtual uint32_t GetServerPort() const = 0;
    virtual void SetServerPort(uint32_t port) = 0;
    virtual long GetDemo() const = 0;
    virtual void SetDemo(long demo) = 0;
    virtual long GetCharCode() const = 0;
    virtual void SetCharCode(long charCode) = 0;

    // Methods. strCmd of StartServer is the full path of the program.
    virtual long StartServer(const char* strCmd) = 0;
    virtual long CloseServer() = 0;
    virtual long ServerDoCmd(const char* strCmd, const QjVariant& varCmdData, QjVariant* pvarRespData) = 0;
    virtual void EnVerbose(long en) = 0;
    virtual void AboutBox() = 0;

    // Dispatch by id: args in call order; result receives a return value
    // or a property's value. S_OK_ or a DISP_E_ code.
    virtual HRESULT Invoke(int dispid, uint16_t kind, QjVariant* args, int argc, QjVariant* result) = 0;

    // The container's event sink (null: none); not owned.
    virtual void Advise(IConnectorCtlEvents* events) = 0;

    // Property persistence ("Demo", "ServerPort", "CharCode", version 1.0):
    // Load gives S_OK_, or E_FAIL_ for a block it cannot read (nothing
    // changes); Reset restores the defaults.
    virtual HRESULT SaveProperties(uint8_t* out, uint32_t* length) const = 0;
    virtual HRESULT LoadProperties(const uint8_t* data, uint32_t length) = 0;
    virtual void ResetProperties() = 0;
    // Whether a property was changed since the last save or load.
    virtual bool IsModified() const = 0;

    // 1 while the program this control started still runs; 0 once it has
    // ended (its exit is collected) or when none was started. A container
    // that waits for a callback polls it so that a vanished program ends
    // the wait.
    virtual long ServerRunning() = 0;

protected:
    ~IConnectorCtl() = default;
};

// The class factory that DllGetClassObject hands out.
class IClassFactory {
public:
    virtual IConnectorCtl* CreateInstance() = 0;

protected:
    ~IClassFactory() = default;
};

// Bytes of a saved property block.
constexpr uint32_t kPropertyBlockSize = 16;

} // namespace connector

extern "C" {
// A new control with one reference; null when none could be made.
connector::IConnectorCtl* ConnectorCtl_Create();
// Registration in the record file (see ConnectorReg): S_OK_,
// SELFREG_E_TYPELIB_ or SELFREG_E_CLASS_.
connector::HRESULT DllRegisterServer();
connector::HRESULT DllUnregisterServer();
// clsid: the control's or the property page's class id text.
connector::HRESULT DllGetClassObject(const char* clsid, void** factory);
// S_OK_ when no control is alive, else S_FALSE_.
connector::HRESULT DllCanUnloadNow();
}
