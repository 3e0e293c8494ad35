/*
 * Builds the sound settings page and carries its values between the widgets and a CMultiCfg.
 * LoadSetting fills the widgets from the configuration and SaveSetting writes them back, so typed
 * or browsed paths stay in the widgets until SaveSetting runs. The enable check box decides,
 * through OnSoundEnable, which of the other controls respond.
 */
#include "CDlgSoundSetting.h"

#include "common/CMultiCfg.h"

#include <QCheckBox>
#include <QFileDialog>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace {
// Text crosses between CString and QString as UTF-8 in both directions, so file names with
// non-ASCII characters survive a load followed by a save.
QString Q(const CString& s) { return QString::fromUtf8(s.GetString()); }
CString C(const QString& s) { return CString(s.toUtf8().constData()); }
} // namespace

CDlgSoundSetting::CDlgSoundSetting(QWidget* parent) : QWidget(parent)
{
    setObjectName("194");
    auto* box = new QVBoxLayout(this);
    m_enable = new QCheckBox("Sound Enable", this);
    m_enable->setObjectName("1185");
    m_loop = new QCheckBox("Loop until error is clear", this);
    m_loop->setObjectName("1187");
    box->addWidget(m_enable);
    box->addWidget(m_loop);
    auto* grid = new QGridLayout;
    m_error = new QLineEdit(this);
    m_error->setObjectName("1124");
    m_pass = new QLineEdit(this);
    m_pass->setObjectName("1125");
    m_browseError = new QPushButton("...", this);
    m_browseError->setObjectName("1186");
    m_browsePass = new QPushButton("...", this);
    m_browsePass->setObjectName("1080");
    grid->addWidget(new QLabel("Error sound:", this), 0, 0);
    grid->addWidget(m_error, 0, 1);
    grid->addWidget(m_browseError, 0, 2);
    grid->addWidget(new QLabel("Pass sound:", this), 1, 0);
    grid->addWidget(m_pass, 1, 1);
    grid->addWidget(m_browsePass, 1, 2);
    box->addLayout(grid);
    box->addStretch(1);
    connect(m_enable, &QCheckBox::toggled, this, &CDlgSoundSetting::OnSoundEnable);
    connect(m_browseError, &QPushButton::clicked, this, &CDlgSoundSetting::OnBrowseErrorSound);
    connect(m_browsePass, &QPushButton::clicked, this, &CDlgSoundSetting::OnBrowsePassSound);
}

int CDlgSoundSetting::LoadSetting(const CMultiCfg& cfg)
{
    m_enable->setChecked(cfg.SoundEn != 0);
    m_loop->setChecked(cfg.LoopUntilClear != 0);
    m_error->setText(Q(cfg.SoundErr));
    m_pass->setText(Q(cfg.SoundPass));
    // setChecked emits toggled only when the state changes. On a new page with SoundEn 0 the box
    // is already unchecked, so without this call the browse buttons and loop box would stay
    // enabled.
    OnSoundEnable();
    return 1;
}

int CDlgSoundSetting::SaveSetting(CMultiCfg& cfg)
{
    cfg.SoundEn = m_enable->isChecked() ? 1 : 0;
    cfg.LoopUntilClear = m_loop->isChecked() ? 1 : 0;
    cfg.SoundErr = C(m_error->text());
    cfg.SoundPass = C(m_pass->text());
    return 1;
}

// The path fields stay editable while sound is off, and SaveSetting stores them either way.
void CDlgSoundSetting::OnSoundEnable()
{
    const bool on = m_enable->isChecked();
    m_browseError->setEnabled(on);
    m_browsePass->setEnabled(on);
    m_loop->setEnabled(on);
}

void CDlgSoundSetting::OnBrowseErrorSound()
{
    const QString file = QFileDialog::getOpenFileName(this, QString(), m_error->text(), "Wav File(*.wav)");
    // A cancelled dialog returns an empty string, so the earlier path is kept.
    if (!file.isEmpty()) m_error->setText(file);
}

void CDlgSoundSetting::OnBrowsePassSound()
{
    const QString file = QFileDialog::getOpenFileName(this, QString(), m_pass->text(), "Wav File(*.wav)");
    if (!file.isEmpty()) m_pass->setText(file);
}
