// A progress bar that paints its own percentage in its middle, in colours
// its owner sets.
#pragma once

#include <QColor>
#include <QProgressBar>

class CTextProgress : public QProgressBar {
    Q_OBJECT
public:
    explicit CTextProgress(QWidget* parent = nullptr);

    void SetTextColor(const QColor& c) { m_text = c; update(); }
    void SetBkColor(const QColor& c) { m_background = c; update(); }
    void SetBarColor(const QColor& c) { m_bar = c; update(); }
    QColor TextColor() const { return m_text; }
    QColor BkColor() const { return m_background; }
    QColor BarColor() const { return m_bar; }
    // The percentage, followed by the result word while one is set.
    QString PercentText() const;
    // A finished job's result: a word after the percentage and the bar in
    // its own colour, until ClearResult.
    void SetResult(const QString& word, const QColor& bar);
    void ClearResult();
    QString ResultWord() const { return m_resultWord; }
    // The colour the bar is painted in now.
    QColor PaintedBarColor() const { return m_resultWord.isEmpty() ? m_bar : m_resultBar; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QColor m_text{Qt::black};
    QColor m_background{Qt::white};
    QColor m_bar{0, 160, 0};
    QString m_resultWord;
    QColor m_resultBar;
};
