// The batch-number question of the chip-key solution's start-up: one edit
// field, OK refuses an empty text (a text of blanks counts as given), Esc
// cancels.
#pragma once

#include "common/platform/CString.h"

#include <QDialog>

#include <functional>

class QLineEdit;
class QPushButton;
class CSecuritySolution;

class CDlgInput : public QDialog {
    Q_OBJECT
public:
    static constexpr const char* kEmptyRefused = "输入的批次号不能为空";

    explicit CDlgInput(QWidget* parent = nullptr);
    void OnBnClickedOk();
    CString BatchNo() const { return m_batchNo; }

    QLineEdit* Edit() const { return m_edit; }
    QPushButton* OkButton() const { return m_ok; }

private:
    CString m_batchNo;
    QLineEdit* m_edit = nullptr;
    QPushButton* m_ok = nullptr;
};

// The solution asks the operator through this dialog, shown on the thread of
// guiTarget (the application object) whichever thread loads the project,
// whenever the program has a window (windowShown, asked at each question;
// server mode included). A server without a window has nobody to ask: the
// question counts as left and the start-up fails.
void InstallBatchNoDialog(CSecuritySolution& solution, QObject* guiTarget, std::function<bool()> windowShown);
