// A site panel that records what the device layer tells it: the lines it
// prints, the progress, the socket results, and by name, in order, the
// calls that change the panel's state. RecordingPanelOf<Base> records for a
// panel interface built on CDlgSiteBase (the site job's host adds its own).
#pragma once

#include "devlink/CDlgSiteBase.h"
#include "devlink/SITEINFO.h"
#include "LogCapture.h"

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace support {

template <class Base> class RecordingPanelOf : public Base {
public:
    __attribute__((format(printf, 3, 4))) void Print(int level, const char* fmt, ...) override
    {
        char b[8192];
        va_list ap;
        va_start(ap, fmt);
        std::vsnprintf(b, sizeof b, fmt, ap);
        va_end(ap);
        std::lock_guard<std::mutex> l(mx);
        prints.push_back({level, b});
        calls.push_back("Print");
    }
    void SetProgress(uint32_t current, uint32_t total) override
    {
        std::lock_guard<std::mutex> l(mx);
        progress.emplace_back(current, total);
    }
    int32_t SetSktResult(const uint32_t* words, uint32_t n) override
    {
        std::lock_guard<std::mutex> l(mx);
        results.emplace_back(words, words ? words + n : words);
        return resultReturn;
    }
    void EnableOperation(int enable) override
    {
        std::lock_guard<std::mutex> l(mx);
        enables.push_back(enable);
        calls.push_back("EnableOperation" + std::to_string(enable));
    }
    void PostAdpEnable(uint32_t mask) override
    {
        std::lock_guard<std::mutex> l(mx);
        posted.push_back(mask);
    }
    void UpdateAdapter(uint32_t* enable, SITEINFO* site) override
    {
        Call("UpdateAdapter" + std::to_string(enable ? *enable : 0) + ":" + std::to_string(site ? site->sktCount : 0));
    }
    void EnableAutoWorker(int start) override { Call("EnableAutoWorker" + std::to_string(start)); }
    int32_t StartICDetect() override
    {
        Call("StartICDetect");
        return 0;
    }
    int32_t TriggerAutoStart() override
    {
        Call("TriggerAutoStart");
        return 1;
    }
    int32_t PrepareSNScan(uint32_t operation) override
    {
        Call("PrepareSNScan" + std::to_string(operation));
        return 0;
    }
    void LinkLost() override
    {
        std::lock_guard<std::mutex> l(mx);
        ++linkLost;
    }
    int LinkLostCount() const
    {
        std::lock_guard<std::mutex> l(mx);
        return linkLost;
    }

    // A printed line equal to the text.
    bool Printed(const std::string& text) const
    {
        std::lock_guard<std::mutex> l(mx);
        for (const auto& p : prints)
            if (p.text == text) return true;
        return false;
    }
    // A printed line containing the text.
    bool Has(const std::string& text) const
    {
        std::lock_guard<std::mutex> l(mx);
        for (const auto& p : prints)
            if (p.text.find(text) != std::string::npos) return true;
        return false;
    }
    // The last EnableOperation argument, -1 before the first.
    int LastEnable() const
    {
        std::lock_guard<std::mutex> l(mx);
        return enables.empty() ? -1 : enables.back();
    }
    void Clear()
    {
        std::lock_guard<std::mutex> l(mx);
        prints.clear();
        progress.clear();
        results.clear();
        calls.clear();
        enables.clear();
        posted.clear();
        linkLost = 0;
    }

    mutable std::mutex mx;
    std::vector<LogLine> prints;
    std::vector<std::pair<uint32_t, uint32_t>> progress;
    std::vector<std::vector<uint32_t>> results;
    // "Print", "EnableOperation<n>", "UpdateAdapter<enable>:<sockets>",
    // "EnableAutoWorker<n>", "StartICDetect", "TriggerAutoStart", "PrepareSNScan<op>".
    std::vector<std::string> calls;
    std::vector<int> enables;       // EnableOperation arguments
    std::vector<uint32_t> posted;   // PostAdpEnable masks
    int32_t resultReturn = 0;       // what SetSktResult answers
    int linkLost = 0;               // LinkLost calls

protected:
    void Call(const std::string& name)
    {
        std::lock_guard<std::mutex> l(mx);
        calls.push_back(name);
    }
};

using RecordingPanel = RecordingPanelOf<CDlgSiteBase>;

} // namespace support
