/*
 * Shows a project's chip record as eleven read-only texts and two flags. The constructor copies
 * everything into the controls and keeps no reference to the project, so later changes to the
 * project do not appear in an open dialog. FieldText, WordAddress and BigEndian read the controls
 * back.
 */
#include "CDlgChipInfo.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>

CDlgChipInfo::CDlgChipInfo(const CProjInfo& project, QWidget* parent)
    : CDialog(parent), m_word(new QCheckBox("Word Address", this)), m_bigEndian(new QCheckBox("Bigendian", this))
{
    setWindowTitle("Device Information");
    // A label, its value and its control id share one index, so a new entry must take the same
    // place in both arrays, and the size 11 and the id range in FieldText must follow.
    const char* const labels[11] = {"Name:",    "Manufacturer:", "Type:",       "Driver:",
                                    "Driver Version:", "Package:", "Adapter:", "FPGA File1:",
                                    "FPGA File2:", "Algo IC:",   "Buffer Size:"};
    QString values[11];
    // A project that is not loaded leaves these defaults: empty fields and both boxes clear.
    bool word = false, big = false;
    if (project.IsLoaded()) {
        const ChipRecord& c = project.m_chipData.m_chip;
        auto t = [](const CString& s) { return QString::fromUtf8(s.GetString()); };
        values[0] = t(c.name);
        values[1] = t(c.manufacture);
        values[2] = t(c.chipType);
        values[3] = t(c.algoFile);
        // [4] the driver version is not known here
        values[5] = t(c.package);
        values[6] = t(c.adapter);
        values[7] = t(c.fpgaFile);
        values[8] = t(c.fpgaFile2);
        values[9] = QString::asprintf("%X", c.drvParam);
        // Shown in hexadecimal without a prefix: a size of 1048576 reads "100000". The cast gives
        // the argument the type that %llX expects.
        values[10] = QString::asprintf("%llX", (unsigned long long)c.GetBuffSize());
        // The two flags are the top bits of the mask: 0x40000000 ticks Word Address alone,
        // 0xC0000000 ticks both.
        word = (c.opCfgMask >> 30) & 1;
        big = (c.opCfgMask >> 31) & 1;
    }
    auto* g = new QGridLayout(this);
    for (int i = 0; i < 11; ++i) {
        // Two label and edit pairs go in each row: entry 5 lands in row 2, label in column 2 and
        // edit in column 3. Entry 10 ends in row 5, so the boxes start at row 6.
        g->addWidget(new QLabel(labels[i], this), i / 2, (i % 2) * 2);
        m_fields[i] = new QLineEdit(values[i], this);
        m_fields[i]->setReadOnly(true);
        m_fields[i]->setObjectName(QString::number(1105 + i));
        m_fields[i]->setMinimumWidth(160);
        g->addWidget(m_fields[i], i / 2, (i % 2) * 2 + 1);
    }
    m_word->setObjectName("1116");
    m_bigEndian->setObjectName("1117");
    // Ignoring the mouse and, below, taking no focus keeps the user from changing the boxes
    // without greying them out as disabling would.
    for (QCheckBox* b : {m_word, m_bigEndian}) b->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_word->setFocusPolicy(Qt::NoFocus);
    m_bigEndian->setFocusPolicy(Qt::NoFocus);
    m_word->setChecked(word);
    m_bigEndian->setChecked(big);
    g->addWidget(m_word, 6, 0, 1, 2);
    g->addWidget(m_bigEndian, 6, 2, 1, 2);
    auto* ok = new QDialogButtonBox(this);
    ok->addButton("Ok", QDialogButtonBox::AcceptRole);
    connect(ok, &QDialogButtonBox::accepted, this, &QDialog::accept);
    g->addWidget(ok, 7, 0, 1, 4);
}

QString CDlgChipInfo::FieldText(int id) const
{
    // The range test keeps the index within 0 to 10; any other id answers an empty text.
    return id >= 1105 && id <= 1115 ? m_fields[id - 1105]->text() : QString();
}

bool CDlgChipInfo::WordAddress() const { return m_word->isChecked(); }
bool CDlgChipInfo::BigEndian() const { return m_bigEndian->isChecked(); }
