/*
 * Keeps what the device layer tells a site panel in lists that tests read back under mx. Prints
 * and state-changing calls also go by name into one list, which shows their order; progress,
 * socket results and posted masks stay out of it. Answers are fixed, except that tests choose the
 * one for socket results.
 */
#include "RecordingPanel.h"

#include "devlink/SITEINFO.h"

#include <cstdarg>
#include <cstdio>

namespace support {

void RecordingPanel::Call(const std::string& name)
{
    std::lock_guard<std::mutex> l(mx);
    calls.push_back(name);
}

void RecordingPanel::Print(int level, const char* fmt, ...)
{
    // Longer output is cut to 8191 characters plus the terminator.
    char b[8192];
    va_list ap;
    va_start(ap, fmt);
    std::vsnprintf(b, sizeof b, fmt, ap);
    va_end(ap);
    std::lock_guard<std::mutex> l(mx);
    prints.push_back({level, b});
    calls.push_back("Print");
}

void RecordingPanel::SetProgress(uint32_t current, uint32_t total)
{
    std::lock_guard<std::mutex> l(mx);
    progress.emplace_back(current, total);
}

int32_t RecordingPanel::SetSktResult(const uint32_t* words, uint32_t n)
{
    std::lock_guard<std::mutex> l(mx);
    results.emplace_back(words, words + n);
    return resultReturn;
}

void RecordingPanel::EnableOperation(int enable)
{
    {
        // The scope releases mx before Call locks it again, as std::mutex is not recursive.
        std::lock_guard<std::mutex> l(mx);
        enables.push_back(enable);
    }
    Call("EnableOperation" + std::to_string(enable));
}

void RecordingPanel::PostAdpEnable(uint32_t mask)
{
    std::lock_guard<std::mutex> l(mx);
    posted.push_back(mask);
}

void RecordingPanel::UpdateAdapter(uint32_t* enable, SITEINFO* site)
{
    // A mask of 5 with 8 sockets gives "UpdateAdapter5:8"; a null site counts as 0 sockets, but
    // enable must point to a value.
    Call("UpdateAdapter" + std::to_string(*enable) + ":" + std::to_string(site ? site->sktCount : 0));
}

void RecordingPanel::EnableAutoWorker(int start) { Call("EnableAutoWorker" + std::to_string(start)); }

int32_t RecordingPanel::StartICDetect()
{
    Call("StartICDetect");
    return 0;
}

int32_t RecordingPanel::TriggerAutoStart()
{
    Call("TriggerAutoStart");
    return 1;
}

int32_t RecordingPanel::PrepareSNScan(uint32_t operation)
{
    Call("PrepareSNScan" + std::to_string(operation));
    return 0;
}

bool RecordingPanel::Printed(const std::string& text) const
{
    std::lock_guard<std::mutex> l(mx);
    for (const auto& p : prints)
        if (p.text == text) return true;
    return false;
}

bool RecordingPanel::Has(const std::string& text) const
{
    std::lock_guard<std::mutex> l(mx);
    for (const auto& p : prints)
        if (p.text.find(text) != std::string::npos) return true;
    return false;
}

} // namespace support
