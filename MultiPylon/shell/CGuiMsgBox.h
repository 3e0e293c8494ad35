// The message-box hook of the windowed program: a Qt box on the GUI thread.
// Code on another thread waits for the operator's answer, but never after
// the GUI has stopped: then it gets the safe answer at once.
#pragma once

#include <string>

class CGuiMsgBox {
public:
    static void Install();
    // Called when the GUI loop ends: later and waiting boxes get the safe answer.
    static void Shutdown();
    static int Show(const std::string& text, const std::string& caption, unsigned type);
};
