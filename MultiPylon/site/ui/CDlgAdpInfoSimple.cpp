#include "CDlgAdpInfoSimple.h"

#include "common/platform/MsgBoxHook.h"
#include "common/platform/WinMsg.h"
#include "devlink/CDevMng.h"
#include "devlink/SITEINFO.h"
#include "site/AdapterCounterText.h"
#include "site/CReporterFile.h"

#include <QFileDialog>
#include <QFont>
#include <QHBoxLayout>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QScrollBar>
#include <QVBoxLayout>

namespace {
std::vector<const SITEINFO*> Records(const SiteList& sites)
{
    std::vector<const SITEINFO*> out;
    for (const SiteRef& s : sites)
        if (s) out.push_back(s.get());
    return out;
}
} // namespace

CDlgAdpInfoSimple::CDlgAdpInfoSimple(CDevMng& manager, QWidget* parent) : QDialog(parent), m_mng(manager)
{
    setObjectName("208");
    setWindowTitle("Adpter Counter");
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
    auto* row = new QHBoxLayout();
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
    BuildCounterText();
}

void CDlgAdpInfoSimple::AddLine(const std::string& line)
{
    m_text += QString::fromUtf8(line.c_str());
    m_text += "\n";
}

void CDlgAdpInfoSimple::BuildCounterText()
{
    m_text.clear();
    for (const std::string& line :
         AdapterCounterText::Lines(Records(m_mng.SnapshotSites(DEVLIST_CONNECTED)), AdapterCounterText::Form::Screen))
        AddLine(line);
    m_edit->setPlainText(m_text);
    m_edit->verticalScrollBar()->setValue(m_edit->verticalScrollBar()->maximum());
}

QString CDlgAdpInfoSimple::Text() const { return m_edit->toPlainText(); }

void CDlgAdpInfoSimple::OnSave()
{
    const QString chosen = m_chooseFile ? m_chooseFile(this) : QString();
    if (chosen.isEmpty()) return;
    SaveCounterText(AdapterCounterText::WithTxtExtension(chosen.toStdString()));
}

bool CDlgAdpInfoSimple::SaveCounterText(const std::string& path)
{
    {
        CReporterFile file;   // closed at the end of the block, before the file is opened
        if (file.Open(CString(path)) != 0) {
            ShowMessageBox(kSaveFailed, kCaption, MB_OK | MB_ICONERROR);
            return false;
        }
        for (const std::string& line :
             AdapterCounterText::Lines(Records(m_mng.SnapshotSites(DEVLIST_CONNECTED)), AdapterCounterText::Form::File))
            file.Print("%s", line.c_str());
    }
    if (m_open) m_open("xdg-open", {QString::fromStdString(path)});
    ShowMessageBox(kSavePassed, kCaption, MB_OK);
    return true;
}
