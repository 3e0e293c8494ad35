/*
 * Edits a copy of the HandlerLink values: the constructor stores them and fills the controls, OnOK
 * reads the controls back, and Values gives the result. The port list is filled and searched by
 * CDlgEProtocalSetting, so here too the item index plus one is the port number. Values changes
 * only when all three number fields parse; after Cancel it still gives what the constructor
 * received.
 */
#include "CDlgHandlerLinkAutoSetting.h"

#include "CDlgEProtocalSetting.h"
#include "common/platform/MsgBoxHook.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

CDlgHandlerLinkAutoSetting::CDlgHandlerLinkAutoSetting(const HandlerLinkValues& values, QWidget* parent)
    : CDialog(parent), m_values(values)
{
    setWindowTitle("HandlerLink Setting");
    auto* box = new QGroupBox("Uart Setting", this);
    auto* grid = new QGridLayout(box);
    m_port = new QComboBox(box);
    m_port->setObjectName("1211");
    CDlgEProtocalSetting::FillPorts(m_port);
    m_port->setCurrentIndex(CDlgEProtocalSetting::PortIndex(m_port, values.port));
    auto edit = [box](const char* id, int value) {
        auto* e = new QLineEdit(QString::number(value), box);
        e->setObjectName(id);
        return e;
    };
    m_timeout = edit("1212", values.timeout);
    m_retries = edit("1213", values.retries);
    m_retryWait = edit("1214", values.retryWait);
    m_negotiate = new QCheckBox("Protocal Negotiation", box);
    m_negotiate->setObjectName("1345");
    // Any nonzero flag shows as checked, while OnOK writes back exactly 1 or 0.
    m_negotiate->setChecked(values.negotiate != 0);
    grid->addWidget(new QLabel("COM Port:", box), 0, 0);
    grid->addWidget(m_port, 0, 1);
    grid->addWidget(new QLabel("Timeout : ", box), 1, 0);
    grid->addWidget(m_timeout, 1, 1);
    grid->addWidget(new QLabel("ms >=0", box), 1, 2);
    grid->addWidget(new QLabel("Retry Counter:", box), 2, 0);
    grid->addWidget(m_retries, 2, 1);
    grid->addWidget(new QLabel("Delay when failed:", box), 3, 0);
    grid->addWidget(m_retryWait, 3, 1);
    grid->addWidget(new QLabel("ms >=0", box), 3, 2);
    grid->addWidget(m_negotiate, 4, 0, 1, 3);
    auto* ok = new QPushButton("Ok", this);
    ok->setObjectName("1");
    auto* cancel = new QPushButton("Cancel", this);
    cancel->setObjectName("2");
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(ok);
    buttons->addWidget(cancel);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(box);
    layout->addLayout(buttons);
    connect(ok, &QPushButton::clicked, this, &CDlgHandlerLinkAutoSetting::OnOK);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
}

void CDlgHandlerLinkAutoSetting::OnOK()
{
    // Collected in a local first, so that a field failing halfway leaves m_values whole: a good
    // timeout followed by a retry count of "x" changes nothing.
    HandlerLinkValues v;
    const struct {
        QLineEdit* edit;
        int* out;
    } fields[] = {{m_timeout, &v.timeout}, {m_retries, &v.retries}, {m_retryWait, &v.retryWait}};
    // The fields are checked in table order, and the first bad one gets the focus and ends the
    // pass.
    for (const auto& f : fields) {
        bool ok = false;
        *f.out = f.edit->text().trimmed().toInt(&ok);
        // toInt reports failure for empty text, for text such as "1.5" and for numbers outside the
        // int range.
        if (!ok) {
            ShowMessageBox("Please enter an integer.", "HandlerLink Setting", MB_OK | MB_ICONWARNING);
            f.edit->setFocus();
            return;
        }
    }
    v.port = m_port->currentIndex() + 1;
    v.negotiate = m_negotiate->isChecked() ? 1 : 0;
    m_values = v;
    accept();
}
