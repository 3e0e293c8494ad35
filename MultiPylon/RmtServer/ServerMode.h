// Server mode: the start line, the Ice server on its own thread, the ready
// semaphore the starting client waits on, the primary thread's loop until
// the client ends the program (SIGTERM), and the shut-down order.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

class CDemoModel;
class CIceServerApp;

struct ServerParam {
    int Port = 0;
    int Demo = 0;
    int CharCode = 0;
    void* MainWnd = nullptr;   // the main window when it is shown in server mode
    // A settings problem of the start, for the run log once it is open.
    std::string SettingsNote;
};

// What server mode needs of the windows above it. runLoop runs the primary
// thread's loop until quitLoop (callable from any thread, also before the
// loop runs) ends it; closeMainWindow closes the shown main window and
// returns when its close sequence has run; mainWindowMessage sends a window
// message to the main window.
struct ServerModePorts {
    std::function<void()> runLoop;
    std::function<void()> quitLoop;
    std::function<void()> closeMainWindow;
    std::function<void(unsigned message, uintptr_t wParam, intptr_t lParam)> mainWindowMessage;
    // Shows the demo window over its model (demo mode only); the window
    // lives until the program ends.
    std::function<void(CDemoModel& model)> showDemoWindow;
};

// true when a non-empty "Port=" value with leading digits was found.
bool ParseServerParam(ServerParam& out, const std::string& cmdLine);

// Runs the server until the program is to end: 0, or -38 when the server
// thread could not start.
int RunServerMode(ServerParam* param, const ServerModePorts& ports, CIceServerApp& app);

// The log start of server mode without its window, with the settings note
// (when there is one) as its first error line; 0.
int InitServerEnvironment(int windowEn, const std::string& settingsNote = std::string());

// The Ice server of the thread: 0, or the failure (-1 .. -8).
int RunIceServer(int port, CIceServerApp& app);

// Releases "ConnectorCtl<port>" (a POSIX named semaphore) by one; 0, or -1
// when the release failed. One that did not exist is made here and removed
// when RunServerMode ends; one the client made stays for the client.
int ReleaseReadySemaphore(int port);

// Test hooks: the server's stop request as SIGTERM gives it, and whether
// the last server's adapter listened.
void RequestServerStop();
