/*
 * Reads the whole file into memory, parses it as JSON and turns each object in the array into one
 * definition, whose fields keep their defaults when absent or not texts.
 */
#include "CustomTagFile.h"

#include "common/JsonText.h"

#include <cstdlib>
#include <fstream>
#include <sstream>

bool LoadCustomTags(const std::string& path, std::vector<CustomTagDef>& tags, std::string& error)
{
    tags.clear();
    error.clear();
    std::ifstream in(path, std::ios::binary);
    if (!in) return true;
    std::stringstream s;
    s << in.rdbuf();
    const std::string text = s.str();
    Json::Value root;
    if (!ParseJsonText(text.data(), text.size(), root, nullptr, &error)) return false;
    if (!root.isObject()) return true;
    const Json::Value& list = root["TagDefine"];
    if (!list.isArray()) return true;
    for (const Json::Value& e : list) {
        if (!e.isObject()) continue;
        CustomTagDef d;
        if (e["TagName"].isString()) d.TagName = e["TagName"].asString();
        // Base 16 takes the text with or without its prefix: "0x30000001" and "30000001" both give
        // 0x30000001.
        if (e["TagID"].isString()) d.TagID = uint32_t(std::strtoul(e["TagID"].asCString(), nullptr, 16));
        tags.push_back(d);
    }
    return true;
}
