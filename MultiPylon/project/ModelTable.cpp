/*
 * Classifies programmer models by their row range in one fixed table, decides whether a project's
 * device type fits a site, and lists a brand's models. The family functions depend on the row
 * numbers, so the table's order is part of the logic.
 */
#include "ModelTable.h"
#include "common/CMultiCfg.h"

#include <cstring>

namespace {
// Moving or inserting a row means adjusting the ranges in the functions below and the order in
// FillModelList.
const ModelRow kTable[kModelRows] = {
    {"ZT4700", "Belmoric"}, {"ZT4800", "Belmoric"}, {"ZT4700F", "Belmoric"}, {"ZT4700C", "Belmoric"},
    {"", ""},               {"ZT4100", "Belmoric"}, {"ZT2300", "Belmoric"},  {"ZT4100F", "Belmoric"},
    {"R-350V", "Tamsword"}, {"RX300", "Belmoric"},  {"KM4100", "Belmoric"},
};

bool InRows(const CString& model, int first, int last)
{
    for (int i = first; i <= last; ++i)
        if (std::strcmp(kTable[i].model, model.GetString()) == 0) return true;
    return false;
}
} // namespace

const ModelRow* GetModelTable() { return kTable; }

int IsGangModel(const CString& model) { return InRows(model, 0, 2) ? 1 : 0; }
int IsGangCModel(const CString& model) { return InRows(model, 3, 3) ? 1 : 0; }
// Row 4 holds an empty text, so an empty model name is what counts as single-site.
int IsSingleModel(const CString& model) { return InRows(model, 4, 4) ? 1 : 0; }
int IsBottomBoardModel(const CString& model) { return InRows(model, 5, 10) ? 1 : 0; }

int GetModelFamily(const CString& model)
{
    if (IsGangModel(model) || IsGangCModel(model)) return 2;
    if (IsSingleModel(model)) return 1;
    if (IsBottomBoardModel(model)) return 3;
    return 0;
}

int IsSiteTypeMatch(const CMultiCfg& cfg, const CString& siteModel, const CString& devType)
{
    if (cfg.MatchDevTypeEn == 0) return 1;
    CString a = siteModel, b = devType;
    // This pair is tested before the twins are folded into ZT2300, because KM4100 is not folded:
    // it matches ZT4100 but not ZT2300.
    if ((a == "ZT4100" && b == "KM4100") || (a == "KM4100" && b == "ZT4100")) return 1;
    // The 8-socket bottom-board twins run the same projects.
    if (b == "ZT4100" || b == "RX300") b = "ZT2300";
    if (a == "ZT4100" || a == "RX300") a = "ZT2300";
    if (a.CompareNoCase(b) == 0) return 1;
    // After the folding, ZT4100 and RX300 also match R-350V here.
    if (cfg.OEMCompatible == 1 && ((a == "R-350V" && b == "ZT2300") || (a == "ZT2300" && b == "R-350V"))) return 1;
    return 0;
}

int FillModelList(const CMultiCfg* cfg, std::vector<CString>& combo)
{
    const CString brand = cfg ? cfg->OEMName : CString("Belmoric");
    static const int kOrder[kModelRows] = {4, 5, 6, 7, 8, 9, 10, 0, 1, 2, 3};
    for (int row : kOrder)
        if (brand == kTable[row].brand) combo.push_back(CString(kTable[row].model));
    return 0;
}
