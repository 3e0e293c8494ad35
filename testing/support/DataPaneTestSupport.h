// Shared pieces of the DataPane tests: a log sink that keeps its lines and
// a private temporary folder per test.
#pragma once

#include "common/abi/ILogBase.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <utility>
#include <vector>

class CaptureLog : public ILogBase {
public:
    void SetProgress(unsigned, unsigned) override {}
    void Log(int level, const char* fmt, ...) override
    {
        char line[4096];
        va_list ap;
        va_start(ap, fmt);
        vsnprintf(line, sizeof line, fmt, ap);
        va_end(ap);
        lines.emplace_back(level, line);
    }
    std::vector<std::pair<int, std::string>> lines;
};

class TempDir {
public:
    TempDir()
    {
        std::string tmpl = std::filesystem::temp_directory_path().string() + "/dp-test-XXXXXX";
        path = mkdtemp(tmpl.data()) ? tmpl : std::string();
    }
    ~TempDir()
    {
        std::error_code ec;
        std::filesystem::remove_all(path, ec);
    }
    std::string File(const std::string& name, const std::string& content) const
    {
        std::string p = path + "/" + name;
        std::ofstream(p, std::ios::binary) << content;
        return p;
    }
    std::string path;
};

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
