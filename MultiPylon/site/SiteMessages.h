// Messages of a site panel, its workers and the operation window that holds
// the panels. Window messages are posted to the panel window; thread
// messages go to one of the panel's workers.
#pragma once

#include "common/platform/WinMsg.h"

// Thread message to the job worker: wParam the operation code.
constexpr UINT TMSG_DOSITECMD = 0x511;
// Window message: a job ended. lParam 1 after a panel job (its results are
// processed), 0 for statistics only.
constexpr UINT TMSG_SITECMDDONE = 0x512;
// Window message: wParam a heap text (new[]) the panel shows and frees, lParam its size.
constexpr UINT TMSG_SITEPRINT = 0x513;
// Window message to the operation window: wParam the operation code, lParam
// 1 after a processed job, else 0.
constexpr UINT TMSG_UPDATESTATISTIC = 0x517;
// Window message: wParam the adapter-enable mask.
constexpr UINT TMSG_SITEADPENABLE = 0x518;
// Thread message to the automatic-start worker: one poll.
constexpr UINT TMSG_AUTOSTARTPOLL = 0x519;
// Thread messages to the sound worker: wParam 4 fail sound, 2 pass sound;
// lParam the repeat mode.
constexpr UINT TMSG_PLAYSOUND = 0x51B;
constexpr UINT TMSG_STOPSOUND = 0x51C;
// Window message: a sound ended; wParam the notify code (1 played to its
// end), lParam the sound's device id.
constexpr UINT MM_MCINOTIFY = 0x3B9;
// Window message: wParam the single-socket display word.
constexpr UINT TMSG_SITEICSTATE = 0x51D;
// Window messages of a remote-control job: start (wParam the operation
// code) and end (wParam the operation code, lParam 1 passed).
constexpr UINT TMSG_SERVERCMDSTART = 0x532;
constexpr UINT TMSG_SERVERCMDEND = 0x533;

// Thread message to the job worker: set the site up for the loaded project
// (the site menu's "Init Site Environment").
constexpr UINT TMSG_INITSITEENV = 0x52F;
// Thread message to the job worker: start the chip detection (a panel just
// shown, whose window does not wait for the programmer).
constexpr UINT TMSG_STARTICDETECT = 0x52E;

// The site panel's commands: its buttons and the site menu.
constexpr UINT IDC_SITE_START = 1016;
constexpr UINT IDC_SITE_SETTING = 1079;
constexpr UINT ID_ADAPTER_ACTIVE_TOGGLE = 32794;
constexpr UINT ID_ADAPTER_ACTIVE_ALL = 32795;
constexpr UINT ID_ADAPTER_ACTIVE_NONE = 32796;
constexpr UINT ID_INIT_SITE_ENV = 32803;
constexpr UINT ID_RESET_COUNTER = 32804;
constexpr UINT ID_TESTLOOP = 32813;
constexpr UINT ID_GANG16_SETTING = 32822;
