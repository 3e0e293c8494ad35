/*
 * Converts whole texts between named code pages through iconv. The local and OEM names are shared
 * state behind a lock; readers get a copy, so conversions run outside the lock, each with its own
 * iconv descriptor. Convert gives up on the whole text at the first bad sequence, while
 * ConvertReplacing puts a question mark there and goes on. The shortcuts at the end look up the
 * current names at each call and use the strict form.
 */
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
    // The fallback is chosen at reading time, so a later change of the local code page carries
    // over while no OEM name is set.
    return g_oem.empty() ? g_local : g_oem;
}

bool Convert(const std::string& from, const std::string& to, const std::string& in, std::string& out)
{
    out.clear();
    // An empty text succeeds before the code page names are looked at.
    if (in.empty()) return true;
    if (from == to) {
        // Same code page: still check that a UTF-8 text is well formed.
        if (from != "UTF-8") { out = in; return true; }
    }
    iconv_t cd = iconv_open(to.c_str(), from.c_str());
    if (cd == reinterpret_cast<iconv_t>(-1)) return false;
    std::string result;
    // Four output bytes for each input byte is a first guess; the E2BIG branch doubles it when it
    // falls short.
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
            // Growing the string can move its bytes, so dst is rebuilt from the count already
            // written.
            size_t used = result.size() - dstLeft;
            result.resize(result.size() * 2);
            dst = result.data() + used;
            dstLeft = result.size() - used;
            continue;
        }
        ok = false;
        break;
    }
    // The call without input writes any closing shift sequence that a stateful code page needs.
    if (ok && iconv(cd, nullptr, nullptr, &dst, &dstLeft) == size_t(-1)) ok = false;
    iconv_close(cd);
    if (!ok) return false;
    result.resize(result.size() - dstLeft);
    out = std::move(result);
    return true;
}

bool ConvertReplacing(const std::string& from, const std::string& to, const std::string& in, std::string& out)
{
    out.clear();
    iconv_t cd = iconv_open(to.c_str(), from.c_str());
    if (cd == reinterpret_cast<iconv_t>(-1)) return false;
    // Checked after iconv_open, so an unknown code page is reported even for an empty text.
    if (in.empty()) { iconv_close(cd); return true; }
    const bool wideIn = from.find("16") != std::string::npos;
    // The mark must match the output's unit size and byte order: 3F 00 for UTF-16LE, 00 3F for the
    // other 16-bit names. The explicit length keeps the zero byte, which would otherwise end the
    // literal.
    const std::string question = to.find("16LE") != std::string::npos ? std::string("?\0", 2)
                               : to.find("16") != std::string::npos   ? std::string("\0?", 2)
                                                                       : std::string("?");
    std::string result(in.size() * 4 + 16, '\0');
    char* src = const_cast<char*>(in.data());
    size_t srcLeft = in.size();
    size_t used = 0;
    auto grow = [&](size_t need) {
        if (result.size() - used < need) result.resize(result.size() * 2 + need);
    };
    while (srcLeft > 0) {
        char* dst = result.data() + used;
        size_t dstLeft = result.size() - used;
        size_t r = iconv(cd, &src, &srcLeft, &dst, &dstLeft);
        used = result.size() - dstLeft;
        if (r != size_t(-1)) break;
        if (errno == E2BIG) { grow(64); continue; }
        // EILSEQ or a sequence cut off at the end: replace one unit and go on.
        size_t skip = wideIn ? 2 : 1;
        if (skip > srcLeft) skip = srcLeft;
        src += skip;
        srcLeft -= skip;
        grow(question.size());
        result.replace(used, question.size(), question);
        used += question.size();
        // Puts the descriptor back in its initial state before the next sequence.
        iconv(cd, nullptr, nullptr, nullptr, nullptr);
    }
    for (;;) {
        grow(16);
        char* dst = result.data() + used;
        size_t dstLeft = result.size() - used;
        size_t r = iconv(cd, nullptr, nullptr, &dst, &dstLeft);
        used = result.size() - dstLeft;
        if (r != size_t(-1) || errno != E2BIG) break;
        // The closing bytes did not fit, so the flush is repeated with more room.
        grow(result.size());
    }
    iconv_close(cd);
    result.resize(used);
    out = std::move(result);
    return true;
}

bool LocalToUtf8(const std::string& in, std::string& out) { return Convert(LocalCodePage(), "UTF-8", in, out); }
bool Utf8ToLocal(const std::string& in, std::string& out) { return Convert("UTF-8", LocalCodePage(), in, out); }
bool Utf8ToOem(const std::string& in, std::string& out) { return Convert("UTF-8", OemCodePage(), in, out); }
bool LocalToUtf16LE(const std::string& in, std::string& out) { return Convert(LocalCodePage(), "UTF-16LE", in, out); }
bool Utf16LEToLocal(const std::string& in, std::string& out) { return Convert("UTF-16LE", LocalCodePage(), in, out); }

} // namespace cp
