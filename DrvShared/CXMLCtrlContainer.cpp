/*
 * Builds a flat list of controls from an XML description and runs page operations over it. Both
 * load functions refuse over-deep text, parse it and pass it to LoadDocument, which picks the
 * levels that apply; ReadLevel makes the controls and calls itself for groups. Recursion shares a
 * layout cursor, an id counter and a depth. A group stands in the list before its children, and
 * window creation, storing and removal depend on that order. Loading appends, so Clear comes
 * before a reload; record and factory must be set before loading, because each control copies the
 * pointers.
 */
#include "CXMLCtrlContainer.h"

#include "CXMLCheckBox.h"
#include "CXMLComboBox.h"
#include "CXMLGroup.h"
#include "CXMLRadioBox.h"
#include "CXMLStatic.h"
#include "CXMLTextEdit.h"
#include "common/CLogMsg.h"
#include "common/platform/TimeUtil.h"

#include "common/TinyXmlText.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>

namespace {

// Ignores case, unlike MakeControl, which needs the exact spelling.
bool IsTerminator(const char* name)
{
    for (const char* t : {"Set", "DataPane", "TabSize", "DataWriteMap"})
        if (strcasecmp(name, t) == 0) return true;
    return false;
}

// Null for an unknown name, which makes ReadLevel fail.
std::unique_ptr<CXMLCtrlBase> MakeControl(const std::string& name)
{
    if (name == "Group") return std::make_unique<CXMLGroup>();
    if (name == "CheckBox") return std::make_unique<CXMLCheckBox>();
    if (name == "RadioBox") return std::make_unique<CXMLRadioBox>();
    if (name == "Static") return std::make_unique<CXMLStatic>();
    if (name == "TextEdit") return std::make_unique<CXMLTextEdit>();
    if (name == "ComboBox") return std::make_unique<CXMLComboBox>();
    return nullptr;
}

// Reads up to the first character that is not a hexadecimal digit, with or without a 0x prefix; a
// text without digits gives 0.
uint64_t ParseHex(const char* text)
{
    return std::strtoull(text, nullptr, 16);
}

// The algorithm numbers of a "Set": hexadecimal numbers separated by any
// characters that are not hexadecimal digits.
bool AlgoListHas(const char* list, uint32_t algo)
{
    const char* p = list;
    while (*p) {
        while (*p && !std::isxdigit(static_cast<unsigned char>(*p))) ++p;
        if (!*p) break;
        uint64_t v = 0;
        bool big = false;
        while (std::isxdigit(static_cast<unsigned char>(*p))) {
            const int d = std::isdigit(static_cast<unsigned char>(*p)) ? *p - '0' : (std::tolower(*p) - 'a' + 10);
            // Once the number so far exceeds 32 bits, another digit would push its top bits out of
            // the 36-bit mask and could leave a false match: 1000000001 would shrink to 1. Leading
            // zeros do no harm, so 0000000001 still matches 1.
            if (v > 0xFFFFFFFFull) big = true;
            v = (v << 4 | uint64_t(d)) & 0xFFFFFFFFFull;
            ++p;
        }
        if (!big && v == algo) return true;
    }
    return false;
}

// Element nesting of a text, estimated from its tags; TinyXML reads nested
// elements recursively, so a text nested deeper than any description is
// refused before it is parsed.
int NestingEstimate(const char* text)
{
    // A start tag goes one level down, an end tag or "/>" one up; declarations and comments open
    // nothing. "<Group><Static/></Group>" counts 1, 2, 1, 0 and returns 2.
    int depth = 0, most = 0;
    for (const char* p = text; *p; ++p) {
        if (p[0] == '<') {
            if (p[1] == '/') --depth;
            else if (p[1] != '?' && p[1] != '!') most = std::max(most, ++depth);
        } else if (p[0] == '/' && p[1] == '>') {
            --depth;
        }
    }
    return most;
}

// "TabSize" is also a terminator, so a leading one has to be skipped or the level would end before
// its first control. Null when no control follows.
TiXmlElement* FirstControl(TiXmlElement* parent)
{
    TiXmlElement* first = parent->FirstChildElement();
    if (first && std::strcmp(first->Value(), "TabSize") == 0) first = first->NextSiblingElement();
    return first;
}

} // namespace

void CXMLCtrlContainer::Log(int level, const char* fmt, ...) const
{
    if (!m_para || !m_para->logger) return;
    char line[2048];
    va_list ap;
    va_start(ap, fmt);
    std::vsnprintf(line, sizeof line, fmt, ap);
    va_end(ap);
    m_para->logger->PrintLog(level, "%s", line);
}

void CXMLCtrlContainer::Clear()
{
    // Children first: a control's window lives inside its group's window.
    while (!m_controls.empty()) m_controls.pop_back();
    m_maxRight = m_maxBottom = 0;
}

int CXMLCtrlContainer::LoadDescription(const CString& path)
{
    std::FILE* f = std::fopen(path.GetString(), "rb");
    std::string text;
    if (f) {
        char chunk[65536];
        size_t n;
        while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0) text.append(chunk, n);
        std::fclose(f);
    } else {
        Log(LOG_ERROR, "Error Happened At [%d,%d], Message=%s", 0, 0, "Failed to open file");
        Log(LOG_ERROR, "Load XML File Error: %s", path.GetString());
        return -1;
    }
    // The limit is 136 levels, looser than the group limit in ReadLevel, which can name the group
    // it refuses. This check just bounds the parser's recursion.
    if (NestingEstimate(text.c_str()) > 2 * kMaxDepth + 8) {
        Log(LOG_ERROR, "Error Happened At [%d,%d], Message=%s", 0, 0, "Elements nested too deeply");
        Log(LOG_ERROR, "Load XML File Error: %s", path.GetString());
        return -1;
    }
    TiXmlDocument doc;
    ParseXmlText(doc, text);
    return LoadDocument(doc, path);
}

int CXMLCtrlContainer::LoadDescriptionText(const char* text)
{
    if (NestingEstimate(text) > 2 * kMaxDepth + 8) {
        Log(LOG_ERROR, "Error Happened At [%d,%d], Message=%s", 0, 0, "Elements nested too deeply");
        return -1;
    }
    TiXmlDocument doc;
    ParseXmlText(doc, text, text ? std::strlen(text) : 0);
    return LoadDocument(doc, "(text)");
}

int CXMLCtrlContainer::LoadDocument(TiXmlDocument& doc, const CString& what)
{
    if (doc.Error()) {
        Log(LOG_ERROR, "Error Happened At [%d,%d], Message=%s", doc.ErrorRow(), doc.ErrorCol(), doc.ErrorDesc());
        Log(LOG_ERROR, "Load XML File Error: %s", what.GetString());
        return -1;
    }
    // Restarts the cursor, ids and depth for each document, so ids repeat if an earlier page is
    // still in the list.
    m_layoutX = m_layoutY = 5;
    m_nextId = 6000;
    m_depth = 0;

    int result = 0;
    bool hasSet = false;
    for (TiXmlElement* el = doc.FirstChildElement(); el; el = el->NextSiblingElement())
        if (std::strcmp(el->Value(), "Set") == 0) hasSet = true;

    // Without a "Set", the top-level elements themselves form one level. An empty document is
    // accepted and makes no controls.
    if (!hasSet) {
        TiXmlElement* first = doc.FirstChildElement();
        return first ? ReadLevel(first, nullptr) : 0;
    }
    for (TiXmlElement* set = doc.FirstChildElement("Set"); set; set = set->NextSiblingElement("Set")) {
        const char* algo = set->Attribute("algo");
        // A "Set" without "algo" applies to every chip; without a record the list is searched for
        // 0.
        if (algo && !AlgoListHas(algo, m_para ? m_para->algorithm : 0)) continue;
        TiXmlElement* first = FirstControl(set);
        result = first ? ReadLevel(first, nullptr) : 0;
    }
    // Controls outside any Set apply to every chip. A level runs from an
    // element to the next terminator; the walk goes on after it, so no
    // element is read twice.
    for (TiXmlElement* el = doc.FirstChildElement(); el;) {
        if (std::strcmp(el->Value(), "Set") == 0) {
            el = el->NextSiblingElement();
            continue;
        }
        // A leading "TabSize" child is a layout hint only.
        if (TiXmlElement* tab = el->FirstChildElement("TabSize"); tab && tab == el->FirstChildElement())
            el->RemoveChild(tab);
        result = ReadLevel(el, nullptr);
        if (result != 0) break;
        // Repeats the walk ReadLevel made to find where it stopped. For Static, Set, TextEdit the
        // first pass reads Static and stops at Set, and the next starts at TextEdit. If el is
        // itself a terminator, ReadLevel returns at once and the walk moves past it.
        TiXmlElement* stop = el;
        while (stop && !IsTerminator(stop->Value())) stop = stop->NextSiblingElement();
        el = stop ? stop->NextSiblingElement() : nullptr;
    }
    return result;
}

// Valid while reading, when the list beyond a failed control can hold nothing but its descendants.
// Popping from the end destroys them before their parent, to which they hold a raw pointer.
void CXMLCtrlContainer::Remove(CXMLCtrlBase* ctrl)
{
    // The control and everything read after it (its children).
    for (size_t i = 0; i < m_controls.size(); ++i)
        if (m_controls[i].get() == ctrl) {
            while (m_controls.size() > i) m_controls.pop_back();
            return;
        }
}

// Reads siblings from first up to a terminator or the end, as children of group, or as top-level
// controls when it is null. On an error the failing control is removed; the siblings read before
// it stay until the caller removes the group or clears the list.
int CXMLCtrlContainer::ReadLevel(TiXmlElement* first, CXMLCtrlBase* group)
{
    int result = 0;
    CXMLCtrlBase* previous = nullptr;
    for (TiXmlElement* el = first; el; el = el->NextSiblingElement()) {
        const char* name = el->Value();
        if (!name || !*name) {
            Log(LOG_ERROR, "Element has not Type, Position At [%d,%d]", el->Row(), el->Column());
            return -1;
        }
        if (IsTerminator(name)) return result;
        std::unique_ptr<CXMLCtrlBase> made = MakeControl(name);
        if (!made) {
            Log(LOG_ERROR, "Can't Create Control Type=%s", name);
            return -1;
        }
        // The raw pointer stays good when the vector grows, since that moves the owning pointers
        // and not the control.
        CXMLCtrlBase* ctrl = made.get();
        ctrl->m_ctrlId = m_nextId++;
        ctrl->m_factory = m_factory;
        // Record and parent must be set before ReadAttributes, which needs them for the field
        // limit, logging and inheritance.
        ctrl->m_para = m_para;
        ctrl->m_type = name;
        ctrl->m_parent = group;
        ctrl->m_depth = m_depth;
        m_controls.push_back(std::move(made));
        if (ReadAttributes(el, *ctrl) != 0) {
            Remove(ctrl);
            return -1;
        }
        // A nameless edit takes the name of the label directly before it, otherwise its group's,
        // so that it can be identified in logs.
        if (ctrl->m_name.IsEmpty() && ctrl->m_type == "TextEdit") {
            if (previous && previous->m_type == "Static")
                ctrl->m_name = previous->m_name;
            else if (group)
                ctrl->m_name = group->m_name;
        }
        if (ctrl->m_type == "Group") {
            // m_depth counts the groups now open, so 64 nested groups pass and the 65th is
            // refused.
            if (m_depth >= kMaxDepth) {
                Log(LOG_ERROR, "Group name=%s Is Nested Too Deeply", ctrl->m_name.GetString());
                Remove(ctrl);
                return -1;
            }
            const CtrlRect& r = ctrl->m_location;
            // Children start inside the frame, below the caption. A group at 5,5 puts its first
            // child at 10,20; one at 0,0 gets 5 more each way and arrives at the same point.
            m_layoutX = r.left + 5 + (r.left == 0 ? 5 : 0);
            m_layoutY = r.top + 15 + (r.top == 0 ? 5 : 0);
            ++m_depth;
            int rc = 0;
            if (TiXmlElement* child = el->FirstChildElement()) rc = ReadLevel(child, ctrl);
            --m_depth;
            if (rc != 0) {
                Remove(ctrl);
                return -1;
            }
            // Only a group without its own rect is stretched around its children. For a group at
            // top 5 with one automatically placed child 15 high, the child spans 20 to 35, the
            // cursor moves to 40, the group ends at 50 and the next control starts at 60.
            if (!ctrl->m_explicitLocation) ctrl->m_location.bottom = m_layoutY + 10;
            m_layoutX = ctrl->m_location.left;
            m_layoutY = ctrl->m_location.bottom + 10;
        } else if (ctrl->m_type == "ComboBox") {
            if (ReadComboItems(el, static_cast<CXMLComboBox&>(*ctrl)) != 0) {
                Remove(ctrl);
                return -1;
            }
        }
        previous = ctrl;
        result = 0;
    }
    return result;
}

// Each item needs a non-empty name and value, and the box needs at least one item. Whether a value
// fits the field is not checked here.
int CXMLCtrlContainer::ReadComboItems(TiXmlElement* el, CXMLComboBox& combo)
{
    for (TiXmlElement* item = el->FirstChildElement(); item; item = item->NextSiblingElement()) {
        const char* name = item->Value();
        if (std::strstr(name, "ComboItem")) {
            const char* text = item->Attribute("name");
            const char* value = item->Attribute("value");
            if (!text || !*text) {
                Log(LOG_ERROR, "ComboItem Attribute Name Is Not Defined");
                return -1;
            }
            if (!value || !*value) {
                Log(LOG_ERROR, "ComboItem name=\"%s\" Value Is Not Defined", text);
                return -1;
            }
            combo.m_items.emplace_back(text, value);
        } else if (std::strcmp(name, "TabSize") != 0) {
            Log(LOG_ERROR, "Can't Create Control Type=%s", name);
            return -1;
        }
    }
    if (combo.m_items.empty()) {
        Log(LOG_ERROR, "ComboBox name=%s Can't Find Items", combo.m_name.GetString());
        return -1;
    }
    return 0;
}

// The order matters: the parent's attributes are copied first and the element's own then replace
// them one by one, so an absent attribute keeps the inherited value. The name is read ahead of all
// this so that messages can use it.
int CXMLCtrlContainer::ReadAttributes(TiXmlElement* el, CXMLCtrlBase& ctrl)
{
    if (const char* v = el->Attribute("name")) ctrl.m_name = v;
    if (ctrl.m_parent) ctrl.CopyAttributes(*ctrl.m_parent);
    if (const char* v = el->Attribute("ubuff")) ctrl.m_userBuffer = std::strstr(v, "TRUE") != nullptr;
    // Must follow "ubuff", which decides whether the limit is 1024 or the user buffer's size.
    const uint64_t limit = ctrl.FieldLimit();
    if (const char* v = el->Attribute("addr")) {
        ctrl.m_address = ParseHex(v);
        // Logged but not fatal here; WriteField and ReadField refuse such a field when it is used.
        if (ctrl.m_address >= limit)
            Log(LOG_ERROR, "Element %s, name=%s, addr=0x%llX is out of range, max=0x%llX", ctrl.m_type.GetString(),
                ctrl.m_name.GetString(), (unsigned long long)ctrl.m_address, (unsigned long long)limit);
    }
    if (const char* v = el->Attribute("len")) {
        ctrl.m_length = uint32_t(ParseHex(v));
        // The second test catches a sum that wraps: a 64-bit address of all ones plus 1 gives 0,
        // which would pass the first.
        if (ctrl.m_address + ctrl.m_length > limit || ctrl.m_address > limit) {
            Log(LOG_ERROR, "Element %s, name=%s, addr[0x%llX] + len[0x%X] is out of range, max=0x%llX",
                ctrl.m_type.GetString(), ctrl.m_name.GetString(), (unsigned long long)ctrl.m_address,
                ctrl.m_length, (unsigned long long)limit);
            return -1;
        }
    }
    if (const char* v = el->Attribute("default")) ctrl.m_default = v;
    if (const char* v = el->Attribute("value")) ctrl.m_value = v;
    if (const char* v = el->Attribute("mask")) ctrl.m_mask = v;
    if (const char* v = el->Attribute("editen")) ctrl.m_editEnable = std::strstr(v, "FALSE") == nullptr;
    if (auto* edit = dynamic_cast<CXMLTextEdit*>(&ctrl)) {
        if (const char* v = el->Attribute("passwd")) edit->m_password = std::strstr(v, "TRUE") != nullptr;
        if (const char* v = el->Attribute("valuetype")) edit->m_valueType = v;
    }
    CtrlRect& r = ctrl.m_location;
    const char* rect = el->Attribute("rect");
    int l, t, rr, b;
    if (rect && std::sscanf(rect, "%d,%d,%d,%d", &l, &t, &rr, &b) == 4) {
        // A child's rect is relative to its group and becomes page coordinates: 10,20,110,35 in a
        // group at 5,5 becomes 15,25,115,40. Anything but four numbers falls through to automatic
        // placement.
        r = {l, t, rr, b};
        if (ctrl.m_parent) {
            r.left += ctrl.m_parent->m_location.left;
            r.right += ctrl.m_parent->m_location.left;
            r.top += ctrl.m_parent->m_location.top;
            r.bottom += ctrl.m_parent->m_location.top;
        }
        // The cursor never moves up, so automatic controls that follow start no higher than this
        // one's bottom.
        m_layoutY = std::max(m_layoutY, r.bottom);
        ctrl.m_explicitLocation = true;
    } else {
        r.left = m_layoutX;
        r.top = m_layoutY;
        // Each group level narrows its children by 15 on the right: 785 for a top-level control,
        // 770 inside such a group, 755 one level deeper.
        r.right = ctrl.m_parent ? ctrl.m_parent->m_location.right - 15 : 785;
        r.bottom = r.top + ctrl.GetHeight();
        m_layoutY = r.bottom + 5;
    }
    return 0;
}

namespace {
// Stops at the first result other than 1; controls already handled keep their changes, later ones
// are not touched. An empty list succeeds.
template <class Fn> int ForAll(const std::vector<std::unique_ptr<CXMLCtrlBase>>& controls, Fn fn)
{
    for (const auto& c : controls)
        if (fn(*c) != 1) return 0;
    return 1;
}
} // namespace

// Walks in list order so that a group's window exists when its children ask for it, and fills each
// control right after creating it. The extents are page coordinates and cover just the controls
// finished before a failure.
int CXMLCtrlContainer::CreatePage()
{
    m_maxRight = m_maxBottom = 0;
    for (const auto& c : m_controls) {
        if (c->CreateCtrl(true) != 1) {
            Log(LOG_ERROR, "Show Control CtrlType=%s, name=%s Error", c->m_type.GetString(), c->m_name.GetString());
            return 0;
        }
        if (c->ShowValue() != 1) return 0;
        m_maxRight = std::max(m_maxRight, c->m_location.right);
        m_maxBottom = std::max(m_maxBottom, c->m_location.bottom);
    }
    return 1;
}

// Where fields overlap, the later control's write stands. A failure skips the wait and leaves
// earlier writes in the record.
int CXMLCtrlContainer::StoreAll()
{
    if (!ForAll(m_controls, [](CXMLCtrlBase& c) { return c.StoreValue(); })) return 0;
    // Give the page's windows time to settle before the caller reads the record.
    if (m_factory) Sleep(200);
    return 1;
}

// A group writes its own default before its children write theirs over it. With show set, each
// control is refreshed directly after its write; without it no window is touched here.
int CXMLCtrlContainer::LoadDefaults(bool show)
{
    return ForAll(m_controls, [show](CXMLCtrlBase& c) {
        if (c.LoadDefault() != 1) return 0;
        return show ? c.ShowValue() : 1;
    });
}

// Groups and radio buttons answer 1 without acting, so they do not stop the walk.
int CXMLCtrlContainer::SelectAll(int state)
{
    return ForAll(m_controls, [state](CXMLCtrlBase& c) { return c.SetSelect(state); });
}

int CXMLCtrlContainer::SelectOpposite()
{
    return ForAll(m_controls, [](CXMLCtrlBase& c) { return c.SelectOpposite(); });
}

int CXMLCtrlContainer::EnableAll(int state)
{
    return ForAll(m_controls, [state](CXMLCtrlBase& c) { return c.EnableCtrl(state); });
}

int CXMLCtrlContainer::DumpAll()
{
    // Four spaces for each group level: a control inside two groups is indented by 8.
    return ForAll(m_controls, [](CXMLCtrlBase& c) { return c.PrintValue(CString(' ', c.m_depth * 4)); });
}
