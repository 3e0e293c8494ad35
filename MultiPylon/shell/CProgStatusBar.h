// The main frame's status bar: a message pane holding the progress bar, the
// connection pane and the clock.
#pragma once

#include <QStatusBar>

#include <cstdint>

class QLabel;
class QProgressBar;

class CProgStatusBar : public QStatusBar {
    Q_OBJECT
public:
    static constexpr int ID_PROGRESS = 61204;
    static constexpr int ID_CONNECTION = 61205;
    static constexpr int ID_CLOCK = 61206;

    explicit CProgStatusBar(QWidget* parent = nullptr);

    // The connection pane: the text, the pane as wide as the text plus 10.
    void SetPaneText(const QString& text);
    void UpdateClock();
    // Range 0..100, position current x 100 / total; a total of 0 changes nothing.
    void SetProgress(uint32_t current, uint32_t total);

    QString PaneText(int id) const;
    int PaneTextWidth(int id) const;
    QProgressBar* ProgressCtrl() const { return m_progress; }

private:
    QProgressBar* m_progress;
    QLabel* m_connection;
    QLabel* m_clock;
};
