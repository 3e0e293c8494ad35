// A radio button: checked stores the value's bits like a check box;
// unchecked leaves the field as it is (another button of its group owns it).
#pragma once

#include "CXMLCheckBox.h"

class CXMLRadioBox : public CXMLCheckBox {
public:
    int StoreValue() override;
    int SetSelect(int) override { return 1; }
    int SelectOpposite() override { return 1; }
};
