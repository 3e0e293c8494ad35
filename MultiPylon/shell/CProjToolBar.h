// The command buttons of the tool bar and the Device menu, built from the
// command table with the operations the loaded project offers and their
// enable states. The frame's device commands are enabled by the enable
// table this keeps.
#pragma once

#include "CCommandTable.h"
#include "common/platform/CString.h"

#include <functional>
#include <vector>

class COEMBase;
class CProjInfo;
class QMenu;
class QToolBar;

class CProjToolBar {
public:
    static constexpr int kMaxStates = 32;
    static constexpr int kButtonWidth = 61;
    static constexpr int kButtonHeight = 56;
    static constexpr int kImageWidth = 54;
    static constexpr int kImageHeight = 32;

    // The commands to show for the project: with none loaded, Buffer
    // (disabled) and a separator. Read, Buffer, Option and Config are never
    // enabled; while the project's factory mode is configured, the device
    // operations follow its mask (all of them while it is unprotected).
    // 1 when filled, 0 on failure (no room, more commands than room, an
    // operation without a command), or the operation list's own result.
    static int GetCommandStates(CProjInfo& project, std::vector<CommandState>& pairs, int room);
    // The button text and the menu text of a command; 0, or -1 for an id
    // without texts.
    static int GetCommandTexts(uint32_t id, CString& shortText, CString& menuText);

    // Replaces the tool-bar buttons and the Device menu items by the
    // commands of the pairs, each calling back with its command id, and
    // keeps the pairs of the added buttons as the enable table. 1.
    int Rebuild(QToolBar* toolBar, QMenu* deviceMenu, const std::vector<CommandState>& pairs, COEMBase* oem,
                const std::function<void(uint32_t)>& onCommand);

    const std::vector<CommandState>& EnableTable() const { return m_enable; }
    // The enable flag of a command of the table; false when it is not there.
    bool IsEnabled(uint32_t id) const;

private:
    std::vector<CommandState> m_enable;
};
