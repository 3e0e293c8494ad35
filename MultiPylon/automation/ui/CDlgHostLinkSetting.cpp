/*
 * Edits the host-link settings in three stages: LoadSetting fills the members and controls from
 * the file, OnOK copies the controls into the members, and SaveSetting writes the members to the
 * file. OK alone writes nothing, so the caller has to call SaveSetting after an accepted dialog.
 * Until then m_setting keeps the record as loaded, apart from the edited values.
 */
#include "CDlgHostLinkSetting.h"

#include "common/ReturnCodes.h"
#include "common/platform/MsgBoxHook.h"
#include "project/ModelTable.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <vector>

namespace {
// Both helpers treat CString text as UTF-8, so a folder name with non-ASCII characters survives
// the way into the edit field and back.
QString ToQ(const CString& text) { return QString::fromUtf8(text.GetString(), text.GetLength()); }
CString FromQ(const QString& text) { return CString(text.toUtf8().toStdString()); }
} // namespace

CDlgHostLinkSetting::CDlgHostLinkSetting(const CMultiCfg* brand, QWidget* parent) : CDialog(parent), m_brand(brand)
{
    setObjectName("205");
    setWindowTitle("Standard MES Setting");
    m_pathEdit = new QLineEdit(this);
    m_pathEdit->setObjectName("1124");
    auto* browse = new QPushButton("...", this);
    browse->setObjectName("1261");
    m_devTypeCombo = new QComboBox(this);
    m_devTypeCombo->setObjectName("1260");
    m_demo = new QCheckBox("Demo Enable", this);
    m_demo->setObjectName("1123");
    m_automatic = new QCheckBox("Automatic Enable", this);
    m_automatic->setObjectName("1289");
    m_electric = new QCheckBox("Electric Inspection For Remains", this);
    m_electric->setObjectName("1290");
    auto* ok = new QPushButton("OK", this);
    ok->setObjectName("1");
    ok->setDefault(true);

    auto* grid = new QGridLayout;
    grid->addWidget(new QLabel("PylonPath:", this), 0, 0);
    grid->addWidget(m_pathEdit, 0, 1);
    grid->addWidget(browse, 0, 2);
    grid->addWidget(new QLabel("DevType:", this), 1, 0);
    grid->addWidget(m_devTypeCombo, 1, 1, 1, 2);
    grid->addWidget(m_demo, 2, 0, 1, 3);
    grid->addWidget(m_automatic, 3, 0, 1, 3);
    grid->addWidget(m_electric, 4, 0, 1, 3);
    grid->setColumnStretch(1, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(ok);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(grid);
    layout->addLayout(buttons);
    resize(460, sizeHint().height());

    // The default chooser is Qt's folder dialog. It can be replaced after construction, because
    // OnBrowsePath reads the member on each click.
    pickFolder = [this](const QString& title, const QString& start) {
        return QFileDialog::getExistingDirectory(this, title, start, QFileDialog::ShowDirsOnly);
    };
    connect(browse, &QPushButton::clicked, this, &CDlgHostLinkSetting::OnBrowsePath);
    // clicked, unlike toggled, does not fire on setChecked. With toggled, ShowValues would trigger
    // OnAutomaticEnable while the electric box is still unset, and ReadControls would overwrite a
    // loaded m_electricCheck of 1 with 0.
    connect(m_automatic, &QCheckBox::clicked, this, &CDlgHostLinkSetting::OnAutomaticEnable);
    connect(ok, &QPushButton::clicked, this, &CDlgHostLinkSetting::OnOK);

    // Runs last because it fills the controls created above.
    LoadSetting();
}

void CDlgHostLinkSetting::LoadSetting()
{
    if (m_setting.Load() != rcode::kOk) {
        ShowMessageBox(kLoadFailed, "Standard MES Setting", MB_OK | MB_ICONERROR);
        return;
    }
    m_progPath = m_setting.PylonPath;
    m_demoEn = m_setting.DemoEn;
    m_automaticEn = m_setting.AutomaticEn;
    m_electricCheck = m_setting.ElectricInsertionCheck;
    std::vector<CString> models;
    FillModelList(m_brand, models);
    for (const CString& model : models) m_devTypeCombo->addItem(ToQ(model));
    // The first model that begins with the file's device type, else the first.
    const QString wanted = ToQ(m_setting.DevType);
    // Stays 0 when no model matches. An empty device type is a prefix of every name, so it selects
    // the first model too.
    int selected = 0;
    for (int i = 0; i < m_devTypeCombo->count(); ++i) {
        if (m_devTypeCombo->itemText(i).startsWith(wanted, Qt::CaseInsensitive)) {
            selected = i;
            break;
        }
    }
    if (m_devTypeCombo->count() > 0) m_devTypeCombo->setCurrentIndex(selected);
    ShowValues();
}

void CDlgHostLinkSetting::ShowValues()
{
    m_pathEdit->setText(ToQ(m_progPath));
    m_demo->setChecked(m_demoEn != 0);
    m_automatic->setChecked(m_automaticEn != 0);
    m_electric->setChecked(m_electricCheck != 0);
    // Disabling the box keeps its check mark, so ReadControls still reads the electric setting and
    // it is saved even while the automatic switch is off.
    m_electric->setEnabled(m_automaticEn != 0);
}

void CDlgHostLinkSetting::ReadControls()
{
    m_progPath = FromQ(m_pathEdit->text());
    m_demoEn = m_demo->isChecked() ? 1 : 0;
    m_automaticEn = m_automatic->isChecked() ? 1 : 0;
    m_electricCheck = m_electric->isChecked() ? 1 : 0;
}

void CDlgHostLinkSetting::OnAutomaticEnable()
{
    // The click has changed only the check box; m_automaticEn holds the old state until the
    // controls are read.
    ReadControls();
    m_electric->setEnabled(m_automaticEn != 0);
}

void CDlgHostLinkSetting::OnBrowsePath()
{
    // An unset chooser counts as a cancel, and a cancel leaves both the member and the edit field
    // as they were.
    const QString folder = pickFolder ? pickFolder(kFolderTitle, m_pathEdit->text()) : QString();
    if (folder.isEmpty()) return;
    m_progPath = FromQ(folder);
    m_pathEdit->setText(folder);
}

void CDlgHostLinkSetting::OnOK()
{
    ReadControls();
    m_devType = FromQ(m_devTypeCombo->currentText());
    accept();
}

// Call this after OnOK: m_devType is set nowhere else, so without it an empty device type would be
// stored.
int CDlgHostLinkSetting::SaveSetting()
{
    m_setting.PylonPath = m_progPath;
    m_setting.DevType = m_devType;
    m_setting.DemoEn = m_demoEn;
    m_setting.AutomaticEn = m_automaticEn;
    m_setting.ElectricInsertionCheck = m_electricCheck;
    return m_setting.Save() == rcode::kOk ? 1 : 0;
}
