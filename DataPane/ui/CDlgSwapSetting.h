// "Swap Setting": the four swap kinds as radio buttons.
#pragma once

#include <QDialog>

class QButtonGroup;

class CDlgSwapSetting : public QDialog {
    Q_OBJECT
public:
    CDlgSwapSetting(int kind, QWidget* parent = nullptr);
    int Kind() const;
    void SetKind(int kind);

private:
    QButtonGroup* m_group;
};
