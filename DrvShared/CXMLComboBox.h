// A drop-down list of named values: the selected item's value is written
// over the whole field; the first item whose value equals the field's masked
// bits is shown selected.
#pragma once

#include "CXMLCtrlBase.h"

#include <utility>

class CXMLComboBox : public CXMLCtrlBase {
public:
    int GetHeight() const override { return 18; }
    int CreateCtrl(bool visible) override;
    int StoreValue() override;
    int ShowValue() override;
    int PrintValue(const CString& indent) override;
    int EnableCtrl(int state) override;
    int SetPropertyByName(const CString&, const CString&) override { return 0; }

    // Field bytes of an item's value; false (logged) when it does not fit
    // the field or holds a non-hex character.
    bool ItemValue(size_t index, std::vector<uint8_t>& out) const;

    std::vector<std::pair<CString, CString>> m_items;   // (name, value)
};
