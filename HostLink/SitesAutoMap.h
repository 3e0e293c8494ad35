// The SitesAutoMap setting: "<alias,number>" pairs naming each site's
// number at the automation application; text outside the brackets is
// ignored.
#pragma once

#include <string>
#include <utility>
#include <vector>

using SitesAutoMapList = std::vector<std::pair<std::string, int>>;

// 0 with the pairs in text order (an empty text gives none); -1 for an
// unclosed pair, a pair without comma, or an empty alias or number.
int ParseSitesAutoMap(const std::string& text, SitesAutoMapList& pairs);
