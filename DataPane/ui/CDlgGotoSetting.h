// "Goto Setting": one address field; in the 16-bit view it takes word addresses.
#pragma once

#include "BufEditText.h"
#include "DataPane/CBufOps.h"

#include <QDialog>

class CHexEdit;

class CDlgGotoSetting : public QDialog {
    Q_OBJECT
public:
    CDlgGotoSetting(CBufOps& ops, bool chinese, BoxFn box, QWidget* parent = nullptr);
    CHexEdit* AddressField() const { return m_addr; }
    void accept() override;

private:
    CBufOps& m_ops;
    BoxFn m_box;
    CHexEdit* m_addr;
};
