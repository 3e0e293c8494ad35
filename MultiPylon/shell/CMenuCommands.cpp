/*
 * Holds the fixed table that ties a command id to its menu, its text and the kind of window or
 * action it opens. Items hands out the whole table and Find picks one row by id. When a row's
 * missing text is set, that text is what NotAvailableText is meant to turn into the operator's
 * message.
 */
#include "CMenuCommands.h"

namespace {
// Shared by the seven device operations, so the message names the window they have in common and
// not the command: for 32780 it reads "Operation window is not available in this build", not
// "Erase...".
const char* const kOperationWindow = "Operation window";

// The id is the key and must stay unique; texts may repeat, as "Config..." does under 32779 and
// 32827. The vector is filled during static initialization, so static initializers in other source
// files must not rely on its rows.
const std::vector<MenuCommand> kItems = {
    // Device: the command table's rows (the frame's device commands).
    {32772, "Device", "Buffer...", MenuOpener::BufferEditor, nullptr},
    {32773, "Device", "Select...", MenuOpener::Nothing, nullptr},
    {32774, "Device", "Option...", MenuOpener::OptionHost, nullptr},
    {32786, "Device", "Program...", MenuOpener::OperationWindow, kOperationWindow},
    {32776, "Device", "Verify...", MenuOpener::OperationWindow, kOperationWindow},
    {32777, "Device", "Read...", MenuOpener::OperationWindow, kOperationWindow},
    {32778, "Device", "Secure...", MenuOpener::OperationWindow, kOperationWindow},
    {32779, "Device", "Config...", MenuOpener::ConfigHost, nullptr},
    {32780, "Device", "Erase...", MenuOpener::OperationWindow, kOperationWindow},
    {32781, "Device", "BlankCheck...", MenuOpener::OperationWindow, kOperationWindow},
    {32782, "Device", "Illegal...", MenuOpener::OperationWindow, kOperationWindow},
    {32787, "Device", "Information...", MenuOpener::DeviceInfo, nullptr},
    {32785, "Device", "eMMC Option...", MenuOpener::Disabled, nullptr},
    // Project: only "Open Project..." stays in the menu; every one presses
    // the Project button.
    {32793, "Project", "Create/Edit Project...", MenuOpener::ProjectButton, nullptr},
    {32790, "Project", "Open Project...", MenuOpener::ProjectButton, nullptr},
    {32789, "Project", "Save Project...", MenuOpener::ProjectButton, nullptr},
    {32791, "Project", "Download Project...", MenuOpener::ProjectButton, nullptr},
    {32827, "Project", "Config...", MenuOpener::ConfigHost, nullptr},
    {32828, "Project", "Option...", MenuOpener::OptionHost, nullptr},
    // Utilities.
    {32810, "Utilities", "Factory Mode Unprotect...", MenuOpener::FactoryMode, nullptr},
    {32816, "Utilities", "Serial Number...", MenuOpener::SerialNumber, nullptr},
    {32821, "Utilities", "Firmware Update...", MenuOpener::FirmwareUpdate, "Firmware Update"},
    {32830, "Utilities", "Reporter...", MenuOpener::Reporter, nullptr},
    {32826, "Utilities", "Adapter Information...", MenuOpener::AdapterInfo, nullptr},
    {32829, "Utilities", "Adapter Counter...", MenuOpener::AdapterCounter, nullptr},
    {32824, "Utilities", "PC Device Manager...", MenuOpener::PCDeviceManager, nullptr},
    {32825, "Utilities", "Restart Software", MenuOpener::Restart, nullptr},
    {32833, "Utilities", "SN Setting", MenuOpener::SNSetting, nullptr},
    {32834, "Utilities", "SDCard Test", MenuOpener::SDCardTest, "SDCard Test"},
    // Sites.
    {32802, "Sites", "Manager...", MenuOpener::SiteManager, "Site manager"},
    {32812, "Sites", "Log Filter...", MenuOpener::LogFilter, nullptr},
    // The bar's own item.
    {32814, "", "Settings", MenuOpener::Settings, nullptr},
    // Automatic.
    {32819, "Automatic", "Connect", MenuOpener::AutomaticConnect, nullptr},
    {32820, "Automatic", "Disconnect", MenuOpener::AutomaticDisconnect, nullptr},
    // Help.
    {57664, "Help", "About PylonGang...", MenuOpener::About, nullptr},
};
} // namespace

// Returns a reference to the table itself, not a copy. It is const, so its rows keep their place
// while the program runs.
const std::vector<MenuCommand>& CMenuCommands::Items() { return kItems; }

// Gives a pointer into the table, which the caller must not free, or null for an unknown id.
// Callers have to check for null before reading the opener.
const MenuCommand* CMenuCommands::Find(uint32_t id)
{
    // The rows are grouped by menu and not sorted by id (32786 stands before 32776), so a binary
    // search would not work here.
    for (const MenuCommand& c : kItems)
        if (c.id == id) return &c;
    return nullptr;
}

// Expects the row's missing text, not its menu text. A null item counts as empty, which leaves a
// message that starts with a blank.
CString CMenuCommands::NotAvailableText(const char* item)
{
    CString text;
    text.Format("%s is not available in this build", item ? item : "");
    return text;
}
