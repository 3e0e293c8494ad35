// A list of sites as a window shows it. The device manager fills lists only
// through this interface; the site manager's list control implements it.
#pragma once

#include "common/platform/CString.h"

struct SITEINFO;

class CDevListBase {
public:
    virtual ~CDevListBase() = default;
    // Appends a row for the record; 0.
    virtual int AddSite(SITEINFO* site) = 0;
    // Deletes the row and releases the record of that serial number from the
    // list's kind; 0 when a record was released, else -38.
    virtual int RemoveSite(int row, const CString& sn) = 0;
    // Deletes every row and releases every record of the list's kind; 0.
    virtual int Clear() = 0;
};
