// The report model as the programmer link feeds it. The link lies below the
// site operations that own the model, so the model reaches it through this
// port: the site layer installs it on the device manager at start-up, and
// every link the manager makes reads it from there.
#pragma once

#include "common/platform/CString.h"
#include "SITEINFO.h"

#include <cstdint>

// Result codes of the per-socket report.
constexpr uint32_t kReportCodePass = 0x4000;
constexpr uint32_t kReportCodeFailBit = 0x2000;

class ISiteReport {
public:
    virtual ~ISiteReport() = default;
    // Counts one result per socket of the site's report: the error code of
    // each socket (0x4000 pass, bit 0x2000 a failure under that code, 0 not
    // used) with the adapter in that socket. count is at most 8. 0, or -3
    // when the report holds no record of the site.
    virtual int UpdateSite(const CString& siteSN, const uint32_t* codes, const AdapterRecord* adapters,
                           int count) = 0;
};

// The socket error codes of one report of the programmer (tag 0x20000402)
// with the adapters they belong to, as the link holds them until its
// command's answer has come.
struct SktCodeReport {
    int count = 0;
    uint32_t codes[kMaxSiteSockets] = {};
    AdapterRecord adapters[kMaxSiteSockets] = {};
};
