/*
 * Wraps a content widget, which the derived dialog fills, in a scroll area. The flags decide for
 * each direction whether its bar is permanently shown or hidden.
 */
#include "CScrollDialog.h"

#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

CScrollDialog::CScrollDialog(int flags, QWidget* parent)
    : QDialog(parent), m_area(new QScrollArea(this)), m_content(new QWidget)
{
    // The scroll area takes ownership of the content, which was made without a parent.
    m_area->setWidget(m_content);
    m_area->setWidgetResizable(true);
    m_area->setVerticalScrollBarPolicy(flags & kVertical ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff);
    m_area->setHorizontalScrollBarPolicy(flags & kHorizontal ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff);
    // A line is one unit, a page five.
    m_area->verticalScrollBar()->setSingleStep(kStep);
    m_area->verticalScrollBar()->setPageStep(kStep * 5);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_area);
}
