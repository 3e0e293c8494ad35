// A check box over the bits of its mask: checked stores the value's bits,
// unchecked the mask's bits that the value leaves clear; it shows checked
// exactly when the field's masked bits equal the value.
#pragma once

#include "CXMLCtrlBase.h"

class CXMLCheckBox : public CXMLCtrlBase {
public:
    int CreateCtrl(bool visible) override { return MakeWnd(visible); }
    int StoreValue() override;
    int ShowValue() override;
    int SetSelect(int state) override;
    int PrintValue(const CString& indent) override;
    int SelectOpposite() override;
    int EnableCtrl(int state) override;
    int SetPropertyByName(const CString& name, const CString& value) override;

protected:
    // Value, mask and the field's current bytes.
    bool Fields(std::vector<uint8_t>& c, std::vector<uint8_t>& v, std::vector<uint8_t>& m);
};
