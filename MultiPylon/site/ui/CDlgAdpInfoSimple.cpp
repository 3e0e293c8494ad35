/*
 * Shows the adapter counters of the connected sites as text, saves them to a file and exports
 * serial numbers to a workbook. The constructor refreshes the counters in the site records and
 * BuildCounterText then renders those records into the edit. Saving does not reuse the window's
 * text: it takes a new snapshot and asks AdapterCounterText for the File form, and it does not
 * refresh the counters itself. Export refreshes them again and hands the serial numbers to
 * AdapterSerialExport. The file choosers and the viewer launch go through replaceable function
 * members.
 */
#include "CDlgAdpInfoSimple.h"

#include "common/platform/MsgBoxHook.h"
#include "common/platform/WinMsg.h"
#include "devlink/CDevMng.h"
#include "devlink/SITEINFO.h"
#include "common/platform/AppDir.h"
#include "common/platform/IniFile.h"
#include "site/AdapterCounterText.h"
#include "site/AdapterSerialExport.h"
#include "site/CReporterFile.h"
#include "ui/UiText.h"

#include <QFileDialog>
#include <QFont>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QScrollBar>
#include <QVBoxLayout>

#include <ctime>

namespace {
// Null references are skipped, so callers get usable pointers without checking. The pointers are
// borrowed from the list, which therefore has to outlive their use; a temporary list passed here
// lives until the enclosing Lines call has returned.
std::vector<const SITEINFO*> Records(const SiteList& sites)
{
    std::vector<const SITEINFO*> out;
    for (const SiteRef& s : sites)
        if (s) out.push_back(s.get());
    return out;
}
} // namespace

CDlgAdpInfoSimple::CDlgAdpInfoSimple(CDevMng& manager, QWidget* parent) : CDialog(parent), m_mng(manager)
{
    setObjectName("208");
    setWindowTitle("Adpter Counter");
    // startDetached does not wait for the viewer, so the dialog stays usable while the saved file
    // is open.
    m_open = [](const QString& program, const QStringList& args) { return QProcess::startDetached(program, args); };
    m_chooseFile = [](QWidget* owner) {
        return QFileDialog::getSaveFileName(owner, "Save", QString(), "Adapter Counter Information(*.txt)");
    };
    auto* box = new QVBoxLayout(this);
    m_edit = new QPlainTextEdit(this);
    m_edit->setObjectName("1333");
    m_edit->setReadOnly(true);
    m_edit->setLineWrapMode(QPlainTextEdit::NoWrap);
    QFont font("Courier New", 10);
    font.setStyleHint(QFont::Monospace);
    m_edit->setFont(font);
    box->addWidget(m_edit);
    m_chooseExcel = [](QWidget* owner) {
        return QFileDialog::getOpenFileName(owner, QString(), QString(), "Excel File(*.xlsx)");
    };
    auto* row = new QHBoxLayout();
    auto* modelLabel = new QLabel("Adapter:", this);
    modelLabel->setObjectName("1381");
    m_model = new QLineEdit(this);
    m_model->setObjectName("1380");
    auto* bookLabel = new QLabel("Excel File:", this);
    bookLabel->setObjectName("1382");
    m_workbook = new QLineEdit(this);
    m_workbook->setObjectName("1379");
    auto* browse = new QPushButton("...", this);
    browse->setObjectName("1378");
    connect(browse, &QPushButton::clicked, this, [this] { OnBrowseExcel(); });
    auto* exportButton = new QPushButton("Export", this);
    exportButton->setObjectName("1377");
    connect(exportButton, &QPushButton::clicked, this, [this] { OnExport(); });
    // The row's label, edit and button widgets are also collected in m_exportControls, which
    // ShowExportControls shows or hides as a group. The Save button is added to the row later and
    // stays out of that list, so it remains visible with the export switched off.
    for (QWidget* w : std::initializer_list<QWidget*>{modelLabel, m_model, bookLabel, m_workbook, browse, exportButton}) {
        row->addWidget(w);
        m_exportControls.push_back(w);
    }
    row->addStretch(1);
    auto* save = new QPushButton("Save", this);
    save->setObjectName("1143");
    connect(save, &QPushButton::clicked, this, [this] { OnSave(); });
    row->addWidget(save);
    box->addLayout(row);
    resize(760, 480);

    // The counters as the programmers hold them now.
    for (const SiteRef& site : m_mng.SnapshotSites(DEVLIST_CONNECTED))
        if (site) m_mng.RefreshAdapterCounters(*site, true);
    // Has to follow the refresh above, because the text is made from the site records and is not
    // updated when they change later.
    BuildCounterText();
    ShowExportControls();
}

void CDlgAdpInfoSimple::AddLine(const std::string& line)
{
    // The window shows the lines in the program's language; the saved file keeps them English.
    m_text += UiText(QString::fromUtf8(line.c_str()));
    m_text += "\n";
}

// Replaces the whole text, so it can be called again after the records changed. The lines are
// gathered in m_text first and set in one go.
void CDlgAdpInfoSimple::BuildCounterText()
{
    m_text.clear();
    for (const std::string& line :
         AdapterCounterText::Lines(Records(m_mng.SnapshotSites(DEVLIST_CONNECTED)), AdapterCounterText::Form::Screen))
        AddLine(line);
    m_edit->setPlainText(m_text);
    // Scrolls to the end, so a report longer than the window opens at its last lines.
    m_edit->verticalScrollBar()->setValue(m_edit->verticalScrollBar()->maximum());
}

QString CDlgAdpInfoSimple::Text() const { return m_edit->toPlainText(); }

void CDlgAdpInfoSimple::OnSave()
{
    // An unset chooser counts as a cancel: both give an empty name and nothing is written.
    const QString chosen = m_chooseFile ? m_chooseFile(this) : QString();
    if (chosen.isEmpty()) return;
    SaveCounterText(AdapterCounterText::WithTxtExtension(chosen.toStdString()));
}

bool CDlgAdpInfoSimple::SaveCounterText(const std::string& path)
{
    {
        CReporterFile file;   // closed at the end of the block, before the file is opened
        // Open reports success with 0. On failure the method leaves before the viewer is started
        // and before any line is printed.
        if (file.Open(CString(path)) != 0) {
            ShowMessageBox(kSaveFailed, kCaption, MB_OK | MB_ICONERROR);
            return false;
        }
        for (const std::string& line :
             AdapterCounterText::Lines(Records(m_mng.SnapshotSites(DEVLIST_CONNECTED)), AdapterCounterText::Form::File))
            file.Print("%s", line.c_str());
    }
    // With m_open unset the viewer step is skipped. The result of the launch is not used, so it
    // changes neither the message nor the return value.
    if (m_open) m_open("xdg-open", {QString::fromStdString(path)});
    ShowMessageBox(kSavePassed, kCaption, MB_OK);
    return true;
}

// The ini file is read at every call, but the constructor is the one caller here, so a changed
// setting shows when the dialog is next opened.
void CDlgAdpInfoSimple::ShowExportControls()
{
    const CString ini(AppDir() + "/MultiCfg.ini");
    const bool on = IniGetString(ini, "Extend", "Func", "").CompareNoCase("En") == 0;
    for (QWidget* w : m_exportControls) w->setVisible(on);
}

// The result is set without a check, so a cancelled choice also discards an earlier path, and
// OnExport then asks for a workbook again.
void CDlgAdpInfoSimple::OnBrowseExcel()
{
    const QString chosen = m_chooseExcel ? m_chooseExcel(this) : QString();
    m_workbook->setText(chosen);
}

// The model is checked before the workbook, so with both fields empty the user sees just the
// message about the model. The test is for empty text alone: a field holding spaces passes.
void CDlgAdpInfoSimple::OnExport()
{
    if (m_model->text().isEmpty()) {
        ShowMessageBox("烧录座型号不能为空, 请先填写好烧录座型号", "MultiPylon", MB_OK);
        return;
    }
    if (m_workbook->text().isEmpty()) {
        ShowMessageBox("请先选择导出到目的的excel文件", "MultiPylon", MB_OK);
        return;
    }
    ExportToExcel();
}

int CDlgAdpInfoSimple::ExportToExcel()
{
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    // localtime_r returns null when the time cannot be converted; DateText is then given null
    // rather than the zeroed structure.
    const bool haveTime = localtime_r(&now, &local) != nullptr;
    const std::string date = AdapterSerialExport::DateText(haveTime ? &local : nullptr);
    // The counters and serial numbers as the programmers hold them now.
    const SiteList sites = m_mng.SnapshotSites(DEVLIST_CONNECTED);
    // The refresh and the serial numbers work on the same snapshot, so the sites exported are the
    // ones just refreshed, even if another site connects meanwhile.
    for (const SiteRef& site : sites)
        if (site) m_mng.RefreshAdapterCounters(*site, true);
    const std::vector<std::string> serials = AdapterSerialExport::SerialNumbers(Records(sites));
    return AdapterSerialExport::Write(m_workbook->text().toStdString(), date, m_model->text().toStdString(), serials,
                                      [](const std::string& text) { ShowMessageBox(text.c_str(), "MultiPylon", MB_OK); });
}
