#include "CConnectorCtlApp.h"

CConnectorCtlApp& ConnectorModule()
{
    // Lives to the process end: a control released late still finds it.
    static CConnectorCtlApp* module = new CConnectorCtlApp;
    return *module;
}
