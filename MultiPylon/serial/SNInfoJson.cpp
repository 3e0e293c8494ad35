/*
 * Builds the info JSON as a cJSON tree and returns it printed, or an empty string when a step
 * failed. The root owns the tree, so a return in the middle also frees what was attached by then.
 */
#include "SNInfoJson.h"

#include <cjson/cJSON.h>

#include <cinttypes>
#include <cstdio>
#include <memory>

CString SNInfoJson(int uidEnable, const std::vector<CSNRecord::Group>& groups)
{
    // cJSON keeps the members in the order they are added.
    std::unique_ptr<cJSON, void (*)(cJSON*)> root(cJSON_CreateObject(), &cJSON_Delete);
    if (!root) return CString();
    cJSON* info = cJSON_CreateArray();
    if (!info) return CString();
    char text[32];
    bool ok = cJSON_AddStringToObject(root.get(), "UIDEn", uidEnable ? "1" : "0") &&
              cJSON_AddStringToObject(root.get(), "SNTCalc", "432190");
    std::snprintf(text, sizeof text, "%zu", groups.size());
    ok = ok && cJSON_AddStringToObject(root.get(), "SNGroup", text);
    // The array belongs to the root from here on, also when a group fails.
    ok = cJSON_AddItemToObject(root.get(), "SNInfo", info) && ok;
    for (const CSNRecord::Group& g : groups) {
        cJSON* item = cJSON_CreateObject();
        // An item that the array did not take still belongs to this function. cJSON_Delete accepts
        // null, so both failures can share the branch.
        if (!item || !cJSON_AddItemToArray(info, item)) {
            cJSON_Delete(item);
            return CString();
        }
        std::snprintf(text, sizeof text, "0x%" PRIX64, g.address);
        ok = ok && cJSON_AddStringToObject(item, "SNLocation", text);
        // Numbers go out as hexadecimal text: a size of 16 becomes "0x10".
        std::snprintf(text, sizeof text, "0x%X", g.size);
        ok = ok && cJSON_AddStringToObject(item, "SNLen", text);
    }
    if (!ok) return CString();
    // cJSON_Print allocates the text with cJSON's own allocator, so cJSON_free has to release it.
    std::unique_ptr<char, void (*)(void*)> printed(cJSON_Print(root.get()), &cJSON_free);
    return printed ? CString(printed.get()) : CString();
}
