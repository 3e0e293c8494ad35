// An edit field whose text maps to the field bytes by its value type:
// "HEX" (two digits a byte, first byte first), "DEC" (a big-endian number no
// larger than the largest signed number of the field's width, at most 8
// bytes) or "STR" (the characters, zero-filled).
#pragma once

#include "CXMLCtrlBase.h"

class CXMLTextEdit : public CXMLCtrlBase {
public:
    int GetHeight() const override { return 20; }
    int CreateCtrl(bool visible) override;
    int StoreValue() override;
    int ShowValue() override;
    int PrintValue(const CString& indent) override;
    int LoadDefault() override;
    int EnableCtrl(int state) override;
    int SetPropertyByName(const CString& name, const CString& value) override;
    bool IsSecret() const override { return m_password; }

    // Largest decimal value of the field (0 for fields longer than 8 bytes).
    uint64_t MaxDecimal() const;
    // Characters the edit accepts.
    int TextLimit() const;
    // Text to field bytes and back by the value type.
    bool TextToField(const CString& text, std::vector<uint8_t>& out) const;
    CString FieldToText(const std::vector<uint8_t>& bytes) const;

    bool m_password = false;
    CString m_valueType = "HEX";
};
