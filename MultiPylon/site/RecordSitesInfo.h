// The record of every connected site with its bottom board and adapters,
// the data of the system-log event "RECORDSITESINFO": written with JsonCpp's
// styled writer,
//   {"SKTCounter": [{"SiteSN", "SiteAlias", "BottomBoard", "AdpCounter":
//     [{"SKTIdx", "AdpSN", "Current", "Limited", "FailCnt"}, ...]}, ...]}
// one element per connected site in the device manager's order, one per
// adapter record the site's last counter report filled. "BottomBoard" is
// " %016X" of the bottom board's serial number (a blank first), empty
// without a bottom board; the counters are decimal texts.
#pragma once

#include "common/platform/CString.h"

class CDevMng;

// Always 0.
int GetRecordSitesInfoJson(CDevMng& manager, CString& out);
