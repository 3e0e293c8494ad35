// "Serial Number Config" for the project's generator host, as the main
// menu, the operation window's menu and the project loader open it.
#pragma once

class CMultiCfg;
class QWidget;

// Runs the dialog modally; false when the program has no generator host.
bool ShowSNCfgDialog(CMultiCfg& cfg, QWidget* parent);
