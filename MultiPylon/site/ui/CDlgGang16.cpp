/*
 * Maps 16 check boxes to a bit mask and sends it to the programmer. The constructor sets the boxes
 * from the site record, Mask turns them back into bits, and OnOK sends the result and updates the
 * record after success.
 */
#include "CDlgGang16.h"

#include "common/platform/MsgBoxHook.h"
#include "common/platform/WinMsg.h"
#include "devlink/CmdExchange.h"
#include "devlink/CPylonDev.h"
#include "devlink/SITEINFO.h"
#include "ui/UiText.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QPushButton>

CDlgGang16::CDlgGang16(SITEINFO* site, QWidget* parent) : CDialog(parent), m_site(site)
{
    setObjectName("193");
    setWindowTitle("GANG16 Adapter Active Setting");
    auto* grid = new QGridLayout(this);
    for (int i = 0; i < 16; ++i) {
        m_boxes[i] = new QCheckBox(UiText("SKT%1").arg(i + 1), this);
        m_boxes[i]->setObjectName(QString::number(1123 + i));
        // Bit 0 belongs to SKT1, so a mask of 0x0005 checks SKT1 and SKT3. Without a site the
        // boxes start unchecked.
        m_boxes[i]->setChecked(site && ((site->dwGang16Mask >> i) & 1));
        grid->addWidget(m_boxes[i], i / 4, i % 4);
    }
    auto* row = new QHBoxLayout();
    struct Button {
        int id;
        const char* text;
    };
    for (const Button& b : {Button{1184, "Select All"}, Button{1185, "Select None"}, Button{1, "Ok"},
                            Button{2, "Cancel"}}) {
        auto* button = new QPushButton(b.text, this);
        button->setObjectName(QString::number(b.id));
        row->addWidget(button);
        switch (b.id) {
        case 1184: connect(button, &QPushButton::clicked, this, [this] { SelectAll(true); }); break;
        case 1185: connect(button, &QPushButton::clicked, this, [this] { SelectAll(false); }); break;
        case 1: connect(button, &QPushButton::clicked, this, [this] { OnOK(); }); break;
        default: connect(button, &QPushButton::clicked, this, &QDialog::reject); break;
        }
    }
    grid->addLayout(row, 4, 0, 1, 4);
}

uint32_t CDlgGang16::Mask() const
{
    uint32_t mask = 0;
    for (int i = 0; i < 16; ++i)
        if (m_boxes[i]->isChecked()) mask |= 1u << i;
    return mask;
}

void CDlgGang16::SelectAll(bool on)
{
    for (QCheckBox* b : m_boxes) b->setChecked(on);
}

void CDlgGang16::OnOK()
{
    const uint32_t mask = Mask();
    // Starts as the failure text, so a command that does not return 0 needs no branch of its own.
    const char* text = kFailed;
    // The link is fetched once and held in a local, so the null test and the command use the same
    // object.
    const LinkRef link = m_site ? m_site->Link() : nullptr;
    if (!m_site) {
        text = kNoSite;
    } else if (!link) {
        text = kNoLink;
    } else {
        uint8_t data[4];
        // The bytes are laid out lowest first by shifting, independent of the host's byte order:
        // mask 0x8001 is sent as 01 80 00 00.
        for (int i = 0; i < 4; ++i) data[i] = uint8_t(mask >> (8 * i));
        if (CustomDoCmd(link.get(), kTagGang16, data, sizeof data) == 0) {
            // Written after the programmer accepted the mask, so after a failure the record, and
            // the boxes of the next dialog, keep the previous one.
            m_site->dwGang16Mask = mask;
            text = kPassed;
        }
    }
    ShowMessageBox(text, "MultiPylon", MB_OK);
    accept();
}
