// Saves a picture of the buffer editor on a demo buffer set, or of the
// device information dialog of a demo chip:
//   bufshot editor|editor16|chipinfo out.png
#include "shot/ShootWhenShown.h"
#include "common/abi/DataPaneApi.h"
#include "common/platform/AppDir.h"
#include "common/platform/DynLib.h"
#include "shell/CDlgChipInfo.h"

#include <QApplication>
#include <QPushButton>
#include <QTimer>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Drives the editor through DataPane.so's exports: create the buffer set, fill its start, show it,
// delete it. Returns 1 when a step before the dialog fails, otherwise what show returned.
int Editor(const QString& out, bool word)
{
    const std::string bin = AppDir();
    HMODULE lib = LoadLibrary((bin + "/DataPane.so").c_str());
    if (!lib) {
        std::fprintf(stderr, "bufshot: %s\n", GetLastLoadError().c_str());
        return 1;
    }
    auto create = GetProc<PFN_CreateBufferWithXML>(lib, "CreateBufferWithXML");
    auto write = GetProc<PFN_WriteBuffer>(lib, "WriteBuffer");
    auto show = GetProc<PFN_ShowBufferEditor>(lib, "ShowBufferEditor");
    auto del = GetProc<PFN_DeleteBuffer>(lib, "DeleteBuffer");
    if (!create || !write || !show || !del) return 1;
    // The two descriptions differ only in the Word style of Code. The ranges are hexadecimal and
    // adjoin: Code ends at FFFFFF and Config starts at 1000000. BufNum must match the number of
    // Buffer elements.
    const char* xml = word ? "<DataPane Algo=\"1\" BufNum=\"2\">"
                             "<Buffer Name=\"Code\" AddrRange=\"0,FFFFFF\" Style=\"Word\"/>"
                             "<Buffer Name=\"Config\" AddrRange=\"1000000,10000FF\"/></DataPane>"
                           : "<DataPane Algo=\"1\" BufNum=\"2\">"
                             "<Buffer Name=\"Code\" AddrRange=\"0,FFFFFF\"/>"
                             "<Buffer Name=\"Config\" AddrRange=\"1000000,10000FF\"/></DataPane>";
    HMULTIBUF h = nullptr;
    if (create(nullptr, CString("/tmp"), CString(xml), 0xFF, &h) != 0) return 1;
    std::vector<uint8_t> data(4096);
    // As 7 is odd, every byte value occurs once in each 256 bytes; index 37 gives 259, stored as
    // 0x03.
    for (size_t i = 0; i < data.size(); ++i) data[i] = uint8_t(i * 7);
    const char banner[] = "MultiPylon demo image: boot vector table and strings";
    // sizeof counts the closing zero, so the 53 bytes fill 0x40 to 0x74.
    memcpy(data.data() + 0x40, banner, sizeof banner);
    write(&h, 0, data.data(), int32_t(data.size()));
    // Registered before show is called, because the buffer set is deleted as soon as show returns.
    shot::ShootWhenShown("bufshot", out, [](QWidget* dlg) {
        dlg->resize(760, 720);
        for (auto* b : dlg->findChildren<QPushButton*>())
            if (b->objectName() == "9004") {
                b->click(); // editing enabled, to show the caret and the write-enable title
                break;
            }
    });
    const int r = show(&h, CString("English"));
    // del points into the library, so the buffers must go before it is unloaded.
    del(&h);
    FreeLibrary(lib);
    return r;
}

int ChipInfo(const QString& out)
{
    CProjInfo project;
    // A reference into the project, so the values set here are the ones the dialog receives.
    ChipRecord& c = project.m_chipData.m_chip;
    c.name = "W25Q128JV";
    c.manufacture = "Winbond";
    c.chipType = "Serial NOR Flash";
    c.algoFile = "spinor_zt.alg";
    c.package = "SOP8-208mil";
    c.adapter = "AD-SOP8-208";
    c.fpgaFile = "spinor.bit";
    c.drvParam = 0x12;
    c.buffSizeHigh = 1;
    c.buffSize = 0;
    c.opCfgMask = 0x40000000u;
    project.m_strProjName = "flash";
    CDlgChipInfo dlg(project);
    // No preparation step is needed here, but the request must still precede exec, which blocks
    // until the dialog closes.
    shot::ShootWhenShown("bufshot", out, {});
    dlg.exec();
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    // QApplication has already taken Qt's own options, such as -platform, out of argc and argv, so
    // only this program's arguments are counted.
    if (argc < 3) {
        std::fprintf(stderr, "usage: bufshot editor|editor16|chipinfo out.png\n");
        return 2;
    }
    const std::string what = argv[1];
    const QString out = argv[2];
    if (what == "editor" || what == "editor16") return Editor(out, what == "editor16");
    if (what == "chipinfo") return ChipInfo(out);
    std::fprintf(stderr, "bufshot: unknown picture %s\n", what.c_str());
    return 2;
}
