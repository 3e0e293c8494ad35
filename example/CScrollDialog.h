// A dialog whose content scrolls: a vertical bar of range 0 to 200 and page
// 50, each unit 5 pixels (a horizontal bar only with its flag).
#pragma once

#include <QDialog>

class QScrollArea;

class CScrollDialog : public QDialog {
    Q_OBJECT
public:
    static constexpr int kVertical = 1;
    static constexpr int kHorizontal = 2;
    static constexpr int kStep = 5;

    explicit CScrollDialog(int flags = kVertical, QWidget* parent = nullptr);
    // The widget the derived dialog fills.
    QWidget* Content() const { return m_content; }
    QScrollArea* Area() const { return m_area; }

private:
    QScrollArea* m_area;
    QWidget* m_content;
};
