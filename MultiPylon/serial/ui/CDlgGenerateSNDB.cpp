/*
 * Prepares a batch on a worker thread as soon as the dialog is shown, and writes it to files when
 * Generate is pressed. The worker and the window share m_gen, and its State() decides what the
 * buttons may do: negative means still preparing, 1 ready, other values failed. The thread is
 * joined before Generate uses the prepared batch and again before the members go away.
 */
#include "CDlgGenerateSNDB.h"

#include "common/CMultiCfg.h"
#include "common/ShownText.h"
#include "common/platform/MsgBoxHook.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

CDlgGenerateSNDB::CDlgGenerateSNDB(CMultiChipSN& host, uint32_t lastIndex, CMultiCfg& cfg, QWidget* parent,
                                   std::function<int(CMultiCfg&)> save)
    : CDialog(parent), m_cfg(cfg), m_save(save ? std::move(save) : [](CMultiCfg& c) { return c.Save(); }),
      m_gen(host, lastIndex)
{
    setWindowTitle("SNDB Save");
    m_path = new QLineEdit(this);
    auto* browse = new QPushButton("...", this);
    m_uid = new QCheckBox("Enable UID", this);
    m_uid->setChecked(cfg.UIDEn != 0);
    auto* row = new QHBoxLayout;
    row->addWidget(new QLabel(SHOWN_TEXT("save_path:"), this));
    row->addWidget(m_path, 1);
    row->addWidget(browse);
    auto* buttons = new QDialogButtonBox(this);
    QPushButton* generate = buttons->addButton("Generate", QDialogButtonBox::AcceptRole);
    buttons->addButton(QDialogButtonBox::Cancel);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(row);
    layout->addWidget(m_uid);
    layout->addWidget(new QComboBox(this));
    layout->addWidget(new QListWidget(this));
    layout->addWidget(buttons);
    connect(browse, &QPushButton::clicked, this, &CDlgGenerateSNDB::OnBrowse);
    connect(generate, &QPushButton::clicked, this, &CDlgGenerateSNDB::OnGenerate);
    connect(buttons, &QDialogButtonBox::rejected, this, &CDlgGenerateSNDB::reject);
}

// Destroying a std::thread that is still joinable ends the program, and the worker reaches m_gen
// through this, so it is joined first.
CDlgGenerateSNDB::~CDlgGenerateSNDB() { WaitPrepared(); }

void CDlgGenerateSNDB::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    StartPreparation();
}

void CDlgGenerateSNDB::StartPreparation()
{
    // A finished thread stays joinable until it is joined, so showing the dialog again does not
    // prepare a second time.
    if (m_worker.joinable()) return;
    m_worker = std::thread([this] { m_gen.Prepare(); });
}

void CDlgGenerateSNDB::WaitPrepared()
{
    if (m_worker.joinable()) m_worker.join();
}

void CDlgGenerateSNDB::OnBrowse()
{
    QString path = QFileDialog::getSaveFileName(this, QString(), m_path->text(), "Belmoric SN Information(*)");
    if (!path.isEmpty()) m_path->setText(path);
}

void CDlgGenerateSNDB::OnGenerate()
{
    const int state = m_gen.State();
    if (state != 1) {
        ShowMessageBox(state < 0 ? kWaitGenerate : kInitFailed, "SNDB Save", MB_OK);
        return;
    }
    // State 1 may be seen just before the worker returns; the join makes sure it has left m_gen.
    WaitPrepared();
    m_cfg.UIDEn = m_uid->isChecked() ? 1 : 0;
    // The setting is in use for this batch whether or not the file takes it.
    if (m_save(m_cfg) != 0) m_cfg.ReportSaveFailed("SNDB Save");
    bool sizeWarning = false;
    const int ret = m_gen.Generate(m_path->text().toStdString(), m_cfg.UIDEn, &sizeWarning);
    if (sizeWarning) ShowMessageBox("size err", "SNDB Save", MB_OK);
    if (ret != 0) ShowMessageBox(m_gen.Error().GetString(), "SNDB Save", MB_OK | MB_ICONERROR);
    accept();
}

void CDlgGenerateSNDB::reject()
{
    // Only a running preparation holds the dialog open; after a failure it can be closed.
    if (m_gen.State() < 0) {
        ShowMessageBox(kWaitCancel, "SNDB Save", MB_OK);
        return;
    }
    QDialog::reject();
}
