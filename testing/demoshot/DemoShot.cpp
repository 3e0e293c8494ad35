// demoshot <DemoCfg.ini> <out.png>: the server's demo window over the
// virtual sites of the file, one socket of the first site set to "NG" and
// one of the second disabled, grabbed into a picture
// (testing/screenshot_demo.sh runs it under a virtual X server).
#include "RmtServer/CDemoModel.h"
#include "RmtServer/ui/CDlgServerDemo.h"

#include <QApplication>
#include <QPixmap>
#include <QTimer>

#include <cstdio>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    if (argc < 3) {
        std::fprintf(stderr, "usage: demoshot <DemoCfg.ini> <out.png>\n");
        return 2;
    }
    DemoCfg cfg;
    cfg.Load(argv[1]);
    if (cfg.ActiveSites() > 1) cfg.sites[1]->state[1] = VirtualSite::kDisabled;
    CDemoModel model(cfg);
    model.SetChoice(0, 0, CDemoModel::kNG);
    CDlgServerDemo window(model);
    window.AllowClose();
    window.show();
    int rc = 1;
    QTimer::singleShot(500, [&] {
        rc = window.grab().save(argv[2]) ? 0 : 1;
        app.quit();
    });
    app.exec();
    return rc;
}
