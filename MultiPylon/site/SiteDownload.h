// The loaded project onto a site, in one fixed order: programmer files, the
// chip record, the valid-data map, the chip configuration, the chip options
// with the adapter-enable mask, the driver voltage and time records, the
// serial-number setting and, for eMMC-capable sites, the eMMC configuration;
// then the UID mode and the serial-number server mode. Every piece is its
// own device command; the first that fails ends the sequence.
//
// Several sites download the one project at the same time, each on its own
// thread: the project is only read here (the just-loaded flag aside), and a
// site's own adapter mask goes down in that site's option record, never by
// changing the project's mask.
#pragma once

#include <cstdint>

class CPylonDev;
class CProjInfo;
struct SITEINFO;

enum : uint32_t {
    TAG_OVERLAP_CHECK = 0x20000600,
};

// 0 when the site holds the project afterwards, else the error of the step
// that failed (-38 for a site without a record or a connection, a project
// that is not loaded or does not suit the site, an unknown model or bottom
// board).
int DownloadProject(CPylonDev* link, CProjInfo& project);
// The reduced sequence the eMMC master-card maker runs on its programmer: the
// same files and records without checks, panel or remote reports. 0 or the
// error of the step that failed.
int InitSiteEnvironment(CProjInfo& project, CPylonDev* link);
// 1 for a bottom-board model whose fitted board is the eMMC board.
int IsEmmcBottomBoard(const SITEINFO* site);
