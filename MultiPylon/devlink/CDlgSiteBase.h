// What the device layer tells the panel that shows one site. The programmer
// link calls these on the worker thread that runs the command exchange, so an
// implementation must not touch its window directly from Print, SetProgress,
// SetSktResult or PostAdpEnable: it posts to its own window instead.
#pragma once

#include <cstdint>
#include "common/ReturnCodes.h"

struct SITEINFO;

class CDlgSiteBase {
public:
    virtual void Print(int level, const char* fmt, ...) __attribute__((format(printf, 3, 4))) = 0;
    virtual void SetProgress(uint32_t current, uint32_t total) = 0;
    // The programmer's per-socket result words, or n words of 4 after a failed
    // command. A non-zero result is only logged by the caller.
    virtual int32_t SetSktResult(const uint32_t* words, uint32_t n) = 0;
    virtual void EnableOperation(int enable) = 0;
    virtual void PostAdpEnable(uint32_t mask) = 0;
    virtual void UpdateAdapter(uint32_t* enable, SITEINFO* site) = 0;
    virtual void EnableAutoWorker(int start) = 0;
    virtual int32_t StartICDetect() { return rcode::kOperationFailed; }
    virtual int32_t TriggerAutoStart() { return 1; }
    virtual int32_t PrepareSNScan(uint32_t /*operation*/) { return rcode::kFailed; }
    // The site is released and lets its panel go: a panel the record owns
    // goes with it; one a window owns only stops being reached.
    virtual void ReleasePanel() { delete this; }
    virtual ~CDlgSiteBase() = default;
};
