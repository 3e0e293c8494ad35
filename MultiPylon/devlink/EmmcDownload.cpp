/*
 * Sends a project's eMMC settings to one programmer as a fixed sequence of custom commands.
 * DownloadEMMCConfig runs the sequence: it serializes the options, opens the CID log, registers
 * the two tag handlers, then sends the options, the driver parameters, the verification records if
 * present and the ExtCSD data. That last step goes through SendExtCSDRecycleConfig, which turns
 * JSON text into two binary tables. The handlers reach the log through the project pointer given
 * at registration.
 */
#include "EmmcDownload.h"
#include "CPylonDev.h"
#include "project/CProjInfo.h"
#include "common/CQJException.h"
#include "common/CSerial.h"
#include "CmdExchange.h"
#include "common/JsonText.h"
#include "LinkLog.h"
#include "common/ReturnCodes.h"

#include <json/json.h>

#include <memory>
#include <string>

namespace {

// Low byte first: 0x0102 is stored as 02 01. The caller makes sure that at + 1 is still inside the
// vector.
void Put16(std::vector<uint8_t>& out, size_t at, uint16_t v)
{
    out[at] = uint8_t(v);
    out[at + 1] = uint8_t(v >> 8);
}

// An integer member, or 0 when it is missing or not a number.
int64_t IntMember(const Json::Value& object, const char* name)
{
    // Looking up a name in a value that is neither object nor null is an error in JsonCpp, so
    // array entries of another type read as 0 here.
    if (!object.isObject()) return 0;
    const Json::Value& v = object[name];
    if (v.isInt64()) return v.asInt64();
    if (v.isUInt64()) return int64_t(v.asUInt64());
    // Reached by numbers with a fraction, which are cut toward zero: 2.7 gives 2.
    if (v.isDouble()) return int64_t(v.asDouble());
    return 0;
}

} // namespace

int32_t LogCIDTagHandler(CPylonDev*, void* context, uint32_t, uint32_t length, const uint8_t* data)
{
    auto* project = static_cast<CProjInfo*>(context);
    if (project) project->m_emmcOption.LogCID(data, length);
    return 0;
}

int32_t LogCmdRespTagHandler(CPylonDev*, void* context, uint32_t, uint32_t length, const uint8_t* data)
{
    auto* project = static_cast<CProjInfo*>(context);
    if (project) project->m_emmcOption.LogCmdResp(data, length);
    return 0;
}

int SendExtCSDRecycleConfig(CPylonDev* link, const CSerial& json)
{
    // The length test also keeps GetLength() - 1 below from wrapping around on empty data.
    if (!link || json.GetLength() == 0) return 0;
    // The text ends in its zero byte, which is no part of the JSON.
    const char* text = reinterpret_cast<const char*>(json.GetData());
    Json::Value root;
    if (!ParseJsonText(text, json.GetLength() - 1, root, link) || !root.isObject()) {
        LogLinkAndSite(link, 1, 1, "[Site:%s] Parser ExtCSD Configure For Recycle Chips Failed",
                       link->SiteAlias().GetString());
        return 0;
    }

    // Word 0 holds the number of addresses, the addresses follow from word 1. Without an
    // IgnoreRegAddr array only the zero count goes down, 2 bytes.
    std::vector<uint8_t> ignore(2 * kExtCSDIgnoreWords, 0);
    uint32_t sendLength = 2;
    const Json::Value& addrs = root["IgnoreRegAddr"];
    if (addrs.isArray()) {
        const uint32_t n = addrs.size();
        Put16(ignore, 0, uint16_t(n));
        for (uint32_t i = 0; i < n && i < kExtCSDMaxIgnore; ++i)
            Put16(ignore, 2 * (1 + i), uint16_t(IntMember(addrs[i], "ByteAddr")));
        // Three addresses make 2 * (1 + 3) = 8 bytes; more than 126 send the whole 256-byte table.
        sendLength = n <= kExtCSDMaxIgnore ? 2 * (1 + n) : 2 * kExtCSDIgnoreWords;
    }

    CSerial filters;
    uint16_t count = 0;
    // Holds the place of the count, which is known only after the loop has skipped its empty
    // entries; Put16 fills it in below.
    filters << count;
    const Json::Value& sizes = root["SizeFilter"];
    if (sizes.isArray()) {
        // Tested before either command is sent, so a refusal leaves the programmer untouched.
        // Empty entries count here too: eleven entries are refused even if one of them is all
        // zero.
        if (sizes.size() > kExtCSDMaxSizeFilters) {
            link->MsgBox(0, "The Size Filter Array In ExtCSD.cfg Is Larger Than 10, Check Please.");
            return rcode::kFailed;
        }
        for (const Json::Value& f : sizes) {
            const uint32_t minSize = uint32_t(IntMember(f, "MinSize"));
            const uint32_t maxSize = uint32_t(IntMember(f, "MaxSize"));
            // Only an entry with both limits zero is dropped; a minimum of 0 with a non-zero
            // maximum is a valid filter.
            if (minSize == 0 && maxSize == 0) continue;
            uint8_t part = 0;
            if (f.isObject() && f["PartIdx"].isString()) {
                uint8_t index = 0;
                // The part stays 0 when the name is missing, is not a string or is not recognised.
                if (eMMCPartitionNameToIndex(CString(f["PartIdx"].asString()), index) == 0) part = index;
            }
            filters << uint16_t(1) << uint16_t(9) << part << minSize << maxSize;
            ++count;
        }
    }

    int ret = CustomDoCmd(link, TAG_EMMC_IGNORE_TABLE, ignore.data(), sendLength);
    if (count > 0) {
        std::vector<uint8_t> block(filters.GetData(), filters.GetData() + filters.GetLength());
        Put16(block, 0, count);
        CustomDoCmd(link, TAG_EMMC_SIZE_FILTER, block.data(), uint32_t(block.size()));
    }
    return ret;
}

// Only a failure to get or send the options ends the download at once. A failed driver-parameter
// or verification command is logged and remembered in result, and the later steps still run.
int DownloadEMMCConfig(CPylonDev* link, CProjInfo& project)
{
    if (!link) return rcode::download::kFailed;
    const CString alias = link->SiteAlias();
    CeMMCOption& emmc = project.m_emmcOption;
    int result = rcode::kOk;
    CSerial options;
    int written = -1;
    try {
        written = emmc.SerialToDevice(options);
    } catch (const CQJException&) {
        written = -1;
    }
    if (written != 0) {
        LogLinkAndSite(link, 2, 1, "[Site:%s]Download eMMC Config Error: Get Data", alias.GetString());
        return rcode::download::kFailed;
    }
    // The log is opened and the handlers are registered before the first command, so that a report
    // arriving during the commands already finds both. The handlers keep the address of project,
    // which must stay valid as long as they can be called.
    emmc.OpenCIDLog(project.GetPathVarValue("$PRJNAME"));
    RegisterCustomTagHandler(link, TAG_EMMC_CID, &project, LogCIDTagHandler);
    RegisterCustomTagHandler(link, TAG_EMMC_CMD_RESP, &project, LogCmdRespTagHandler);

    int ret = CustomDoCmd(link, TAG_EMMC_OPTION, options.GetData(), options.GetLength());
    if (ret != 0) {
        LogLinkAndSite(link, 2, 1, "[Site:%s]Download eMMC Config Error: Command Execute, ErrCode=%d", alias.GetString(),
                       ret);
        return rcode::download::kFailed;
    }
    ret = CustomDoCmd(link, TAG_EMMC_DRIVER_PARAM, emmc.m_driverParam.bytes, sizeof emmc.m_driverParam.bytes);
    if (ret != 0) {
        LogLinkAndSite(link, 2, 1, "[Site:%s]Download eMMC DrverPara Error: Command Execute, ErrCode=%d",
                       alias.GetString(), ret);
        result = rcode::download::kFailed;
    }
    if (emmc.m_verifyPresent) {
        CSerial verify;
        try {
            for (const auto& record : emmc.m_verify) record.Serial(verify);
            // The records must serialize to exactly 56 bytes; any other size counts as a
            // serialization failure and nothing is sent.
            ret = verify.GetLength() == kEmmcVerifyInfoSize
                      ? CustomDoCmd(link, TAG_EMMC_VERIFY_INFO, verify.GetData(), verify.GetLength())
                      : rcode::link::kSerialFailed;
        } catch (const CQJException&) {
            ret = rcode::link::kSerialFailed;
        }
        if (ret != 0) {
            LogLinkAndSite(link, 2, 1, "[Site:%s]Download eMMC VerifyInfo Error: Command Execute, ErrCode=%d",
                           alias.GetString(), ret);
            result = rcode::download::kFailed;
        }
    }
    CSerial extCSD;
    bool fetched = false;
    try {
        fetched = emmc.GetExtCSDData(extCSD) == 0;
    } catch (const CQJException&) {
        fetched = false;
    }
    // The result of this step is not part of the return value; without ExtCSD data the step is
    // left out.
    if (fetched) SendExtCSDRecycleConfig(link, extCSD);
    return result;
}
