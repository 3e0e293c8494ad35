// The scroll view inside "Serial Number Config" that hosts the generator's
// own settings window; its scroll size follows the window the generator
// reports.
#pragma once

#include "common/CLogMsg.h"

#include <QScrollArea>

class CMultiChipSN;

class CSNCfgView : public QScrollArea, public CLogMsg {
    Q_OBJECT
public:
    explicit CSNCfgView(QWidget* parent = nullptr);
    // The generator's window created, filled and shown inside the view:
    // non-zero, or 0 with the failing step logged.
    int AttachGenerator(CMultiChipSN& host);
    // The widget the generator's window is a child of.
    QWidget* Canvas() const { return m_canvas; }

private:
    QWidget* m_canvas;
};
