/*
 * Turns the loaded project's operation list into pairs of command id and enable flag, and such
 * pairs into tool-bar buttons and Device menu items. The two halves meet only in the pair list:
 * GetCommandStates fills it from the project and its factory mode without touching a widget, and
 * Rebuild draws it, fetching texts and icons by command id. Rebuild also stores the pairs it has
 * drawn, and IsEnabled answers from that table, not from the project. After a change of project or
 * factory mode the states must therefore be computed and drawn again.
 */
#include "CProjToolBar.h"

#include "project/CProjInfo.h"
#include "ShellIcons.h"

#include <QAction>
#include <QMenu>
#include <QToolBar>

namespace {
// The button texts of the string table (ids 109 to 130) and the menu texts
// that are not the button text with "...".
struct CommandTexts {
    uint32_t id;
    uint32_t shortId;
    const char* shortText;
    uint32_t menuId;            // 0: the short text and "..."
    const char* menuText;
};
const CommandTexts kTexts[] = {
    {32772, 112, "Buffer", 0, nullptr},          {32773, 113, "Select", 0, nullptr},
    {32774, 116, "Option", 0, nullptr},          {32776, 125, "Verify", 0, nullptr},
    {32777, 114, "Read", 0, nullptr},            {32778, 130, "Secure", 0, nullptr},
    {32779, 117, "Config", 0, nullptr},          {32780, 110, "Erase", 0, nullptr},
    {32781, 111, "Blank", 0, nullptr},           {32782, 115, "Illegal", 0, nullptr},
    {32785, 118, "eMMC", 126, "eMMC Config..."}, {32786, 109, "Program", 0, nullptr},
    {32787, 119, "Info", 120, "Information..."}, {32789, 123, "Save Project", 0, nullptr},
    {32790, 121, "Open Project", 0, nullptr},    {32791, 124, "Download Project", 0, nullptr},
    {32793, 122, "Create/Edit Project", 0, nullptr},
};

// The factory-mode bit of a device operation; -1 for a command without one.
int FactoryBit(uint32_t id)
{
    // The result is a bit position in modeMask, so Verify is tested with 1 << 5. A command
    // answered with -1 is not subject to the mask.
    switch (id) {
    case 32776: return 5;   // Verify
    case 32777: return 0;   // Read
    case 32778: return 8;   // Secure
    case 32780: return 6;   // Erase
    case 32781: return 7;   // Blank
    case 32786: return 1;   // Program
    default: return -1;
    }
}

// Read, Option and Config stay off on the bar. Buffer is on with a project:
// its button is the way to the buffer editor.
bool NeverEnabled(uint32_t id) { return id == 32777 || id == 32774 || id == 32779; }
} // namespace

int CProjToolBar::GetCommandStates(CProjInfo& project, std::vector<CommandState>& pairs, int room)
{
    pairs.clear();
    if (room <= 0) return 0;
    if (!project.IsLoaded()) {
        if (room < 2) return 0;
        pairs.push_back({32772, 0});
        pairs.push_back({0, 0});
        return 1;
    }
    const CFactoryMode& factory = project.m_factoryMode;
    const bool filter = factory.configured != 0;
    // Unless protect is 1 the mask is all ones, so each operation bit reads as set.
    const uint32_t mask = factory.protect == 1 ? factory.modeMask : 0xFFFFFFFFu;

    std::vector<int> list;
    const int r = project.GetOperationList(list);
    if (r != 1) return r;
    if (int(list.size()) > room) return 0;
    for (int index : list) {
        const CommandRow* row = CCommandTable::FindByIndex(uint32_t(index));
        // The pairs filled so far are dropped, so a failed call leaves no half-built list behind.
        if (!row) {
            pairs.clear();
            return 0;
        }
        uint32_t enabled = 1;
        // NeverEnabled is asked first, so Read stays off even when bit 0 is set. With the filter
        // on and a mask of 0x22, bits 1 and 5 are set: Program and Verify get 1, while Erase gets
        // (0x22 >> 6) & 1 = 0. eMMC has no bit and keeps its 1.
        if (NeverEnabled(row->id)) enabled = 0;
        else if (filter && FactoryBit(row->id) >= 0) enabled = (mask >> FactoryBit(row->id)) & 1u;
        pairs.push_back({row->id, enabled});
    }
    return 1;
}

int CProjToolBar::GetCommandTexts(uint32_t id, CString& shortText, CString& menuText)
{
    for (const CommandTexts& t : kTexts) {
        if (t.id != id) continue;
        shortText = t.shortText;
        // Id 32785 has its own menu text and gives "eMMC" and "eMMC Config..."; 32776 has none and
        // gives "Verify" and "Verify...". An unknown id leaves both strings untouched.
        if (t.menuText) menuText = t.menuText;
        else menuText.Format("%s...", t.shortText);
        return 0;
    }
    return -1;
}

bool CProjToolBar::IsEnabled(uint32_t id) const
{
    for (const CommandState& s : m_enable)
        if (s.first == id) return s.second != 0;
    return false;
}

int CProjToolBar::Rebuild(QToolBar* toolBar, QMenu* deviceMenu, const std::vector<CommandState>& pairs, COEMBase* oem,
                          const std::function<void(uint32_t)>& onCommand)
{
    toolBar->clear();
    deviceMenu->clear();
    toolBar->setIconSize(QSize(kImageWidth, kImageHeight));
    std::vector<CommandState> added;
    for (const CommandState& pair : pairs) {
        const CommandRow* row = CCommandTable::FindById(pair.first);
        // A separator needs a table row too: id 0 is looked up like a command, and without a row
        // the pair is skipped.
        if (!row) continue;
        if (pair.first == 0) {
            toolBar->addSeparator();
            deviceMenu->addSeparator();
        } else {
            CString shortText, menuText;
            GetCommandTexts(pair.first, shortText, menuText);
            const QIcon icon = row->bitmapId == CCommandTable::kNoBitmap
                                   ? QIcon()
                                   : ToolbarIcon(oem, row->bitmapId, kImageWidth, kImageHeight);
            QAction* button = toolBar->addAction(icon, QString::fromUtf8(shortText.GetString()));
            button->setObjectName(QString::number(pair.first));
            button->setData(pair.first);
            button->setEnabled(pair.second != 0);
            if (QWidget* w = toolBar->widgetForAction(button)) w->setMinimumSize(kButtonWidth, kButtonHeight);
            // The lambda holds its own copies of the callback and the id, because a click comes
            // after this call's references have gone.
            QObject::connect(button, &QAction::triggered, toolBar, [onCommand, id = pair.first] { onCommand(id); });
            QAction* item = deviceMenu->addAction(QString::fromUtf8(menuText.GetString()));
            item->setObjectName(QString::number(pair.first));
            item->setEnabled(pair.second != 0);
            QObject::connect(item, &QAction::triggered, deviceMenu, [onCommand, id = pair.first] { onCommand(id); });
        }
        added.push_back(pair);
    }
    // Skipped pairs are missing here, so IsEnabled gives false for them.
    m_enable = added;
    return 1;
}
