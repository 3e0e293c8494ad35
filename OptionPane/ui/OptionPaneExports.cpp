// The two exports of OptionPane, bound by name by the main program.
#include "CDlgOption.h"

#define OPT_EXPORT extern "C" __attribute__((visibility("default")))

OPT_EXPORT int ShowOptionDlg(OptDlgPara* para)
{
    CDlgOption dlg(para);
    dlg.exec();
    return 0;
}

OPT_EXPORT int GetOptionDlgDefValue()
{
    return 0;
}
