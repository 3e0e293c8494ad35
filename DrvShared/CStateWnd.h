// A control window without a screen: it only keeps the state.
#pragma once

#include "ICtrlWnd.h"

#include <vector>

// Plain storage behind the ICtrlWnd interface: setters notify nobody, and a new object is enabled,
// unchecked and without a selection.
class CStateWnd : public ICtrlWnd {
public:
    bool IsChecked() const override { return m_checked; }
    void SetChecked(bool checked) override { m_checked = checked; }
    CString GetText() const override { return m_text; }
    void SetText(const CString& text) override { m_text = text; }
    int GetCurSel() const override { return m_sel; }
    // An index outside the list clears the selection to -1, so items must be added before one is
    // selected; index 7 in a list of three gives -1.
    void SetCurSel(int index) override { m_sel = index >= 0 && index < int(m_items.size()) ? index : -1; }
    void AddItem(const CString& text) override { m_items.push_back(text); }
    void Enable(bool enabled) override { m_enabled = enabled; }
    bool IsEnabled() const override { return m_enabled; }

    const std::vector<CString>& Items() const { return m_items; }

private:
    bool m_checked = false;
    bool m_enabled = true;
    int m_sel = -1;
    CString m_text;
    std::vector<CString> m_items;
};
