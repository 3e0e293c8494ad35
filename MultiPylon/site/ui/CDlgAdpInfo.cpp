/*
 * Shows the adapter record of a connected site in read-only fields. The constructor builds the
 * controls and then lists the sites; the Upload button takes the chosen row, queries that site
 * over its link, parses the reply and spreads it over the fields. The fields have no member
 * pointers: each is found through its numeric control id, kept as the Qt object name. The site
 * list and the combo box share one index, so they must be filled together.
 */
#include "CDlgAdpInfo.h"

#include "common/CSerial.h"
#include "common/platform/MsgBoxHook.h"
#include "common/platform/WinMsg.h"
#include "devlink/CDevMng.h"
#include "devlink/CPylonDev.h"
#include "devlink/ProjectDownload.h"
#include "devlink/SITEINFO.h"

#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

// Indexed by pin number, not in id order: pin 5 belongs to control 1242, the sixth entry. The
// constructor and ShowAdapterInfo both go through this table, so a changed order moves labels and
// values together.
const int CDlgAdpInfo::kPinIds[AdapterInfoRecord::kPins] = {
    1241, 1249, 1265, 1273, 1315, 1242, 1250, 1266, 1274, 1316, 1243, 1251, 1267, 1275, 1317, 1244,
    1252, 1268, 1276, 1318, 1245, 1253, 1269, 1277, 1319, 1246, 1254, 1270, 1278, 1320, 1247, 1255,
    1271, 1279, 1321, 1248, 1256, 1272, 1280, 1322, 1285, 1289, 1293, 1297, 1323, 1286, 1290, 1294,
    1298, 1324, 1287, 1291, 1295, 1299, 1325, 1288, 1292, 1296, 1300, 1326, 1327, 1328, 1329, 1330};

namespace {
QLineEdit* Field(QWidget* parent, int id, int width = 0)
{
    auto* e = new QLineEdit(parent);
    // SetField and FieldText look the edit up by this decimal name, so an id must be unique within
    // the dialog.
    e->setObjectName(QString::number(id));
    e->setReadOnly(true);
    if (width) e->setFixedWidth(width);
    return e;
}
} // namespace

CDlgAdpInfo::CDlgAdpInfo(CDevMng& manager, QWidget* parent) : CDialog(parent), m_mng(manager)
{
    setObjectName("204");
    setWindowTitle("Adapter Information");
    auto* box = new QVBoxLayout(this);
    auto* top = new QHBoxLayout();
    top->addWidget(new QLabel("Site Select:", this));
    m_sites = new QComboBox(this);
    m_sites->setObjectName("1142");
    m_sites->setMinimumWidth(220);
    top->addWidget(m_sites, 1);
    auto* upload = new QPushButton("Upload", this);
    upload->setObjectName("1");
    // In a QDialog, push buttons are auto-default; without this, Enter could start a query.
    upload->setAutoDefault(false);
    connect(upload, &QPushButton::clicked, this, [this] { OnUpload(); });
    top->addWidget(upload);
    box->addLayout(top);

    auto* info = new QGridLayout();
    struct F {
        int id;
        const char* label;
    };
    const F fields[] = {{1236, "Adapter ID:"},  {1237, "Serial String:"}, {1239, "Adapter Version:"},
                        {1238, "Nuber of Site:"}, {1240, "Date:"},          {1130, "Limit Count:"},
                        {1129, "Current Count:"}, {1332, "Fail Count:"}};
    int i = 0;
    for (const F& f : fields) {
        // Four label and edit pairs to a row: i = 5 lands in row 1, columns 2 and 3.
        info->addWidget(new QLabel(f.label, this), i / 4, (i % 4) * 2);
        info->addWidget(Field(this, f.id), i / 4, (i % 4) * 2 + 1);
        ++i;
    }
    box->addLayout(info);
    auto* pins = new QGroupBox("Pin Map Setting", this);
    auto* grid = new QGridLayout(pins);
    grid->setHorizontalSpacing(4);
    grid->setVerticalSpacing(2);
    for (int p = 0; p < AdapterInfoRecord::kPins; ++p) {
        grid->addWidget(new QLabel(QString("PD%1").arg(p, 2, 10, QChar('0')), pins), p / 8, (p % 8) * 2);
        grid->addWidget(Field(pins, kPinIds[p], 44), p / 8, (p % 8) * 2 + 1);
    }
    box->addWidget(pins);
    // Comes last because it fills m_sites; with no site connected its warning already appears
    // during construction.
    FillSites();
}

int CDlgAdpInfo::FillSites()
{
    m_sites->clear();
    m_records.clear();
    for (const SiteRef& site : m_mng.SnapshotSites(DEVLIST_CONNECTED)) {
        // Skipped before either list grows, so combo row i stays m_records[i].
        if (!site) continue;
        m_records.push_back(site);
        m_sites->addItem(QString("%1(%2)").arg(QString::fromUtf8(site->strSN.GetString()),
                                               QString::fromUtf8(site->strAlias.GetString())));
    }
    if (m_records.empty()) {
        ShowMessageBox(kNoSite, "MultiPylon", MB_OK | MB_ICONWARNING);
        return -1;
    }
    m_sites->setCurrentIndex(0);
    return 0;
}

void CDlgAdpInfo::OnUpload()
{
    const int i = m_sites->currentIndex();
    // An empty combo box gives index -1, which must be ruled out before the cast to size_t.
    if (i < 0 || size_t(i) >= m_records.size()) return;
    ShowAdapterInfo(*m_records[size_t(i)]);
}

int CDlgAdpInfo::ShowAdapterInfo(SITEINFO& site)
{
    const LinkRef link = site.Link();
    CSerial reply;
    // A missing link or a failed query leaves the fields as they were, still showing any earlier
    // upload.
    if (!link || QuerySocket(link.get(), reply) != 0) {
        ShowMessageBox(kQueryFailed, "MultiPylon", MB_OK | MB_ICONWARNING);
        return -38;
    }
    const AdapterInfoRecord r = AdapterInfoRecord::Parse(reply.GetData(), reply.GetLength());
    // Upper-case hex padded to four digits: 0x2b shows as 002B.
    SetField(1236, QString("%1").arg(r.adapterId, 4, 16, QChar('0')).toUpper());
    SetField(1237, QString::fromLatin1(r.serial.c_str()));
    SetField(1239, QString::number(r.version));
    SetField(1238, QString::number(r.sites));
    SetField(1240, QString::fromStdString(r.DateText()));
    SetField(1130, QString::number(r.limitCount));
    SetField(1129, QString::number(r.currentCount));
    SetField(1332, QString::number(r.failCount));
    for (int p = 0; p < AdapterInfoRecord::kPins; ++p)
        SetField(kPinIds[p], QString::fromStdString(AdapterInfoRecord::PinText(r.pins[p])));
    return 0;
}

void CDlgAdpInfo::SetField(int controlId, const QString& text)
{
    // The search is recursive, so it also reaches the pin edits inside the group box; an unknown
    // id is ignored.
    if (auto* e = findChild<QLineEdit*>(QString::number(controlId))) e->setText(text);
}

QString CDlgAdpInfo::FieldText(int controlId) const
{
    auto* e = findChild<QLineEdit*>(QString::number(controlId));
    // An unknown id and an empty field both give an empty string.
    return e ? e->text() : QString();
}
