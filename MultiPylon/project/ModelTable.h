// The programmer models the program knows: one fixed table of {model, brand}
// rows grouped into lists that decide a site's family, which chip database
// belongs to it, which projects it takes and which models a brand offers.
// Model texts are compared case-sensitively.
#pragma once

#include "common/platform/CString.h"

#include <cstdint>
#include <vector>

class CMultiCfg;

#pragma pack(push, 1)
struct ModelRow {
    char model[32];
    char brand[32];
};
#pragma pack(pop)
static_assert(sizeof(ModelRow) == 64);

constexpr int kModelRows = 11;
// The table in its fixed order: gang rows 0-2, gang-C row 3, the single-site
// row 4 (empty model), bottom-board rows 5-10.
const ModelRow* GetModelTable();

int IsSingleModel(const CString& model);
int IsGangModel(const CString& model);
int IsGangCModel(const CString& model);
int IsBottomBoardModel(const CString& model);

// 2 gang and gang-C, 1 single-site, 3 bottom-board, 0 otherwise.
int GetModelFamily(const CString& model);

// 1 when a project made for devType may run on a site of model siteModel.
// The settings decide whether types are matched at all ([Project]
// MatchDevTypeEn) and whether the second brand's model counts as its
// twin ([OEM] OEMCompatible).
int IsSiteTypeMatch(const CMultiCfg& cfg, const CString& siteModel, const CString& devType);

// Appends the configured brand's models to a combo box's entries; without a
// settings record the maker's brand "Belmoric". Returns 0.
int FillModelList(const CMultiCfg* cfg, std::vector<CString>& combo);
