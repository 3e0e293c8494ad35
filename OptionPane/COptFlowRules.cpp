/*
 * Turns an operation's flow, a list of codes, into combo box selections and back. The constructor
 * creates the page's boxes; SetOperations enables those the operation list supports, keeps a
 * pointer to the flow of the page's own operation and selects the items it stands for. After that,
 * Select stores an item index and Rebuild replaces the whole flow. The flow belongs to the
 * caller's list, so the list must stay alive, and SetOperations must run again once its entries
 * have moved.
 */
#include "COptFlowRules.h"

#include "common/ShownText.h"
#include "common/abi/ChipInfoRecord.h"

// The pages show the combo boxes' items in the host's language.
namespace {
const char* const kBlankCheck = SHOWN_TEXT("Blank Check");
const char* const kIllegalCheck = SHOWN_TEXT("Illegal Bit Check");
// Index 0 is off and 1 is on; Rebuild tests these positions, not the texts.
const std::vector<CString> kOnOff{SHOWN_TEXT("Disabled"), SHOWN_TEXT("Enabled")};
// The index works as two bits: 1 for high, 2 for low, 3 for both. SelectMargin and AppendMargin
// depend on this order.
const std::vector<CString> kMargin{SHOWN_TEXT("Disabled"), SHOWN_TEXT("Hi-Vcc Verify"), SHOWN_TEXT("Lo-Vcc Verify"),
                                   SHOWN_TEXT("Hi/Lo-Vcc Verify")};
} // namespace

COptFlowRules::COptFlowRules(Page page) : m_page(page)
{
    switch (page) {
    case Page::Program:
        Add(kEraseBox, {"Disabled", "Erase", SHOWN_TEXT("Erase if CheckBlank Failed")});
        Add(kCheckBox, {"Disabled"});
        Add(kProgramBox, {"Enabled"});
        Add(kVerifyBox, kOnOff);
        Add(kMarginBox, kMargin);
        Add(kChecksumBox, kOnOff);
        Add(kSecureBox, kOnOff);
        Add(kTestBox, kOnOff);
        // No operation bit in SetOperations enables the test box, so it is enabled here.
        Combo(kTestBox)->enabled = true;
        break;
    case Page::Erase:
        Add(kEraseBox, {"Disabled", "Erase"});
        Add(kCheckBox, {"Disabled"});
        break;
    case Page::Read:
        Add(kReadBox, kOnOff);
        Add(kVerifyBox, kOnOff);
        Add(kChecksumBox, kOnOff);
        Add(kMarginBox, kMargin);
        break;
    case Page::Verify:
        Add(kVerifyBox, kOnOff);
        Add(kMarginBox, kMargin);
        break;
    case Page::Secure:
        Add(kSecureMainBox, kOnOff);
        Add(kVerifyBox, kOnOff);
        Add(kMarginBox, kMargin);
        break;
    }
}

bool COptFlowRules::PageFor(const CString& name, Page& page)
{
    static const std::pair<const char*, Page> kPages[] = {
        {"Program", Page::Program}, {"Erase", Page::Erase}, {"Read", Page::Read}, {"Verify", Page::Verify}, {"Secure", Page::Secure}};
    for (const auto& p : kPages)
        if (name == p.first) {
            page = p.second;
            return true;
        }
    return false;
}

void COptFlowRules::Add(int id, std::vector<CString> items)
{
    OptCombo c;
    c.id = id;
    c.items = std::move(items);
    m_combos.push_back(std::move(c));
}

// Null when the page has no such box. The pointer stays good because boxes are added only in the
// constructor.
OptCombo* COptFlowRules::Combo(int id)
{
    for (OptCombo& c : m_combos)
        if (c.id == id) return &c;
    return nullptr;
}

uint32_t COptFlowRules::OwnBit() const
{
    switch (m_page) {
    case Page::Program: return ChipOpMask::kProgram;
    case Page::Erase: return ChipOpMask::kErase;
    case Page::Read: return ChipOpMask::kRead;
    case Page::Verify: return ChipOpMask::kVerify;
    case Page::Secure: return ChipOpMask::kSecure;
    }
    return 0;
}

// Searches by text because indexes in the check box vary: Illegal Bit Check can be item 2 behind
// Blank Check, but is item 1 on a chip without a blank check. With no match the selection stays as
// it was.
void COptFlowRules::SelectText(int id, const char* text)
{
    OptCombo* c = Combo(id);
    if (!c) return;
    for (size_t i = 0; i < c->items.size(); ++i)
        if (c->items[i] == text) c->sel = int(i);
}

// Called once per margin code: high alone gives 1, low alone 2, and low after high 3. The pair is
// thus recognised in the order AppendMargin writes it.
void COptFlowRules::SelectMargin(uint32_t code)
{
    OptCombo* m = Combo(kMarginBox);
    if (!m) return;
    if (code == OptCode::kHiVcc) m->sel = 1;
    if (code == OptCode::kLoVcc) m->sel = m->sel == 1 ? 3 : 2;
}

int COptFlowRules::SetOperations(OptOperationList* list)
{
    m_list = list;
    m_flow = nullptr;
    if (!list) return -1;
    auto enable = [this](int id) {
        if (OptCombo* c = Combo(id)) {
            c->enabled = true;
            c->sel = 0;
        }
    };
    auto addCheck = [this](const char* text) {
        OptCombo* c = Combo(kCheckBox);
        if (!c) return;
        c->enabled = true;
        c->sel = 0;
        c->items.push_back(text);
    };
    const uint32_t own = OwnBit();
    OptOperation* mine = nullptr;
    for (OptOperation& op : *list) {
        const uint32_t bit = op.opBit;
        // The first kind 7 entry with the page's bit supplies the flow; entries of other kinds can
        // still enable boxes below.
        if (bit == own && op.kind == 7 && !mine) mine = &op;
        switch (m_page) {
        case Page::Program:
            if (bit == ChipOpMask::kErase) enable(kEraseBox);
            if (bit == ChipOpMask::kVerify) enable(kVerifyBox);
            if (bit == ChipOpMask::kSecure) enable(kSecureBox);
            if (bit == ChipOpMask::kChecksum) enable(kChecksumBox);
            if (bit == ChipOpMask::kHiLoVcc) enable(kMarginBox);
            // The Program page offers the same blank and illegal bit checks as the Erase page.
            [[fallthrough]];
        case Page::Erase:
            if (bit == ChipOpMask::kBlank) addCheck(kBlankCheck);
            if (bit == ChipOpMask::kIllegal) addCheck(kIllegalCheck);
            break;
        case Page::Read:
        case Page::Secure:
            if (bit == ChipOpMask::kVerify) enable(kVerifyBox);
            [[fallthrough]];
        case Page::Verify:
            if (bit == ChipOpMask::kHiLoVcc) enable(kMarginBox);
            break;
        }
    }
    // Even while disabled, this box is selected by a kChecksum code below, and Rebuild looks at
    // the selection only.
    if (m_page == Page::Read)
        if (OptCombo* c = Combo(kChecksumBox)) c->enabled = false;
    if (!mine) return m_page == Page::Secure ? 0 : -1;
    m_flow = &mine->flow;
    // No null tests are needed, as the constructor gave each page the box used here. The program
    // box has a single item, hence index 0 where the others take 1.
    switch (m_page) {
    case Page::Program: Combo(kProgramBox)->sel = 0; break;
    case Page::Erase: Combo(kEraseBox)->sel = 1; break;
    case Page::Read: Combo(kReadBox)->sel = 1; break;
    case Page::Verify: Combo(kVerifyBox)->sel = 1; break;
    case Page::Secure: Combo(kSecureMainBox)->sel = 1; break;
    }
    for (uint32_t code : *m_flow) {
        using namespace OptCode;
        auto pick = [this](int id, int sel) {
            if (OptCombo* c = Combo(id)) c->sel = sel;
        };
        if (code == kBlank) SelectText(kCheckBox, kBlankCheck);
        if (code == kIllegal) SelectText(kCheckBox, kIllegalCheck);
        if (code == kHiVcc || code == kLoVcc) SelectMargin(code);
        if (m_page == Page::Program) {
            if (code == kErase) pick(kEraseBox, 1);
            if (code == kEraseIfBlankFail) pick(kEraseBox, 2);
            if (code == kSecure) pick(kSecureBox, 1);
            if (code == kTest) pick(kTestBox, 1);
        }
        if (m_page == Page::Program || m_page == Page::Read || m_page == Page::Secure)
            if (code == kVerify) pick(kVerifyBox, 1);
        if (m_page == Page::Program || m_page == Page::Read)
            if (code == kChecksum) pick(kChecksumBox, 1);
    }
    return 0;
}

void COptFlowRules::AppendMargin(std::vector<uint32_t>& flow)
{
    const OptCombo* m = Combo(kMarginBox);
    if (!m) return;
    if (m->sel == 1 || m->sel == 3) flow.push_back(OptCode::kHiVcc);
    if (m->sel == 2 || m->sel == 3) flow.push_back(OptCode::kLoVcc);
}

void COptFlowRules::Select(int id, int sel)
{
    if (OptCombo* c = Combo(id)) c->sel = sel;
    Rebuild();
}

// Builds the flow afresh, so a code that no box on this page stands for is dropped. The page's own
// code goes in whatever its main box shows, so the result is never empty.
void COptFlowRules::Rebuild()
{
    if (!m_flow) return;
    using namespace OptCode;
    std::vector<uint32_t> f;
    auto on = [this](int id, int sel) {
        const OptCombo* c = Combo(id);
        return c && c->sel == sel;
    };
    auto check = [&f, this]() {
        const OptCombo* c = Combo(kCheckBox);
        // Item 0 is Disabled. The upper bound matters because Select stores its index without a
        // range check.
        if (!c || c->sel <= 0 || size_t(c->sel) >= c->items.size()) return;
        if (c->items[size_t(c->sel)] == kBlankCheck) f.push_back(kBlank);
        if (c->items[size_t(c->sel)] == kIllegalCheck) f.push_back(kIllegal);
    };
    switch (m_page) {
    case Page::Program:
        if (on(kEraseBox, 1)) f.push_back(kErase);
        // With Blank Check and verify chosen, the pushes give kEraseIfBlankFail, kBlank, kProgram,
        // kVerify, and the swap at the end makes that kBlank, kEraseIfBlankFail, kProgram,
        // kVerify. A plain kErase stays ahead of its check.
        if (on(kEraseBox, 2)) f.push_back(kEraseIfBlankFail);
        check();
        f.push_back(kProgram);
        if (on(kChecksumBox, 1)) f.push_back(kChecksum);
        if (on(kVerifyBox, 1)) f.push_back(kVerify);
        AppendMargin(f);
        if (on(kSecureBox, 1)) f.push_back(kSecure);
        if (on(kTestBox, 1)) f.push_back(kTest);
        // The check runs before the conditional erase.
        if (f.size() >= 2 && f[0] == kEraseIfBlankFail && (f[1] == kBlank || f[1] == kIllegal)) std::swap(f[0], f[1]);
        break;
    case Page::Erase:
        f.push_back(kErase);
        check();
        break;
    case Page::Read:
        f.push_back(kRead);
        if (on(kVerifyBox, 1)) f.push_back(kVerify);
        AppendMargin(f);
        if (on(kChecksumBox, 1)) f.push_back(kChecksum);
        break;
    case Page::Verify:
        f.push_back(kVerify);
        AppendMargin(f);
        break;
    case Page::Secure:
        if (on(kVerifyBox, 1)) f.push_back(kVerify);
        AppendMargin(f);
        // Securing comes last here, after the verify and margin steps.
        f.push_back(kSecure);
        break;
    }
    *m_flow = std::move(f);
}
