// A picture of ConnectorDemo driving two demo servers of the real program,
// sites connected and the log window beside it:
//   connectordemoshot <program folder> <demo folder> <out.png>
// The program folder holds MultiPylon (in demo mode through its
// data/DemoCfg.ini) and ConnectorCtl.so.
#include "example/CConnectorDemoDlg.h"
#include "example/CConnectorLibrary.h"
#include "example/CDlgLog.h"
#include "example/CDlgSite.h"

#include "common/platform/MsgBoxHook.h"
#include "support/FreePorts.h"

#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QPainter>
#include <QPixmap>
#include <QTimer>

#include <cstdio>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    if (argc < 4) {
        std::fprintf(stderr, "usage: connectordemoshot <program folder> <demo folder> <out.png>\n");
        return 2;
    }
    const std::string program = argv[1], folder = argv[2];
    const QString out = argv[3];
    // Boxes are answered at once; their texts go to the log.
    CDlgLog* logWindow = nullptr;
    // The hook is set before the dialog exists and sees logWindow by reference; until that is
    // assigned, boxes are answered but not logged.
    SetMsgBoxHook([&logWindow](const std::string& text, const std::string&, unsigned type) {
        if (logWindow) logWindow->Post(0, "MessageBox: " + text);
        return SafeMsgBoxAnswer(type);
    });
    // Declared before dlg and so destroyed after it: the dialog is given two objects this library
    // created.
    CConnectorLibrary lib;
    if (!lib.Load(program + "/ConnectorCtl.so")) {
        std::fprintf(stderr, "connectordemoshot: %s\n", lib.Error().c_str());
        return 1;
    }
    CConnectorDemoDlg dlg(folder, lib.Create(), lib.Create());
    logWindow = dlg.LogWindow();
    // Controls are found by object name, so edit(1000) means ctl1000; the id must exist in the
    // dialog.
    auto edit = [&](int id) { return dlg.findChild<QLineEdit*>(QString("ctl%1").arg(id)); };
    edit(1000)->setText(QString::fromStdString(program + "/MultiPylon"));
    const int port1 = support::FreePortRun();
    int port2 = 0;
    // Draws again while the second port is within two of the first: for 5000 it rejects 4998 to
    // 5002 and accepts 4997 or 5003.
    do port2 = support::FreePortRun();
    while (port2 > port1 - 3 && port2 < port1 + 3);
    edit(1049)->setText(QString::number(port1));
    edit(1050)->setText(QString::number(port2));
    dlg.findChild<QCheckBox*>("ctl1056")->setChecked(true);
    dlg.findChild<QCheckBox*>("ctl1057")->setChecked(true);
    edit(1039)->setText("Site01|Site03|");
    // Stays 1 if the dialog closes before the picture is taken.
    int rc = 1;
    // Both timers fire inside dlg.exec(), so the locals they capture by reference are still alive.
    QTimer::singleShot(300, [&] {
        dlg.OnStartStop(0);
        dlg.OnStartStop(1);
        dlg.OnScanAndConnect(0);
        dlg.OnScanAndConnect(1);
        // The scan may have found no site, or one without a panel; the sample values are then
        // skipped.
        if (!dlg.Sites(0).empty() && dlg.Sites(0)[0]->panel) {
            dlg.Sites(0)[0]->panel->SetAdapterMask(0x0F);
            dlg.Sites(0)[0]->panel->SetProgress(60, 100);
            dlg.Sites(0)[0]->panel->SetStatus(4, 0xAA);
        }
        dlg.OnShowLog();
        // The pause lets the event loop run before the windows are grabbed.
        QTimer::singleShot(800, [&] {
            const QPixmap main = dlg.grab(), log = dlg.LogWindow()->grab();
            // Widths of 600 and 400 give a 1008 pixel canvas with the log at 608; the gray shows
            // in the gap and below the shorter window.
            QPixmap all(main.width() + log.width() + 8, std::max(main.height(), log.height()));
            all.fill(Qt::darkGray);
            QPainter p(&all);
            p.drawPixmap(0, 0, main);
            p.drawPixmap(main.width() + 8, 0, log);
            p.end();
            // Success takes a saved file and exactly two sites on the first server.
            rc = all.save(out) && dlg.Sites(0).size() == 2 ? 0 : 1;
            std::printf("%s %s\n", rc == 0 ? "wrote" : "could not write", out.toStdString().c_str());
            dlg.close();
        });
    });
    dlg.exec();
    // The hook refers to a local of main, so it is removed before main returns.
    SetMsgBoxHook(nullptr);
    return rc;
}
