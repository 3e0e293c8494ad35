#include "CConnectorCtlApp.h"

CConnectorCtlApp& ConnectorModule()
{
    // Lives as long as the library: a client unloads it only once no control
    // is left (DllCanUnloadNow), and then the module and its trace file go
    // with it instead of staying behind for every load.
    static CConnectorCtlApp module;
    return module;
}
