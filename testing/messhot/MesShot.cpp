// messhot <kind> <out.png>: a picture of one MES window with demo values:
// page (the MES settings page), excel and dravo (the two type setting
// dialogs), excelloader, dravoloader and info (the project loaders and the
// project information). testing/screenshot_mes.sh runs it under a virtual X
// server.
#include "automation/ui/CDlgDravoProjLoader.h"
#include "automation/ui/CDlgDravoSetting.h"
#include "automation/ui/CDlgExcelMESInfo.h"
#include "automation/ui/CDlgExcelMesProjLoader.h"
#include "automation/ui/CDlgExcelMesSetting.h"
#include "automation/ui/CDlgMESSetting.h"
#include "shot/ShootWhenShown.h"

#include <QApplication>
#include <QLineEdit>
#include <QTimer>

#include <cstdio>
#include <cstring>
#include <memory>

namespace {

// One settings object serves every kind. The Excel and Dravo fields carry different values, so a
// picture shows which group its dialog read: 3 tries and a delay of 2 for Excel, 1 and 5 for
// Dravo.
CMultiCfg DemoSettings()
{
    CMultiCfg cfg;
    cfg.MES.MESEn = 1;
    cfg.MES.MESBkEn = 1;
    cfg.MES.MESManu = "Excel MES";
    cfg.MES.MESFirstBoot = "Program";
    cfg.MES.BarCodeTable = "/srv/mes/BarCode.xlsx";
    cfg.MES.SoftCodeTable = "/srv/mes/SoftCode.xlsx";
    cfg.MES.ProjRootPath = "/srv/mes/projects";
    cfg.MES.TryWhenFailed = 3;
    cfg.MES.Delay = 2;
    cfg.MES.DravoBarCode = "/srv/dravo/BarCode.xlsx";
    cfg.MES.DravoSoftCode = "/srv/dravo/SoftCode.xlsx";
    cfg.MES.DravoProjPath = "/srv/dravo/projects";
    cfg.MES.DravoTryWhenFailed = 1;
    cfg.MES.DravoDelay = 5;
    return cfg;
}

} // namespace

int main(int argc, char** argv)
{
    // Checked before QApplication exists, so the usage text and exit code 2 come even where no
    // display can be opened.
    if (argc != 3) {
        std::fprintf(stderr, "usage: messhot page|excel|dravo|excelloader|dravoloader|info <out.png>\n");
        return 2;
    }
    QApplication app(argc, argv);
    const std::string kind = argv[1];
    const QString out = argv[2];
    const CMultiCfg cfg = DemoSettings();
    CMESBase record("/nonexistent/stamp/MESBK.abk");
    record.m_type = "Excel MES";
    // Same shape as a mesbooks row: machine code, five-character feature, software code, project
    // file, then the checksum as hex digits with a closing H.
    record.m_excel = {"M-FLASH-01", "K7Q2X", "SWF1001", "flash.pyj", "5F3A9C21H"};

    if (kind == "page") {
        CDlgMESSetting page;
        page.LoadSetting(cfg);
        page.resize(420, 220);
        page.show();
        // The timer can only fire inside app.exec() below, which leaves the page 700 ms to be laid
        // out and painted before the grab. The lambda holds references to locals; they stay valid
        // because exec returns before this block ends. app.exit carries the result of the save out
        // as the exit code.
        QTimer::singleShot(700, [&] {
            const bool ok = page.grab().save(out);
            std::printf("%s %s\n", ok ? "wrote" : "could not write", out.toStdString().c_str());
            page.close();
            app.exit(ok ? 0 : 1);
        });
        return app.exec();
    }
    // Declared after app, cfg and record, so the dialog is destroyed before any of them.
    std::unique_ptr<QDialog> dialog;
    if (kind == "excel" || kind == "dravo") {
        // Held by the shared setting type first, because LoadSetting is called through it and
        // QDialog does not have it.
        std::unique_ptr<CDlgMesTypeSetting> d;
        if (kind == "excel") d = std::make_unique<CDlgExcelMesSetting>();
        else d = std::make_unique<CDlgDravoSetting>();
        d->LoadSetting(cfg.MES);
        dialog = std::move(d);
    } else if (kind == "excelloader") {
        auto d = std::make_unique<CDlgExcelMesProjLoader>(cfg, record);
        d->BarcodeEdit()->setText("K7Q2X0000000001");
        dialog = std::move(d);
    } else if (kind == "dravoloader") {
        auto d = std::make_unique<CDlgDravoProjLoader>(cfg, record);
        // The feature K7Q2X stands after six leading characters here, while the Excel barcode
        // above begins with it.
        d->BarcodeEdit()->setText("000000K7Q2X00000000001");
        dialog = std::move(d);
    } else if (kind == "info") {
        auto d = std::make_unique<CDlgExcelMESInfo>();
        d->SetMESInfo(record);
        dialog = std::move(d);
    } else {
        std::fprintf(stderr, "messhot: unknown kind %s\n", kind.c_str());
        return 2;
    }
    // Set up before exec, which blocks until the dialog closes.
    shot::ShootWhenShown("messhot", out, nullptr);
    dialog->exec();
    return 0;
}
