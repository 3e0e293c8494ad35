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
    // The site's programmer is lost (its link detached): the panel shows it
    // until the site is connected again. Any thread; only posts.
    virtual void LinkLost() {}
    // A statistics reset clears the site's TestLoop fields: a panel whose
    // automatic poll reads them clears them under the poll's lock and gives
    // true; false leaves them to the caller. Any thread.
    virtual bool ClearTestLoop(SITEINFO& /*site*/) { return false; }
    // The site is released and lets its panel go: a panel the record owns
    // goes with it; one a window owns only stops being reached.
    virtual void ReleasePanel() { delete this; }
    // A remote-control job of the site starts (message 0x532) or ends
    // (0x533, result 0 when the job passed). The panel handles it on its own
    // thread while the job's thread waits, so that the panel's start comes
    // before the device command and its end after the results. A panel that
    // shows no statistics ignores it.
    virtual void SendServerJobMsg(uint32_t message, uint32_t operation, int32_t result)
    {
        (void)message;
        (void)operation;
        (void)result;
    }
    virtual ~CDlgSiteBase() = default;
};
