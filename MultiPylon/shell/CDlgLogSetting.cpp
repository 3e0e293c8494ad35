/*
 * Moves the log, buffer and report settings between the settings record and one page of widgets.
 * LoadSetting shows the record, and SaveSetting checks the two numbers and the two paths before it
 * writes the first value back. The browse buttons change the path fields alone, so a chosen folder
 * reaches the record through SaveSetting like a typed one.
 */
#include "CDlgLogSetting.h"

#include "common/CMultiCfg.h"
#include "common/ShownText.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QFileDialog>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include <utility>

namespace {
// Q and C convert through UTF-8 in both directions, so a path with characters outside ASCII
// survives loading and saving.
QString Q(const CString& s) { return QString::fromUtf8(s.GetString()); }
CString C(const QString& s) { return CString(s.toUtf8().constData()); }
} // namespace

CDlgLogSetting::CDlgLogSetting(QWidget* parent) : QWidget(parent)
{
    setObjectName("179");
    auto* box = new QVBoxLayout(this);
    auto* grid = new QGridLayout;
    auto edit = [this](int id) {
        auto* e = new QLineEdit(this);
        e->setObjectName(QString::number(id));
        return e;
    };
    auto button = [this](int id, const char* text) {
        auto* b = new QPushButton(text, this);
        b->setObjectName(QString::number(id));
        return b;
    };
    m_logPath = edit(1124);
    m_logSize = edit(1125);
    m_logDay = edit(1127);
    m_buffPath = edit(1141);
    QPushButton* browseLog = button(1140, "...");
    QPushButton* browseBuffer = button(1142, "...");
    grid->addWidget(new QLabel("Log path:", this), 0, 0);
    grid->addWidget(m_logPath, 0, 1);
    grid->addWidget(browseLog, 0, 2);
    grid->addWidget(new QLabel("Log size (MB):", this), 1, 0);
    grid->addWidget(m_logSize, 1, 1);
    grid->addWidget(new QLabel("Keep logs (days, 0 keeps forever):", this), 2, 0);
    grid->addWidget(m_logDay, 2, 1);
    grid->addWidget(new QLabel("Buffer path:", this), 3, 0);
    grid->addWidget(m_buffPath, 3, 1);
    grid->addWidget(browseBuffer, 3, 2);
    box->addLayout(grid);
    // Appends to the page's layout as it creates the box, so the order of the calls below is the
    // order on the page.
    auto check = [this, box](int id, const char* text) {
        auto* c = new QCheckBox(text, this);
        c->setObjectName(QString::number(id));
        box->addWidget(c);
        return c;
    };
    m_autoSave = check(1266, "Save the report automatically");
    m_saveAlone = check(1293, "Save each report in a file of its own");
    m_adapterInfo = check(1296, "Save the adapter information");
    m_newLog = check(1297, "Create a new log when a project is loaded");
    auto* format = new QGroupBox("Report format", this);
    auto* row = new QHBoxLayout(format);
    // Both radio buttons have the group box as parent, which makes them exclusive: checking one
    // clears the other.
    m_html = new QRadioButton("Html", format);
    m_html->setObjectName("1153");
    m_json = new QRadioButton(SHOWN_TEXT("JsonFile"), format);
    m_json->setObjectName("1154");
    row->addWidget(m_html);
    row->addWidget(m_json);
    box->addWidget(format);
    box->addStretch(1);
    connect(browseLog, &QPushButton::clicked, this, &CDlgLogSetting::OnBrowseLogPath);
    connect(browseBuffer, &QPushButton::clicked, this, &CDlgLogSetting::OnBrowseBufferPath);
}

int CDlgLogSetting::LoadSetting(const CMultiCfg& cfg)
{
    m_logPath->setText(Q(cfg.LogPath));
    m_logSize->setText(QString::number(cfg.LogSize));
    m_logDay->setText(QString::number(cfg.LogDay));
    m_buffPath->setText(Q(cfg.BuffPath));
    m_autoSave->setChecked(cfg.ReportAutoSave != 0);
    m_saveAlone->setChecked(cfg.ReportSaveAlone != 0);
    m_adapterInfo->setChecked(cfg.SaveAdapterInfo != 0);
    m_newLog->setChecked(cfg.CreateNewLogWhenLoadProj != 0);
    (cfg.ReportSaveFormat == 0 ? m_html : m_json)->setChecked(true);
    return 1;
}

int CDlgLogSetting::SaveSetting(CMultiCfg& cfg)
{
    bool sizeOk = false, dayOk = false;
    // toInt fails on an empty text, on a fraction such as "1.5" and on a number too big for an
    // int; spaces around the number are trimmed off first.
    const int size = m_logSize->text().trimmed().toInt(&sizeOk);
    const int day = m_logDay->text().trimmed().toInt(&dayOk);
    // With both numbers bad the size field gets the focus, as sizeOk is tested first.
    if (!sizeOk || !dayOk) {
        (sizeOk ? m_logDay : m_logSize)->setFocus();
        return Refuse(kNotANumber);
    }
    // The settings are read at start-up only up to an empty folder: saved
    // empty, every setting after it would be lost to the next run.
    for (const auto& [field, text] : {std::pair{m_logPath, kEmptyLogPath}, std::pair{m_buffPath, kEmptyBuffPath}}) {
        // Trimmed for this test, so a path of nothing but spaces counts as empty. The log path is
        // checked first and is the one reported when both are empty.
        if (field->text().trimmed().isEmpty()) {
            field->setFocus();
            return Refuse(text);
        }
    }
    // From here on nothing can refuse. Writing earlier would leave a half-changed record behind
    // when a later field is turned down.
    cfg.LogPath = C(m_logPath->text());
    cfg.LogSize = size;
    cfg.LogDay = day;
    cfg.BuffPath = C(m_buffPath->text());
    cfg.ReportAutoSave = m_autoSave->isChecked() ? 1 : 0;
    cfg.ReportSaveAlone = m_saveAlone->isChecked() ? 1 : 0;
    cfg.SaveAdapterInfo = m_adapterInfo->isChecked() ? 1 : 0;
    cfg.CreateNewLogWhenLoadProj = m_newLog->isChecked() ? 1 : 0;
    // Stored as 0 for Html and 1 for JSON. LoadSetting takes every value but 0 as JSON, so a
    // stored 2 is written back as 1.
    cfg.ReportSaveFormat = m_json->isChecked() ? 1 : 0;
    return 1;
}

// The chooser opens at the folder now in the field and returns an empty text when the operator
// cancels.
QString CDlgLogSetting::BrowseFolder(const QString& title, const QString& current)
{
    return QFileDialog::getExistingDirectory(this, title, current, QFileDialog::ShowDirsOnly);
}

void CDlgLogSetting::OnBrowseLogPath()
{
    const QString folder = BrowseFolder("Please select log path", m_logPath->text());
    // A cancelled choice keeps the path that was there.
    if (!folder.isEmpty()) m_logPath->setText(folder);
}

void CDlgLogSetting::OnBrowseBufferPath()
{
    const QString folder = BrowseFolder("Please select buffer create path", m_buffPath->text());
    if (!folder.isEmpty()) m_buffPath->setText(folder);
}
