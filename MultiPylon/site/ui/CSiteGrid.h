// Grid arithmetic of the site view: four columns of equally sized panels
// with 10-pixel gaps; connected sites first, then placeholders that fill the
// last row. Plain C++ so that the layout is tested without windows.
#pragma once

struct GridRect {
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;
    bool operator==(const GridRect&) const = default;
};

struct GridSize {
    int cx = 0;
    int cy = 0;
    bool operator==(const GridSize&) const = default;
};

class CSiteGrid {
public:
    static constexpr int kColumns = 4;
    static constexpr int kGap = 10;

    // Rectangle of slot i (0-based; column i mod 4, row i div 4).
    static GridRect SlotRect(int index, int panelWidth, int panelHeight);
    // At least four slots, else one per connected site.
    static int SlotCount(int sites);
    // Scroll size computed before any panel is placed: one row up to four
    // sites, two rows from five on (placing panels grows it further).
    static GridSize InitialScrollSize(int sites, int panelWidth, int panelHeight);
    // Placeholders after n sites: four with none, else what fills the last row.
    static int PlaceholderCount(int sites);
    // The scroll size grown to include a placed rectangle.
    static GridSize Grow(GridSize size, const GridRect& rect);
    // Final scroll size after all sites and placeholders are placed.
    static GridSize LaidOutSize(int sites, int panelWidth, int panelHeight);
};
