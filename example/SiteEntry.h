// One site connected through a server of the demo.
#pragma once

#include <string>

class CDlgSite;

struct SiteEntry {
    std::string sn;
    std::string model;
    std::string alias;
    int initialised = 0;
    CDlgSite* panel = nullptr;   // owned by the main window
};
