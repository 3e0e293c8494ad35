// The nine exports of DrvShared, bound by name by the main program.
#include "CDrvSharedApp.h"
#include "DrvShared/DataPaneInfoList.h"
#include "DrvShared/DrvLog.h"
#include "common/CLogMsg.h"

namespace {
// Holds the loaded library, the embedded page and the data pane list from one exported call to the
// next, so the calls below depend on what earlier ones left behind.
CDrvSharedApp theApp;   // the library's one application object
}

// C linkage keeps the names unmangled, as binding by name requires, and default visibility exports
// them even in a build that hides symbols.
#define DRV_EXPORT extern "C" __attribute__((visibility("default")))

DRV_EXPORT int ShowDlgConfigContainer(DrvPara* para)
{
    return theApp.ShowDlgConfigContainer(para);
}

DRV_EXPORT int GetDlgCfgDefaultValue(DrvPara* para)
{
    return theApp.GetDlgCfgDefaultValue(para);
}

// Frees the entries of the list it is given and returns 1, or 0 for null.
DRV_EXPORT int FreeDataPaneInfo(DataPaneInfoList* list)
{
    if (!list) return 0;
    FreeDataPaneList(*list);
    return 1;
}

// Sets nothing: it logs one of two messages and returns 0 in every case.
DRV_EXPORT int SetPropertyValue(DrvPara* para)
{
    if (para) DrvLog(para, LOG_ERROR, para->xmlPath[0] ? "Not Implement Yet" : "Not Support When XML is NULL");
    return 0;
}

// Like the other Do functions below, gives 0 when the record has no host window or no page is
// embedded.
DRV_EXPORT int DoOkDlgCfg(DrvPara* para)
{
    return theApp.DoOk(para);
}

DRV_EXPORT int DoResetDlgCfg(DrvPara* para)
{
    return theApp.DoReset(para);
}

DRV_EXPORT int DoSelectAllDlgCfg(DrvPara* para, int state)
{
    return theApp.DoSelectAll(para, state);
}

DRV_EXPORT int DoSelectOppositeDlgCfg(DrvPara* para)
{
    return theApp.DoSelectOpposite(para);
}

DRV_EXPORT int DoPrintDlgCfg(DrvPara* para)
{
    return theApp.DoPrint(para);
}
