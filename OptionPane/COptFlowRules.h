// The flow editor of one operation page of the Device Option dialog without
// its windows: which combo boxes the chip's operation list enables, which
// items the operation's current flow selects, and the flow a set of
// selections gives. The page windows mirror these combo states.
#pragma once

#include "OptOperation.h"

#include <vector>

struct OptCombo {
    int id = 0;
    std::vector<CString> items;
    bool enabled = false;
    int sel = 0;
};

class COptFlowRules {
public:
    enum class Page { Program, Erase, Read, Verify, Secure };
    // Combo box identifiers.
    static constexpr int kEraseBox = 2050, kCheckBox = 2051, kProgramBox = 2052, kVerifyBox = 2053,
                         kMarginBox = 2054, kChecksumBox = 2055, kSecureBox = 2056, kTestBox = 2057,
                         kReadBox = 2058, kSecureMainBox = 2059;

    explicit COptFlowRules(Page page);
    // The page of an operation name ("Program", "Erase", "Read", "Verify", "Secure").
    static bool PageFor(const CString& name, Page& page);

    // Sets the page up for the list; 0, or -1 when the list lacks the page's
    // operation (the Secure page gives 0 then too).
    int SetOperations(OptOperationList* list);
    // A selection change: the operation's flow is rebuilt (nothing without one).
    void Select(int id, int sel);
    void Rebuild();

    OptCombo* Combo(int id);
    const std::vector<OptCombo>& Combos() const { return m_combos; }
    Page GetPage() const { return m_page; }
    const std::vector<uint32_t>* Flow() const { return m_flow; }

private:
    uint32_t OwnBit() const;
    void Add(int id, std::vector<CString> items);
    void SelectText(int id, const char* text);
    void SelectMargin(uint32_t code);
    void AppendMargin(std::vector<uint32_t>& flow);

    Page m_page;
    std::vector<OptCombo> m_combos;
    OptOperationList* m_list = nullptr;
    std::vector<uint32_t>* m_flow = nullptr;
};
