/*
 * Decodes a programmer's description of itself into its site record and answers small questions
 * about such records. ParseSiteInfo finds the record through the link and ParseSiteInfoInto fills
 * it front to back; the reads carry no field names, so their order is the format. The rest stands
 * apart from the parsing: display texts, a version test built on VersionNumbers, the operation
 * slot table, and the summing of durations, which can shorten the operation's own record before
 * adding it.
 */
#include "SiteInfoReader.h"
#include "common/ShownText.h"
#include "CDevMng.h"
#include "CPylonDev.h"
#include "common/CSerial.h"
#include "SiteModels.h"
#include "common/ReturnCodes.h"

#include <cjson/cJSON.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <vector>

int ParseSiteInfoInto(CSerial& stream, SITEINFO* site, int sdCardFlag)
{
    if (!site) return rcode::link::kNoSiteRecord;
    try {
        stream >> site->strSN >> site->strAlias >> site->strType >> site->strEnterMode;
        uint32_t status = 0;
        stream >> status;
        site->SetStatus(status);
        stream >> site->strFwVersion >> site->strFwDate >> site->strSvnVersion >> site->strBootVersion >>
            site->strFlashSize >> site->strHwVersion;
        stream >> site->strMAC >> site->strIP >> site->strNetMask >> site->strGateway >> site->strDNS >>
            site->strPCIP >> site->strPCName;
        stream >> site->dwDHCP;
        // Not part of the data: it is derived from strType, so it has to come after that field is
        // read.
        site->sktCount = GetSiteSocketCount(site);
        // The settings pass through this buffer, so a read that throws leaves site->settings as it
        // was.
        uint8_t block[sizeof(SiteSettingBlock)];
        // The short block is recognised by exactly 11 bytes being left, that is, with no JSON text
        // behind it. Any other length is read as the full block.
        if (stream.GetLength() == 11) {
            stream.SerialOutBuff(11, block);
            std::memcpy(&site->settings, block, 11);
            // The short block does not reach these three fields; clearing them keeps values from
            // an earlier read from surviving.
            site->settings.notifyMode = 0;
            site->settings.notifyPercent = 0;
            site->settings.notifyAbsolute = 0;
        } else {
            stream.SerialOutBuff(sizeof block, block);
            std::memcpy(&site->settings, block, sizeof block);
        }
        if (stream.GetLength() > 0) {
            CString json;
            stream >> json;
            if (sdCardFlag == 1) GetSDCardStatus(site, json);
        }
    } catch (const CQJException&) {
        return rcode::link::kSerialFailed;
    }
    return rcode::kOk;
}

int ParseSiteInfo(CSerial& stream, CPylonDev* link, int sdCardFlag)
{
    if (!link) return rcode::link::kNoSiteRecord;
    return ParseSiteInfoInto(stream, link->GetSite(), sdCardFlag);
}

int GetSDCardStatus(SITEINFO* site, const CString& json)
{
    if (!site) return 0;
    cJSON* root = cJSON_Parse(json.GetString());
    if (!root) return 0;
    // cJSON_GetObjectItem matches keys without regard to case.
    const cJSON* status = cJSON_GetObjectItem(root, "SDCardStatus");
    // A value of the wrong JSON type is treated like a missing key: "SDSize":"32" is a string, so
    // dwSDSize keeps its value.
    if (cJSON_IsString(status) && status->valuestring) site->strSDStatus = status->valuestring;
    const cJSON* size = cJSON_GetObjectItem(root, "SDSize");
    if (cJSON_IsNumber(size)) site->dwSDSize = uint32_t(size->valueint);
    cJSON_Delete(root);
    return 0;
}

CString GetSiteStateText(const SITEINFO* site)
{
    // Connected once, but its programmer cannot be reached any more.
    if (site && site->IsLinkLost()) return SHOWN_TEXT("Detached");
    // A null site is given a status no case uses and so ends in the default text.
    switch (site ? site->Status() : 0xFFFFFFFFu) {
    case 0: return SHOWN_TEXT("Idle");
    case 1: return SHOWN_TEXT("Offline Working");
    case 2: return SHOWN_TEXT("USB Connected");
    case 3: return SHOWN_TEXT("NET Connected");
    default: return SHOWN_TEXT("UnKnow");
    }
}

CString GetSiteScanTypeText(const SITEINFO* site)
{
    CString text;
    if (!site) return text;
    if (site->dwLinkFlags & 1) text += "USB|";
    if (site->dwLinkFlags & 2) text += "NET|";
    // Each part was added with a trailing bar, so the last one is cut: "USB|NET|" becomes
    // "USB|NET".
    if (!text.IsEmpty()) text = text.Left(text.GetLength() - 1);
    return text;
}

namespace {
// Collects each run of digits as one number: "V1.10.3" gives 1, 10, 3 and "1.2b4" gives 1, 2, 4. A
// text without digits gives an empty list, which CompareVersionText treats like "0".
std::vector<uint64_t> VersionNumbers(const CString& text)
{
    std::vector<uint64_t> out;
    const char* p = text.GetString();
    while (*p) {
        // The cast matters because isdigit is undefined for negative char values, which bytes
        // above 127 can be.
        if (!std::isdigit(static_cast<unsigned char>(*p))) {
            ++p;
            continue;
        }
        uint64_t v = 0;
        while (std::isdigit(static_cast<unsigned char>(*p))) {
            // A run of digits longer than any version part saturates rather
            // than wraps.
            v = v > (UINT64_MAX - 9) / 10 ? UINT64_MAX : v * 10 + uint64_t(*p - '0');
            ++p;
        }
        out.push_back(v);
    }
    return out;
}
} // namespace

int CompareVersionText(const CString& a, const CString& b)
{
    const auto x = VersionNumbers(a), y = VersionNumbers(b);
    const size_t n = std::max(x.size(), y.size());
    for (size_t i = 0; i < n; ++i) {
        // The shorter list is padded with zeros, so "V1.2" equals "V1.2.0" and is older than
        // "V1.2.1".
        const uint64_t u = i < x.size() ? x[i] : 0, v = i < y.size() ? y[i] : 0;
        if (u != v) return u < v ? -1 : 1;
    }
    return 0;
}

int CheckFirmwareVersion(const CPylonDev* link, const CString& required)
{
    if (!link || !link->GetSite()) return 0;
    return CompareVersionText(link->GetSite()->strFwVersion, required) >= 0 ? 1 : 0;
}

namespace {
struct OpSlot {
    uint32_t code;
    const char* name;
};
// The position in this table is the slot number that GetOpIndex returns and GetOpSlotName takes,
// so reordering the entries would move operations to other slots.
const OpSlot kSlots[kOpSlots] = {{66, "Program"}, {67, "Verify"}, {61, "Read"}, {63, "Secure"},
                                 {65, "Erase"},   {53, "Blank Check"}, {68, "Illegal Check"}};
} // namespace

int GetOpIndex(uint32_t operation)
{
    for (int i = 0; i < kOpSlots; ++i)
        if (kSlots[i].code == operation) return i;
    return -1;
}

CString GetOpSlotName(int slot)
{
    if (slot < 0 || slot >= kOpSlots) return CString();
    return kSlots[slot].name;
}

void AddOpTime(OpDuration& total, OpDuration& op, int secondMinus)
{
    if (secondMinus != 0 && (op.seconds > 12 || op.minutes > 0)) {
        // Taken off the duration as a whole, borrowing from minutes and
        // hours as needed, and never below zero.
        int64_t all = int64_t(op.hours) * 3600 + int64_t(op.minutes) * 60 + op.seconds - secondMinus;
        if (all < 0) all = 0;
        op.hours = uint32_t(all / 3600);
        op.minutes = uint8_t(all / 60 % 60);
        op.seconds = uint8_t(all % 60);
    }
    // Sums are made in 64 bits and carried upwards before being narrowed to the record's small
    // fields. A total of 59 s 700 ms plus 400 ms gives 1100 ms, hence 60 s, and ends as 1 min 0 s
    // 100 ms.
    uint64_t ms = uint64_t(total.milliseconds) + op.milliseconds;
    uint64_t sec = uint64_t(total.seconds) + op.seconds + ms / 1000;
    total.milliseconds = uint32_t(ms % 1000);
    uint64_t min = uint64_t(total.minutes) + op.minutes + sec / 60;
    total.seconds = uint8_t(sec % 60);
    total.minutes = uint8_t(min % 60);
    total.hours = uint32_t(uint64_t(total.hours) + op.hours + min / 60);
}

void AddOpTime(OpDuration& total, OpDuration& operation)
{
    AddOpTime(total, operation, GDevMng().m_cfg.SecondMinus);
}
