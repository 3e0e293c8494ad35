// One control of an XML-described configuration page, bound to a field of
// bytes: at an address of the 1024-byte configuration area of the driver
// parameter record, or ("ubuff") of the chip's user buffer. The classes
// derived from it turn a window state into bytes (StoreValue) and back
// (ShowValue); the window sits behind ICtrlWnd.
//
// Hexadecimal attribute texts become field bytes right-aligned: "ABC" in a
// 2-byte field is 0x0A 0xBC, in a 4-byte field 00 00 0A BC.
#pragma once

#include "DrvParaApi.h"
#include "ICtrlWnd.h"
#include "common/platform/CString.h"

#include <cstdint>
#include <memory>
#include <vector>

class CLogMsg;

struct CtrlRect {
    int left = 0, top = 0, right = 0, bottom = 0;
    int Width() const { return right - left; }
    int Height() const { return bottom - top; }
};

class CXMLCtrlBase {
public:
    enum HexKind { kHexValue, kHexMask, kHexDefault };

    CXMLCtrlBase() = default;
    virtual ~CXMLCtrlBase();
    CXMLCtrlBase(const CXMLCtrlBase&) = delete;
    CXMLCtrlBase& operator=(const CXMLCtrlBase&) = delete;

    virtual void DumpAttributes(CLogMsg* logger, const CString& prefix);
    virtual void CopyAttributes(const CXMLCtrlBase& other);
    virtual int GetHeight() const { return 15; }
    virtual int CreateCtrl(bool visible) = 0;
    virtual ICtrlWnd* GetWnd() const { return m_wnd.get(); }
    virtual int StoreValue() = 0;
    virtual int ShowValue() = 0;
    virtual int SetSelect(int) { return 1; }
    virtual int PrintValue(const CString& indent) = 0;
    virtual int SelectOpposite() { return 1; }
    virtual int LoadDefault();
    virtual int EnableCtrl(int state) = 0;
    virtual int SetPropertyByName(const CString& name, const CString& value) = 0;
    virtual CtrlRect GetCtrlRect() const;
    virtual bool MatchName(const CString& name) const;

    // Field bytes of a hexadecimal attribute text; false (logged) when the
    // text is too long for the field or holds a non-hex character.
    bool HexToField(const CString& text, HexKind kind, std::vector<uint8_t>& out) const;
    // The field limit: 1024, or the user buffer's size for "ubuff" fields.
    uint64_t FieldLimit() const;
    bool WriteField(const uint8_t* bytes);
    bool ReadField(uint8_t* bytes);
    // Password edits keep their text out of dumps and logs.
    virtual bool IsSecret() const { return false; }

    uint32_t m_ctrlId = 0;
    CString m_type;
    CString m_name;
    uint64_t m_address = 0;
    uint32_t m_length = 0;
    CString m_default;
    CString m_value;
    CString m_mask;
    bool m_userBuffer = false;
    bool m_editEnable = true;
    CtrlRect m_location;
    bool m_explicitLocation = false;
    CXMLCtrlBase* m_parent = nullptr;
    ICtrlWndFactory* m_factory = nullptr;
    DrvPara* m_para = nullptr;
    int m_depth = 0;

protected:
    void Log(int level, const char* fmt, ...) const __attribute__((format(printf, 3, 4)));
    // Makes the window through the page's factory, or a stateless one.
    int MakeWnd(bool visible);

    std::unique_ptr<ICtrlWnd> m_wnd;
};

// The check box and radio button rules over value V, mask M and the field's
// current bytes C, byte by byte.
namespace CtrlBits {
void Check(std::vector<uint8_t>& c, const std::vector<uint8_t>& v, const std::vector<uint8_t>& m);
void Uncheck(std::vector<uint8_t>& c, const std::vector<uint8_t>& v, const std::vector<uint8_t>& m);
bool Matches(const std::vector<uint8_t>& c, const std::vector<uint8_t>& v, const std::vector<uint8_t>& m);
}
