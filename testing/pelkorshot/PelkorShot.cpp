// Pictures of the five Pelkor MES dialogs over a connector bound to the
// built PelkorLink in a program folder of its own (testing/screenshot_pelkor.sh
// runs it under a virtual X server):
//   pelkorshot out-folder
#include "shot/ShootWhenShown.h"

#include "automation/CMESPelkor.h"
#include "automation/ui/CDlgPelkorErrReport.h"
#include "automation/ui/CDlgPelkorLogin.h"
#include "automation/ui/CDlgPelkorProductInfo.h"
#include "automation/ui/CDlgPelkorSNScan.h"
#include "automation/ui/CDlgPelkorSetting.h"
#include "devlink/SITEINFO.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QTemporaryDir>

#include <cstdio>
#include <memory>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: pelkorshot out-folder\n");
        return 2;
    }
    const QString out = argv[1];
    // Declared before the connector, so the folder is removed only after the connector has been
    // destroyed. Each run starts from an empty folder.
    QTemporaryDir folder;
    QDir dir(folder.path());
    // Both folders must exist before the writes below: neither QFile::open nor QFile::copy creates
    // missing directories.
    dir.mkpath("mes");
    dir.mkpath("thirdparty/pelkor");
    QFile ini(dir.filePath("mes/pelkor.ini"));
    if (!ini.open(QIODevice::WriteOnly)) return 1;
    // TypeNum matches the number of TypeName entries, and CurType repeats one of those names, here
    // the second.
    ini.write("[Main]\nLoopReport=2\nShowProduct=1\n[ProgType]\nTypeNum=2\nTypeName1=Flash\nTypeName2=Eeprom\n"
              "CurType=Eeprom\n[FTP]\nServer=192.168.10.20\nLoginName=mes\nPassword=demo-pass\nPort=21\n"
              "SubDir=projects\n");
    // Closing flushes the buffered text, so the settings are complete on disk before the connector
    // is created on this folder.
    ini.close();
    // The library is taken from beside the executable and keeps the same relative path under the
    // temporary folder, which is handed to the connector as its program folder.
    const QString lib = QCoreApplication::applicationDirPath() + "/thirdparty/pelkor/PelkorLink.so";
    if (!QFile::copy(lib, dir.filePath("thirdparty/pelkor/PelkorLink.so"))) {
        std::fprintf(stderr, "pelkorshot: %s not found\n", lib.toStdString().c_str());
        return 1;
    }
    std::unique_ptr<CMESPelkor> connector(CreateMESPelkor(nullptr, folder.path().toStdString().c_str(),
                                                          dir.filePath("protect.key").toStdString()));
    if (!connector) {
        std::fprintf(stderr, "pelkorshot: the connector could not start\n");
        return 1;
    }
    connector->SetOperator("alice");
    connector->SetStationNo("ST-04");
    SITEINFO site;
    site.strAlias = "Site1";

    int failures = 0;
    // Takes one picture: "login" gives shot-pelkor-login.png. The shot is set up first because
    // exec blocks until the dialog closes. A missing file adds to failures but does not stop the
    // later dialogs.
    auto shoot = [&](QDialog& d, const char* name, std::function<void(QWidget*)> step = {}) {
        shot::ShootWhenShown("pelkorshot", out + "/shot-pelkor-" + name + ".png", step);
        d.exec();
        failures += QFile::exists(out + "/shot-pelkor-" + name + ".png") ? 0 : 1;
    };
    {
        CDlgPelkorLogin d;
        shoot(d, "login", [](QWidget* w) {
            // The edits are found by object name, which is a number as text. findChild gives null
            // for an unknown name, so these must change together with the dialog's names.
            w->findChild<QLineEdit*>("1194")->setText("alice");
            w->findChild<QLineEdit*>("1216")->setText("ST-04");
        });
    }
    {
        // The dialog gets plain pointers; connector and site both outlive it.
        CDlgPelkorSNScan d(connector.get(), &site);
        shoot(d, "snscan", [](QWidget* w) {
            w->findChild<QLineEdit*>("1196")->setText("WO-2026-0042-0001");
            w->findChild<QLineEdit*>("1258")->setText("FX-07");
        });
    }
    MESSiteInfo entry;
    entry.sn = "WO-2026-0042-0001";
    entry.siteAlias = "Site1";
    // The doubled backslashes put the characters \r\n into the text as written, not real line
    // breaks.
    entry.productInfo = "Board: MX-200 rev B\\r\\nFirmware: 4.1.7\\r\\nCustomer: Example";
    // Removed by alias before the add, so an entry already held for Site1 does not stay beside
    // this one. The product dialog below is opened with the same alias.
    connector->RemoveSiteInfo("Site1");
    connector->AddSiteInfo(entry);
    {
        CDlgPelkorProductInfo d(connector.get(), "Site1");
        shoot(d, "product");
    }
    {
        CDlgPelkorErrReport d;
        shoot(d, "errreport");
    }
    {
        CDlgPelkorSetting d(connector.get());
        shoot(d, "setting");
    }
    return failures == 0 ? 0 : 1;
}
