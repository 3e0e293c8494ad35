/*
 * Builds the adapter counter report as a list of text lines, one formatted line at a time through
 * Add, from the site records the caller passes in. The form chosen by the caller decides both the
 * width of the hexadecimal numbers and how many sockets are listed. Nothing is kept between calls,
 * and the sites are only read. A separate helper completes the name of the file to save to.
 */
#include "AdapterCounterText.h"

#include "common/ShownText.h"
#include "devlink/SITEINFO.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <filesystem>

namespace {
void Add(std::vector<std::string>& out, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
void Add(std::vector<std::string>& out, const char* fmt, ...)
{
    char line[2048];
    va_list ap;
    va_start(ap, fmt);
    const int n = std::vsnprintf(line, sizeof line, fmt, ap);
    va_end(ap);
    // vsnprintf returns the length the full text would need, so a cut line is recognised here and
    // dropped whole instead of being shown truncated.
    if (n < 0 || n >= 2047) return;
    out.emplace_back(line, size_t(n));
}

std::string BoardName(const SITEINFO& site)
{
    // The name may fill its array without a zero byte at the end, so the length is bounded by the
    // array size.
    return std::string(site.szBottomName, strnlen(site.szBottomName, sizeof site.szBottomName));
}
} // namespace

std::vector<std::string> AdapterCounterText::Lines(const std::vector<const SITEINFO*>& sites, Form form)
{
    std::vector<std::string> out;
    const std::string stars(72, '*');
    Add(out, "%s", stars.c_str());
    Add(out, "%s", SHOWN_TEXT("********************  Adapter Counter Information   ********************"));
    Add(out, "%s", stars.c_str());
    const bool screen = form == Form::Screen;
    for (const SITEINFO* site : sites) {
        if (!site) continue;
        Add(out, SHOWN_TEXT("SiteSN:%-16s , Alias:%s"), site->strSN.GetString(), site->strAlias.GetString());
        if (site->iBottomBoard == 1)
            Add(out, screen ? SHOWN_TEXT("BottomBoard : %s [ %016llX ]") : "BottomBoard : %s [ %llX ]",
                BoardName(*site).c_str(), static_cast<unsigned long long>(site->qwBottomUID));
        else
            Add(out, "%s", SHOWN_TEXT("BottomBoard : None"));
        const AdapterTable adapters = site->Adapters();
        // The count comes from the site's table, so it is capped before it serves as an index into
        // records.
        const uint32_t valid = adapters.count < uint32_t(kMaxSiteSockets) ? adapters.count : kMaxSiteSockets;
        const uint32_t lines = screen ? valid : uint32_t(kMaxSiteSockets);
        for (uint32_t k = 0; k < lines; ++k) {
            const AdapterRecord& a = adapters.records[k];
            Add(out,
                screen ? SHOWN_TEXT("    SKT%u [ %016llX ] Current:%-8d, Limited:%-8d, FailCount:%-8d")
                       : "    SKT%u [ %llX ] Current:%-8d, Limited:%-8d, FailCount:%-8d",
                k + 1, static_cast<unsigned long long>(a.serial), int(a.current), int(a.limit), int(a.failCount));
        }
        Add(out, "%s", "");
    }
    return out;
}

std::string AdapterCounterText::WithTxtExtension(const std::string& path)
{
    // Only the last path component counts: "a.b/report" becomes "a.b/report.txt", while
    // "report.v2" stays as it is. An empty path stays empty.
    if (path.empty() || std::filesystem::path(path).has_extension()) return path;
    return path + ".txt";
}
