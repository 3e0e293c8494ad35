/*
 * Looks up commands in one constant table that ties a command id to its operation index, texts and
 * bitmap. Both finders scan from the top and return a pointer into the table, valid for the whole
 * run, or null when no row matches. Ids and indexes must stay unique, or the first row hides the
 * later one.
 */
#include "CCommandTable.h"

namespace {
const CommandRow kTable[CCommandTable::kRows] = {
    {32772, 0, "Buffer", "Buffer...", 142, 0},
    {32773, 1, "Select", "Select...", 139, 0},
    {32780, 2, "Erase", "Erase...", 136, 0},
    {32786, 3, "Program", "Program...", 137, 0},
    {32781, 4, "Blank", "Blank...", 135, 0},
    {32776, 5, "Verify", "Verify...", 141, 0},
    {32777, 6, "Read", "Read...", 138, 0},
    {32778, 7, "Secure", "Secure...", 146, 0},
    {32782, 8, "Illegal", "Illegal...", 144, 0},
    {32774, 9, "Option", "Option...", 140, 0},
    {32779, 10, "Config", "Config...", 149, 0},
    {32785, 11, "eMMC", "eMMC Config...", 149, 0},
    {32787, 12, "Info", "Information...", 145, 0},
    {0, 17, "", "", CCommandTable::kNoBitmap, 0},
    {32790, 13, "Open Project", "Open Project...", CCommandTable::kNoBitmap, 0},
    {32793, 14, "Create/Edit Project", "Create/Edit Project...", CCommandTable::kNoBitmap, 0},
    {32789, 15, "Save Project", "Save Project...", CCommandTable::kNoBitmap, 0},
    {32791, 16, "Download Project", "Download Project...", CCommandTable::kNoBitmap, 0},
};
} // namespace

const CommandRow* CCommandTable::Rows() { return kTable; }

const CommandRow* CCommandTable::FindById(uint32_t id)
{
    // The separator's id is 0, so a search for 0 finds that row and not null.
    for (const CommandRow& r : kTable)
        if (r.id == id) return &r;
    return nullptr;
}

const CommandRow* CCommandTable::FindByIndex(uint32_t index)
{
    // The index is not the row's position: index 13 stands in row 14, after the separator with
    // index 17.
    for (const CommandRow& r : kTable)
        if (r.index == index) return &r;
    return nullptr;
}

uint32_t CCommandTable::OperationCode(uint32_t index)
{
    // The codes follow no order of the indexes (3 gives 66, 4 gives 53), so each is listed;
    // indexes outside 2 to 8 give 0.
    switch (index) {
    case 2: return 65;
    case 3: return 66;
    case 4: return 53;
    case 5: return 67;
    case 6: return 61;
    case 7: return 63;
    case 8: return 68;
    default: return 0;
    }
}
