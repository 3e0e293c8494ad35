/*
 * Moves four configuration values into the page's controls and back, and opens or closes controls
 * as the ticks change. Loading sets the controls and then runs both enable handlers; saving reads
 * the controls whether or not they are enabled. Nothing reaches the configuration until
 * SaveSetting is called.
 */
#include "CDlgUIDLogSetting.h"

#include "common/CMultiCfg.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>

CDlgUIDLogSetting::CDlgUIDLogSetting(QWidget* parent) : QWidget(parent)
{
    m_enable = new QCheckBox("Print Enable", this);
    m_enable->setObjectName("1349");
    m_modeOne = new QRadioButton("Mode One(No Program)", this);
    m_modeOne->setObjectName("1350");
    m_modeTwo = new QRadioButton("Mode Two(Program)", this);
    m_modeTwo->setObjectName("1351");
    m_noSwap = new QCheckBox("No Swap", this);
    m_noSwap->setObjectName("1352");
    m_swapUnit = new QLineEdit(this);
    m_swapUnit->setObjectName("1353");
    m_swapUnit->setValidator(new QIntValidator(0, 1 << 30, m_swapUnit));
    auto* grid = new QGridLayout(this);
    grid->addWidget(m_enable, 0, 0);
    grid->addWidget(m_modeOne, 1, 0);
    grid->addWidget(m_modeTwo, 1, 1);
    grid->addWidget(m_noSwap, 2, 0);
    grid->addWidget(new QLabel("Swap Byte:", this), 2, 1);
    grid->addWidget(m_swapUnit, 2, 2);
    grid->addWidget(new QLabel("Notice: After Modify Any Of These Option ,Please Reload Project Manually", this), 3, 0,
                    1, 3);
    grid->setRowStretch(4, 1);
    connect(m_enable, &QCheckBox::clicked, this, &CDlgUIDLogSetting::OnPrintEnable);
    connect(m_noSwap, &QCheckBox::clicked, this, &CDlgUIDLogSetting::OnNoSwap);
}

// A UIDMODE other than 1 selects mode two and any non-zero EndType ticks "No Swap", so a load
// followed by a save turns UIDMODE 0 into 2 and EndType 3 into 1.
int CDlgUIDLogSetting::LoadSetting(const CMultiCfg& cfg)
{
    m_enable->setChecked(cfg.UIDEn == 1);
    (cfg.UIDMODE == 1 ? m_modeOne : m_modeTwo)->setChecked(true);
    m_noSwap->setChecked(cfg.EndType != 0);
    m_swapUnit->setText(QString::number(cfg.SwapUnit));
    // setChecked does not emit clicked, the signal the handlers are connected to, so they are
    // called by hand to match the loaded values.
    OnPrintEnable();
    OnNoSwap();
    return 1;
}

void CDlgUIDLogSetting::OnPrintEnable()
{
    const bool on = m_enable->isChecked();
    m_modeOne->setEnabled(on);
    m_modeTwo->setEnabled(on);
    m_noSwap->setEnabled(on);
}

void CDlgUIDLogSetting::OnNoSwap() { m_swapUnit->setEnabled(!m_noSwap->isChecked()); }

int CDlgUIDLogSetting::SaveSetting(CMultiCfg& cfg)
{
    cfg.UIDEn = m_enable->isChecked() ? 1 : 0;
    cfg.EndType = m_noSwap->isChecked() ? 1 : 0;
    // An empty edit gives 0 here, as toInt does for text it can't parse.
    cfg.SwapUnit = m_swapUnit->text().toInt();
    cfg.UIDMODE = m_modeOne->isChecked() ? 1 : 2;
    return 1;
}
