/*
 * Builds the window and passes the operator's choices to the server core. The two pickers and the
 * start button end in the same PickDatabase and SetDataFile calls, so a typed path and a picked
 * one are treated alike. The core logs through the window's log control, which must therefore
 * exist before the core and outlive its threads.
 */
#include "CNumberHubDlg.h"

#include "common/platform/MsgBoxHook.h"

#include <QComboBox>
#include <QFileDialog>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

// m_log is declared before m_core, so the control already exists when the core receives it. A log
// file that cannot be opened is reported, but the window stays usable.
CNumberHubDlg::CNumberHubDlg(const QString& programFolder, QWidget* parent)
    : QDialog(parent), m_folder(programFolder), m_log(new CLogEdit(this)), m_core(m_log)
{
    setWindowTitle("NumberHub");
    m_db = new QLineEdit(this);
    m_bin = new QLineEdit(this);
    auto* pickDb = new QPushButton("...", this);
    auto* pickBin = new QPushButton("...", this);
    m_command = new QComboBox(this);
    m_port = new QLineEdit("0", this);
    m_start = new QPushButton("start", this);
    auto* grid = new QGridLayout(this);
    grid->addWidget(new QLabel("SNDB:", this), 0, 0);
    grid->addWidget(m_db, 0, 1);
    grid->addWidget(pickDb, 0, 2);
    grid->addWidget(new QLabel("SNBin:", this), 1, 0);
    grid->addWidget(m_bin, 1, 1);
    grid->addWidget(pickBin, 1, 2);
    grid->addWidget(new QLabel("Current Command:", this), 2, 0);
    grid->addWidget(m_command, 2, 1, 1, 2);
    grid->addWidget(new QLabel("port", this), 3, 0);
    grid->addWidget(m_port, 3, 1);
    grid->addWidget(m_start, 3, 2);
    grid->addWidget(new QLabel("log:", this), 4, 0, Qt::AlignTop);
    grid->addWidget(m_log, 4, 1, 1, 2);
    resize(640, 480);
    connect(pickDb, &QPushButton::clicked, this, &CNumberHubDlg::OnPickDatabase);
    connect(pickBin, &QPushButton::clicked, this, &CNumberHubDlg::OnPickDataFile);
    connect(m_start, &QPushButton::clicked, this, &CNumberHubDlg::OnStart);

    if (m_core.OpenLogFile(m_folder.toStdString()) != 0)
        ShowMessageBox(kLogFileFailed, "NumberHub", MB_OK | MB_ICONERROR);
}

// Stopped here because the log control is a child widget, deleted only later by the base class; a
// server thread must not log to it after that.
CNumberHubDlg::~CNumberHubDlg() { m_core.Stop(); }

void CNumberHubDlg::OnPickDatabase()
{
    QString path = QFileDialog::getOpenFileName(this, QString(), m_db->text(), "QJSNDBData(*.db)");
    // A cancelled file dialog returns an empty path, which leaves the current choice alone.
    if (!path.isEmpty()) PickDatabase(path);
}

void CNumberHubDlg::OnPickDataFile()
{
    QString path = QFileDialog::getOpenFileName(this, QString(), m_bin->text(), "QJSNBinData(*.snbin)");
    if (!path.isEmpty()) PickDataFile(path);
}

void CNumberHubDlg::PickDatabase(const QString& path)
{
    // The field shows the chosen path even when opening fails, so the operator can correct it.
    m_db->setText(path);
    if (m_core.OpenDatabase(path.toStdString()) != 0) ShowMessageBox(kOpenDbFailed, "NumberHub", MB_OK);
}

void CNumberHubDlg::PickDataFile(const QString& path)
{
    m_bin->setText(path);
    m_core.SetDataFile(path.toStdString());
}

// Reopens the database only if the field differs from the path the core holds. The data file is
// only a path to the core, so it is handed over on each start.
void CNumberHubDlg::OnStart()
{
    // The paths as they stand in the fields, typed or picked.
    if (m_core.DatabasePath() != CString(m_db->text().toStdString())) PickDatabase(m_db->text());
    m_core.SetDataFile(m_bin->text().toStdString());
    CNumberHubCore::StartResult r = m_core.Start((m_folder + "/Config.ini").toStdString());
    // A failed start is in the log; the other refusals are the operator's to fix.
    if (r != CNumberHubCore::StartResult::Started && r != CNumberHubCore::StartResult::Failed)
        ShowMessageBox(CNumberHubCore::StartMessage(r), "NumberHub", MB_OK);
}
