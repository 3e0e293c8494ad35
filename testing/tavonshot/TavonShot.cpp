// A picture of TavonTool's dialog, filled as a line engineer would fill it
// (testing/screenshot_tavon.sh runs it under a virtual X server):
//   tavonshot out.png
#include "TavonTool/CTavonToolDlg.h"
#include "common/platform/IniFile.h"

#include <QApplication>
#include <QLineEdit>
#include <QTimer>

#include <cstdio>
#include <cstdlib>
#include <string>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: tavonshot out.png\n");
        return 2;
    }
    const QString out = argv[1];
    // mkdtemp replaces the X's in place, so this must be a writable array; dir points into it.
    char tmpl[] = "/tmp/tavonshot-XXXXXX";
    const char* dir = mkdtemp(tmpl);
    if (!dir) return 1;
    const std::string tool = dir;
    // Written before the dialog is constructed on the same folder, so the settings are already
    // there.
    WritePrivateProfileString("Config", "MultiPath", "/opt/MultiPylon/MultiPylon", (tool + "/Config.ini").c_str());
    WritePrivateProfileString("Config", "ReportSavePath", "/srv/reports/csv", (tool + "/Config.ini").c_str());
    CTavonToolDlg dlg(tool);
    const std::pair<int, const char*> texts[] = {{1002, "M-100-2024"}, {1003, "V1.2.0"}, {1004, "WO-20240501-9"},
                                                 {1005, "op7"},        {1006, ""},       {1007, "Line 3"}};
    // Each id needs a line edit whose object name matches, such as edit1002; findChild gives null
    // otherwise.
    for (const auto& [id, text] : texts) dlg.findChild<QLineEdit*>(QString("edit%1").arg(id))->setText(text);
    int rc = 1;
    // Fires only once exec() below runs the event loop, which also keeps the captured locals
    // alive. If the dialog closes earlier, rc stays 1.
    QTimer::singleShot(600, [&] {
        rc = dlg.grab().save(out) ? 0 : 1;
        std::printf("%s %s\n", rc == 0 ? "wrote" : "could not write", out.toStdString().c_str());
        dlg.close();
    });
    dlg.exec();
    std::remove((tool + "/Config.ini").c_str());
    // remove deletes a directory only when it is empty, so Config.ini goes first.
    std::remove(dir);
    return rc;
}
