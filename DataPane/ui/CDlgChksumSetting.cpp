/*
 * Asks for a checksum kind and an address range, starting from the values the caller passes in.
 * The kind is tracked in m_chosen as the selection changes, while Start() and End() read the
 * fields when called, so the caller must fetch them before the dialog is destroyed.
 */
#include "CDlgChksumSetting.h"

#include "CHexEdit.h"

#include <QComboBox>
#include <QGridLayout>
#include <QLabel>
#include <QPushButton>

CDlgChksumSetting::CDlgChksumSetting(const std::vector<tChksumCfg>& kinds, const CString& chosen, uint64_t start,
                                     uint64_t end, QWidget* parent)
    : QDialog(parent), m_kinds(new QComboBox(this)), m_start(new CHexEdit(8, this)), m_end(new CHexEdit(0, this)),
      m_chosen(chosen)
{
    setWindowTitle("Checksum Setting");
    auto* g = new QGridLayout(this);
    g->addWidget(new QLabel("Checksum Type:", this), 0, 0);
    g->addWidget(m_kinds, 0, 1);
    g->addWidget(new QLabel("StartAddress:", this), 1, 0);
    g->addWidget(m_start, 1, 1);
    g->addWidget(new QLabel("EndAddress:", this), 2, 0);
    g->addWidget(m_end, 2, 1);
    auto* ok = new QPushButton("OK", this);
    g->addWidget(ok, 3, 1);
    m_kinds->setObjectName("9033");
    m_start->setObjectName("9014");
    m_end->setObjectName("9015");
    ok->setObjectName("9027");
    for (const tChksumCfg& k : kinds) m_kinds->addItem(QString::fromUtf8(k.Name.GetString()));
    m_kinds->setCurrentText(QString::fromUtf8(chosen.GetString()));
    // Connected only after the list is filled: adding the first item to an empty combo box already
    // changes its current text, which would put that name into m_chosen.
    connect(m_kinds, &QComboBox::currentTextChanged, this,
            [this](const QString& t) { m_chosen = CString(t.toUtf8().constData()); });
    m_start->SetValue(start);
    m_end->SetValue(end);
    m_start->setFocus();
    m_start->selectAll();
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
}

uint64_t CDlgChksumSetting::Start() const { return m_start->Value(); }
uint64_t CDlgChksumSetting::End() const { return m_end->Value(); }
