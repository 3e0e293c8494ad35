// "Find Setting": the page's modeless search for a hexadecimal or text pattern.
#pragma once

#include "BufEditText.h"
#include "DataPane/CBufOps.h"

#include <QDialog>

class CHexEdit;
class CHexEditBase;
class QCheckBox;
class QLineEdit;

class CDlgFind : public QDialog {
    Q_OBJECT
public:
    CDlgFind(CBufOps& ops, tBufInfo& buf, CMultiBuf& set, CHexEditBase* view, bool chinese, BoxFn box,
             QWidget* parent = nullptr);
    // Shows the dialog with the buffer's find range in the fields.
    void ShowFind();
    void OnFind();
    void OnNext();

    CHexEdit* m_start;
    CHexEdit* m_end;
    QLineEdit* m_data;
    QCheckBox* m_ascii;

private:
    void Found(bool found, uint64_t at);

    CBufOps& m_ops;
    tBufInfo& m_buf;
    CMultiBuf& m_set;
    CHexEditBase* m_view;
    BoxFn m_box;
};
