/*
 * Edits five numbers that belong to a site's test loop. UseFields is the single way to them,
 * either through the supplied access function or directly in the record. The constructor copies
 * them into members and controls, and Apply checks the controls and writes all five back in one
 * call. The stop box is the exception: a click writes its field at once. The array order (enable,
 * stop, interval, limit, start count) must be the same in the constructor, the click handler and
 * Apply.
 */
#include "CDlgAutoStart.h"

#include "common/platform/MsgBoxHook.h"
#include "common/platform/WinMsg.h"
#include "devlink/SITEINFO.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace {
QLineEdit* NumberEdit(QWidget* parent, int id, uint32_t value)
{
    auto* e = new QLineEdit(QString::number(value), parent);
    e->setObjectName(QString::number(id));
    return e;
}

// An unsigned decimal number of the edit; false when it holds none.
bool ReadNumber(QLineEdit* edit, uint32_t& out)
{
    bool ok = false;
    const qulonglong v = edit->text().trimmed().toULongLong(&ok);
    // The range is checked before the cast, which would otherwise wrap: 4294967296 would be stored
    // as 0.
    if (!ok || v > 0xFFFFFFFFull) return false;
    out = uint32_t(v);
    return true;
}
} // namespace

CDlgAutoStart::CDlgAutoStart(SITEINFO* site, QWidget* parent, FieldAccess access)
    : CDialog(parent), m_site(site), m_access(std::move(access))
{
    setObjectName("175");
    setWindowTitle("TestLoop Setting");
    // With neither an access function nor a record the callback does not run, and the members keep
    // their initial zeros.
    UseFields([this](const uint32_t* fields) {
        m_enable = fields[0];
        m_stopWhenFailed = fields[1];
        m_interval = fields[2];
        m_limit = fields[3];
        m_startCount = fields[4];
    });
    auto* grid = new QGridLayout(this);
    m_enableBox = new QCheckBox("Enable", this);
    m_enableBox->setObjectName("1123");
    m_enableBox->setChecked(m_enable != 0);
    m_stopBox = new QCheckBox("Stop When Failed", this);
    m_stopBox->setObjectName("1215");
    m_stopBox->setChecked(m_stopWhenFailed != 0);
    m_intervalEdit = NumberEdit(this, 1124, m_interval);
    m_limitEdit = NumberEdit(this, 1125, m_limit);
    m_startEdit = NumberEdit(this, 1127, m_startCount);
    grid->addWidget(m_enableBox, 0, 0, 1, 2);
    grid->addWidget(m_stopBox, 0, 2, 1, 2);
    grid->addWidget(new QLabel("Interval:", this), 1, 0);
    grid->addWidget(m_intervalEdit, 1, 1);
    grid->addWidget(new QLabel("s", this), 1, 2);
    grid->addWidget(new QLabel("Count Limit:", this), 2, 0);
    grid->addWidget(m_limitEdit, 2, 1);
    grid->addWidget(new QLabel("Start Count:", this), 3, 0);
    grid->addWidget(m_startEdit, 3, 1);
    auto* buttons = new QDialogButtonBox(this);
    QPushButton* ok = buttons->addButton("OK", QDialogButtonBox::AcceptRole);
    ok->setObjectName("1");
    QPushButton* exit = buttons->addButton("Exit", QDialogButtonBox::RejectRole);
    exit->setObjectName("2");
    grid->addWidget(buttons, 4, 0, 1, 4);
    connect(ok, &QPushButton::clicked, this, [this] { Apply(); });
    connect(exit, &QPushButton::clicked, this, &QDialog::reject);
    // Changes just the member and the enabled state; the field itself is written by Apply, so
    // leaving with Exit drops this change.
    connect(m_enableBox, &QCheckBox::clicked, this, [this] {
        m_enable = m_enableBox->isChecked() ? 1 : 0;
        EnableControls();
    });
    connect(m_stopBox, &QCheckBox::clicked, this, [this] {
        m_stopWhenFailed = m_stopBox->isChecked() ? 1 : 0;
        // The value is copied into the callback, which then touches nothing of the dialog, and
        // only field 1 is written, so unconfirmed edits stay out of the record.
        const uint32_t stop = m_stopWhenFailed;
        UseFields([stop](uint32_t* fields) { fields[1] = stop; });
    });
    // Needed once here because setChecked does not emit clicked, so the handler above has not run
    // for the initial state.
    EnableControls();
}

// Disabling greys the controls but keeps their contents. ReadControls still reads them, so an
// invalid number blocks OK even with "Enable" off.
void CDlgAutoStart::EnableControls()
{
    const bool on = m_enableBox->isChecked();
    for (QWidget* w : {static_cast<QWidget*>(m_intervalEdit), static_cast<QWidget*>(m_limitEdit),
                       static_cast<QWidget*>(m_startEdit), static_cast<QWidget*>(m_stopBox)})
        w->setEnabled(on);
}

// The numbers are parsed into locals and checked first; the members are assigned after the last
// check, so a refused input leaves them as they were.
bool CDlgAutoStart::ReadControls()
{
    uint32_t interval = 0, limit = 0, start = 0;
    if (!ReadNumber(m_intervalEdit, interval) || !ReadNumber(m_limitEdit, limit) || !ReadNumber(m_startEdit, start)) {
        ShowMessageBox(kNotANumber, "TestLoop Setting", MB_OK | MB_ICONWARNING);
        return false;
    }
    // The upper bound is included: 3600 is accepted, 3601 is refused and the focus returns to the
    // interval.
    if (interval > kMaxInterval) {
        ShowMessageBox(kIntervalRange, "TestLoop Setting", MB_OK | MB_ICONWARNING);
        m_intervalEdit->setFocus();
        return false;
    }
    m_enable = m_enableBox->isChecked() ? 1 : 0;
    m_stopWhenFailed = m_stopBox->isChecked() ? 1 : 0;
    m_interval = interval;
    m_limit = limit;
    m_startCount = start;
    return true;
}

bool CDlgAutoStart::Apply()
{
    if (!ReadControls()) return false;
    const uint32_t values[5] = {m_enable, m_stopWhenFailed, m_interval, m_limit, m_startCount};
    // One UseFields call covers the five values, so an access function that locks around the
    // callback lets no reader see a half-written set.
    UseFields([&values](uint32_t* fields) {
        for (int i = 0; i < 5; ++i) fields[i] = values[i];
    });
    accept();
    return true;
}

// The access function takes precedence over the record. It must run the callback before it
// returns: the constructor uses the read values right afterwards, and Apply's callback refers to a
// local array.
void CDlgAutoStart::UseFields(const std::function<void(uint32_t* fields)>& use)
{
    if (m_access) m_access(use);
    else if (m_site) use(m_site->testLoop);
}
