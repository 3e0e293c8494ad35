// The records HostLink keeps of the connected sites, their sockets, the
// loaded project and its settings.
#pragma once

#include "common/platform/CString.h"

#include <cstdint>
#include <deque>
#include <string>

constexpr int kMesMaxSockets = 8;
// The consecutive-failure limit that stands for "never".
constexpr uint32_t kMesNoFailLimit = 0xFFFFFFF0u;

struct MesSktInfo {
    int32_t limited = -1;   // adapter insertion limit; -1 no adapter
    int32_t current = 0;    // adapter insertion counter
    int32_t failcnt = 0;    // the adapter's fail count
    uint32_t errCode = 0;   // error code of the last job
    uint32_t passCnt = 0;
    uint32_t failCnt = 0;
    uint32_t consecutiveFail = 0;
    std::deque<std::string> statusQueue;
    uint64_t adapterUid = ~uint64_t(0);
};

struct MesSiteInfo {
    std::string devSN;
    std::string type;
    std::string alias;
    int initialised = 0;
    int initCode = 0;
    uint32_t failLimit = kMesNoFailLimit;
    uint8_t autoIndex = 0;
    bool busy = false;
    bool adapterMaskDirty = false;
    bool chipReady = false;
    uint32_t chipEnable = 0;
    bool insertionRequested = false;
    bool insertionDone = false;
    int autoQueryCount = 0;
    uint32_t presentMask = 0;
    uint32_t enableMask = 0;
    // Sockets taken out by the consecutive-failure limit in this production
    // run: no refresh of the enables brings them back.
    uint32_t stoppedMask = 0;
    int socketCount = kMesMaxSockets;
    uint32_t passTotal = 0;
    uint32_t failTotal = 0;
    MesSktInfo skt[kMesMaxSockets];
};

// Project information of GetProjectInfoExt.
struct ProjInfoExt {
    CString text[9];   // 0 checksum, 1 chip, 2 adapter, 3 manufacturer, 4 type, 5 package,
                       // 6 quantity, 7 function mode, 8 project information
    int32_t adpRealNum = 0;
    int32_t projFlags = 1;
    int32_t adapterOrg = 0;
};

// [Config] of mes/HostLink.ini.
struct HostLinkSettings {
    int demoEn = 0;
    int verboseEn = 0;
    uint32_t stopWhenFailCnt = kMesNoFailLimit;
    int automaticEn = 0;
    int intervalQuery = 0;
    int waitCylinderUp = 200;
    int swapSkt = 1;
    int clearMultiPylon = 1;
    CString sitesGroup;
    CString sitesAutoMap;
    uint8_t maxSiteNum = 9;
    uint8_t electricInsertionCheck = 0;
    CString ipAddr;
    int ipPort = 0;
};

// State of the last project load or creation.
enum class ProjOp { None = 0, Busy = 1, Ok = 2, Error = 3 };
