// ConnectorDemo: drives two MultiPylon servers through two connector
// controls, to show what a host program does with the control.
#include "CConnectorDemoDlg.h"
#include "CConnectorLibrary.h"

#include "common/platform/AppDir.h"
#include "common/platform/MsgBoxHook.h"

#include <QApplication>
#include <QMessageBox>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    // Only the Yes button gives IDYES; closing the question counts as No. Types other than
    // MB_YESNO show a plain message and return IDOK.
    SetMsgBoxHook([](const std::string& text, const std::string& caption, unsigned type) {
        const QString t = QString::fromUtf8(text.c_str()), c = QString::fromUtf8(caption.c_str());
        if ((type & MB_TYPEMASK) == MB_YESNO)
            return QMessageBox::question(nullptr, c, t, QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes ? IDYES
                                                                                                                : IDNO;
        QMessageBox::information(nullptr, c, t);
        return IDOK;
    });
    const std::string folder = AppDir();
    CConnectorLibrary lib;
    // A library that does not load is reported but does not end the program: the window still
    // opens with whatever Create returns.
    if (!lib.Load(CConnectorLibrary::LibraryPath(folder)))
        ShowMessageBox("ConnectorCtl: " + lib.Error(), "ConnectorDemo", MB_OK);
    int rc = 0;
    {
        // The inner block destroys the window while the hook is still set and lib still exists.
        CConnectorDemoDlg dlg(folder, lib.Create(), lib.Create());
        rc = dlg.exec();
    }
    SetMsgBoxHook(nullptr);
    return rc == QDialog::Accepted ? 0 : 0;
}
