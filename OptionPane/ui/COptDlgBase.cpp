/*
 * Shows the combo boxes that a page's flow rules define and passes the user's choices back to
 * them. The constructor creates one box for each combo of the rules, and SetOperations binds the
 * rules to the operation list and refills the boxes. After that, a change by the user goes through
 * OnChanged to the rules and then to the owner's flow list. SetOperations has to come before any
 * user change, since it supplies the owner.
 */
#include "COptDlgBase.h"
#include "OptText.h"

#include "CDlgOption.h"
#include "common/platform/MsgBoxHook.h"

#include <QComboBox>
#include <QFormLayout>
#include <QLabel>

namespace {
const char* Label(int id)
{
    switch (id) {
    case COptFlowRules::kEraseBox: return "Erase:";
    case COptFlowRules::kCheckBox: return "Check:";
    case COptFlowRules::kProgramBox: return "Program:";
    case COptFlowRules::kVerifyBox: return "Verify:";
    case COptFlowRules::kMarginBox: return "Margin Verify:";
    case COptFlowRules::kChecksumBox: return "CheckSum Compare:";
    case COptFlowRules::kSecureBox: return "Secure:";
    case COptFlowRules::kTestBox: return "Test:";
    case COptFlowRules::kReadBox: return "Read:";
    case COptFlowRules::kSecureMainBox: return "Secure:";
    }
    return "";
}
} // namespace

COptDlgBase::COptDlgBase(COptFlowRules::Page page, QWidget* parent) : QWidget(parent), m_rules(page)
{
    auto* form = new QFormLayout(this);
    for (const OptCombo& c : m_rules.Combos()) {
        auto* box = new QComboBox(this);
        box->setObjectName(QString::number(c.id));
        m_combos[c.id] = box;
        form->addRow(Label(c.id), box);
        const int id = c.id;
        // The id is captured by value, because the loop's reference is gone when the signal
        // arrives.
        connect(box, &QComboBox::currentIndexChanged, this, [this, id](int sel) { OnChanged(id, sel); });
    }
    SyncCombos();
}

QComboBox* COptDlgBase::Combo(int id) const
{
    auto it = m_combos.find(id);
    return it == m_combos.end() ? nullptr : it->second;
}

void COptDlgBase::SyncCombos()
{
    // Clearing and filling a box emits currentIndexChanged; without this flag OnChanged would take
    // the refill for choices of the user and overwrite the flow.
    m_syncing = true;
    for (const OptCombo& c : m_rules.Combos()) {
        QComboBox* box = Combo(c.id);
        box->clear();
        // Read back by their place: they show in the host's language.
        for (const CString& item : c.items) box->addItem(OptText(item.GetString()));
        box->setCurrentIndex(c.sel);
        box->setEnabled(c.enabled);
    }
    m_syncing = false;
}

int COptDlgBase::SetOperations(OptOperationList* list, CDlgOption* owner)
{
    m_owner = owner;
    const int rc = m_rules.SetOperations(list);
    SyncCombos();
    return rc;
}

void COptDlgBase::OnChanged(int id, int sel)
{
    // A negative index means that the box has no selection, which the rules have no use for.
    if (m_syncing || sel < 0) return;
    if (!m_owner) {
        ShowMessageBox("Parameter Error: pDlgOption=NULL", "Device Option", MB_OK | MB_ICONERROR);
        return;
    }
    m_rules.Select(id, sel);
    m_owner->RefreshFlowList();
}
