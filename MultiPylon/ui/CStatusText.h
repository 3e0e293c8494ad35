// Texts and arithmetic of the status bar and the progress bars.
#pragma once

#include "common/platform/CString.h"

#include <cstdint>

class CStatusText {
public:
    // "%d %s Connected" ("Site" for one, "Sites" otherwise); "Demo Mode"
    // for none, unless sites are listed whose programmers are lost: those
    // are no demo, and none of them is connected.
    static CString ConnectedText(int connected, int lost = 0);
    // Percent position of current out of total (64-bit product, integer
    // division); false for a total of 0, which leaves the bar unchanged.
    static bool ProgressPercent(uint32_t current, uint32_t total, int* percent);
    // Width of the filled part of a text progress bar: (client width / range)
    // x position in floating point, truncated; 0 for an empty range.
    static int TextProgressBarWidth(int clientWidth, int lower, int upper, int position);
};
