// NumberHub, the serial-number verification server, with its window. Takes
// no arguments; Config.ini and the log folder are beside the program.
#include "CNumberHubDlg.h"

#include "common/platform/AppDir.h"
#include "common/platform/MsgBoxHook.h"

#include <QApplication>
#include <QMessageBox>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    SetMsgBoxHook([](const std::string& text, const std::string& caption, unsigned type) {
        QMessageBox::Icon icon = (type & 0xF0) == MB_ICONERROR ? QMessageBox::Critical : QMessageBox::Information;
        QMessageBox box(icon, QString::fromStdString(caption), QString::fromStdString(text), QMessageBox::Ok);
        box.exec();
        return IDOK;
    });
    CNumberHubDlg dialog(QString::fromStdString(AppDir()));
    dialog.show();
    return app.exec();
}
