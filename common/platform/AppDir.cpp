/*
 * Finds the folder of the running executable and holds small rewrites and checks for paths and
 * file names. The folder is shared state under one lock: it is looked up once and then reused,
 * unless a caller puts another in its place.
 */
#include "AppDir.h"

#include <climits>
#include <mutex>
#include <unistd.h>

namespace {
std::mutex g_mx;
std::string g_dir;
} // namespace

std::string AppDir()
{
    std::lock_guard<std::mutex> l(g_mx);
    if (!g_dir.empty()) return g_dir;
    char buf[PATH_MAX];
    ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
    // A failed lookup is not stored, so the next call tries again.
    if (n <= 0) return ".";
    std::string p(buf, size_t(n));
    auto slash = p.rfind('/');
    // A program at "/prog" has its slash at 0, which leaves an empty text.
    g_dir = slash == std::string::npos ? "." : p.substr(0, slash);
    if (g_dir.empty()) g_dir.assign(1, '/'); // assign("/") trips a false -Wrestrict in GCC 12
    return g_dir;
}

void SetAppDir(const std::string& dir)
{
    std::lock_guard<std::mutex> l(g_mx);
    g_dir = dir;
    while (g_dir.size() > 1 && g_dir.back() == '/') g_dir.pop_back();
}

std::string ToNativePath(const std::string& path)
{
    std::string s = path;
    for (auto& c : s) if (c == '\\') c = '/';
    return s;
}

bool IsBareFileName(const std::string& name)
{
    if (name.empty() || name == "." || name == "..") return false;
    for (char c : name)
        if (c == '/' || c == '\\' || c == '\0') return false;
    return name.find("..") == std::string::npos;
}

std::string DllToSo(const std::string& name)
{
    if (name.size() >= 4) {
        std::string ext = name.substr(name.size() - 4);
        // '.' already has this bit set, so ".DLL" becomes ".dll".
        for (auto& c : ext) c = char(c | 0x20);
        if (ext == ".dll") return name.substr(0, name.size() - 4) + ".so";
    }
    return name;
}
