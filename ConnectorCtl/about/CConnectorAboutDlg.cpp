/*
 * Paints a small picture with QPainter and sets it beside three lines of text and an OK button in
 * one grid. The click on the button ends the dialog through accept. The dialog is the parent of
 * its widgets, so Qt deletes them with it.
 */
#include "CConnectorAboutDlg.h"

#include <QGridLayout>
#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>

namespace {
// The control's picture: its face in small, 72 by 60 pixels.
QPixmap ControlPicture()
{
    QPixmap picture(72, 60);
    picture.fill(QColor(0xF0, 0xF0, 0xF0));
    QPainter p(&picture);
    p.setPen(QColor(0x40, 0x40, 0x40));
    p.setBrush(QColor(0x2E, 0x6E, 0xB4));
    p.drawRect(6, 8, 60, 36);
    p.setPen(Qt::white);
    p.drawText(QRect(6, 8, 60, 36), Qt::AlignCenter, "OCX");
    p.setPen(QColor(0x40, 0x40, 0x40));
    // Six pins, at x = 12, 21, 30, 39, 48 and 57, below the body; 66, its right edge, ends the
    // loop.
    for (int x = 12; x < 66; x += 9) p.drawLine(x, 44, x, 52);
    return picture;
}
} // namespace

CConnectorAboutDlg::CConnectorAboutDlg(QWidget* parent) : QDialog(parent)
{
    setWindowTitle(QString::fromUtf8("关于 ConnectorCtl Control"));
    setObjectName("AboutConnectorCtl");
    auto* grid = new QGridLayout(this);
    auto* picture = new QLabel(this);
    picture->setPixmap(ControlPicture());
    grid->addWidget(picture, 0, 0, 3, 1, Qt::AlignTop);
    grid->addWidget(new QLabel(QString::fromUtf8("ConnectorCtl Control 1.2 版"), this), 0, 1);
    grid->addWidget(new QLabel("MultiPylon connector control for Linux", this), 1, 1);
    grid->addWidget(new QLabel("Starts and drives MultiPylon in server mode", this), 2, 1);
    m_ok = new QPushButton(QString::fromUtf8("确定"), this);
    m_ok->setDefault(true);
    connect(m_ok, &QPushButton::clicked, this, &QDialog::accept);
    grid->addWidget(m_ok, 0, 2, Qt::AlignTop);
    // Comes last, since the size hint depends on the widgets already in the grid.
    setFixedSize(sizeHint());
}
