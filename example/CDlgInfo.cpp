/*
 * Builds a window filled by one text box; the box and layout belong to the dialog through Qt's
 * parent ownership.
 */
#include "CDlgInfo.h"

#include <QPlainTextEdit>
#include <QVBoxLayout>

CDlgInfo::CDlgInfo(const QString& text, QWidget* parent) : QDialog(parent)
{
    setWindowTitle("Information");
    auto* edit = new QPlainTextEdit(this);
    edit->setObjectName("ctl1067");
    edit->setPlainText(text);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(edit);
    resize(1060, 436);
}
