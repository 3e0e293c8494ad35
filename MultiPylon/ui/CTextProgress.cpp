/*
 * Paints a progress bar by hand from the range and value that QProgressBar keeps: the filled part,
 * the rest in the background colour, then the centred percentage. Setting or clearing a result
 * only stores it and asks for a repaint; paintEvent works out what shows.
 */
#include "CTextProgress.h"

#include "CStatusText.h"

#include <QFontMetrics>
#include <QPainter>

CTextProgress::CTextProgress(QWidget* parent) : QProgressBar(parent)
{
    setTextVisible(false);
    // PercentText prints value() as it stands, so it is a true percentage only while the range is
    // 0 to 100.
    setRange(0, 100);
    // A fresh QProgressBar holds -1, which would be painted as "-1%".
    setValue(0);
}

QString CTextProgress::PercentText() const
{
    const QString percent = QString("%1%").arg(value());
    return m_resultWord.isEmpty() ? percent : percent + "  " + m_resultWord;
}

void CTextProgress::SetResult(const QString& word, const QColor& bar)
{
    m_resultWord = word;
    m_resultBar = bar;
    update();
}

void CTextProgress::ClearResult()
{
    // The word alone marks a result as set, so m_resultBar may keep its old colour.
    if (m_resultWord.isEmpty()) return;
    m_resultWord.clear();
    update();
}

void CTextProgress::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const QRect client = rect();
    int barWidth = CStatusText::TextProgressBarWidth(client.width(), minimum(), maximum(), value());
    if (barWidth > client.width()) barWidth = client.width();
    if (barWidth > 0) painter.fillRect(QRect(0, 0, barWidth, client.height()), PaintedBarColor());
    if (barWidth < client.width())
        painter.fillRect(QRect(barWidth, 0, client.width() - barWidth, client.height()), m_background);

    const QString text = PercentText();
    QFontMetrics fm(font());
    int x = (client.width() - fm.horizontalAdvance(text)) / 2;
    int y = (client.height() - fm.height()) / 2;
    painter.setPen(m_text);
    // drawText takes the baseline, not the top of the text, hence the added ascent.
    painter.drawText(x, y + fm.ascent(), text);
}
