// Pictures of the automation-application dialogs: the handler task dialog,
// the SProtocal settings and the HostLink setting dialog
// (testing/screenshot_sproto.sh runs it under a virtual X server):
//   sprotoshot out-folder
#include "shot/ShootWhenShown.h"

#include "automation/ui/CDlgHostLinkSetting.h"
#include "automation/ui/CDlgSProtocalSetting.h"
#include "automation/ui/CDlgSProtocalTask.h"
#include "common/CMultiCfg.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>

#include <cstdio>

namespace {
// Shows one filled dialog at a time and saves its picture. Each call blocks in exec() until the
// timer set up before it has grabbed and closed the dialog, so the three pictures are made
// strictly one after another and the active modal widget is the dialog meant.
void Shoot(QDialog& dialog, const QString& out)
{
    shot::ShootWhenShown("sprotoshot", out, {});
    dialog.exec();
}
} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: sprotoshot out-folder\n");
        return 2;
    }
    const QString dir = QString::fromLocal8Bit(argv[1]);

    CDlgSProtocalTask task;
    task.findChild<QComboBox*>("1359")->setCurrentIndex(1);
    for (auto [id, text] : {std::pair{"1315", "12"}, {"1317", "/srv/tasks/line-3.tsk"}, {"1319", "1"}, {"1320", "1"},
                            {"1321", "40"}, {"1322", "1"}, {"1325", "3"}}) {
        task.findChild<QLineEdit*>(id)->setText(text);
    }
    // click() acts like a user's press and emits clicked, which setChecked() would not. It
    // toggles, so the result depends on the box's initial state.
    for (const char* id : {"1360", "1361"}) task.findChild<QCheckBox*>(id)->click();
    Shoot(task, dir + "/shot-sproto-task.png");

    SProtocalCfg cfg;
    cfg.IPAddr = "127.0.0.1";
    cfg.Port = 64100;
    cfg.AllMachType = {"PA-200", "PA-500", "PA-800"};
    cfg.MachType = "PA-500";
    CDlgSProtocalSetting setting;
    // The configuration is filled before this call and declared before the dialog, so it also
    // outlives it.
    setting.LoadSetting(&cfg);
    Shoot(setting, dir + "/shot-sproto-setting.png");

    CMultiCfg brand;
    brand.OEMName = "Belmoric";
    CDlgHostLinkSetting hostLink(&brand);
    Shoot(hostLink, dir + "/shot-hostlink-setting.png");
    return 0;
}
