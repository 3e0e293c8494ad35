// "命令执行错误提示": after a failed job, report the product's failure to the
// MES at once or try it once more.
#pragma once

#include "ui/CDialog.h"

class CDlgPelkorErrReport : public CDialog {
    Q_OBJECT
public:
    static constexpr int IDD = 199;
    static constexpr int IDC_RETRY = 1201;
    static constexpr int kReport = 1;
    static constexpr int kRetry = 2;

    explicit CDlgPelkorErrReport(QWidget* parent = nullptr);
    void OnReport();
    void OnRetry();
    // 1 report (also when the window is closed otherwise), 2 retry.
    int GetResult() const { return m_result; }

    void reject() override;

private:
    int m_result = kReport;
};
