// Every item of the main menu and every device command with what it opens.
// Dialogs that belong to parts of the program not built in yet are named
// here, and the frame tells the operator "<item> is not available in this
// build" instead of opening them.
#pragma once

#include "common/platform/CString.h"

#include <cstdint>
#include <vector>

enum class MenuOpener {
    Nothing,            // the command has no effect (Select, eMMC)
    Disabled,           // no handler: the item stays disabled
    OperationWindow,    // a device operation for all connected sites
    BufferEditor,
    OptionHost,
    ConfigHost,
    DeviceInfo,
    ProjectButton,      // presses the project bar's Project button
    FactoryMode,
    SerialNumber,
    FirmwareUpdate,
    Reporter,
    AdapterInfo,
    AdapterCounter,
    PCDeviceManager,
    Restart,
    SNSetting,
    SDCardTest,
    SiteManager,
    LogFilter,
    Settings,
    AutomaticConnect,
    AutomaticDisconnect,
    About,
};

struct MenuCommand {
    uint32_t id;
    const char* menu;       // top-level menu ("" for the Settings item of the bar itself)
    const char* text;
    MenuOpener opener;
    // The item named in "%s is not available in this build" while what it
    // opens is not part of the program; null when it is.
    const char* missing;
};

class CMenuCommands {
public:
    // The items of menu 128 in menu order, then the device commands of the
    // command table that the Device menu does not list.
    static const std::vector<MenuCommand>& Items();
    static const MenuCommand* Find(uint32_t id);
    static CString NotAvailableText(const char* item);
};
