// "Fill Setting": the page's modeless fill of a range with a pattern or random bytes.
#pragma once

#include "BufEditText.h"
#include "DataPane/CBufOps.h"

#include <QDialog>

class CHexEdit;
class CHexEditBase;
class QCheckBox;
class QLineEdit;
class QProgressBar;

class CDlgFillSetting : public QDialog {
    Q_OBJECT
public:
    CDlgFillSetting(CBufOps& ops, tBufInfo& buf, CHexEditBase* view, QProgressBar* progress, bool chinese,
                    BoxFn box, QWidget* parent = nullptr);
    void ShowFill();
    void accept() override;

    CHexEdit* m_start;
    CHexEdit* m_end;
    QLineEdit* m_data;
    QCheckBox* m_random;
    QCheckBox* m_ascii;

private:
    CBufOps& m_ops;
    tBufInfo& m_buf;
    CHexEditBase* m_view;
    QProgressBar* m_progress;
    BoxFn m_box;
};
