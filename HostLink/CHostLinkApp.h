// The library's application object: the connector library and its control
// (hosted by CDlgConnectorCtl) and the one CMesInfc the exports work on.
// Made at the first export call and destroyed when the library unloads:
// CMesInfc first (its threads end), then the control (a program it still
// runs is stopped), then the connector library.
#pragma once

#include "CDlgConnectorCtl.h"
#include "CMesInfc.h"

#include <string>

class CHostLinkApp {
public:
    CHostLinkApp();
    ~CHostLinkApp();
    CHostLinkApp(const CHostLinkApp&) = delete;
    CHostLinkApp& operator=(const CHostLinkApp&) = delete;

    // The folder of the library's own file.
    static std::string ModuleFolder();
    // The connector library: the path registered for the control's class,
    // else ConnectorCtl.so beside this library.
    static std::string ConnectorLibraryPath(const std::string& folder);

    // The control is made at the first start (false when no connector
    // library or control could be had); then the common start preamble.
    bool PrepareStart();
    CMesInfc& Mes() { return m_mes; }
    CDlgConnectorCtl& Dlg() { return m_dlg; }

private:
    bool CreateControl();

    void* m_connectorLib = nullptr;   // released last
    CDlgConnectorCtl m_dlg;
    CMesInfc m_mes;
};
