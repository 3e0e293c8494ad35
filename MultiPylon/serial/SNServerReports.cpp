/*
 * Carries what the programmer answers to the verification server and the remote client: binary
 * blocks are read through CSerial, turned into text and handed to the client singleton or the
 * remote sink. For the read-back, ParseVerifyReply does the reading for both OnSNVerifyReply,
 * which sends the result, and BuildSNCheckText, which only returns it. A block that ends early
 * surfaces as CQJException, caught in the function that reads the block, so nothing is sent from a
 * half-read one. The two tag functions only adapt the arguments of the handler form.
 */
#include "SNServerReports.h"

#include "CSNClientMng.h"

#include "common/CLogMsg.h"
#include "common/CSerial.h"
#include "common/Checksum.h"
#include "devlink/CPylonDev.h"
#include "devlink/CDevMng.h"
#include "devlink/ChipUID.h"
#include "devlink/IRemoteSink.h"
#include "devlink/SITEINFO.h"
#include "common/CMultiCfg.h"
#include "common/JsonText.h"
#include "common/LogFolders.h"
#include "project/CProjInfo.h"

#include <json/json.h>

int ServerCheckRepeatUID(CLogMsg& logger, const CString& text)
{
    logger.PrintLog(1, "client run ServerCheckRepeatUID");
    CSNClientMng& client = CSNClientMng::GetInstance();
    // The connection is tested first, so no send is tried while off-line; being off-line and a
    // failed send both give -1.
    int ret = client.IsConnected() && client.SendRepeatUIDCheck(text) == 0 ? 0 : -1;
    logger.PrintLog(1, "client run ServerCheckRepeatUID ret = %d", ret);
    return ret;
}

int RequestServerCheckSNByUID(CPylonDev* link)
{
    if (!link) return -1;
    link->PrintLog(1, "client run RequestServerCheckSNByUID");
    DebugPrint(">>>>5555>>>>>enter RequestServerCheckSNByUID>>>>>>>>>>>>");
    CSNClientMng& client = CSNClientMng::GetInstance();
    // Stays -1 until a send succeeds, so every failing step can simply fall through to the last
    // log line.
    int ret = -1;
    if (client.IsConnected()) {
        CSerial out;
        if (FetchAllSKTChipUID(link, &out) != 0) {
            link->PrintLog(1, "run FetchAllSKTChipUID failed in RequestServerCheckSNByUID");
        } else if (out.GetLength() == 0) {
            link->PrintLog(1, "run RequestServerCheckSNByUID faile");
        } else {
            try {
                uint16_t n = 0;
                uint8_t active = 0, mask = 0;
                out >> n >> active >> mask;
                Json::Value root(Json::objectValue);
                Json::Value list(Json::arrayValue);
                std::vector<uint8_t> uid(n);
                for (int i = 0; i < 8; ++i) {
                    // The block holds n bytes for each of the eight sockets, so they are taken out
                    // even when the socket's mask bit is clear; skipping them would give the next
                    // socket the wrong bytes. A mask of 0x05 lists Index 1 and 3.
                    if (n) out.SerialOutBuff(n, uid.data());
                    if (!(mask & (1u << i))) continue;
                    std::string hex;
                    char pair[3];
                    for (uint8_t b : uid) {
                        std::snprintf(pair, sizeof pair, "%02X", b);
                        hex += pair;
                    }
                    Json::Value e(Json::objectValue);
                    e["Index"] = i + 1;
                    e["UID"] = hex;
                    e["SNMatchRet"] = -1;
                    list.append(e);
                }
                root["List"] = list;
                root["SKTActive"] = active;
                CString text = Json::StyledWriter().write(root);
                DebugPrint("<<<<<<<<<<<<<88888888=======%s", text.GetString());
                ret = client.SendUIDCheckList(text, link) == 0 ? 0 : -1;
            } catch (const CQJException&) {
                link->PrintLog(2, "RequestServerCheckSNByUID: the UID block ends early");
            }
        }
    }
    link->PrintLog(1, "run RequestServerCheckSNByUID ret = %d", ret);
    return ret;
}

namespace {
// Reads the tag's data: the sockets' records and the check list.
int ParseVerifyReply(CPylonDev* link, uint32_t length, const uint8_t* data, const CString& checkMode,
                     CString& text, uint8_t& mask, std::vector<uint8_t>& sockets,
                     std::vector<SNSocketRecord>& records)
{
    // Null data count as an empty block, so the first read fails and the result is -1 whatever the
    // length says.
    CSerial s(data, data ? length : 0);
    // The finished text is one "crc|" per socket, then ";", then in mode "1" the UIDs with a comma
    // after each, such as "11|22|;AA,BB,". Mode "0" drops the semicolon as well; any other mode
    // keeps it with nothing behind it.
    CString uidPart = ";";
    text.Empty();
    try {
        uint8_t ignored = 0;
        s >> ignored >> mask;
        const bool withUID = checkMode.CompareNoCase("1") == 0;
        bool present[9] = {};
        for (int i = 0; i < 8; ++i) {
            if (mask & (1u << i)) {
                uint8_t socket = 0;
                s >> socket;
                const uint32_t before = s.GetLength();
                // For the first socket three bytes are gone by now (the two head bytes and the
                // socket number), so at is 3.
                const uint32_t at = length - before;   // offset of the group count in data
                SNSocketRecord rec;
                uint32_t groups = 0;
                s >> groups;
                for (uint32_t g = 0; g < groups; ++g) {
                    SNSocketRecord::Group grp;
                    uint32_t n = 0;
                    s >> grp.address >> n;
                    // Tested before the resize, so that a damaged size cannot ask for up to 4 GB
                    // of memory.
                    if (n > s.GetLength()) throw CQJException();
                    grp.bytes.resize(n);
                    s.SerialOutBuff(n, grp.bytes.data());
                    rec.groups.push_back(std::move(grp));
                }
                CString number;
                // The sum covers the group count and the groups but not the socket number before
                // them; a record without groups has the CRC of its four count bytes.
                number.Format("%u|", Crc32Stream(data + at, before - s.GetLength()));
                text += number;
                sockets.push_back(socket);
                records.push_back(std::move(rec));
                // The socket number comes from the data, not from the mask bit, so it is bounded
                // before it indexes the nine entries. A number outside 1 to 8 still gets its sum
                // and record, but no UID.
                if (socket >= 1 && socket <= 8) present[socket] = true;
            }
            if (withUID && present[i + 1]) {
                CString uid;
                if (link) {
                    auto it = link->m_mapUID.find(uint32_t(i + 1));
                    if (it != link->m_mapUID.end()) uid = it->second;
                    if (uid.IsEmpty()) link->PrintLog(0, "there is no uid, please check");
                }
                // A UID that was not found still adds its comma, so the UIDs after it keep their
                // place in the list.
                uidPart += uid + ",";
            }
        }
    } catch (const CQJException&) {
        // The outputs may hold the sockets read up to this point; they are no complete result.
        return -1;
    }
    if (checkMode.CompareNoCase("0") == 0) uidPart.Empty();
    text += uidPart;
    return 0;
}
} // namespace

int BuildSNCheckText(CPylonDev* link, uint32_t length, const uint8_t* data, const CString& checkMode,
                     CString& text, uint8_t* mask)
{
    uint8_t m = 0;
    std::vector<uint8_t> sockets;
    std::vector<SNSocketRecord> records;
    int ret = ParseVerifyReply(link, length, data, checkMode, text, m, sockets, records);
    // Handed out on failure too, as the mask may have been read before the data ended.
    if (mask) *mask = m;
    return ret;
}

int OnSNVerifyReply(CPylonDev* link, uint32_t length, const uint8_t* data)
{
    CSNClientMng& client = CSNClientMng::GetInstance();
    CString text;
    uint8_t mask = 0;
    std::vector<uint8_t> sockets;
    std::vector<SNSocketRecord> records;
    if (ParseVerifyReply(link, length, data, client.GetCheckMode(), text, mask, sockets, records) != 0) {
        if (link) link->PrintLog(2, "the serial-number read-back ends early; nothing is sent");
        return -1;
    }
    if (link) link->PrintLog(0, "Calc SNT=%s", text.GetString());
    // The check and its records belong to the link's site until its job takes them.
    client.SendSNCheckList(text, link, std::move(sockets), std::move(records), mask);
    if (link) link->PrintLog(0, "SendCMDToServer REQUEST_CHECH_SN_C2S");
    return 0;
}

int32_t OnSNVerifyTag(CPylonDev* link, void*, uint32_t, uint32_t length, const uint8_t* data)
{
    return OnSNVerifyReply(link, length, data);
}

int OnUIDReport(CPylonDev* link, uint32_t length, const uint8_t* data, CProjInfo& project, const CMultiCfg& cfg)
{
    if (!link) return -1;
    CSerial s(data, data ? length : 0);
    uint16_t n = 0;
    uint8_t used = 0, pass = 0;
    std::vector<uint8_t> uids;
    try {
        s >> n >> used >> pass;
        // Eight UIDs of n bytes must be left, so n = 12 needs 96 bytes. Testing this first avoids
        // allocating for a length the block does not hold.
        if (uint64_t(n) * 8 > s.GetLength()) throw CQJException();
        uids.resize(size_t(n) * 8);
        if (!uids.empty()) s.SerialOutBuff(uint32_t(uids.size()), uids.data());
    } catch (const CQJException&) {
        link->PrintLog(2, "the UID report ends early");
        return -1;
    }
    // The block was read before this test, so a report that ends early gives -1 even when the
    // driver has no UID support.
    if (!project.m_drvExt.IsUIDSupported()) return 0;
    UidSetting fromProject;
    UIDSetting setting;
    int useProject = 0;
    // The project's setting wins when its UIDEn is exactly 1. Otherwise the settings passed in
    // apply when their UIDEn is not 0, and with neither enabled the report is dropped without an
    // error.
    if (project.m_drvExt.GetUIDSetting(fromProject) && fromProject.UIDEn == 1) {
        setting = {int32_t(fromProject.UIDEn), int32_t(fromProject.UIDMODE), int32_t(fromProject.ENDTYPE),
                   int32_t(fromProject.SwapUnits)};
        useProject = 1;
    } else if (cfg.UIDEn != 0) {
        setting = {cfg.UIDEn, cfg.UIDMODE, cfg.EndType, cfg.SwapUnit};
    } else {
        return 0;
    }
    const CString alias = link->SiteAlias();
    const SITEINFO* site = link->GetSite();
    CString record;
    project.m_uidLog.SaveUID(record, alias.GetString(), n, used, pass, uids.empty() ? nullptr : uids.data(),
                             useProject, setting);
    // An empty record means there is nothing to pass on, which does not count as a failure.
    if (record.IsEmpty()) return 0;
    // The placeholders are set as JSON members, whatever the texts hold.
    Json::Value root;
    if (!ParseJsonText(record, root, link) || !root.isObject()) return -1;
    root["SiteSN"] = site ? site->strSN.GetString() : "";
    root["SiteAlias"] = alias.GetString();
    record = Json::StyledWriter().write(root);
    // Without a sink only the sending is left out; the log lines below are still written.
    if (IRemoteSink* sink = ServerModeSink()) sink->UIDFetched(record);
    link->PrintLog(0, "UIDFetched=%s", record.GetString());
    // This lookup adds a null member when "UIDInfo" is missing. It comes after the record was
    // written out, so that member does not reach the remote client.
    const Json::Value& info = root["UIDInfo"];
    if (info.isArray())
        for (const Json::Value& e : info) {
            // The types are tested first because the conversions can throw on a member of another
            // kind; such a UID is logged as empty and such a socket index as 0.
            const std::string uid = e["UID"].isString() ? e["UID"].asString() : std::string();
            const int skt = e["SKTIDX"].isInt() ? e["SKTIDX"].asInt() : 0;
            link->PrintLog(0, "[Site:%s] UID-SKT%d:\"%s\"", alias.GetString(), skt, uid.c_str());
            PrintSiteLog(1, alias, "[Site:%s] UID-SKT%d:\"%s\"", alias.GetString(), skt, uid.c_str());
        }
    return 0;
}

int32_t OnUIDReportTag(CPylonDev* link, void*, uint32_t, uint32_t length, const uint8_t* data)
{
    // The project and the settings are looked up again for each report, not kept from an earlier
    // one.
    return OnUIDReport(link, length, data, GProjInfo(), GDevMng().m_cfg);
}
