/*
 * Lets the user set limit and start value of one operation's countdown, which CDevMng holds. The
 * constructor reads the pair once and fills the two edits and the read-only current value, which
 * does not follow later changes while the dialog is open. Apply validates both numbers and hands
 * them to the manager before it closes the dialog.
 */
#include "CDlgCountdown.h"

#include "common/platform/MsgBoxHook.h"
#include "common/platform/WinMsg.h"
#include "devlink/CDevMng.h"
#include "ui/UiText.h"

#include <QDialogButtonBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace {
bool ReadNumber(QLineEdit* edit, uint32_t& out)
{
    bool ok = false;
    const qulonglong v = edit->text().trimmed().toULongLong(&ok);
    // The bound is the largest int32_t, because Apply casts the numbers to that type: 2147483648
    // would turn negative.
    if (!ok || v > 0x7FFFFFFFull) return false;
    out = uint32_t(v);
    return true;
}
} // namespace

CDlgCountdown::CDlgCountdown(uint32_t operation, CDevMng& manager, QWidget* parent)
    : CDialog(parent), m_operation(operation), m_mng(manager)
{
    setObjectName("166");
    setWindowTitle("Countdown Setting");
    const OpCountDown c = m_mng.GetCountdown(operation);
    auto* grid = new QGridLayout(this);
    m_limitEdit = new QLineEdit(QString::number(uint32_t(c.limit)), this);
    m_limitEdit->setObjectName("1094");
    m_startEdit = new QLineEdit(QString::number(uint32_t(c.count)), this);
    m_startEdit->setObjectName("1095");
    m_current = new QLineEdit(CountdownText(c.count, c.limit), this);
    m_current->setObjectName("1096");
    m_current->setReadOnly(true);
    grid->addWidget(new QLabel("Limit Value:", this), 0, 0);
    grid->addWidget(m_limitEdit, 0, 1);
    grid->addWidget(new QLabel("(Zero means disabled)", this), 0, 2);
    grid->addWidget(new QLabel("Start Value:", this), 1, 0);
    grid->addWidget(m_startEdit, 1, 1);
    grid->addWidget(new QLabel("Current Value:", this), 2, 0);
    grid->addWidget(m_current, 2, 1);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->button(QDialogButtonBox::Ok)->setObjectName("1");
    buttons->button(QDialogButtonBox::Cancel)->setObjectName("2");
    connect(buttons, &QDialogButtonBox::accepted, this, [this] { Apply(); });
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    grid->addWidget(buttons, 3, 0, 1, 3);
}

// The limit alone decides: 3 of 10 gives "3/10", while limit 0 gives the translated word whatever
// the count is.
QString CDlgCountdown::CountdownText(int32_t done, int32_t limit)
{
    return limit == 0 ? UiText("Disabled") : QString("%1/%2").arg(done).arg(limit);
}

QString CDlgCountdown::CurrentText() const { return m_current->text(); }

// Either refusal returns before SetCountdown, so the stored countdown is unchanged and the entered
// texts stay for correction.
bool CDlgCountdown::Apply()
{
    uint32_t limit = 0, start = 0;
    if (!ReadNumber(m_limitEdit, limit) || !ReadNumber(m_startEdit, start)) {
        ShowMessageBox("Please enter an integer.", "Countdown Setting", MB_OK | MB_ICONWARNING);
        return false;
    }
    // Equal values pass: start 10 with limit 10 is accepted, 11 is refused. Switching the
    // countdown off with limit 0 therefore needs a start value of 0 too.
    if (start > limit) {
        ShowMessageBox(kStartAboveLimit, "MultiPylon", MB_OK);
        return false;
    }
    m_mng.SetCountdown(m_operation, int32_t(start), int32_t(limit));
    accept();
    return true;
}
