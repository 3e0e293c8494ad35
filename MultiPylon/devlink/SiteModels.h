// The model table read against the sites: a site's socket count and family,
// and the project-type match with the device manager's settings.
#pragma once

#include "project/ModelTable.h"

#include <cstdint>

struct SITEINFO;
class CPylonDev;

// 1 for the single-site list, else 8 for the gang, gang-C and bottom-board
// lists, else 0 (also for no record).
uint8_t GetSiteSocketCount(const SITEINFO* site);
// 2 gang and gang-C, 1 single-site, 3 bottom-board, 0 otherwise (or no site).
int GetSiteModelFamily(const CPylonDev* link);
// IsSiteTypeMatch with the device manager's settings record.
int IsSiteTypeMatch(const CString& siteModel, const CString& devType);
