/*
 * Edits the four notify settings. LoadSetting fills the controls and SaveSetting checks both
 * numbers before it writes any field, so a refused page leaves the settings as they were. The two
 * click handlers decide which controls are open, and LoadSetting runs them as well.
 */
#include "CDlgAdpNotify.h"

#include "common/CMultiCfg.h"
#include "common/platform/WinMsg.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>

CDlgAdpNotify::CDlgAdpNotify(QWidget* parent) : QWidget(parent)
{
    setObjectName("217");
    auto* grid = new QGridLayout(this);
    m_notify = new QCheckBox("Notify Enable When the Current Count is larger than the Setting", this);
    m_notify->setObjectName("1334");
    m_absolute = new QCheckBox("Use Absolute Value", this);
    m_absolute->setObjectName("1335");
    m_absValue = new QLineEdit(this);
    m_absValue->setObjectName("1336");
    m_percent = new QLineEdit(this);
    m_percent->setObjectName("1337");
    grid->addWidget(m_notify, 0, 0, 1, 3);
    grid->addWidget(m_absolute, 1, 0, 1, 3);
    grid->addWidget(new QLabel("Absolute Value:", this), 2, 0);
    grid->addWidget(m_absValue, 2, 1);
    grid->addWidget(new QLabel("Percent Value:", this), 3, 0);
    grid->addWidget(m_percent, 3, 1);
    grid->addWidget(new QLabel("%", this), 3, 2);
    grid->setRowStretch(4, 1);
    grid->setColumnStretch(2, 1);
    // clicked fires for the user's clicks but not for setChecked, which is why LoadSetting calls
    // the handler itself.
    connect(m_notify, &QCheckBox::clicked, this, [this] { OnBnClickedNotifyEnable(); });
    connect(m_absolute, &QCheckBox::clicked, this, [this] { OnBnClickedUseAbsolute(); });
}

int CDlgAdpNotify::LoadSetting(const CMultiCfg& cfg)
{
    m_notify->setChecked(cfg.NotifyEn != 0);
    m_absolute->setChecked(cfg.AbsEn != 0);
    // AbsValue is an int that carries an unsigned 32-bit number: a stored -1 is shown as
    // 4294967295.
    m_absValue->setText(QString::number(uint32_t(cfg.AbsValue)));
    m_percent->setText(QString::number(cfg.PercentValue));
    OnBnClickedNotifyEnable();
    return 1;
}

int CDlgAdpNotify::SaveSetting(CMultiCfg& cfg)
{
    bool absOk = false, percentOk = false;
    const qulonglong absValue = m_absValue->text().trimmed().toULongLong(&absOk);
    const qlonglong percent = m_percent->text().trimmed().toLongLong(&percentOk);
    // Both edits must hold a number, even the one that is closed at the moment; an empty edit is
    // refused. The largest absolute value is 4294967295, and 4294967296 is refused.
    if (!absOk || absValue > 0xFFFFFFFFull || !percentOk) {
        return Refuse(kNotANumber);
    }
    // 0 and 100 are both allowed, and the check applies even when the absolute value is in use.
    if (percent < 0 || percent > 100) {
        m_percent->setFocus();
        return Refuse(kPercentRange);
    }
    cfg.NotifyEn = m_notify->isChecked() ? 1 : 0;
    cfg.AbsEn = m_absolute->isChecked() ? 1 : 0;
    // The way back from LoadSetting: 4294967295 is stored as -1, so the number survives a save and
    // a load.
    cfg.AbsValue = int(uint32_t(absValue));
    cfg.PercentValue = int(percent);
    return 1;
}

void CDlgAdpNotify::OnBnClickedNotifyEnable()
{
    const bool on = m_notify->isChecked();
    m_absolute->setEnabled(on);
    // With the notice off both edits close, whatever "Use Absolute Value" says; its tick is kept
    // for when the notice is turned on again.
    if (!on) {
        m_absValue->setEnabled(false);
        m_percent->setEnabled(false);
        return;
    }
    OnBnClickedUseAbsolute();
}

void CDlgAdpNotify::OnBnClickedUseAbsolute()
{
    const bool absolute = m_absolute->isChecked();
    // Just one of the two edits is open at a time. This does not look at the notify box, so it is
    // reached only while that box is ticked.
    m_absValue->setEnabled(absolute);
    m_percent->setEnabled(!absolute);
}
