// The custom device tags the demo offers: ConnectorCtlCostomTag.json in the
// program folder, {"TagDefine":[{"TagName":..., "TagID":"0x..."}...]}.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct CustomTagDef {
    std::string TagName;
    uint32_t TagID = 0;
};

// The definitions in file order. A missing file, or "TagDefine" missing or
// not an array, gives none and no error; a text that does not parse gives
// none and false with the parser's message in error.
bool LoadCustomTags(const std::string& path, std::vector<CustomTagDef>& tags, std::string& error);
