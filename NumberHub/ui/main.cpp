// NumberHub, the serial-number verification server, with its window. Takes
// no arguments; Config.ini and the log folder are beside the program.
#include "CNumberHubDlg.h"

#include "common/platform/AppDir.h"
#include "common/platform/MsgBoxHook.h"

#include <QApplication>
#include <QMessageBox>
#include <QThread>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    SetMsgBoxHook([&app](const std::string& text, const std::string& caption, unsigned type) {
        const QMessageBox::Icon icon = (type & 0xF0) == MB_ICONERROR ? QMessageBox::Critical : QMessageBox::Information;
        const QString title = QString::fromStdString(caption), body = QString::fromStdString(text);
        auto show = [icon, title, body] {
            QMessageBox box(icon, title, body, QMessageBox::Ok);
            box.exec();
        };
        // Every box here only informs. One asked for by a server thread is
        // shown by the GUI thread later; the thread does not wait for it (the
        // window waits for the server's threads when it closes).
        if (QThread::currentThread() == app.thread()) show();
        else QMetaObject::invokeMethod(&app, show, Qt::QueuedConnection);
        return IDOK;
    });
    CNumberHubDlg dialog(QString::fromStdString(AppDir()));
    dialog.show();
    return app.exec();
}
