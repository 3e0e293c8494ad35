/*
 * Asks where to save and keeps the answer for the caller, who reads Cancelled(), Mode() and Path()
 * after exec(). It saves nothing itself. The answer counts as cancelled until OnOk accepts it.
 */
#include "CDlgSNModeSave.h"

#include "common/platform/MsgBoxHook.h"

#include <QFileDialog>
#include <QGridLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>

CDlgSNModeSave::CDlgSNModeSave(const QString& saveSNCfg, QWidget* parent) : CDialog(parent)
{
    setWindowTitle("SN Config Save");
    m_project = new QRadioButton("Save in current project", this);
    m_project->setObjectName("1153");
    m_file = new QRadioButton("Save in extern file", this);
    m_file->setObjectName("1154");
    m_path = new QLineEdit(this);
    m_path->setObjectName("1124");
    m_browse = new QPushButton("Extern File", this);
    m_browse->setObjectName("1079");
    auto* ok = new QPushButton("Ok", this);
    ok->setObjectName("1");
    auto* grid = new QGridLayout(this);
    grid->addWidget(m_project, 0, 0);
    grid->addWidget(m_file, 0, 1);
    grid->addWidget(m_path, 1, 0, 1, 2);
    grid->addWidget(m_browse, 1, 2);
    grid->addWidget(ok, 2, 2);
    const bool inProject = saveSNCfg == "Project";
    (inProject ? m_project : m_file)->setChecked(true);
    m_browse->setEnabled(!inProject);
    pickFile = [this] {
        return QFileDialog::getSaveFileName(this, QString(), QString(), "SN Config File(*.snc)");
    };
    // The two radio buttons exclude each other, so a change of either toggles this one and a
    // single connection is enough.
    connect(m_project, &QRadioButton::toggled, this, &CDlgSNModeSave::OnModeChanged);
    connect(m_browse, &QPushButton::clicked, this, &CDlgSNModeSave::OnBrowse);
    connect(ok, &QPushButton::clicked, this, &CDlgSNModeSave::OnOk);
}

QString CDlgSNModeSave::Path() const { return m_path->text(); }

void CDlgSNModeSave::OnModeChanged() { m_browse->setEnabled(m_file->isChecked()); }

void CDlgSNModeSave::OnBrowse()
{
    QString file = pickFile ? pickFile() : QString();
    // "lot7" becomes "lot7.snc" and "lot7.bak" stays; a path typed into the edit gets no suffix.
    if (!file.isEmpty() && QFileInfo(file).suffix().isEmpty()) file += ".snc";
    // Cancelling the file question clears an earlier path, and OnOk then asks for one.
    m_path->setText(file);
}

void CDlgSNModeSave::OnOk()
{
    m_mode = m_file->isChecked() ? 1 : 0;
    if (m_mode == 1 && m_path->text().isEmpty()) {
        ShowMessageBox("Please select a file to save the configure", "SN Config Save", MB_OK | MB_ICONWARNING);
        return;
    }
    // Reached only with a usable choice; the return above leaves the dialog open and still marked
    // as cancelled.
    m_cancelled = false;
    accept();
}

void CDlgSNModeSave::reject()
{
    m_cancelled = true;
    QDialog::reject();
}
