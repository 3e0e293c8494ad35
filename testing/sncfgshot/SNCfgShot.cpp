// A picture of "Serial Number Config" hosting SnPlugQrw's settings window
// (testing/screenshot_sncfg.sh runs it under a virtual X server):
//   sncfgshot out.png
#include "shot/ShootWhenShown.h"

#include "common/CMultiCfg.h"
#include "serial/CMultiChipSN.h"
#include "serial/ui/CDlgSNCfg.h"

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>

#include <cstdio>

// Fills the dialog through its child widgets, found by object name, then lets a timer save the
// picture while exec() runs. It ends with 2 without an output path and with 1 when choosing the
// generator left the host unbound.
int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: sncfgshot out.png\n");
        return 2;
    }
    CMultiChipSN host;
    host.SetChipName("DEMO_CHIP");
    CMultiCfg cfg;
    CDlgSNCfg dialog(host, cfg, SNCfgProject{});
    dialog.findChild<QComboBox*>("1135")->setCurrentText("SnPlugQrw");
    // No event loop has run yet, so the choice above must bind the generator within the
    // setCurrentText call.
    if (!host.IsBound()) {
        std::fprintf(stderr, "sncfgshot: SnPlugQrw could not be bound\n");
        return 1;
    }
    for (auto [id, text] : {std::pair{"1136", "1"}, std::pair{"1137", "1000"}, std::pair{"1156", "1"}}) {
        dialog.findChild<QLineEdit*>(id)->setText(text);
    }
    for (auto [id, text] : {std::pair{"4000", "operator@factory"}, std::pair{"4003", "secret"},
                            std::pair{"4004", "LOT-2026-12"}, std::pair{"4002", "1F000"}}) {
        if (auto* edit = dialog.findChild<QLineEdit*>(id)) edit->setText(text);
    }
    // Set up before exec(), which blocks until the dialog closes; the timer fires inside its event
    // loop.
    shot::ShootWhenShown("sncfgshot", argv[1], {});
    dialog.exec();
    return 0;
}
