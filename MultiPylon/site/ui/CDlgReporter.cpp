/*
 * Shows the report of a CReporter as text, saves it as HTML and can clear the statistics behind
 * it. The dialog passes itself to WriteTextReport, and Deliver gathers the lines in m_text, which
 * then goes into the edit in one step. Saving does not use that text: the model writes its HTML
 * report itself.
 */
#include "CDlgReporter.h"

#include "common/platform/MsgBoxHook.h"
#include "site/CReporter.h"

#include <QDesktopServices>
#include <QFileDialog>
#include <QFileInfo>
#include <QFont>
#include <QHBoxLayout>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QUrl>
#include <QVBoxLayout>

namespace {
QFont ReportFont()
{
    QFont f("Courier New", 10);
    f.setStyleHint(QFont::TypeWriter);
    return f;
}
} // namespace

CDlgReporter::CDlgReporter(int mode, CReporter* model, QWidget* parent)
    : CDialog(parent), m_mode(mode), m_model(model)
{
    setWindowTitle("Reporter");
    resize(772, 527);
    m_edit = new QPlainTextEdit(this);
    m_edit->setObjectName("ReportText");
    m_edit->setReadOnly(true);
    m_edit->setLineWrapMode(QPlainTextEdit::NoWrap);
    m_save = new QPushButton("Save", this);
    m_clear = new QPushButton("Clear Statistic", this);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(m_save);
    buttons->addWidget(m_clear);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_edit);
    layout->addLayout(buttons);

    // Clearing is offered in mode 1 alone; in other modes the button is visible but disabled.
    m_clear->setEnabled(m_mode == 1);
    m_pick = [](QWidget* owner) {
        return QFileDialog::getSaveFileName(owner, "Save", QString(), "Programmer Reporter(*.html)");
    };
    m_open = [](const QString& path) { QDesktopServices::openUrl(QUrl::fromLocalFile(path)); };
    connect(m_save, &QPushButton::clicked, this, [this] { OnSave(); });
    connect(m_clear, &QPushButton::clicked, this, [this] { OnClearStatistic(); });

    if (m_model) m_model->WriteTextReport(*this);
    m_edit->setPlainText(QString::fromUtf8(m_text.c_str()));
    m_edit->setFont(ReportFont());
}

// The last two characters are taken to be the line's "\r\n" and replaced by "\n": "abc\r\n" with
// length 5 is stored as "abc\n". Anything shorter than two characters is kept whole.
void CDlgReporter::Deliver(const char* line, size_t length)
{
    // The text box takes "\n" line ends.
    m_text.append(line, length >= 2 ? length - 2 : length);
    m_text += '\n';
}

// Any existing suffix is respected: "report" becomes "report.html", while "report.txt" stays as it
// is.
QString CDlgReporter::WithHtmlExtension(const QString& path)
{
    return QFileInfo(path).suffix().isEmpty() ? path + ".html" : path;
}

void CDlgReporter::OnSave()
{
    const QString chosen = m_pick ? m_pick(this) : QString();
    if (chosen.isEmpty()) return;
    const QString path = WithHtmlExtension(chosen);
    // The file is opened only after a successful save. A missing model takes the failure branch.
    if (m_model && m_model->SaveHtmlReport(CString(path.toStdString())) == 0) {
        if (m_open) m_open(path);
        ShowMessageBox("Save Reporter Successfully", "Reporter", MB_OK);
    } else {
        ShowMessageBox("Save Reporter Failed", "Reporter", MB_OK | MB_ICONERROR);
    }
}

void CDlgReporter::OnClearStatistic()
{
    // Any answer but Yes leaves the statistics alone.
    if (ShowMessageBox("Are you sure to clear the statistic?", "Reporter", MB_YESNO | MB_ICONQUESTION) != IDYES)
        return;
    if (!m_model) return;
    m_model->Clear();
    Rebuild();
}

// m_text must be emptied first because Deliver appends. The model is used without a check, so
// callers have to rule out null as OnClearStatistic does.
void CDlgReporter::Rebuild()
{
    m_text.clear();
    m_model->WriteTextReport(*this);
    m_edit->setPlainText(QString::fromUtf8(m_text.c_str()));
}

// Uses the one shared CReporter, so clearing here affects its other users too. The call returns
// when the dialog is closed.
void ShowReporterDlg(QWidget* parent, int mode)
{
    CDlgReporter dialog(mode, &CReporter::GetInstance(), parent);
    dialog.exec();
}
