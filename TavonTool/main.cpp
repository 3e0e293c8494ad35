// TavonTool: prepares the report configuration of the Tavon CSV report
// plug-in (ReportLib/ReportConfig.json beside the main program).
#include "CTavonToolDlg.h"
#include "common/platform/AppDir.h"

#include <QApplication>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    CTavonToolDlg dlg(AppDir());
    dlg.exec();
    return 0;
}
