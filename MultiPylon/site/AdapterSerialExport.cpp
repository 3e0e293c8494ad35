#include "AdapterSerialExport.h"

#include "common/CXlsxBook.h"
#include "devlink/SITEINFO.h"

#include <cinttypes>
#include <cstdio>

std::vector<std::string> AdapterSerialExport::SerialNumbers(const std::vector<const SITEINFO*>& sites)
{
    std::vector<std::string> out;
    for (const SITEINFO* site : sites) {
        if (!site) continue;
        const AdapterTable adapters = site->Adapters();
        for (const AdapterRecord& a : adapters.records) {
            if (a.serial == UINT64_MAX) continue;
            char text[32];
            std::snprintf(text, sizeof text, "%016" PRIX64, a.serial);
            out.push_back(text);
        }
    }
    return out;
}

std::string AdapterSerialExport::DateText(const std::tm* local)
{
    char text[64];
    std::snprintf(text, sizeof text, "%d/%d/%d", local ? local->tm_year + 1900 : 0, local ? local->tm_mon + 1 : 0,
                  local ? local->tm_mday : 0);
    return text;
}

int AdapterSerialExport::Write(const std::string& path, const std::string& date, const std::string& model,
                               const std::vector<std::string>& serials,
                               const std::function<void(const std::string&)>& tell)
{
    CXlsxBook book;
    if (!book.Open(path)) {
        tell(book.LastError() == CXlsxBook::kNoWorksheet ? kNoSheet : kOpenFailed);
        return 0;
    }
    // Rows count from 0 in the messages, the second sheet row being 1. A row
    // is taken only when D and E hold nothing at all: a number there is kept
    // as well as a text.
    uint32_t r = 1;
    size_t next = 0;
    bool failed = false;
    while (next < serials.size() && !failed) {
        const uint32_t row = r + 1;
        if (row > CXlsxBook::kMaxRow) {
            failed = true;
            break;
        }
        if (book.Find(row, 4) || book.Find(row, 5)) {
            ++r;
            continue;
        }
        char text[96];
        if (!book.SetText(row, 2, date)) {
            std::snprintf(text, sizeof text, "第%u行写入日期失败", r);
            failed = true;
        } else if (!book.SetText(row, 4, model)) {
            std::snprintf(text, sizeof text, "第%u行写入烧录座型号失败", r);
            failed = true;
        } else if (!book.SetText(row, 5, serials[next])) {
            std::snprintf(text, sizeof text, "第%u行写入烧录座序列号失败", r);
            failed = true;
        }
        if (failed) tell(text);
        else ++next;
    }
    // The rows written so far are kept, also after a failed write.
    if (!book.Save(path)) {
        tell(kSaveFailed);
        return 0;
    }
    return next == serials.size() ? 1 : 0;
}
