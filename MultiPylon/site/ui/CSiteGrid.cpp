/*
 * Computes panel rectangles and scroll sizes as pure functions without stored state; LaidOutSize
 * starts from the initial size and grows it over each site and placeholder slot.
 */
#include "CSiteGrid.h"

#include <algorithm>

GridRect CSiteGrid::SlotRect(int index, int panelWidth, int panelHeight)
{
    // With panels of 200 by 100, index 5 gives column 1, row 1: left 210, top 110, right 410,
    // bottom 210.
    int column = index % kColumns;
    int row = index / kColumns;
    GridRect r;
    r.left = (panelWidth + kGap) * column;
    r.top = (panelHeight + kGap) * row;
    r.right = r.left + panelWidth;
    r.bottom = r.top + panelHeight;
    return r;
}

int CSiteGrid::SlotCount(int sites) { return sites <= 4 ? 4 : sites; }

GridSize CSiteGrid::InitialScrollSize(int sites, int panelWidth, int panelHeight)
{
    GridSize s;
    s.cx = 4 * panelWidth + 30;
    s.cy = sites <= 4 ? panelHeight : 2 * panelHeight + 10;
    return s;
}

int CSiteGrid::PlaceholderCount(int sites)
{
    // Zero sites would otherwise leave remainder 0 and get no placeholders.
    if (sites <= 0) return 4;
    int rest = sites % kColumns;
    return rest == 0 ? 0 : kColumns - rest;
}

GridSize CSiteGrid::Grow(GridSize size, const GridRect& rect)
{
    size.cx = std::max(size.cx, rect.right);
    size.cy = std::max(size.cy, rect.bottom);
    return size;
}

GridSize CSiteGrid::LaidOutSize(int sites, int panelWidth, int panelHeight)
{
    GridSize s = InitialScrollSize(sites, panelWidth, panelHeight);
    int slots = std::max(sites, 0) + PlaceholderCount(sites);
    for (int i = 0; i < slots; ++i) s = Grow(s, SlotRect(i, panelWidth, panelHeight));
    return s;
}
