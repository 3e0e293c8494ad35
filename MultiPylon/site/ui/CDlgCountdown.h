// "Countdown Setting": the countdown of one operation (how many chips may
// still be done). Limit 0 switches it off; OK refuses a start value above
// the limit and keeps the dialog open.
#pragma once

#include "ui/CDialog.h"

#include <cstdint>

class CDevMng;
class QLineEdit;

class CDlgCountdown : public CDialog {
    Q_OBJECT
public:
    static constexpr const char* kStartAboveLimit = "Sorry, The Start Value Must Less Than Limit One";

    CDlgCountdown(uint32_t operation, CDevMng& manager, QWidget* parent = nullptr);

    // OK: true when the countdown was set and the dialog closed.
    bool Apply();
    // "Disabled" (in the program's language) for limit 0, else "done/limit".
    static QString CountdownText(int32_t done, int32_t limit);
    QString CurrentText() const;

private:
    uint32_t m_operation;
    CDevMng& m_mng;
    QLineEdit* m_limitEdit;
    QLineEdit* m_startEdit;
    QLineEdit* m_current;
};
