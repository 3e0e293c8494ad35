// The controls of one XML-described configuration page: reads the chip's
// description, makes the controls (with windows through a factory, or
// without windows for default computation) and runs the page operations
// over all of them in order.
//
// Description: top-level "Set" elements (an "algo" list of hexadecimal
// numbers picks the chips they apply to) holding controls "Group",
// "CheckBox", "RadioBox", "Static", "TextEdit", "ComboBox" (with
// "ComboItem" children); "Set", "DataPane", "TabSize" and "DataWriteMap"
// among controls end the controls of their level.
#pragma once

#include "CXMLCtrlBase.h"

#include <memory>
#include <vector>

class TiXmlDocument;
class TiXmlElement;

class CXMLCtrlContainer {
public:
    explicit CXMLCtrlContainer(DrvPara* para = nullptr, ICtrlWndFactory* factory = nullptr)
        : m_para(para), m_factory(factory) {}

    void SetPara(DrvPara* para) { m_para = para; }
    void SetFactory(ICtrlWndFactory* factory) { m_factory = factory; }
    void Clear();

    // 0, or -1 (logged) when the file does not parse or a control is wrong.
    int LoadDescription(const CString& path);
    int LoadDescriptionText(const char* text);

    // Page operations; 1 when every control succeeded, 0 at the first failure.
    int CreatePage();
    int StoreAll();
    int LoadDefaults(bool show);
    int SelectAll(int state);
    int SelectOpposite();
    int EnableAll(int state);
    int DumpAll();

    const std::vector<std::unique_ptr<CXMLCtrlBase>>& Controls() const { return m_controls; }
    int MaxRight() const { return m_maxRight; }
    int MaxBottom() const { return m_maxBottom; }
    // Deepest group nesting a description may have.
    static constexpr int kMaxDepth = 64;

private:
    int LoadDocument(TiXmlDocument& doc, const CString& what);
    int ReadLevel(TiXmlElement* first, CXMLCtrlBase* group);
    int ReadAttributes(TiXmlElement* el, CXMLCtrlBase& ctrl);
    int ReadComboItems(TiXmlElement* el, class CXMLComboBox& combo);
    void Remove(CXMLCtrlBase* ctrl);
    void Log(int level, const char* fmt, ...) const __attribute__((format(printf, 3, 4)));

    DrvPara* m_para;
    ICtrlWndFactory* m_factory;
    std::vector<std::unique_ptr<CXMLCtrlBase>> m_controls;
    int m_layoutX = 5, m_layoutY = 5;
    uint32_t m_nextId = 6000;
    int m_depth = 0;
    int m_maxRight = 0, m_maxBottom = 0;
};
