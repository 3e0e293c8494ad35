/*
 * Stateless helpers that turn site counts and progress positions into the text, percentage or
 * pixel width to show.
 */
#include "CStatusText.h"

CString CStatusText::ConnectedText(int connected, int lost)
{
    CString text;
    if (connected <= 0 && lost <= 0) return "Demo Mode";
    // Reached with a negative count only while lost is above 0; the text then reads "0 Sites
    // Connected".
    if (connected < 0) connected = 0;
    text.Format("%d %s Connected", connected, connected == 1 ? "Site" : "Sites");
    return text;
}

bool CStatusText::ProgressPercent(uint32_t current, uint32_t total, int* percent)
{
    if (total == 0) return false;
    // 3 of 8 gives 300 / 8 = 37; the fraction is dropped.
    if (percent) *percent = int(uint64_t(current) * 100u / total);
    return true;
}

int CStatusText::TextProgressBarWidth(int clientWidth, int lower, int upper, int position)
{
    if (upper == lower) return 0;
    double w = double(clientWidth) / double(upper - lower) * double(position);
    if (w < 0) return 0;
    return int(w);
}
