// A group box: its children are read with its attributes as their defaults and placed inside it.
#pragma once

#include "CXMLCtrlBase.h"

class CXMLGroup : public CXMLCtrlBase {
public:
    int CreateCtrl(bool visible) override { return MakeWnd(visible); }
    int StoreValue() override { return 1; }
    int ShowValue() override { return 1; }
    int PrintValue(const CString& indent) override;
    int EnableCtrl(int) override { return 1; }
    int SetPropertyByName(const CString&, const CString&) override { return 0; }
};
