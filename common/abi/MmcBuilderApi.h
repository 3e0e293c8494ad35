// The eMMC master-card builder plug-in (MmcBuilder.so): five C entry points
// and the programmer interface record the host hands to it. The builder
// drives the programmer only through that record: one call runs a custom
// command, the other installs a handler for the programmer's device-to-host
// tags; the third field is the host's own (its programmer link).
#pragma once

#include <cstdint>

extern "C" {

struct MmcIProg;

// Handles one device-to-host tag; 0 handled, non-zero not handled.
typedef int (*MmcTagHandler)(void* link, void* context, uint32_t tag, uint32_t length, const uint8_t* data);
// Runs one custom command; 0 success, else the failure code.
typedef int (*MmcCustomCommand)(MmcIProg* record, uint32_t tag, uint32_t length, const uint8_t* data);
// Installs the handler for a tag, replacing an earlier one of the same tag.
typedef int (*MmcRegisterTagHandler)(MmcIProg* record, uint32_t tag, void* context, MmcTagHandler handler);

struct MmcIProg {
    MmcCustomCommand customCommand;
    MmcRegisterTagHandler registerTagHandler;
    void* device;
};

typedef void (*MmcLogCallback)(void* param, const char* text);
typedef void (*MmcProgressCallback)(void* param, uint32_t current, uint32_t total);

typedef void (*QJ_SeteMMCLog_t)(MmcLogCallback log, void* param);
typedef void (*QJ_SeteMMCProgress_t)(MmcProgressCallback progress, void* param);
typedef void (*QJ_SetIProg_t)(const MmcIProg* prog);
// 0 parsed, -1 not valid JSON.
typedef int (*QJ_SetChipInfo_t)(const char* chipJson);
// 0 card made (and image written when a path was given), else a failure code.
typedef int (*QJ_MMake_t)(const char* jobJson, const char* imagePath);
}

// Custom commands and device tags of the master-card exchange.
namespace mmctag {
constexpr uint32_t DEVICE_LOG = 0x10000103;
constexpr uint32_t DEVICE_PROGRESS = 0x10000104;
constexpr uint32_t CARD_INIT = 0x10000110;
constexpr uint32_t CARD_CLOSE = 0x10000111;
constexpr uint32_t CARD_INFO = 0x10000112;
constexpr uint32_t CARD_ERASE = 0x10000114;
constexpr uint32_t PART_ENTER = 0x10000115;
constexpr uint32_t PART_LEAVE = 0x10000116;
constexpr uint32_t WRITE_BLOCKS = 0x10000117;
constexpr uint32_t VERIFY_BLOCKS = 0x10000119;
constexpr uint32_t MAKE_RESULT = 0x1000011E;
constexpr uint32_t CARD_CONFIG = 0x10000101;   // read the card configuration (host side)
constexpr uint32_t MAKE_CONFIG = 0x10000100;   // make configuration, mode 2 (host side)
constexpr uint32_t DRIVER_PARAM = 0x10000118;  // driver parameter block (host side)
constexpr uint32_t CARD_INFO_SIZE = 291;
constexpr uint32_t MAX_WRITE = 4u << 20;
}
