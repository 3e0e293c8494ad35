// A site panel that records what the device layer tells it: the lines it
// prints, the progress, the socket results, and by name, in order, the
// calls that change the panel's state.
#pragma once

#include "devlink/CDlgSiteBase.h"
#include "LogCapture.h"

#include <cstdint>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace support {

class RecordingPanel : public CDlgSiteBase {
public:
    void Print(int level, const char* fmt, ...) override __attribute__((format(printf, 3, 4)));
    void SetProgress(uint32_t current, uint32_t total) override;
    int32_t SetSktResult(const uint32_t* words, uint32_t n) override;
    void EnableOperation(int enable) override;
    void PostAdpEnable(uint32_t mask) override;
    void UpdateAdapter(uint32_t* enable, SITEINFO* site) override;
    void EnableAutoWorker(int start) override;
    int32_t StartICDetect() override;
    int32_t TriggerAutoStart() override;
    int32_t PrepareSNScan(uint32_t operation) override;

    // A printed line equal to the text.
    bool Printed(const std::string& text) const;
    // A printed line containing the text.
    bool Has(const std::string& text) const;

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

private:
    void Call(const std::string& name);
};

} // namespace support
