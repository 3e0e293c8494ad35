// The panel a remote job runs for: there is none, so what the site job's
// steps print goes to the client as Output lines of the site, and nothing
// is shown.
#pragma once

#include "site/ISiteJobHost.h"

#include "common/platform/CString.h"

class CIceServerApp;

class CRemoteJobHost : public ISiteJobHost {
public:
    CRemoteJobHost(CIceServerApp& app, const CString& siteSN) : m_app(app), m_siteSN(siteSN) {}

    void Print(int level, const char* fmt, ...) override __attribute__((format(printf, 3, 4)));
    void SetProgress(uint32_t, uint32_t) override {}
    int32_t SetSktResult(const uint32_t*, uint32_t) override { return 0; }
    void EnableOperation(int) override {}
    void PostAdpEnable(uint32_t) override {}
    void UpdateAdapter(uint32_t*, SITEINFO*) override {}
    void EnableAutoWorker(int) override {}
    bool PostToPanel(UINT, WPARAM, LPARAM) override { return false; }
    void ShowAdapterArea(int) override {}

private:
    CIceServerApp& m_app;
    CString m_siteSN;
};
