/*
 * Shows one site's record as twelve read-only fields in three groups and opens the dialogs for its
 * links, settings and boot environment. The table kFields drives the layout and the lookup by
 * control id, while FillFromSite supplies the values in the same order. The constructor builds the
 * widgets and then fills them; OnSetting fills them again after its dialog closes, as the record
 * may have changed.
 */
#include "CDlgSiteInfo.h"
#include "CDlgEnvSetting.h"
#include "CDlgSitLinkInfo.h"
#include "CDlgSiteSetting.h"
#include "devlink/SITEINFO.h"
#include "devlink/SiteInfoReader.h"
#include "ui/UiText.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// One row of the field table; group is used directly as the index into the titles, grids and
// counters, so it must stay within 0 to 2.
struct Field {
    int id;
    const char* label;
    int group;  // 0 basic, 1 version, 2 other
};

// The position of an entry is its index in m_fields and must match the texts array in
// FillFromSite. Moving or adding an entry means changing that array, the size 12 and the loops
// over it as well.
const Field kFields[12] = {
    {1027, "SN:", 0},         {1028, "Alias:", 0},           {1029, "Type:", 0},
    {1030, "EnterMode:", 0},  {1031, "Status:", 0},          {1032, "ScanType:", 0},
    {1033, "FirmwareVersion:", 1}, {1034, "FirmwareDate:", 1}, {1037, "SVNVersion:", 1},
    {1038, "BootVersion:", 1}, {1039, "FlashSize:", 2},      {1040, "HardwareVersion:", 2},
};

QString Q(const CString& text)
{
    return QString::fromUtf8(text.GetString());
}

} // namespace

CDlgSiteInfo::CDlgSiteInfo(CDevMng& manager, SITEINFO* site, QWidget* parent)
    : CDialog(parent), m_manager(manager), m_site(site)
{
    setWindowTitle("Site Information");
    auto* column = new QVBoxLayout(this);
    const char* titles[3] = {"Basic Infomation", "Version Information", "Other Information"};
    QGridLayout* grids[3];
    for (int g = 0; g < 3; ++g) {
        auto* box = new QGroupBox(titles[g], this);
        grids[g] = new QGridLayout(box);
        column->addWidget(box);
    }
    int counts[3] = {0, 0, 0};
    for (int i = 0; i < 12; ++i) {
        const Field& f = kFields[i];
        m_fields[i] = new QLineEdit(this);
        m_fields[i]->setReadOnly(true);
        m_fields[i]->setObjectName(QString::number(f.id));
        // The running number within the group places two fields to a row, each a label and an
        // edit. In the basic group, Alias has n = 1 and goes to row 0, columns 2 and 3; Type has n
        // = 2 and starts row 1.
        const int n = counts[f.group]++;
        // The hardware version takes the whole width under its label.
        if (f.id == 1040) {
            // The added 1 moves this field below the flash size: with n = 1 the row is 1 / 2 + 1 =
            // 1, where n / 2 alone would put it in row 0. The edit spans columns 1 to 3.
            grids[f.group]->addWidget(new QLabel(f.label, this), n / 2 + 1, 0);
            grids[f.group]->addWidget(m_fields[i], n / 2 + 1, 1, 1, 3);
        } else {
            grids[f.group]->addWidget(new QLabel(f.label, this), n / 2, (n % 2) * 2);
            grids[f.group]->addWidget(m_fields[i], n / 2, (n % 2) * 2 + 1);
        }
    }
    auto* buttons = new QHBoxLayout;
    auto* linkInfo = new QPushButton("Link Info", this);
    auto* setting = new QPushButton("Setting", this);
    m_envInfo = new QPushButton("Env Info", this);
    auto* exit = new QPushButton("Exit", this);
    linkInfo->setObjectName("1035");
    setting->setObjectName("1036");
    m_envInfo->setObjectName("1191");
    for (QPushButton* b : {linkInfo, setting, m_envInfo, exit}) {
        // QDialog makes its push buttons auto-default, so Enter could otherwise press one of them.
        b->setAutoDefault(false);
        buttons->addWidget(b);
    }
    column->addLayout(buttons);
    connect(linkInfo, &QPushButton::clicked, this, &CDlgSiteInfo::OnLinkInfo);
    connect(setting, &QPushButton::clicked, this, &CDlgSiteInfo::OnSetting);
    connect(m_envInfo, &QPushButton::clicked, this, &CDlgSiteInfo::OnEnvInfo);
    connect(exit, &QPushButton::clicked, this, &QDialog::reject);
    // This has to come last, since it writes through m_fields and m_envInfo, which are set only
    // above.
    FillFromSite();
}

void CDlgSiteInfo::FillFromSite()
{
    if (!m_site) return;
    const SITEINFO& s = *m_site;
    // The order is that of kFields: index 4 is the status text, matching id 1031, and index 11 the
    // hardware version, matching id 1040.
    const CString texts[12] = {s.strSN,         s.strAlias,        s.strType,       s.strEnterMode,
                               GetSiteStateText(&s), GetSiteScanTypeText(&s), s.strFwVersion, s.strFwDate,
                               s.strSvnVersion, s.strBootVersion,  s.strFlashSize,  s.strHwVersion};
    for (int i = 0; i < 12; ++i) m_fields[i]->setText(Q(texts[i]));
    // The state is the program's text; the rest is what the programmer reports.
    m_fields[4]->setText(UiText(Q(texts[4])));
    m_envInfo->setVisible(s.Status() != 0);
}

void CDlgSiteInfo::OnLinkInfo()
{
    CDlgSitLinkInfo dialog(m_site, this);
    dialog.exec();
}

void CDlgSiteInfo::OnSetting()
{
    CDlgSiteSetting dialog(m_manager, m_site, this);
    dialog.exec();
    FillFromSite();
}

void CDlgSiteInfo::OnEnvInfo()
{
    CDlgEnvSetting dialog(m_site, this);
    dialog.exec();
}

QString CDlgSiteInfo::FieldText(int controlId) const
{
    // Searches the table for the id and reads the edit at the same index; an unknown id ends in an
    // empty string.
    for (int i = 0; i < 12; ++i)
        if (kFields[i].id == controlId) return m_fields[i]->text();
    return QString();
}
