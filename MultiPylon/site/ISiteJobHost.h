// The panel a site job runs for, as the job sees it: the programmer link's
// callbacks (CDlgSiteBase) plus the panel's own window. The job worker calls
// these from its thread, so the panel posts to its window rather than touch
// it; the tests put a recording panel in its place.
#pragma once

#include "devlink/CDlgSiteBase.h"
#include "common/platform/WinMsg.h"

class ISiteJobHost : public CDlgSiteBase {
public:
    // Posts a window message to the panel (TMSG_SITECMDDONE); false when
    // the panel window is gone.
    virtual bool PostToPanel(UINT message, WPARAM wParam, LPARAM lParam) = 0;
    // The adapter area changed: check boxes from the site's active flags,
    // editable or locked, sockets past the count hidden.
    virtual void ShowAdapterArea(int editable) = 0;
    // The panel's Start button is enabled as the operator sees it (no job
    // runs and none is being evaluated); any thread.
    virtual bool StartAllowed() const { return true; }
};
