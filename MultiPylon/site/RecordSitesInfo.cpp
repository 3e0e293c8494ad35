/*
 * Builds one JSON tree from the connected sites and writes it to the caller's string in one go.
 * The outer loop makes an object for each site, the inner one an object for each adapter record of
 * that site. Nothing is kept between calls.
 */
#include "RecordSitesInfo.h"

#include "devlink/CDevMng.h"
#include "devlink/SITEINFO.h"

#include <json/json.h>

#include <cstdio>

namespace {
std::string Hex64(const char* format, uint64_t value)
{
    // The longer format gives a blank, 16 digits and the terminator, 18 bytes, so nothing is cut.
    char text[24];
    std::snprintf(text, sizeof text, format, static_cast<unsigned long long>(value));
    return text;
}
} // namespace

int GetRecordSitesInfoJson(CDevMng& manager, CString& out)
{
    Json::Value root(Json::objectValue);
    Json::Value& sites = root["SKTCounter"] = Json::Value(Json::arrayValue);
    // One snapshot: sites connected or released meanwhile do not change the walk.
    for (const SiteRef& site : manager.SnapshotSites(DEVLIST_CONNECTED)) {
        if (!site) continue;
        Json::Value item(Json::objectValue);
        item["SiteSN"] = site->strSN.str();
        item["SiteAlias"] = site->strAlias.str();
        item["BottomBoard"] = site->iBottomBoard == 1 ? Hex64(" %016llX", site->qwBottomUID) : std::string();
        Json::Value& adapters = item["AdpCounter"] = Json::Value(Json::arrayValue);
        const AdapterTable table = site->Adapters();
        // The reported count is capped at kMaxSiteSockets, so a larger one cannot lengthen the
        // walk over the records.
        const uint32_t count = table.count < uint32_t(kMaxSiteSockets) ? table.count : kMaxSiteSockets;
        for (uint32_t i = 0; i < count; ++i) {
            const AdapterRecord& a = table.records[i];
            Json::Value adapter(Json::objectValue);
            // Sockets are numbered from 1 here: record 0 is written as 1.
            adapter["SKTIdx"] = int(i + 1);
            adapter["AdpSN"] = Hex64("%016llX", a.serial);
            // Printed as signed 32-bit values, so 0xFFFFFFFF reads "-1".
            adapter["Current"] = std::to_string(int32_t(a.current));
            adapter["Limited"] = std::to_string(int32_t(a.limit));
            adapter["FailCnt"] = std::to_string(int32_t(a.failCount));
            adapters.append(adapter);
        }
        sites.append(item);
    }
    out = CString(Json::StyledWriter().write(root));
    return 0;
}
