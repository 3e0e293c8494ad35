// The run-status window of the operation window: a window without caption
// against the right edge of its owner that shows the run status of the
// report model, in brief form or (Detail) with the project information and
// every site's sockets. It rebuilds its text when TMSG_REFRESHRUNSTATUS
// arrives, shown or hidden.
#pragma once

#include "site/IReportlog.h"
#include "ui/ShellMsg.h"
#include "ui/CDialog.h"

#include <string>

class CReporter;
class QPlainTextEdit;
class QPushButton;

// Posted to the run-status window after each all-sites summary.
constexpr UINT TMSG_REFRESHRUNSTATUS = 0xA00;

class CDlgRunStatus : public CDialog, public IReportlog {
public:
    explicit CDlgRunStatus(CReporter* model, QWidget* parent = nullptr);

    void Refresh(bool detail);
    void OnDetail();
    // Against the right edge of the owner's client area, its height.
    void PlaceBesideOwner();
    bool Detail() const { return m_detail; }
    QPlainTextEdit* TextBox() const { return m_edit; }
    QPushButton* DetailButton() const { return m_button; }

protected:
    void Deliver(const char* line, size_t length) override;
    bool event(QEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;

private:
    CReporter* m_model;
    QPlainTextEdit* m_edit;
    QPushButton* m_button;
    bool m_detail = false;
    std::string m_text;
};
