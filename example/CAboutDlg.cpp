/*
 * Builds a small fixed-size dialog on a grid: an icon spanning two rows, two text lines beside it
 * and a default OK button that accepts the dialog.
 */
#include "CAboutDlg.h"

#include <QApplication>
#include <QGridLayout>
#include <QLabel>
#include <QPushButton>
#include <QStyle>

CAboutDlg::CAboutDlg(QWidget* parent) : QDialog(parent)
{
    setWindowTitle(QString::fromUtf8("关于 ConnectorDemo"));
    setObjectName("AboutConnectorDemo");
    auto* grid = new QGridLayout(this);
    auto* icon = new QLabel(this);
    icon->setPixmap(style()->standardIcon(QStyle::SP_ComputerIcon).pixmap(32, 32));
    grid->addWidget(icon, 0, 0, 2, 1, Qt::AlignTop);
    grid->addWidget(new QLabel(QString::fromUtf8("ConnectorDemo 1.0 版"), this), 0, 1);
    grid->addWidget(new QLabel("Demo program of the MultiPylon connector control", this), 1, 1);
    m_ok = new QPushButton(QString::fromUtf8("确定"), this);
    m_ok->setDefault(true);
    connect(m_ok, &QPushButton::clicked, this, &QDialog::accept);
    grid->addWidget(m_ok, 0, 2, Qt::AlignTop);
    // Measured last, once the grid holds every widget, so the fixed size fits them all.
    setFixedSize(sizeHint());
}
