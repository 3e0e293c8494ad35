// The pieces of a project sent to a site before it runs an operation, one
// host command each, without a reply block: programmer files (App 12, FPGA
// 9, FPGA Gang8 23, Driver 8), the chip record (13), the valid-data map
// (17), the chip configuration block (10), the chip options with the
// adapter-enable mask (14) and the driver voltage and time records (28
// twice). Also the socket query (3), command 31 and the test whether a site
// needs the project again. (Command 163 with a custom tag: CustomDoCmd.)
//
// A failure is logged "[Site:<alias>]..." at level 2 on the link and at
// level 1 in the site's log file, and gives -38 (file reads: -29, -21, -30).
#pragma once

#include "common/platform/CString.h"

#include <cstdint>

class CPylonDev;
class CProjInfo;
class CSerial;

enum : uint32_t {
    CMD_QUERY_SOCKET = 3,
    CMD_DOWNLOAD_DRIVER = 8,
    CMD_DOWNLOAD_FPGA = 9,
    CMD_DOWNLOAD_CONFIG = 10,
    CMD_DOWNLOAD_APP = 12,
    CMD_DOWNLOAD_CHIPDATA = 13,
    CMD_DOWNLOAD_OPTION = 14,
    CMD_DOWNLOAD_ALV = 17,
    CMD_DOWNLOAD_FPGA_GANG8 = 23,
    CMD_DOWNLOAD_DRVPARAM = 28,
    CMD_31 = 31,
};

// Programmer file kinds of the project's file set.
enum : int { DEVFILE_APP = 0, DEVFILE_FPGA = 1, DEVFILE_FPGA_GANG8 = 2, DEVFILE_DRIVER = 3 };

constexpr uint32_t kQuerySocketReplySize = 166;
constexpr uint32_t kChipConfigSize = 1024;

// Command of a file kind 0..3, 0 for another kind.
uint32_t DeviceFileCommand(int kind);

int SendCmd31(CPylonDev* link);
// 0 (also when the project has no file of that kind: nothing is sent), -29
// the file cannot be opened, -21 no memory, -30 read short, -38 the command
// failed. The display name ("App", "FPGA", "FPGA Gang8", "Driver") is only
// used in messages.
int DownloadDeviceFile(int kind, CPylonDev* link, CProjInfo& project, const CString& displayName);
int DownloadChipData(CPylonDev* link, CProjInfo& project);
int DownloadALV(CProjInfo& project, CPylonDev* link);
int DownloadChipConfig(CPylonDev* link, CProjInfo& project);
// On success also marks the site's sockets active by the adapter-enable
// mask and hands the mask to the site's panel.
int DownloadChipOption(CPylonDev* link, CProjInfo& project);
// The same with the given adapter-enable mask in place of the project's: a
// site's own mask goes down without touching the project, which other sites
// read while they download.
int DownloadChipOption(CPylonDev* link, CProjInfo& project, uint32_t mask);
int DownloadDriverParam(CPylonDev* link, CProjInfo& project);
// Appends the 166-byte reply of command 3 to out; 0 or -38.
int QuerySocket(CPylonDev* link, CSerial& out);
// 1 when a project is loaded, the link is connected with a site record and
// the site holds another project (checksum texts differ, case ignored);
// the site's panel is then told "Downloading Project...".
int IsProjectDownloadNeeded(CProjInfo& project, CPylonDev* link);
// "0x%016llX" above 0xFFFFFFFF, else "0x%08llX", then the checksum
// extension text when the project has one.
CString GetProjectChecksumText(const CProjInfo& project);
