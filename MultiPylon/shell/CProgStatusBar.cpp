/*
 * Lays out a stretching progress bar and two labels at the right edge, and updates them on
 * request. No timer runs here: UpdateClock shows the moment of the call, so the owner has to call
 * it regularly. The pane ids double as object names.
 */
#include "CProgStatusBar.h"

#include "ui/CStatusText.h"

#include <QDateTime>
#include <QFontMetrics>
#include <QLabel>
#include <QProgressBar>

CProgStatusBar::CProgStatusBar(QWidget* parent) : QStatusBar(parent)
{
    setObjectName("statusBar");
    m_progress = new QProgressBar(this);
    m_progress->setObjectName(QString::number(ID_PROGRESS));
    m_progress->setRange(0, 100);
    m_progress->setValue(0);
    m_progress->setTextVisible(false);
    m_progress->setMaximumHeight(16);
    // An ordinary widget, so Qt hides it while a temporary message shows; the permanent labels
    // stay visible.
    addWidget(m_progress, 1);

    m_connection = new QLabel(this);
    m_connection->setObjectName(QString::number(ID_CONNECTION));
    m_connection->setContentsMargins(0, 0, 0, 0);
    m_connection->setAlignment(Qt::AlignCenter);
    addPermanentWidget(m_connection);

    m_clock = new QLabel(this);
    m_clock->setObjectName(QString::number(ID_CLOCK));
    m_clock->setContentsMargins(0, 0, 0, 0);
    m_clock->setAlignment(Qt::AlignCenter);
    addPermanentWidget(m_clock);
}

void CProgStatusBar::SetPaneText(const QString& text)
{
    int width = QFontMetrics(m_connection->font()).horizontalAdvance(text) + 10;
    m_connection->setFixedWidth(width);
    m_connection->setText(text);
}

void CProgStatusBar::UpdateClock()
{
    QString text = QDateTime::currentDateTime().toString("HH:mm:ss");
    // A little room so the clock's digits never wrap in a narrow font.
    m_clock->setFixedWidth(QFontMetrics(m_clock->font()).horizontalAdvance(text) + 4);
    m_clock->setText(text);
}

void CProgStatusBar::SetProgress(uint32_t current, uint32_t total)
{
    int percent = 0;
    if (!CStatusText::ProgressPercent(current, total, &percent)) return;
    m_progress->setRange(0, 100);
    // QProgressBar ignores a value outside its range, so without the cap 150 percent would leave
    // the bar at its old position instead of full.
    m_progress->setValue(percent > 100 ? 100 : percent);
}

QString CProgStatusBar::PaneText(int id) const
{
    if (id == ID_CONNECTION) return m_connection->text();
    if (id == ID_CLOCK) return m_clock->text();
    // Other ids, ID_PROGRESS included, give the temporary message set by showMessage.
    return currentMessage();
}

int CProgStatusBar::PaneTextWidth(int id) const
{
    if (id == ID_CONNECTION) return m_connection->width();
    if (id == ID_CLOCK) return m_clock->width();
    return 0;
}
