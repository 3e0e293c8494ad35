// A static text: a label, no field.
#pragma once

#include "CXMLCtrlBase.h"

// Creates a window but holds no value: storing, showing and enabling report success at once, and
// setting a property returns 0 for every name.
class CXMLStatic : public CXMLCtrlBase {
public:
    int CreateCtrl(bool visible) override { return MakeWnd(visible); }
    int StoreValue() override { return 1; }
    int ShowValue() override { return 1; }
    int PrintValue(const CString& indent) override;
    int EnableCtrl(int) override { return 1; }
    int SetPropertyByName(const CString&, const CString&) override { return 0; }
};
