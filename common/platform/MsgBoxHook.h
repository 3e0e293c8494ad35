// Message boxes and questions asked from code that is not a window go through
// one hook. The GUI installs a hook that shows a box on its own thread; tests
// replace it; without a hook (server mode, tools) the text is written to the
// standard error and the safe answer comes back at once.
#pragma once

#include <functional>
#include <string>

constexpr unsigned MB_OK = 0x0, MB_OKCANCEL = 0x1, MB_ABORTRETRYIGNORE = 0x2, MB_YESNOCANCEL = 0x3,
                   MB_YESNO = 0x4, MB_RETRYCANCEL = 0x5, MB_ICONERROR = 0x10, MB_ICONQUESTION = 0x20,
                   MB_ICONWARNING = 0x30, MB_ICONINFORMATION = 0x40, MB_TYPEMASK = 0xF;
constexpr int IDOK = 1, IDCANCEL = 2, IDABORT = 3, IDRETRY = 4, IDIGNORE = 5, IDYES = 6, IDNO = 7;

using MsgBoxHookFn = std::function<int(const std::string& text, const std::string& caption, unsigned type)>;

void SetMsgBoxHook(MsgBoxHookFn hook);
// Shows (or answers) a box; returns the button's identifier.
int ShowMessageBox(const std::string& text, const std::string& caption, unsigned type);
// The answer that stops or declines: OK for a plain box, otherwise Cancel,
// No or Abort as the box offers.
int SafeMsgBoxAnswer(unsigned type);
