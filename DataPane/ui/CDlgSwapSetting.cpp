/*
 * Offers the swap kinds as exclusive radio buttons whose group ids are the kind numbers, so
 * reading or setting the kind needs no lookup. Kind() reports the ticked button even after Cancel,
 * so a caller has to look at the dialog's result first.
 */
#include "CDlgSwapSetting.h"

#include <QButtonGroup>
#include <QDialogButtonBox>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

CDlgSwapSetting::CDlgSwapSetting(int kind, QWidget* parent) : QDialog(parent), m_group(new QButtonGroup(this))
{
    setWindowTitle("Swap Setting");
    auto* lay = new QVBoxLayout(this);
    const char* const texts[] = {"No Swap", "Byte Swap(0x01 0x02 0x03 0x04->0x02 0x01 0x4 0x03)",
                                 "Word Swap(0x01 0x02 0x03 0x04->0x03 0x04 0x01 0x02)",
                                 "B+W Swap(0x01 0x02 0x03 0x04->0x04 0x03 0x02 0x01)"};
    for (int i = 0; i < 4; ++i) {
        auto* r = new QRadioButton(QString::fromLatin1(texts[i]), this);
        r->setObjectName(QString::number(9006 + i));
        m_group->addButton(r, i);
        lay->addWidget(r);
    }
    auto* buttons = new QDialogButtonBox(this);
    buttons->addButton("Ok", QDialogButtonBox::AcceptRole);
    buttons->addButton("Cancel", QDialogButtonBox::RejectRole);
    lay->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    SetKind(kind);
}

// checkedId() is -1 when nothing is ticked, which becomes 0, No Swap.
int CDlgSwapSetting::Kind() const { return std::max(0, m_group->checkedId()); }

void CDlgSwapSetting::SetKind(int kind)
{
    // A kind outside 0 to 3, such as 7, selects button 0 instead of leaving the group without a
    // choice.
    if (auto* b = m_group->button(kind >= 0 && kind <= 3 ? kind : 0)) b->setChecked(true);
}
