// The key-release start-up's question: the mother-card PIN (masked), the
// initial serial number and the initial validity. OK refuses an empty field
// with its own box and keeps the dialog open (a text of blanks counts as
// given); Esc leaves it without an answer.
#pragma once

#include "common/platform/CString.h"

#include <QDialog>

#include <functional>

class QLineEdit;
class QPushButton;
class CSecuritySolution;

class CDlgVerifyPIN : public QDialog {
    Q_OBJECT
public:
    static constexpr const char* kEmptyPin = "输入的母卡口令不能为空";
    static constexpr const char* kEmptySerial = "输入的初始序列号不能为空";
    static constexpr const char* kEmptyValidity = "输入的初始有效期不能为空";

    explicit CDlgVerifyPIN(QWidget* parent = nullptr);
    void OnBnClickedOk();

    CString Pin() const { return m_pin; }
    CString InitSerial() const { return m_initSerial; }
    CString InitValidity() const { return m_initValidity; }

    QLineEdit* PinEdit() const { return m_pinEdit; }
    QLineEdit* SerialEdit() const { return m_serialEdit; }
    QLineEdit* ValidityEdit() const { return m_validityEdit; }
    QPushButton* OkButton() const { return m_ok; }

private:
    CString m_pin, m_initSerial, m_initValidity;
    QLineEdit* m_pinEdit = nullptr;
    QLineEdit* m_serialEdit = nullptr;
    QLineEdit* m_validityEdit = nullptr;
    QPushButton* m_ok = nullptr;
};

// The key-release start-up asks the operator through this dialog, shown on
// the thread of guiTarget (the application object) whichever thread loads
// the project, whenever the program has a window (windowShown, as for the
// batch number).
void InstallVerifyPinDialog(CSecuritySolution& solution, QObject* guiTarget, std::function<bool()> windowShown);
