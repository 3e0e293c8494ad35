// Programmer model families: the model text a site reports decides how many
// sockets it has. Models are compared case-sensitively.
#pragma once

#include "CString.h"

#include <cstdint>

struct SITEINFO;

int IsSingleModel(const CString& model);
int IsGangModel(const CString& model);
int IsGangCModel(const CString& model);
int IsBottomBoardModel(const CString& model);
// 1 for a single-socket model, 8 for the gang, gang-C and bottom-board
// families, 0 for a model in none of them (or no record).
uint8_t GetSiteSocketCount(const SITEINFO* site);
