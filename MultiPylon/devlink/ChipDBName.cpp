/*
 * Maps a programmer's model name, compared exactly and with case, to its chip database file; an
 * empty name gets a default file and an unknown one an empty string.
 */
#include "ChipDBName.h"

#include <cstring>

CString GetChipDBFileName(const CString& model)
{
    static const char* const kGang[] = {"ZT4700", "ZT4800", "ZT4700F", "ZT4700C"};
    static const char* const kBottomBoard[] = {"ZT4100", "ZT2300", "ZT4100F", "R-350V", "RX300", "KM4100"};
    const char* m = model.GetString();
    for (const char* g : kGang)
        if (std::strcmp(g, m) == 0) return "chipdata_ZT4700.dbs";
    if (*m == '\0') return "chipdata_ZT4100.dbs";
    for (const char* b : kBottomBoard)
        if (std::strcmp(b, m) == 0) return "DB23V.dbs";
    return CString();
}
