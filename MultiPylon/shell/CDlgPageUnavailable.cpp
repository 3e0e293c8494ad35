/*
 * Shows one centred label with the text CMenuCommands gives for the item, and keeps that text for
 * Text().
 */
#include "CDlgPageUnavailable.h"

#include "CMenuCommands.h"

#include <QLabel>
#include <QVBoxLayout>

CDlgPageUnavailable::CDlgPageUnavailable(const char* item, QWidget* parent) : QWidget(parent)
{
    m_text = QString::fromUtf8(CMenuCommands::NotAvailableText(item).GetString());
    auto* box = new QVBoxLayout(this);
    auto* label = new QLabel(m_text, this);
    label->setAlignment(Qt::AlignCenter);
    box->addWidget(label);
}
