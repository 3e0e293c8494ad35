// The eMMC part of a project download: the options of the operation, the
// eMMC driver parameters, the verification information and the ExtCSD
// handling of recycled chips go down as custom commands; while the site
// programs, it reports each card's CID and each command response back as
// custom-tag requests, which land in the project's CID log and report.
#pragma once

#include <cstdint>

class CPylonDev;
class CProjInfo;
class CSerial;

enum : uint32_t {
    TAG_EMMC_OPTION = 0x10000100,
    TAG_EMMC_DRIVER_PARAM = 0x10000118,
    TAG_EMMC_VERIFY_INFO = 0x1000011c,
    TAG_EMMC_CID = 0x1000011d,
    TAG_EMMC_IGNORE_TABLE = 0x1000011f,
    TAG_EMMC_CMD_RESP = 0x10000121,
    TAG_EMMC_SIZE_FILTER = 0x10000122,
};

constexpr uint32_t kExtCSDIgnoreWords = 128;
constexpr uint32_t kExtCSDMaxIgnore = 126;
constexpr uint32_t kExtCSDMaxSizeFilters = 10;
constexpr uint32_t kEmmcVerifyInfoSize = 56;

// 0 or -38.
int DownloadEMMCConfig(CPylonDev* link, CProjInfo& project);
// 0 when there is nothing to send or the text does not parse, -1 when there
// are more than ten size filters (nothing is sent), else the result of the
// ignore-table command.
int SendExtCSDRecycleConfig(CPylonDev* link, const CSerial& json);
// Custom-tag handlers; the context is the project. Both answer 0.
int32_t LogCIDTagHandler(CPylonDev* link, void* context, uint32_t tag, uint32_t length, const uint8_t* data);
int32_t LogCmdRespTagHandler(CPylonDev* link, void* context, uint32_t tag, uint32_t length, const uint8_t* data);
