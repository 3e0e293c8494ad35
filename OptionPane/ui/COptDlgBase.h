// An operation page of the Device Option dialog: the combo boxes of the
// operation's optional steps, kept in step with the page's flow rules; a
// changed selection rebuilds the operation's flow and refills the dialog's
// flow list.
#pragma once

#include "OptionPane/COptFlowRules.h"

#include <QWidget>

#include <map>

class CDlgOption;
class QComboBox;

class COptDlgBase : public QWidget {
    Q_OBJECT
public:
    COptDlgBase(COptFlowRules::Page page, QWidget* parent);

    // 0, or -1 when the list has no entry for the page's operation.
    virtual int SetOperations(OptOperationList* list, CDlgOption* owner);
    QComboBox* Combo(int id) const;
    const COptFlowRules& Rules() const { return m_rules; }

private:
    void SyncCombos();
    void OnChanged(int id, int sel);

    COptFlowRules m_rules;
    CDlgOption* m_owner = nullptr;
    std::map<int, QComboBox*> m_combos;
    bool m_syncing = false;
};
