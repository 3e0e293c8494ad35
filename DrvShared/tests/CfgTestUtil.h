// A logger that keeps the lines DrvShared and OptionPane print, and a
// driver parameter record for the tests.
#pragma once

#include "DrvShared/DataPaneInfoList.h"
#include "DrvShared/DrvParaApi.h"
#include "common/CLogMsg.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace cfgtest {

class LineLog : public CLogMsg {
public:
    void PrintLog(int level, const char* fmt, ...) override __attribute__((format(printf, 3, 4)))
    {
        char buf[4096];
        va_list ap;
        va_start(ap, fmt);
        std::vsnprintf(buf, sizeof buf, fmt, ap);
        va_end(ap);
        lines.push_back({level, buf});
    }
    void PrintHex(int level, const void* data, int length, int) override
    {
        std::string s;
        for (int i = 0; i < length; ++i) {
            char b[4];
            std::snprintf(b, sizeof b, "%02X ", static_cast<const uint8_t*>(data)[i]);
            s += b;
        }
        lines.push_back({level, "HEX " + s});
    }
    int EnableTimeStamp(int on) override
    {
        stamps.push_back(on);
        return 0;
    }
    bool Has(const std::string& text, int level = -1) const
    {
        for (const auto& l : lines)
            if (l.second.find(text) != std::string::npos && (level < 0 || l.first == level)) return true;
        return false;
    }
    std::string Text() const
    {
        std::string s;
        for (const auto& l : lines) s += l.second + "\n";
        return s;
    }
    std::vector<std::pair<int, std::string>> lines;
    std::vector<int> stamps;
};

// A zeroed record with a logger and an empty user-buffer-write list.
struct Para {
    Para()
    {
        std::memset(&p, 0, sizeof p);
        p.logger = &log;
        p.dataPaneInfo = &list;
    }
    ~Para() { FreeDataPaneList(list); }
    DrvPara p;
    LineLog log;
    DataPaneInfoList list;
};

} // namespace cfgtest
