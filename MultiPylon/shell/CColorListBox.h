// A list of coloured lines: each line keeps its text and its colours, and a
// selected line shows them swapped.
#pragma once

#include <QListWidget>

#include <cstdint>

class CColorListBox : public QListWidget {
    Q_OBJECT
public:
    explicit CColorListBox(QWidget* parent = nullptr);

    // Adds one line at the end in the text colour (COLORREF) on white.
    void AppendString(const QString& text, uint32_t colorref);
    void DeleteFirst();

    static QColor FromColorRef(uint32_t colorref);
    QColor LineColor(int row) const;
};
