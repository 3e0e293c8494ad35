/*
 * Lets the operator pick one COM port from a fixed list in which the item index plus one is the
 * port number. FillPorts builds that order, PortIndex searches it by text for the initial choice,
 * and OnOK turns the index back into a number.
 */
#include "CDlgEProtocalSetting.h"

#include <QComboBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

CDlgEProtocalSetting::CDlgEProtocalSetting(const QString& title, int port, QWidget* parent)
    : CDialog(parent), m_port(port)
{
    setWindowTitle(title);
    auto* box = new QGroupBox("Uart Setting", this);
    auto* row = new QHBoxLayout(box);
    row->addWidget(new QLabel("COM Port:", box));
    m_combo = new QComboBox(box);
    m_combo->setObjectName("1160");
    FillPorts(m_combo);
    m_combo->setCurrentIndex(PortIndex(m_combo, port));
    row->addWidget(m_combo);
    auto* ok = new QPushButton("OK", this);
    ok->setObjectName("1");
    auto* exit = new QPushButton("Exit", this);
    exit->setObjectName("2");
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(ok);
    buttons->addWidget(exit);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(box);
    layout->addLayout(buttons);
    connect(ok, &QPushButton::clicked, this, &CDlgEProtocalSetting::OnOK);
    connect(exit, &QPushButton::clicked, this, &QDialog::reject);
}

void CDlgEProtocalSetting::FillPorts(QComboBox* combo)
{
    for (int i = 1; i <= kPortCount; ++i) combo->addItem(QString("COM%1").arg(i));
}

int CDlgEProtocalSetting::PortIndex(QComboBox* combo, int port)
{
    // The prefix COM1 also fits COM10 and COM100, so the ascending fill order is what makes the
    // first hit the exact port.
    const QString wanted = QString("COM%1").arg(port);
    for (int i = 0; i < combo->count(); ++i)
        if (combo->itemText(i).startsWith(wanted, Qt::CaseInsensitive)) return i;
    return 0;
}

void CDlgEProtocalSetting::OnOK()
{
    // Item 0 is COM1, so index 4 gives port 5; a reordered list would break this.
    m_port = m_combo->currentIndex() + 1;
    accept();
}
