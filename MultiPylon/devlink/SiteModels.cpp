#include "SiteModels.h"
#include "SITEINFO.h"

namespace {
bool InList(const CString& model, std::initializer_list<const char*> list)
{
    for (const char* m : list)
        if (model == m) return true;
    return false;
}
} // namespace

// The single-site family's one row carries an empty model text.
int IsSingleModel(const CString& model) { return model.IsEmpty() ? 1 : 0; }
int IsGangModel(const CString& model) { return InList(model, {"ZT4700", "ZT4800", "ZT4700F"}) ? 1 : 0; }
int IsGangCModel(const CString& model) { return InList(model, {"ZT4700C"}) ? 1 : 0; }
int IsBottomBoardModel(const CString& model)
{
    return InList(model, {"ZT4100", "ZT2300", "ZT4100F", "R-350V", "RX300", "KM4100"}) ? 1 : 0;
}

uint8_t GetSiteSocketCount(const SITEINFO* site)
{
    if (!site) return 0;
    if (IsSingleModel(site->strType)) return 1;
    if (IsGangModel(site->strType) || IsGangCModel(site->strType) || IsBottomBoardModel(site->strType)) return 8;
    return 0;
}
