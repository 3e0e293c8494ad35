/*
 * Keeps a working copy of the MES settings in m_values between LoadSetting and SaveSetting. The
 * type dialogs opened by OnSettingClicked change that copy, while the page's own controls are read
 * only on saving. SaveSetting joins both into the record and then starts or releases the Excel
 * reader as needed. LoadSetting has to run first, since SaveSetting replaces the whole MES part of
 * the record with the copy.
 */
#include "CDlgMESSetting.h"

#include "CDlgDravoSetting.h"
#include "CDlgExcelMesSetting.h"

#include "automation/COptExcel.h"
#include "common/platform/MsgBoxHook.h"
#include "ui/ValueCombo.h"

#include <cstdio>

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// The first item whose value starts with the text, without regard to case;
// none when no item does.
void SelectByPrefix(QComboBox* combo, const CString& text)
{
    // An empty text is a prefix of every value and so selects the first item; "excel" would select
    // "Excel MES".
    const QString prefix = QString::fromStdString(text.GetString());
    for (int i = 0; i < combo->count(); ++i) {
        if (ItemValue(combo, i).startsWith(prefix, Qt::CaseInsensitive)) {
            combo->setCurrentIndex(i);
            return;
        }
    }
    // No selection tells SaveSetting to keep the record's own text instead of writing a value the
    // operator did not choose.
    combo->setCurrentIndex(-1);
}

} // namespace

CDlgMESSetting::CDlgMESSetting(QWidget* parent) : QWidget(parent)
{
    setObjectName("187");
    auto* box = new QVBoxLayout(this);
    auto* group = new QGroupBox("Basic Setting", this);
    auto* grid = new QGridLayout(group);
    m_enable = new QCheckBox("MES Enable", group);
    m_enable->setObjectName("1166");
    m_firstBoot = new QComboBox(group);
    m_firstBoot->setObjectName("1167");
    m_type = new QComboBox(group);
    m_type->setObjectName("1168");
    m_setting = new QPushButton("Setting", group);
    m_setting->setObjectName("1036");
    m_breakpoint = new QCheckBox("Enable saving breakpoint", group);
    m_breakpoint->setObjectName("1183");
    grid->addWidget(m_enable, 0, 0, 1, 2);
    grid->addWidget(new QLabel("MES first execute:", group), 1, 0);
    grid->addWidget(m_firstBoot, 1, 1);
    grid->addWidget(new QLabel("Manufacturer:", group), 2, 0);
    grid->addWidget(m_type, 2, 1);
    grid->addWidget(m_setting, 2, 2);
    grid->addWidget(m_breakpoint, 3, 0, 1, 2);
    box->addWidget(group);
    box->addStretch();
    // The settings keep the English values; the items show them in the program's language.
    AddValueItems(m_firstBoot, {"Program", "Verify", "Erase"});
    // SaveSetting and OnSettingClicked compare these names as literal strings, so a renamed or
    // added type has to be changed there as well.
    AddValueItems(m_type, {"Standard MES", "Dravo", "Pelkor", "Excel MES"});
    connect(m_enable, &QCheckBox::clicked, this, &CDlgMESSetting::OnEnableClicked);
    connect(m_setting, &QPushButton::clicked, this, &CDlgMESSetting::OnSettingClicked);
}

int CDlgMESSetting::LoadSetting(const CMultiCfg& cfg)
{
    m_values = cfg.MES;
    m_enable->setChecked(cfg.MES.MESEn != 0);
    m_breakpoint->setChecked(cfg.MES.MESBkEn != 0);
    SelectByPrefix(m_firstBoot, cfg.MES.MESFirstBoot);
    SelectByPrefix(m_type, cfg.MES.MESManu);
    // setChecked does not emit clicked, so the enabled state of the other controls has to be
    // brought in line here.
    OnEnableClicked();
    return 1;
}

int CDlgMESSetting::SaveSetting(CMultiCfg& cfg)
{
    // The type dialogs' values, then the page's own controls.
    cfg.MES = m_values;
    // These follow the copy above; in the reverse order the older values in m_values would
    // overwrite what the operator set on the page.
    cfg.MES.MESEn = m_enable->isChecked() ? 1 : 0;
    cfg.MES.MESBkEn = m_breakpoint->isChecked() ? 1 : 0;
    // A combo without a selection keeps the record's text: both settings
    // must not be empty when the program reads them again.
    if (m_firstBoot->currentIndex() >= 0) cfg.MES.MESFirstBoot = CString(CurrentValue(m_firstBoot).toStdString());
    if (m_type->currentIndex() >= 0) cfg.MES.MESManu = CString(CurrentValue(m_type).toStdString());
    // Takes the page's values back into the copy, so that a type dialog opened after a save starts
    // from the saved state.
    m_values = cfg.MES;
    // With MES on and a type that needs no workbook, such as Pelkor, neither call is made.
    if (cfg.MES.MESEn) {
        if (cfg.MES.MESManu == "Dravo" || cfg.MES.MESManu == "Excel MES") COptExcel::InitExcelApp();
    } else {
        COptExcel::ReleaseExcelApp();
    }
    return 1;
}

void CDlgMESSetting::OnEnableClicked()
{
    const bool on = m_enable->isChecked();
    for (QWidget* w : {static_cast<QWidget*>(m_firstBoot), static_cast<QWidget*>(m_type),
                       static_cast<QWidget*>(m_setting), static_cast<QWidget*>(m_breakpoint)})
        w->setEnabled(on);
}

void CDlgMESSetting::OnSettingClicked()
{
    const QString type = CurrentValue(m_type);
    // The chooser and the values go in before the hook, so the hook sees a filled dialog. exec
    // blocks until the dialog closes, and only an accepted one writes into m_values; the settings
    // record changes at the next SaveSetting.
    auto runTypeDialog = [this](CDlgMesTypeSetting& dialog) {
        if (m_choose) dialog.SetChooser(m_choose);
        dialog.LoadSetting(m_values);
        if (m_dialogHook) m_dialogHook(&dialog);
        if (dialog.exec() == QDialog::Accepted) dialog.SaveSetting(m_values);
    };
    if (type == "Dravo") {
        CDlgDravoSetting dialog(this);
        runTypeDialog(dialog);
    } else if (type == "Excel MES") {
        CDlgExcelMesSetting dialog(this);
        runTypeDialog(dialog);
    } else if (type == "Standard MES" || type == "Pelkor") {
        auto it = m_typeSettings.find(type);
        if (it != m_typeSettings.end()) {
            // The opener gets m_values by reference, so its changes also wait in the page until
            // SaveSetting.
            it->second(this, m_values);
        } else {
            char text[128];
            // The temporary made by toUtf8 lives until the call ends, which keeps the pointer
            // valid; snprintf cuts a text too long for the buffer.
            std::snprintf(text, sizeof text, kNotBuilt, type.toUtf8().constData());
            ShowMessageBox(text, "MES", MB_OK);
        }
    } else {
        ShowMessageBox(kNoSettings, "MES", MB_OK);
    }
}
