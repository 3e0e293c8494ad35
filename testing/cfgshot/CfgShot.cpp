// Shows the chip configuration dialog (demo chip description, or the fake
// chip driver library's page) or the Device Option dialog through the real
// libraries' exports and saves a picture of it:
//   cfgshot config|driver|option out.png
#include "shot/ShootWhenShown.h"
#include "DrvShared/DrvParaApi.h"
#include "common/abi/OptionParaApi.h"
#include "common/platform/AppDir.h"
#include "common/platform/DynLib.h"

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTimer>

#include <cstdio>
#include <cstring>
#include <string>

namespace {

// Stands in for a chip database: whatever is asked, it reports the same chip and returns 0. The
// mask's parts combine to 0x40415EB.
int Lookup(OptDlgPara*, ChipInfoRecord* info)
{
    info->operationMask = 0x6A | 0x80 | 0x1 | 0x100 | 0x1000 | 0x400 | 0x4000000 | 0x40000;
    info->chipSize = 0x1000000;
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    if (argc < 3) {
        std::fprintf(stderr, "usage: cfgshot config|driver|option out.png\n");
        return 2;
    }
    const std::string what = argv[1];
    const QString out = argv[2];
    // Built from the program's own folder, so the demo files are found whatever the current
    // directory is.
    const std::string bin = AppDir() + "/../Pylon/bin";
    if (what == "option") {
        HMODULE lib = LoadLibrary("OptionPane.so");
        // GetProc runs only with a loaded library, so the one test of show covers both a failed
        // load and a missing export.
        auto show = lib ? GetProc<PFN_ShowOptionDlg>(lib, "ShowOptionDlg") : nullptr;
        if (!show) return std::fprintf(stderr, "cfgshot: %s\n", GetLastLoadError().c_str()), 1;
        OptDlgPara para{};
        para.chipInfo = &Lookup;
        para.programVersion = "demo";
        std::snprintf(para.checksumPath, sizeof para.checksumPath, "%s/chkbytesum.chk", bin.c_str());
        shot::ShootWhenShown("cfgshot", out, [](QWidget* dlg) {
            // The fields are taken by position, so the dialog must have at least two line edits,
            // chip name first and adapter second.
            dlg->findChildren<QLineEdit*>().at(0)->setText("W25Q128JVSIQ");
            dlg->findChildren<QLineEdit*>().at(1)->setText("ADP-SOP8-208");
            for (QPushButton* b : dlg->findChildren<QPushButton*>())
                if (b->text() == "Show Option") b->click();
            // Row 1 is the second entry; it is selected after the Show Option click, and skipped
            // when the dialog has no list.
            if (auto* ops = dlg->findChild<QListWidget*>()) ops->setCurrentRow(1);
        });
        show(&para);
        return 0;
    }
    HMODULE lib = LoadLibrary("DrvShared.so");
    auto show = lib ? GetProc<PFN_ShowDlgConfigContainer>(lib, "ShowDlgConfigContainer") : nullptr;
    if (!show) return std::fprintf(stderr, "cfgshot: %s\n", GetLastLoadError().c_str()), 1;
    DrvPara para;
    // Clearing the block leaves the path that is not chosen below empty.
    std::memset(&para, 0, sizeof para);
    para.algorithm = 0x21;
    std::snprintf(para.chipName, sizeof para.chipName, "W25Q128JVSIQ");
    std::snprintf(para.adapterName, sizeof para.adapterName, "ADP-SOP8-208");
    // Only driver selects the library; any other word that gets here, config included, uses the
    // XML description.
    if (what == "driver")
        std::snprintf(para.driverPath, sizeof para.driverPath, "%s/drvfake.so", bin.c_str());
    else
        std::snprintf(para.xmlPath, sizeof para.xmlPath, "%s/demo_cfg.xml", bin.c_str());
    shot::ShootWhenShown("cfgshot", out, [](QWidget* dlg) {
        // Two passes make sure Edit Enable is clicked before Default, whatever the order of the
        // buttons in the dialog.
        for (QPushButton* b : dlg->findChildren<QPushButton*>())
            if (b->text() == "Edit Enable") b->click();
        for (QPushButton* b : dlg->findChildren<QPushButton*>())
            if (b->text() == "Default") b->click();
    });
    show(&para);
    return 0;
}
