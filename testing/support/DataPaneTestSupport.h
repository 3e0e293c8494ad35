// Shared pieces of the DataPane tests: the log capture and temporary folder
// of the test support, and the count of open files in a folder.
#pragma once

#include "LogCapture.h"
#include "TempDir.h"

#include <dirent.h>
#include <string>
#include <unistd.h>

using support::LogCapture;
using support::TempDir;

// Open descriptors of this process whose file lies in the folder (the
// backing files have no name left, but their folder still shows).
inline int OpenFilesIn(const std::string& folder)
{
    int count = 0;
    DIR* d = opendir("/proc/self/fd");
    if (!d) return -1;
    while (dirent* e = readdir(d)) {
        std::string link = std::string("/proc/self/fd/") + e->d_name;
        char target[4096];
        ssize_t n = readlink(link.c_str(), target, sizeof target - 1);
        if (n <= 0) continue;
        target[n] = 0;
        if (std::string(target).rfind(folder + "/", 0) == 0) ++count;
    }
    closedir(d);
    return count;
}
