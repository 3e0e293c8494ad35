// The adapter counter report of the connected sites as the "Adapter Counter"
// window shows it and saves it: a header, then per site its serial number
// and alias, its bottom board and one line per adapter. On screen only the
// valid adapter entries are listed, with 16-digit serial numbers; the saved
// file lists all eight sockets with serial numbers without leading zeros.
#pragma once

#include <string>
#include <vector>

struct SITEINFO;

class AdapterCounterText {
public:
    enum class Form { Screen, File };
    // Lines of 2047 characters or more are left out.
    static std::vector<std::string> Lines(const std::vector<const SITEINFO*>& sites, Form form);
    // A file name without extension gets ".txt".
    static std::string WithTxtExtension(const std::string& path);
};
