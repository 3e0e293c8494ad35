#include "SNServerReports.h"

#include "CSNClientMng.h"

#include "common/CLogMsg.h"
#include "common/CSerial.h"
#include "common/Checksum.h"
#include "devlink/CPylonDev.h"
#include "devlink/ChipUID.h"

#include <json/json.h>

int ServerCheckRepeatUID(CLogMsg& logger, const CString& text)
{
    logger.PrintLog(1, "client run ServerCheckRepeatUID");
    CSNClientMng& client = CSNClientMng::GetInstance();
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
                ret = client.SendUIDCheckList(text) == 0 ? 0 : -1;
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
    CSerial s(data, data ? length : 0);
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
                const uint32_t at = length - before;   // offset of the group count in data
                SNSocketRecord rec;
                uint32_t groups = 0;
                s >> groups;
                for (uint32_t g = 0; g < groups; ++g) {
                    SNSocketRecord::Group grp;
                    uint32_t n = 0;
                    s >> grp.address >> n;
                    if (n > s.GetLength()) throw CQJException();
                    grp.bytes.resize(n);
                    s.SerialOutBuff(n, grp.bytes.data());
                    rec.groups.push_back(std::move(grp));
                }
                CString number;
                number.Format("%u|", Crc32Stream(data + at, before - s.GetLength()));
                text += number;
                sockets.push_back(socket);
                records.push_back(std::move(rec));
                if (socket >= 1 && socket <= 8) present[socket] = true;
            }
            if (withUID && present[i + 1]) {
                CString uid;
                if (link) {
                    auto it = link->m_mapUID.find(uint32_t(i + 1));
                    if (it != link->m_mapUID.end()) uid = it->second;
                    if (uid.IsEmpty()) link->PrintLog(0, "there is no uid, please check");
                }
                uidPart += uid + ",";
            }
        }
    } catch (const CQJException&) {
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
    client.SetSocketRecords({}, {}, client.GetActiveMask());
    if (ParseVerifyReply(link, length, data, client.GetCheckMode(), text, mask, sockets, records) != 0) {
        if (link) link->PrintLog(2, "the serial-number read-back ends early; nothing is sent");
        return -1;
    }
    client.SetSocketRecords(std::move(sockets), std::move(records), mask);
    if (link) link->PrintLog(0, "Calc SNT=%s", text.GetString());
    client.SendSNCheckList(text);
    if (link) link->PrintLog(0, "SendCMDToServer REQUEST_CHECH_SN_C2S");
    return 0;
}

int32_t OnSNVerifyTag(CPylonDev* link, void*, uint32_t, uint32_t length, const uint8_t* data)
{
    return OnSNVerifyReply(link, length, data);
}
