/*
 * Runs the SD card test on the panel's worker: the thread message leads to RunSDTest, which passes
 * the stored loops and size to RunSDCardTest and shows its verdict.
 */
#include "CDlgSiteSDTest.h"
#include "common/ReturnCodes.h"
#include "devlink/SDCardTest.h"
#include "devlink/SITEINFO.h"

int CDlgSiteSDTest::OnThreadMessage(const MSG& msg, void* context)
{
    if (msg.message != TMSG_SD_TEST || !context) return 0;
    return static_cast<CDlgSiteSDTest*>(context)->RunSDTest();
}

int CDlgSiteSDTest::RunSDTest()
{
    SITEINFO* site = Site();
    if (!site) {
        m_finished = true;
        return rcode::maint::kNoSite;
    }
    ShowState("RUNNING");
    // A site without a link ends here with RUNNING still shown, since no verdict follows.
    if (!site->Link()) {
        m_finished = true;
        return rcode::maint::kNoSite;
    }
    const int ret = RunSDCardTest(site, m_loops, m_sizeMB);
    ShowState(SDTestVerdict(ret));
    m_finished = true;
    return ret;
}
