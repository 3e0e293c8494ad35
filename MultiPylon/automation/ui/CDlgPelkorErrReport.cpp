/*
 * Asks whether a failed command is reported or tried again and keeps the answer in m_result. Both
 * buttons close with QDialog::accept(), so the return value of exec() does not tell them apart and
 * the caller has to read GetResult().
 */
#include "CDlgPelkorErrReport.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

CDlgPelkorErrReport::CDlgPelkorErrReport(QWidget* parent) : CDialog(parent)
{
    setObjectName(QString::number(IDD));
    setWindowTitle(QString::fromUtf8("命令执行错误提示"));
    auto* box = new QVBoxLayout(this);
    box->addWidget(new QLabel(QString::fromUtf8("命令执行错误，是否直接上报服务器？"), this));
    box->addWidget(new QLabel(QString::fromUtf8("点击\"是\"：直接将错误结果上报服务器"), this));
    box->addWidget(new QLabel(QString::fromUtf8("点击\"重试\"：再尝试执行一次命令"), this));
    auto* row = new QHBoxLayout();
    auto* report = new QPushButton(QString::fromUtf8("是"), this);
    report->setObjectName("1");
    report->setDefault(true);
    auto* retry = new QPushButton(QString::fromUtf8("重试"), this);
    retry->setObjectName(QString::number(IDC_RETRY));
    row->addStretch();
    row->addWidget(report);
    row->addWidget(retry);
    box->addLayout(row);
    connect(report, &QPushButton::clicked, this, &CDlgPelkorErrReport::OnReport);
    connect(retry, &QPushButton::clicked, this, &CDlgPelkorErrReport::OnRetry);
}

void CDlgPelkorErrReport::OnReport()
{
    m_result = kReport;
    QDialog::accept();
}

void CDlgPelkorErrReport::OnRetry()
{
    m_result = kRetry;
    QDialog::accept();
}

void CDlgPelkorErrReport::reject()
{
    // Escape and the window's close button end up here. Setting the result again matters when the
    // same dialog object is shown once more after a retry, whose kRetry would otherwise remain.
    m_result = kReport;
    QDialog::reject();
}
