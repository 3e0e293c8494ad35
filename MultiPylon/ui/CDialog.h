// The base of the program's dialogs: a QDialog that refuses to be made or
// shown off the GUI thread (see GuiThreadCheck.h), where the mistake is made
// rather than at the crash it causes later.
#pragma once

#include <QDialog>

class CDialog : public QDialog {
    Q_OBJECT
public:
    explicit CDialog(QWidget* parent = nullptr, Qt::WindowFlags flags = Qt::WindowFlags());

    // show(), open() and exec() all come here.
    void setVisible(bool visible) override;
};
