/*
 * Shows a warning picture with a fixed message and two buttons: one confirms, the other opens the
 * detailed report. The notification text in m_json is not examined here, just passed on to the
 * report dialog.
 */
#include "CDlgNotifyInfo.h"

#include "CDlgAdpersOverWanrning.h"

#include "common/platform/AppDir.h"

#include <QFont>
#include <QHBoxLayout>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QVBoxLayout>

CDlgNotifyInfo::CDlgNotifyInfo(QWidget* parent) : CDialog(parent)
{
    setObjectName("218");
    setWindowTitle("Adpter Notification");
    auto* box = new QVBoxLayout(this);
    auto* row = new QHBoxLayout();
    auto* picture = new QLabel(this);
    picture->setObjectName("1343");
    // A missing picture leaves the area empty.
    QPixmap warning(QString::fromStdString(AppDir() + "/data/Warning.bmp"));
    if (!warning.isNull()) picture->setPixmap(warning.scaled(96, 96, Qt::KeepAspectRatio, Qt::SmoothTransformation));
    // The fixed size reserves the area even without a picture, so the message keeps its place. A
    // 200 by 100 picture is scaled to 96 by 48 and fits inside.
    picture->setFixedSize(100, 100);
    row->addWidget(picture);
    auto* message = new QLabel(kMessage, this);
    message->setObjectName("1340");
    message->setWordWrap(true);
    QFont font("Consolas");
    font.setPixelSize(30);
    message->setFont(font);
    row->addWidget(message, 1);
    box->addLayout(row);
    auto* buttons = new QHBoxLayout();
    auto* show = new QPushButton("Show Adapter Information", this);
    show->setObjectName("1339");
    auto* ok = new QPushButton("I Know", this);
    ok->setObjectName("1307");
    buttons->addWidget(show);
    buttons->addStretch(1);
    buttons->addWidget(ok);
    box->addLayout(buttons);
    connect(show, &QPushButton::clicked, this, [this] { ShowAdapterInformation(); });
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
}

// The report is built from the text held at the moment of the click, so a later SetJson affects
// the next opening, not an open report.
void CDlgNotifyInfo::ShowAdapterInformation()
{
    CDlgAdpersOverWanrning dialog(m_json, this);
    dialog.exec();
}
