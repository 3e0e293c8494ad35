// The connector control's about box: its picture, name and version, the
// deliverable's own two lines and an OK button, modal.
#pragma once

#include <QDialog>

class QPushButton;

class CConnectorAboutDlg : public QDialog {
public:
    explicit CConnectorAboutDlg(QWidget* parent = nullptr);
    QPushButton* OkButton() const { return m_ok; }

private:
    QPushButton* m_ok = nullptr;
};
