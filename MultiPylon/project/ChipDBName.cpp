/*
 * Picks the database by asking the model lists in turn; the first match wins.
 */
#include "ChipDBName.h"
#include "ModelTable.h"

CString GetChipDBFileName(const CString& model)
{
    if (IsGangModel(model) || IsGangCModel(model)) return "chipdata_ZT4700.dbs";
    if (IsSingleModel(model)) return "chipdata_ZT4100.dbs";
    if (IsBottomBoardModel(model)) return "DB23V.dbs";
    return CString();
}
