// A site's panel in the SD card test: its worker runs the test and shows
// "RUNNING", then "PASS" or "FAIL".
#pragma once

#include "CDlgSitePanel.h"

constexpr UINT TMSG_SD_TEST = 0x701;

class CDlgSiteSDTest : public CDlgSitePanel {
    Q_OBJECT
public:
    CDlgSiteSDTest(SITEINFO* site, QWidget* parent) : CDlgSitePanel(site, parent) {}
    void SetTest(uint32_t loops, uint32_t sizeMB)
    {
        m_loops = loops;
        m_sizeMB = sizeMB;
    }
    // 0, or -1 when the worker does not start.
    int StartTest() { return StartWorker(TMSG_SD_TEST, &CDlgSiteSDTest::OnThreadMessage); }
    static int OnThreadMessage(const MSG& msg, void* context);
    int RunSDTest();

private:
    uint32_t m_loops = 0;
    uint32_t m_sizeMB = 0;
};
