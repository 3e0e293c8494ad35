// A modal window that shows one text (the extended socket information).
#pragma once

#include <QDialog>

class CDlgInfo : public QDialog {
    Q_OBJECT
public:
    CDlgInfo(const QString& text, QWidget* parent = nullptr);
};
