// Demo projects written with the program's own project writer and a chip of
// the demo chip database: a plain flash chip, one with a password and an
// eMMC card for the eMMC programmer (ZT4700C), whose eMMC options are made
// from the demo card's image as a master-card run makes them. Tests use the same builder with their own changes (extra or
// damaged tags) to get projects the reader must take or refuse.
#pragma once

#include "common/platform/CString.h"

#include <cstdint>
#include <optional>
#include <vector>

struct ExtraTag {
    uint8_t tagId = 0;
    std::vector<uint8_t> payload;
    bool required = false;      // the entry's required flag
};

struct DemoProjectSpec {
    CString model = "ZT4700";               // device type and chip database family
    CString chipName = "W25Q128JVSIQ";
    CString adapter = "ADP-8X-SOP8-208";
    CString password;                       // 6 characters, or empty for none
    uint64_t patternBytes = 65536;          // bytes of pattern at the start of the buffer, the rest erased
    bool emmc = false;                      // write the eMMC options made from emmcImage
    // The eMMC image the options are made from (the project names it);
    // empty: the demo card's, written with its files beside the project.
    CString emmcImage;
    bool writeBufferMap = true;             // tag 36, as the program writes it for the chip
    // The buffer checksum the options keep; none: the chip's checksum
    // plug-in computes it over the demo buffer, as project creation does.
    std::optional<uint64_t> checksum;
    std::vector<uint8_t> config;            // CONFIG payload; empty: 1024 bytes of a pattern
    std::vector<ExtraTag> extraTags;        // written after the standard tags
    std::vector<uint8_t> skipTags;          // standard tags left out
    uint32_t optionFlags = 0;               // chip option flags set on top of the chip's (OPTFLAG_*)
    uint32_t chipOpCfgFlags = 0;            // bits set on top of the chip record's operation mask
};

// The byte the demo buffer holds at an address (0xFF past the pattern).
uint8_t DemoPattern(uint64_t address, uint64_t patternBytes);

// Writes the project; 0, or a negative code with the reason in error.
// pylonPath is the folder of the demo chip databases.
int MakeProject(const CString& path, const DemoProjectSpec& spec, const CString& pylonPath, CString& error);

// The demo projects by name: "flash", "password" (password "123456"),
// "emmc" (the demo card, for the ZT4700C), and "snlegacy" (the flash chip with a driver that takes serial
// numbers and an old-style serial-number record of the step mode, start 100).
bool DemoSpecByName(const CString& name, DemoProjectSpec& spec);

// A project template of the demo flash chip: the demo project's blocks
// without the data buffer, with the template magic, buffer patches (tag 37),
// the checksum plug-in's bytes (tag 38), optionally driver extension data
// (tag 39) and a remapping description (tag 41), and the driver extension
// text (tag 106).
struct BufferPatch {
    uint64_t address = 0;
    std::vector<uint8_t> bytes;   // at most 256
};

struct DemoTemplateSpec {
    DemoProjectSpec project;
    std::vector<uint8_t> checksumPlugin;     // tag 38; empty: leave the tag out
    std::vector<BufferPatch> patches;        // tag 37 when not empty
    std::string extData;                     // tag 39 when not empty
    std::string remapXml;                    // tag 41 when not empty
    bool driverExtText = true;               // tag 106
};

int MakeTemplate(const CString& path, const DemoTemplateSpec& spec, const CString& pylonPath, CString& error);
