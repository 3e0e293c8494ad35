#include "CDlgGlobalPlatform.h"

CDlgGlobalPlatform::CDlgGlobalPlatform(QWidget* parent) : CDialog(parent)
{
    setObjectName("CDlgGlobalPlatform");
    setWindowTitle("Dialog");
    // The control has no face of its own; the window is never shown.
    setAttribute(Qt::WA_DontShowOnScreen, true);
    hide();
}
