#include "CodePage.h"

#include <cerrno>
#include <iconv.h>
#include <mutex>

namespace cp {
namespace {
std::mutex g_mx;
std::string g_local = "UTF-8";
std::string g_oem;
} // namespace

void SetLocalCodePage(const std::string& name)
{
    std::lock_guard<std::mutex> l(g_mx);
    g_local = name.empty() ? "UTF-8" : name;
}

std::string LocalCodePage()
{
    std::lock_guard<std::mutex> l(g_mx);
    return g_local;
}

void SetOemCodePage(const std::string& name)
{
    std::lock_guard<std::mutex> l(g_mx);
    g_oem = name;
}

std::string OemCodePage()
{
    std::lock_guard<std::mutex> l(g_mx);
    return g_oem.empty() ? g_local : g_oem;
}

bool Convert(const std::string& from, const std::string& to, const std::string& in, std::string& out)
{
    out.clear();
    if (in.empty()) return true;
    if (from == to) {
        // Same code page: still check that a UTF-8 text is well formed.
        if (from != "UTF-8") { out = in; return true; }
    }
    iconv_t cd = iconv_open(to.c_str(), from.c_str());
    if (cd == reinterpret_cast<iconv_t>(-1)) return false;
    std::string result;
    result.resize(in.size() * 4 + 16);
    char* src = const_cast<char*>(in.data());
    size_t srcLeft = in.size();
    char* dst = result.data();
    size_t dstLeft = result.size();
    bool ok = true;
    while (srcLeft > 0) {
        size_t r = iconv(cd, &src, &srcLeft, &dst, &dstLeft);
        if (r != size_t(-1)) break;
        if (errno == E2BIG) {
            size_t used = result.size() - dstLeft;
            result.resize(result.size() * 2);
            dst = result.data() + used;
            dstLeft = result.size() - used;
            continue;
        }
        ok = false;
        break;
    }
    if (ok && iconv(cd, nullptr, nullptr, &dst, &dstLeft) == size_t(-1)) ok = false;
    iconv_close(cd);
    if (!ok) return false;
    result.resize(result.size() - dstLeft);
    out = std::move(result);
    return true;
}

bool LocalToUtf8(const std::string& in, std::string& out) { return Convert(LocalCodePage(), "UTF-8", in, out); }
bool Utf8ToLocal(const std::string& in, std::string& out) { return Convert("UTF-8", LocalCodePage(), in, out); }
bool Utf8ToOem(const std::string& in, std::string& out) { return Convert("UTF-8", OemCodePage(), in, out); }
bool LocalToUtf16LE(const std::string& in, std::string& out) { return Convert(LocalCodePage(), "UTF-16LE", in, out); }
bool Utf16LEToLocal(const std::string& in, std::string& out) { return Convert("UTF-16LE", LocalCodePage(), in, out); }

} // namespace cp
