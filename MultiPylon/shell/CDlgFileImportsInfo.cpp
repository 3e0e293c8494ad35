/*
 * Shows a text read-only in a fixed-width font, unwrapped so that long lines scroll sideways.
 */
#include "CDlgFileImportsInfo.h"

#include <QFontDatabase>
#include <QPlainTextEdit>
#include <QVBoxLayout>

CDlgFileImportsInfo::CDlgFileImportsInfo(QWidget* parent) : CDialog(parent), m_edit(new QPlainTextEdit(this))
{
    setWindowTitle("Files Imports");
    resize(690, 430);
    auto* lay = new QVBoxLayout(this);
    lay->setContentsMargins(0, 0, 0, 0);
    m_edit->setObjectName("1303");
    m_edit->setReadOnly(true);
    m_edit->setLineWrapMode(QPlainTextEdit::NoWrap);
    QFont font("Consolas");
    font.setStyleHint(QFont::Monospace);
    font.setFixedPitch(true);
    font.setPixelSize(16);
    // The style hint does not guarantee a match: without Consolas the font found may be
    // proportional. QFontInfo describes the font really used, and the system's fixed font then
    // takes over.
    if (!QFontInfo(font).fixedPitch()) {
        font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
        font.setPixelSize(16);
    }
    m_edit->setFont(font);
    lay->addWidget(m_edit);
}

void CDlgFileImportsInfo::SetInfoText(const QString& text)
{
    QString t = text;
    t.replace("\r\n", "\n");
    m_edit->setPlainText(t);
}
