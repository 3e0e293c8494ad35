// SnPlugZv's settings window, a child of the host's view: an INI path (4004)
// with its browse button (4005). Every setting of the plug-in comes from its
// configuration file; the path shown is for looking only.
#pragma once

class CZvWindow {
public:
    static CZvWindow* Create(void* parent, int* width, int* height);
    ~CZvWindow();
    bool Show(bool show);

private:
    struct Controls;
    explicit CZvWindow(Controls* c) : m_c(c) {}
    Controls* m_c;
};
