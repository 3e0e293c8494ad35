// The programmer's own SD card test: a loop count and a test size in
// megabytes go down with custom tag 0x20000105; the answer is the verdict.
#pragma once

#include "common/platform/CString.h"

#include <cstddef>
#include <cstdint>

struct SITEINFO;

constexpr uint32_t TAG_SD_TEST = 0x20000105;
constexpr uint32_t kSDTestMaxLoops = 3;

// The refusal text of a start, or empty: more than three loops, or no site.
CString CheckSDTestStart(uint32_t loops, size_t panels);
// The command's result (0 pass); 1 when there is no site or the site has no
// link.
int RunSDCardTest(SITEINFO* site, uint32_t loops, uint32_t sizeMB);
// "PASS" for 0, else "FAIL".
const char* SDTestVerdict(int result);
