// The window of one configuration control, as the control logic sees it:
// a check state, a text, a list selection and an enabled state. The
// configuration view makes Qt widgets behind it; without a view (default
// computation, tests) a control keeps the same state in a CStateWnd.
#pragma once

#include "common/platform/CString.h"

#include <memory>

class CXMLCtrlBase;

class ICtrlWnd {
public:
    virtual ~ICtrlWnd() = default;
    virtual bool IsChecked() const = 0;
    virtual void SetChecked(bool checked) = 0;
    virtual CString GetText() const = 0;
    virtual void SetText(const CString& text) = 0;
    virtual int GetCurSel() const = 0;          // -1: no selection
    virtual void SetCurSel(int index) = 0;      // an index out of range clears the selection
    virtual void AddItem(const CString& text) = 0;
    virtual void Enable(bool enabled) = 0;
    virtual bool IsEnabled() const = 0;
};

// Makes the window of a control inside its parent's window (null: the page).
class ICtrlWndFactory {
public:
    virtual ~ICtrlWndFactory() = default;
    virtual std::unique_ptr<ICtrlWnd> CreateWnd(CXMLCtrlBase& ctrl, ICtrlWnd* parent, bool visible) = 0;
};
